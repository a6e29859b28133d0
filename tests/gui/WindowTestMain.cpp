// The window test program: starts the toolkit once on the real display (DISPLAY, given by the
// test command's virtual display), then runs every test on this, the GUI thread.

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>

namespace {

class WindowTestApp : public wxApp {
public:
    // GoogleTest owns the command line; the toolkit's own parsing would refuse its options.
    bool OnInit() override {
        // Closing a test's last window must not end anything: the tests run outside the main
        // loop and open many windows one after the other.
        SetExitOnFrameDelete(false);
        return true;
    }
};

// A failed toolkit assertion is a fault of the code under test, never a dialog to wait on.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    ADD_FAILURE() << "wxWidgets assertion " << cond << " failed in " << func << " (" << file << ":"
                  << line << "): " << msg;
}

// Called after every hook a test registers: a modal dialog that no test answered would wait for
// a user for ever, so it fails the test and is cancelled.
class UnansweredDialogs : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override {
        ADD_FAILURE() << "a modal dialog that no test answered: \"" << dialog->GetTitle() << "\"";
        return wxID_CANCEL;
    }
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS(); // listing the tests needs no display
    }

    // The virtual display has no accessibility bus; without this GTK's accessibility bridge
    // would try to reach one over D-Bus at start-up.
    setenv("NO_AT_BRIDGE", "1", 0);
    // OpenCV tries its gPhoto2 back end for every video name that no other back end opens (the
    // tests open files that are no videos), and it looks for cameras on the USB bus: nothing to
    // find on a test machine, and libgphoto2's USB plugin keeps libusb's device lists, from
    // inside a plugin it has unloaded again, where no leak suppression can name the frame.
    setenv("OPENCV_VIDEOIO_PRIORITY_GPHOTO2", "0", 0);
    wxApp::SetInstance(new WindowTestApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "window tests: cannot start the toolkit (is DISPLAY set?)\n");
        return 1;
    }
    wxSetAssertHandler(FailOnAssert);
    // Log messages to stderr: the toolkit's default shows them in dialogs that would wait for a
    // user.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    // The program registers this one handler before its window exists; so do the tests.
    wxImage::AddHandler(new wxPNGHandler);

    int result = 0;
    UnansweredDialogs unanswered;
    unanswered.Register();
    {
        // wxYield and the idle processing that deletes destroyed windows need an active loop.
        wxEventLoopGuarantor loop;
        result = RUN_ALL_TESTS();
    }
    unanswered.Unregister();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}

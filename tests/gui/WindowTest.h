#pragma once

// Helpers of the window test program (WindowTestMain.cpp starts the toolkit once, on the real
// GTK display, and runs every test on the GUI thread).

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <wx/colour.h>
#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/string.h>

class wxWindow;

// Lets GoogleTest show a colour in a failed comparison as its components.
inline void PrintTo(const wxColour& colour, std::ostream* out) {
    *out << "RGB(" << int(colour.Red()) << ", " << int(colour.Green()) << ", " << int(colour.Blue())
         << ")";
}

// Lets GoogleTest show a toolkit string in a failed comparison as its text, not as a list of
// character codes.
inline void PrintTo(const wxString& text, std::ostream* out) {
    *out << '"' << text.utf8_string() << '"';
}

namespace focalith_test {

// Bounds every wait of the window tests; generous, since a slow machine under a sanitizer may
// need long for what normally takes a few milliseconds.
constexpr std::chrono::milliseconds kGenerousTimeout{30000};

// Handles everything that is pending now: the display's events, the toolkit's queued events
// (thread events, CallAfter) and one idle round (which, among others, deletes the windows
// destroyed with Destroy), repeated until nothing more is pending.
void PumpEvents();

// Pumps events until condition() holds or the timeout has passed; returns the last answer.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = kGenerousTimeout);

// Gives the top-level window the client size and waits until watched (the window itself when
// null) has the expected client size and the events that brought it there are handled.
bool ResizeClientArea(wxWindow* topLevel, wxSize clientSize, wxWindow* watched = nullptr,
                      wxSize expected = wxDefaultSize);

// Counts the paint events that reach a window, ahead of its own handlers, while it lives: it is
// pushed onto the window's handler chain, so it must end before the window is destroyed.
class PaintCounter : public wxEvtHandler {
public:
    explicit PaintCounter(wxWindow* window);
    ~PaintCounter() override;
    PaintCounter(const PaintCounter&) = delete;
    PaintCounter& operator=(const PaintCounter&) = delete;

    int Count() const { return m_count; }

private:
    void OnPaint(wxPaintEvent& event);

    wxWindow* m_window;
    int m_count = 0;
};

// Repaints the window and returns the pixels that are then on the display in its client area,
// as the toolkit painted them (read back from the screen: the window must be shown and nothing
// may cover it). An image without data when no paint came within the timeout.
wxImage CaptureClientArea(wxWindow* window);

// Makes a named locale the process's (the C library's and the C++ one) while it lives; throws
// when the locale is missing.
class GlobalLocale {
public:
    explicit GlobalLocale(const char* name);
    ~GlobalLocale();
    GlobalLocale(const GlobalLocale&) = delete;
    GlobalLocale& operator=(const GlobalLocale&) = delete;

private:
    std::string m_previousC;
};

// Base of the window tests: destroys every top-level window a test leaves behind, so that one
// test never sees another's windows.
class WindowTest : public ::testing::Test {
protected:
    void TearDown() override;
};

} // namespace focalith_test

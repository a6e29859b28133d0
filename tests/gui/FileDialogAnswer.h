#pragma once

// Answers the file dialogs that the window shows modally, inside wxTEST_DIALOG, and keeps what
// each dialog was asked with.

#include "WindowTest.h"
#ifdef __WXGTK__
#include "GtkWindows.h"
#endif

#include <functional>
#include <wx/filedlg.h>
#include <wx/testing.h>

namespace focalith_test {

// What the window gave the dialog it showed.
struct AskedFileDialog {
    int shown = 0;
    void* parent = nullptr; // the native window it was shown for
    wxString message;
    wxString wildcard;
    wxString directory;
    wxString fileName;
    long style = 0;
};

// Records the dialog, chooses `path` (unless the answer is a cancel) and ends the dialog with
// `answer`, without showing it. GTK's file chooser takes a path only once its main loop has run
// (it looks the folder up on its own), so the answer waits until the dialog reports the path
// back; it cannot choose a file that does not exist in an open dialog, nor a folder that does
// not exist in a save dialog. `afterChoosing` runs once the path is chosen, before the dialog
// ends.
class FileDialogAnswer : public wxExpectModal<wxFileDialog> {
public:
    FileDialogAnswer(AskedFileDialog& asked, const wxString& path, int answer = wxID_OK,
                     std::function<void()> afterChoosing = {})
        : wxExpectModal<wxFileDialog>(path, answer), m_asked(asked),
          m_afterChoosing(std::move(afterChoosing)) {}

protected:
    int OnInvoked(wxFileDialog* dialog) const override {
        ++m_asked.shown;
#ifdef __WXGTK__
        m_asked.parent = TransientParent(dialog->GetHandle());
#else
        m_asked.parent = dialog->GetParent() ? dialog->GetParent()->GetHandle() : nullptr;
#endif
        m_asked.message = dialog->GetMessage();
        m_asked.wildcard = dialog->GetWildcard();
        m_asked.directory = dialog->GetDirectory();
        if (!dialog->HasFdFlag(wxFD_MULTIPLE))
            m_asked.fileName = dialog->GetFilename();
        m_asked.style = dialog->GetWindowStyle();
        if (m_id == wxID_OK) {
            dialog->SetPath(m_path);
            const bool taken = WaitFor([&] { return Chosen(*dialog) == m_path; });
            EXPECT_TRUE(taken) << "the file dialog did not take " << m_path << ", it reports "
                               << Chosen(*dialog);
        }
        if (m_afterChoosing)
            m_afterChoosing();
        return m_id;
    }

private:
    static wxString Chosen(const wxFileDialog& dialog) {
        if (!dialog.HasFdFlag(wxFD_MULTIPLE))
            return dialog.GetPath();
        wxArrayString paths;
        dialog.GetPaths(paths);
        return paths.size() == 1 ? paths[0] : wxString();
    }

    AskedFileDialog& m_asked;
    std::function<void()> m_afterChoosing;
};

} // namespace focalith_test

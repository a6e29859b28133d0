#include "WindowTest.h"

#include <clocale>
#include <locale>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/window.h>

namespace focalith_test {

void PumpEvents() {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    // Bounded: idle handlers may ask for more idle time for ever.
    for (int round = 0; round < 100; ++round) {
        wxYield();
        if (!loop->Pending() && !wxTheApp->HasPendingEvents()) {
            return;
        }
    }
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        PumpEvents();
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        wxMilliSleep(2);
    }
}

bool ResizeClientArea(wxWindow* topLevel, wxSize clientSize, wxWindow* watched, wxSize expected) {
    if (watched == nullptr) {
        watched = topLevel;
    }
    if (expected == wxDefaultSize) {
        expected = clientSize;
    }
    topLevel->SetClientSize(clientSize);
    const bool reached = WaitFor([&] { return watched->GetClientSize() == expected; });
    PumpEvents();
    return reached;
}

PaintCounter::PaintCounter(wxWindow* window) : m_window(window) {
    Bind(wxEVT_PAINT, &PaintCounter::OnPaint, this);
    m_window->PushEventHandler(this);
}

PaintCounter::~PaintCounter() {
    m_window->RemoveEventHandler(this);
}

void PaintCounter::OnPaint(wxPaintEvent& event) {
    ++m_count;
    event.Skip(); // the window paints as ever
}

wxImage CaptureClientArea(wxWindow* window) {
    // The screen shows the last paint; GTK paints on its own frame clock, so wait for one that
    // comes after every change made so far.
    PumpEvents();
    {
        PaintCounter paints(window);
        window->Refresh();
        if (!WaitFor([&] { return paints.Count() > 0; })) {
            return wxImage();
        }
    }
    PumpEvents();
    const wxSize size = window->GetClientSize();
    wxBitmap bitmap(size.x, size.y, 24);
    {
        wxMemoryDC memory(bitmap);
        // Under GTK 3 a window's DC reads what is on the display now; a screen DC gives the
        // same pixels only the first time, then a stale copy.
        wxClientDC client(window);
        memory.Blit(0, 0, size.x, size.y, &client, 0, 0);
    }
    return bitmap.ConvertToImage();
}

GlobalLocale::GlobalLocale(const char* name) : m_previousC(std::setlocale(LC_ALL, nullptr)) {
    std::locale::global(std::locale(name)); // a named one sets the C library's too
}

GlobalLocale::~GlobalLocale() {
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, m_previousC.c_str());
}

void WindowTest::TearDown() {
    // Destroy only schedules the deletion; the idle rounds of PumpEvents carry it out.
    for (wxWindow* window : wxTopLevelWindows) {
        window->Destroy();
    }
    WaitFor([] { return wxTopLevelWindows.empty(); });
}

} // namespace focalith_test

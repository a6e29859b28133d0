#pragma once

#include <cstdint>
#include <mutex>

#include <opencv2/core.hpp>
#include <wx/image.h>
#include <wx/panel.h>

class wxVideoDisplayProbe;

// The marker codes of wxVideoDisplay::SetImage: which disc the panel draws in its corner.
inline constexpr std::uint8_t kMarkerNotFound = 0; // red: the board was not found
inline constexpr std::uint8_t kMarkerFound = 1;    // green: the board was found
inline constexpr std::uint8_t kMarkerNone = 2;     // no disc

// The panel that shows the current picture letterboxed on black, with the found/not-found disc
// in its bottom-right corner. The mouse wheel zooms about the cursor, the middle button pans;
// every new picture and every size change fits the picture again.
class wxVideoDisplay : public wxPanel {
public:
    explicit wxVideoDisplay(wxWindow* parent);
    ~wxVideoDisplay() override;

    // Copies the picture (8 bits per channel, RGB; grey and RGBA pictures are converted, any
    // other or an empty picture is ignored) and the marker code (kMarkerNotFound, kMarkerFound or
    // kMarkerNone). Then fits it and schedules a repaint.
    void SetImage(cv::Mat image, std::uint8_t marker);
    // Fits the stored picture into the client area: zoom 1, centred along the free direction.
    void FitImage();

private:
    friend class wxVideoDisplayProbe; // the window tests read the view through it

    void OnEraseBackground(wxEraseEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnMiddleDown(wxMouseEvent& event);
    void OnMiddleUp(wxMouseEvent& event);
    void OnMouseWheel(wxMouseEvent& event);

    std::mutex m_mutex;
    wxImage m_image;
    std::uint8_t m_marker = kMarkerNone;
    std::int32_t m_dragging = 0;
    float m_anchorX = 0;
    float m_anchorY = 0;
    float m_anchorZoom = 1;
    float m_anchorOffsetX = 0;
    float m_anchorOffsetY = 0;
    float m_offsetX = 0;
    float m_offsetY = 0;
    float m_fitWidth = 0;
    float m_fitHeight = 0;
    float m_zoom = 1;
};

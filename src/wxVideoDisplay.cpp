#include "wxVideoDisplay.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>
#include <wx/brush.h>
#include <wx/dcbuffer.h>
#include <wx/pen.h>

namespace {

const wxColour kFoundColour(37, 177, 10);
const wxColour kNotFoundColour(197, 20, 58);

constexpr std::int32_t kIdle = 0;
constexpr std::int32_t kDragging = 2;

} // namespace

wxVideoDisplay::wxVideoDisplay(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(700, -1), wxTAB_TRAVERSAL, "panel") {
    // Connected only now that the window exists: the size events of its creation are not seen.
    Connect(wxEVT_ERASE_BACKGROUND, wxEraseEventHandler(wxVideoDisplay::OnEraseBackground), nullptr,
            this);
    Connect(wxEVT_PAINT, wxPaintEventHandler(wxVideoDisplay::OnPaint), nullptr, this);
    Connect(wxEVT_SIZE, wxSizeEventHandler(wxVideoDisplay::OnSize), nullptr, this);
    Connect(wxEVT_MOTION, wxMouseEventHandler(wxVideoDisplay::OnMouseMove), nullptr, this);
    Connect(wxEVT_MIDDLE_DOWN, wxMouseEventHandler(wxVideoDisplay::OnMiddleDown), nullptr, this);
    Connect(wxEVT_MIDDLE_UP, wxMouseEventHandler(wxVideoDisplay::OnMiddleUp), nullptr, this);
    Connect(wxEVT_MOUSEWHEEL, wxMouseEventHandler(wxVideoDisplay::OnMouseWheel), nullptr, this);

    // OnPaint covers the whole client area, so nothing may erase it first (no flicker).
    SetBackgroundStyle(wxBG_STYLE_PAINT);

    m_marker = kMarkerNone;
    m_image.Create(10, 10, true);
    m_zoom = 1;
}

wxVideoDisplay::~wxVideoDisplay() {
    Disconnect(wxEVT_ERASE_BACKGROUND, wxEraseEventHandler(wxVideoDisplay::OnEraseBackground),
               nullptr, this);
    Disconnect(wxEVT_PAINT, wxPaintEventHandler(wxVideoDisplay::OnPaint), nullptr, this);
    Disconnect(wxEVT_SIZE, wxSizeEventHandler(wxVideoDisplay::OnSize), nullptr, this);
    Disconnect(wxEVT_MOTION, wxMouseEventHandler(wxVideoDisplay::OnMouseMove), nullptr, this);
    Disconnect(wxEVT_MIDDLE_DOWN, wxMouseEventHandler(wxVideoDisplay::OnMiddleDown), nullptr, this);
    Disconnect(wxEVT_MIDDLE_UP, wxMouseEventHandler(wxVideoDisplay::OnMiddleUp), nullptr, this);
    Disconnect(wxEVT_MOUSEWHEEL, wxMouseEventHandler(wxVideoDisplay::OnMouseWheel), nullptr, this);
}

void wxVideoDisplay::SetImage(cv::Mat image, std::uint8_t marker) {
    // Every picture of this program is 8-bit RGB; grey and RGBA ones are converted, anything
    // else would have no sure meaning and is ignored, keeping the current picture.
    if (image.empty() || image.depth() != CV_8U ||
        (image.channels() != 1 && image.channels() != 3 && image.channels() != 4)) {
        return;
    }

    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_image.GetWidth() != image.cols || m_image.GetHeight() != image.rows) {
        if (!m_image.Create(image.cols, image.rows, false)) {
            return;
        }
    }

    // A header over the image's own buffer: the copy and the conversions write exactly
    // rows x columns x 3 bytes into it and read the picture by its own row steps.
    cv::Mat target(image.rows, image.cols, CV_8UC3, m_image.GetData());
    switch (image.channels()) {
    case 1:
        cv::cvtColor(image, target, cv::COLOR_GRAY2RGB);
        break;
    case 4:
        cv::cvtColor(image, target, cv::COLOR_RGBA2RGB);
        break;
    default:
        image.copyTo(target); // one block for a continuous picture
        break;
    }

    m_marker = marker;
    FitImage();
    Refresh();
}

void wxVideoDisplay::FitImage() {
    const std::int32_t iw = m_image.GetWidth();
    const std::int32_t ih = m_image.GetHeight();
    std::int32_t cw = 0;
    std::int32_t ch = 0;
    GetClientSize(&cw, &ch);
    if (iw <= 0 || ih <= 0) {
        return;
    }

    m_zoom = 1;
    // A picture of a million rows on a wide panel takes the products beyond 32 bits; in 64 bits
    // no product of two int values can overflow. The values kept lie within the client area
    // whatever the picture: fitted to the height, w1 is below cw; fitted to the width, h1 is at
    // most ch + 1.
    const std::int64_t w1 = (std::int64_t{ch} * iw) / ih;
    const std::int64_t h1 = (std::int64_t{cw} * ih) / iw;
    // Truncation makes top 0 when the picture at full width is one row taller than the client
    // area: it is then fitted to the width and its last row lies below.
    const std::int64_t top = (ch - h1) / 2;
    if (top < 0) {
        m_fitWidth = static_cast<float>(w1);
        m_fitHeight = static_cast<float>(ch);
        m_offsetX = static_cast<float>((cw - w1) / 2);
        m_offsetY = 0;
    } else {
        m_fitWidth = static_cast<float>(cw);
        m_fitHeight = static_cast<float>(h1);
        m_offsetX = 0;
        m_offsetY = static_cast<float>(top);
    }
}

void wxVideoDisplay::OnEraseBackground(wxEraseEvent&) {}

void wxVideoDisplay::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();

    int w = 0;
    int h = 0;
    GetClientSize(&w, &h);
    if (w < 10 || h < 10) {
        return;
    }

    std::lock_guard<std::mutex> lock(m_mutex);
    if (!dc.IsOk() || !m_image.IsOk()) {
        return;
    }

    const int scaledWidth = static_cast<int>(m_zoom * m_fitWidth);
    const int scaledHeight = static_cast<int>(m_zoom * m_fitHeight);
    if (scaledWidth >= 1 && scaledHeight >= 1) {
        const wxBitmap bitmap(m_image.Scale(scaledWidth, scaledHeight, wxIMAGE_QUALITY_NORMAL));
        dc.DrawBitmap(bitmap, static_cast<int>(m_offsetX), static_cast<int>(m_offsetY), false);
    }

    const wxColour& colour = m_marker == kMarkerFound ? kFoundColour : kNotFoundColour;
    dc.SetBrush(wxBrush(colour, wxBRUSHSTYLE_SOLID));
    dc.SetPen(wxPen(colour, 1, wxPENSTYLE_SOLID));
    if (m_marker != kMarkerNone) {
        const int v = std::min(w / 13, h / 13);
        const int r = v / 3;
        dc.DrawEllipse(w - v - r, h - v - r, 2 * r, 2 * r);
    }
}

void wxVideoDisplay::OnSize(wxSizeEvent&) {
    FitImage();
    Refresh();
}

void wxVideoDisplay::OnMouseMove(wxMouseEvent& event) {
    if (m_dragging != kDragging) {
        return;
    }
    m_offsetX = (static_cast<float>(event.GetX()) - m_anchorX) + m_anchorOffsetX;
    m_offsetY = (static_cast<float>(event.GetY()) - m_anchorY) + m_anchorOffsetY;
    Refresh();
}

void wxVideoDisplay::OnMiddleDown(wxMouseEvent& event) {
    if (m_dragging != kDragging) {
        m_dragging = kDragging;
        m_anchorX = static_cast<float>(event.GetX());
        m_anchorY = static_cast<float>(event.GetY());
        m_anchorOffsetX = m_offsetX;
        m_anchorOffsetY = m_offsetY;
    }
    SetFocus();
}

void wxVideoDisplay::OnMiddleUp(wxMouseEvent&) {
    m_dragging = kIdle;
    SetFocus();
}

void wxVideoDisplay::OnMouseWheel(wxMouseEvent& event) {
    m_anchorX = static_cast<float>(event.GetX());
    m_anchorY = static_cast<float>(event.GetY());
    m_anchorZoom = m_zoom;
    m_anchorOffsetX = m_offsetX;
    m_anchorOffsetY = m_offsetY;

    const float step = static_cast<float>(-event.GetWheelRotation()) / 1000.0f;
    const bool tooSmall = m_zoom < 0.1f && step > 0;
    const bool tooLarge = m_zoom > 2.0f && step < 0;
    // A step of several notches at once could reach zero, below which nothing is drawn and at
    // which the next step would divide by zero: it is refused like a step beyond the limits.
    const bool vanishes = m_anchorZoom - step <= 0;
    if (!tooSmall && !tooLarge && !vanishes) {
        m_zoom = m_anchorZoom - step;
    }

    // Keeps the point of the picture under the cursor in place.
    const float dx = m_anchorX - m_anchorOffsetX;
    const float dy = m_anchorY - m_anchorOffsetY;
    m_offsetX = (dx + m_anchorOffsetX) - (dx / m_anchorZoom) * m_zoom;
    m_offsetY = (dy + m_anchorOffsetY) - (dy / m_anchorZoom) * m_zoom;

    m_dragging = kIdle;
    Refresh();
}

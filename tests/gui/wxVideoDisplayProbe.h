#pragma once

// Reads the view state of a wxVideoDisplay in the window tests (the class names it a friend).

#include <cstdint>

#include "wxVideoDisplay.h"

class wxVideoDisplayProbe {
public:
    explicit wxVideoDisplayProbe(const wxVideoDisplay& display) : m_display(display) {}

    float Zoom() const { return m_display.m_zoom; }
    float OffsetX() const { return m_display.m_offsetX; }
    float OffsetY() const { return m_display.m_offsetY; }
    float FitWidth() const { return m_display.m_fitWidth; }
    float FitHeight() const { return m_display.m_fitHeight; }
    std::uint8_t Marker() const { return m_display.m_marker; }
    bool Dragging() const { return m_display.m_dragging == 2; }
    // The stored picture (RGB); its GetData() tells whether the buffer was re-created.
    const wxImage& Image() const { return m_display.m_image; }

private:
    const wxVideoDisplay& m_display;
};

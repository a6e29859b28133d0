#include <wx/frame.h>

#include "WindowTest.h"
#include "wxVideoDisplay.h"
#include "wxVideoDisplayProbe.h"

using namespace focalith_test;

namespace {

class VideoDisplayTest : public WindowTest {};

TEST_F(VideoDisplayTest, NewPanelIsIdleAndUnzoomed) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "display");
    auto* display = new wxVideoDisplay(frame);
    frame->Show();
    const wxVideoDisplayProbe probe(*display);
    EXPECT_EQ(probe.Marker(), 2);
    EXPECT_FLOAT_EQ(probe.Zoom(), 1.0f);
    EXPECT_FALSE(probe.Dragging());
    EXPECT_EQ(probe.Image().GetSize(), wxSize(10, 10));
}

} // namespace

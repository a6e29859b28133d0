#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <wx/frame.h>

#include "UserActions.h"
#include "WindowTest.h"
#include "wxVideoDisplay.h"
#include "wxVideoDisplayProbe.h"

using namespace focalith_test;

namespace {

// The picture's halves differ, so a mirrored or channel-swapped drawing shows.
const cv::Vec3b kLeft(200, 100, 50); // R, G, B
const cv::Vec3b kRight(40, 90, 220);
const wxColour kBlack(0, 0, 0);
const wxColour kGreen(37, 177, 10);
const wxColour kRed(197, 20, 58);

cv::Mat Picture(int width = 640, int height = 480) {
    cv::Mat picture(height, width, CV_8UC3, cv::Scalar(kRight[0], kRight[1], kRight[2]));
    picture.colRange(0, width / 2).setTo(cv::Scalar(kLeft[0], kLeft[1], kLeft[2]));
    return picture;
}

wxColour Colour(const cv::Vec3b& rgb) {
    return wxColour(rgb[0], rgb[1], rgb[2]);
}

wxColour PixelAt(const wxImage& image, int x, int y) {
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// The panel's stored picture as a matrix header over its buffer.
cv::Mat Stored(const wxVideoDisplayProbe& probe) {
    const wxImage& image = probe.Image();
    return cv::Mat(image.GetHeight(), image.GetWidth(), CV_8UC3, image.GetData());
}

bool SameBytes(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

class VideoDisplayTest : public WindowTest {
protected:
    // A panel filling the client area of a frame of its own, of exactly that size.
    void Open(wxSize clientSize) {
        m_frame = new wxFrame(nullptr, wxID_ANY, "display");
        m_display = new wxVideoDisplay(m_frame);
        m_frame->Show();
        Resize(clientSize);
    }

    void Resize(wxSize clientSize) {
        ASSERT_TRUE(ResizeClientArea(m_frame, clientSize, m_display));
    }

    void Mouse(wxEventType type, int x, int y, int wheelRotation = 0) {
        SendMouse(m_display, type, wxPoint(x, y), wheelRotation);
    }

    void Wheel(int rotation, int x = 400, int y = 350) { Mouse(wxEVT_MOUSEWHEEL, x, y, rotation); }

    void ExpectView(float zoom, float fitWidth, float fitHeight, float offsetX, float offsetY) {
        const wxVideoDisplayProbe probe(*m_display);
        EXPECT_FLOAT_EQ(probe.Zoom(), zoom);
        EXPECT_FLOAT_EQ(probe.FitWidth(), fitWidth);
        EXPECT_FLOAT_EQ(probe.FitHeight(), fitHeight);
        EXPECT_FLOAT_EQ(probe.OffsetX(), offsetX);
        EXPECT_FLOAT_EQ(probe.OffsetY(), offsetY);
    }

    // Sets the picture and waits for the repaint it schedules.
    void ShowPicture(std::uint8_t marker) {
        PaintCounter paints(m_display);
        m_display->SetImage(Picture(), marker);
        ASSERT_TRUE(WaitFor([&] { return paints.Count() > 0; }));
    }

    // Whether a repaint comes within a short while; used to see that none is scheduled.
    static bool RepaintsSoon(const PaintCounter& paints) {
        return WaitFor([&] { return paints.Count() > 0; }, std::chrono::milliseconds(300));
    }

    wxFrame* m_frame = nullptr;
    wxVideoDisplay* m_display = nullptr;
};

TEST_F(VideoDisplayTest, NewPanelHasItsDefaults) {
    m_frame = new wxFrame(nullptr, wxID_ANY, "display");
    m_display = new wxVideoDisplay(m_frame);
    EXPECT_EQ(m_display->GetParent(), m_frame);
    EXPECT_EQ(m_display->GetSize().x, 700);
    EXPECT_EQ(m_display->GetName(), "panel");
    EXPECT_TRUE(m_display->HasFlag(wxTAB_TRAVERSAL));
    EXPECT_EQ(m_display->GetBackgroundStyle(), wxBG_STYLE_PAINT);

    const wxVideoDisplayProbe probe(*m_display);
    EXPECT_EQ(probe.Marker(), kMarkerNone);
    EXPECT_FALSE(probe.Dragging());
    EXPECT_FLOAT_EQ(probe.Zoom(), 1.0f);
    ASSERT_EQ(probe.Image().GetSize(), wxSize(10, 10));
    EXPECT_EQ(cv::countNonZero(Stored(probe).reshape(1)), 0);
}

// The size events fit the stored picture again; so does every new picture, whatever the view.
TEST_F(VideoDisplayTest, FitsThePictureIntoTheClientArea) {
    struct Case {
        wxSize client;
        float fitWidth, fitHeight, offsetX, offsetY;
    };
    const Case cases[] = {
        {{700, 500}, 666, 500, 17, 0}, // fitted to the height
        {{800, 700}, 800, 600, 0, 50}, // fitted to the width
        {{960, 720}, 960, 720, 0, 0},  // fills both directions
        {{640, 479}, 640, 480, 0, 0},  // one row taller than the client area: still by width
        {{640, 478}, 637, 478, 1, 0},  // two rows taller: by height
    };
    Open({300, 300});
    m_display->SetImage(Picture(), kMarkerNone);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.client.x << " x " << c.client.y);
        Resize(c.client);
        ExpectView(1, c.fitWidth, c.fitHeight, c.offsetX, c.offsetY);

        Wheel(120);
        Mouse(wxEVT_MIDDLE_DOWN, 10, 10);
        Mouse(wxEVT_MOTION, 30, 40);
        m_display->SetImage(Picture(), kMarkerNone);
        ExpectView(1, c.fitWidth, c.fitHeight, c.offsetX, c.offsetY);
        Mouse(wxEVT_MIDDLE_UP, 30, 40);
    }
}

// A picture of a million rows or columns: the products of the fit exceed 32 bits, the fit
// itself does not, and the picture fits as any other, to a width or height of 0 here.
TEST_F(VideoDisplayTest, FitsPicturesWhoseProductsExceed32Bits) {
    struct Case {
        cv::Size picture;
        float fitWidth, fitHeight, offsetX, offsetY;
    };
    const Case cases[] = {
        {{1, 5000000}, 0, 500, 350, 0}, // 700 * 5000000 rows: fitted to the height
        {{5000000, 1}, 700, 0, 0, 250}, // 500 * 5000000 columns: fitted to the width
    };
    Open({700, 500});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.width << " x " << c.picture.height);
        m_display->SetImage(Picture(c.picture.width, c.picture.height), kMarkerNone);
        ExpectView(1, c.fitWidth, c.fitHeight, c.offsetX, c.offsetY);
    }
}

TEST_F(VideoDisplayTest, WheelZoomsAboutTheCursor) {
    Open({800, 700});
    m_display->SetImage(Picture(), kMarkerNone);
    Wheel(120, 400, 350);
    ExpectView(1.12f, 800, 600, -48, 14);
    const wxVideoDisplayProbe probe(*m_display);
    EXPECT_EQ(static_cast<int>(probe.Zoom() * probe.FitWidth()), 896);
    EXPECT_EQ(static_cast<int>(probe.Zoom() * probe.FitHeight()), 672);
}

// The limits are tested on the zoom before the step: the last step taken ends beyond them, and
// from there every step further out is refused, a step of less than a notch too (one that
// would still leave a zoom above zero).
TEST_F(VideoDisplayTest, WheelZoomStopsAtItsLimits) {
    struct Step {
        int rotation;
        float zoom;
    };
    struct Case {
        int rotation;
        std::vector<float> zooms;
    };
    const Case cases[] = {
        {-120, {0.88f, 0.76f, 0.64f, 0.52f, 0.40f, 0.28f, 0.16f, 0.04f, 0.04f, 0.04f}},
        {120, {1.12f, 1.24f, 1.36f, 1.48f, 1.60f, 1.72f, 1.84f, 1.96f, 2.08f, 2.08f, 2.08f}},
    };
    Open({800, 700});
    for (const Case& c : cases) {
        std::vector<Step> steps;
        for (const float zoom : c.zooms)
            steps.push_back({c.rotation, zoom});
        steps.push_back({c.rotation / 4, c.zooms.back()});
        m_display->SetImage(Picture(), kMarkerNone);
        const wxVideoDisplayProbe probe(*m_display);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(testing::Message()
                         << "rotation " << steps[i].rotation << ", step " << i + 1);
            const float offsetX = probe.OffsetX();
            const float offsetY = probe.OffsetY();
            const bool refused = i > 0 && steps[i].zoom == steps[i - 1].zoom;
            Mouse(wxEVT_MIDDLE_DOWN, 100, 100);
            PumpEvents();
            PaintCounter paints(m_display);
            Wheel(steps[i].rotation, 300, 200);
            EXPECT_NEAR(probe.Zoom(), steps[i].zoom, 0.005);
            // Every step, refused or not, ends the drag and repaints.
            EXPECT_FALSE(probe.Dragging());
            EXPECT_TRUE(WaitFor([&] { return paints.Count() > 0; }));
            if (refused) {
                EXPECT_NEAR(probe.OffsetX(), offsetX, 1e-3);
                EXPECT_NEAR(probe.OffsetY(), offsetY, 1e-3);
            }
        }
    }
}

// A step of several notches that would reach zero or below is refused; smaller ones are taken.
TEST_F(VideoDisplayTest, WheelNeverTakesTheZoomToZero) {
    struct Case {
        int rotation;
        float zoom;
    };
    const Case cases[] = {{-1000, 1.0f}, {-1200, 1.0f}, {-100000, 1.0f}, {-960, 0.04f}};
    Open({800, 700});
    const wxVideoDisplayProbe probe(*m_display);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation);
        m_display->SetImage(Picture(), kMarkerFound);
        Wheel(c.rotation, 300, 200);
        EXPECT_NEAR(probe.Zoom(), c.zoom, 1e-5);
        Wheel(-120, 300, 200); // would divide by zero after a zoom of zero
        EXPECT_GT(probe.Zoom(), 0.0f);
        EXPECT_TRUE(std::isfinite(probe.OffsetX()) && std::isfinite(probe.OffsetY()));
        EXPECT_TRUE(CaptureClientArea(m_display).IsOk()); // paints at that zoom
    }
}

TEST_F(VideoDisplayTest, MiddleButtonDragPans) {
    Open({800, 700});
    ShowPicture(kMarkerNone);
    const wxVideoDisplayProbe probe(*m_display);
    {
        PaintCounter paints(m_display);
        Mouse(wxEVT_MOTION, 130, 90); // no drag: nothing moves, nothing repaints
        ExpectView(1, 800, 600, 0, 50);
        EXPECT_FALSE(RepaintsSoon(paints));
    }

    Mouse(wxEVT_MIDDLE_DOWN, 100, 100);
    EXPECT_TRUE(probe.Dragging());
    Mouse(wxEVT_MIDDLE_DOWN, 120, 120); // a second press keeps the first anchors
    {
        PaintCounter paints(m_display);
        Mouse(wxEVT_MOTION, 130, 90);
        ExpectView(1, 800, 600, 30, 40);
        EXPECT_TRUE(WaitFor([&] { return paints.Count() > 0; }));
    }

    // A new picture fits the view but leaves the drag running on its anchors.
    m_display->SetImage(Picture(), kMarkerNone);
    ExpectView(1, 800, 600, 0, 50);
    Mouse(wxEVT_MOTION, 110, 100);
    ExpectView(1, 800, 600, 10, 50);

    Mouse(wxEVT_MIDDLE_UP, 110, 100);
    EXPECT_FALSE(probe.Dragging());
    Mouse(wxEVT_MOTION, 200, 200);
    ExpectView(1, 800, 600, 10, 50);

    // A wheel event ends a drag as well.
    Mouse(wxEVT_MIDDLE_DOWN, 100, 100);
    Wheel(0, 100, 100);
    EXPECT_FALSE(probe.Dragging());
    Mouse(wxEVT_MOTION, 200, 200);
    ExpectView(1, 800, 600, 10, 50);
}

TEST_F(VideoDisplayTest, SetImageCopiesThePictureAndKeepsABufferOfTheSameSize) {
    Open({700, 500});
    const wxVideoDisplayProbe probe(*m_display);
    cv::Mat picture = Picture();
    m_display->SetImage(picture, kMarkerFound);
    const unsigned char* buffer = probe.Image().GetData();
    EXPECT_EQ(probe.Marker(), kMarkerFound);
    EXPECT_TRUE(SameBytes(Stored(probe), Picture()));

    picture.setTo(cv::Scalar(1, 2, 3)); // the caller's matrix is the caller's
    EXPECT_TRUE(SameBytes(Stored(probe), Picture()));

    {
        PaintCounter paints(m_display);
        m_display->SetImage(picture, kMarkerNotFound);
        EXPECT_TRUE(WaitFor([&] { return paints.Count() > 0; }));
    }
    EXPECT_EQ(probe.Image().GetData(), buffer);
    EXPECT_EQ(probe.Marker(), kMarkerNotFound);
    EXPECT_TRUE(SameBytes(Stored(probe), picture));

    m_display->SetImage(Picture(480, 640), kMarkerNone);
    EXPECT_EQ(probe.Image().GetSize(), wxSize(480, 640));
    EXPECT_TRUE(SameBytes(Stored(probe), Picture(480, 640)));
    ExpectView(1, 375, 500, 162, 0);
}

// Pictures of another form than 8-bit RGB: grey and RGBA ones are converted, a matrix that is
// not continuous is copied row by row; the rest is ignored and the panel keeps its picture.
TEST_F(VideoDisplayTest, SetImageConvertsOrIgnoresOtherPictures) {
    Open({700, 500});
    const wxVideoDisplayProbe probe(*m_display);

    cv::Mat grey(30, 40, CV_8UC1);
    cv::randu(grey, 0, 256);
    cv::Mat rgba(30, 40, CV_8UC4);
    cv::randu(rgba, 0, 256);
    // The bottom-right corner of a larger picture: a copy in one block would read past its end.
    cv::Mat large(60, 80, CV_8UC3);
    cv::randu(large, 0, 256);
    const cv::Mat corner = large(cv::Rect(40, 30, 40, 30));
    ASSERT_FALSE(corner.isContinuous());

    struct Converted {
        const char* name;
        cv::Mat picture;
        cv::Mat expected;
    };
    cv::Mat greyAsRgb, rgbaAsRgb;
    cv::merge(std::vector<cv::Mat>{grey, grey, grey}, greyAsRgb);
    cv::Mat rgbaChannels[4];
    cv::split(rgba, rgbaChannels);
    cv::merge(rgbaChannels, 3, rgbaAsRgb);
    const Converted converted[] = {
        {"grey", grey, greyAsRgb},
        {"rgba", rgba, rgbaAsRgb},
        {"not continuous", corner, corner.clone()},
    };
    for (const Converted& c : converted) {
        SCOPED_TRACE(c.name);
        m_display->SetImage(Picture(), kMarkerNone);
        m_display->SetImage(c.picture, kMarkerFound);
        EXPECT_EQ(probe.Marker(), kMarkerFound);
        EXPECT_TRUE(SameBytes(Stored(probe), c.expected));
        ExpectView(1, 666, 500, 17, 0);
    }

    struct Ignored {
        const char* name;
        cv::Mat picture;
    };
    const Ignored ignored[] = {
        {"empty", cv::Mat()},
        {"no columns", cv::Mat(10, 0, CV_8UC3)},
        {"two channels", cv::Mat(30, 40, CV_8UC2, cv::Scalar(9, 9))},
        {"16 bits", cv::Mat(30, 40, CV_16UC3, cv::Scalar(9, 9, 9))},
        {"float", cv::Mat(30, 40, CV_32FC3, cv::Scalar(0.5, 0.5, 0.5))},
    };
    for (const Ignored& c : ignored) {
        SCOPED_TRACE(c.name);
        m_display->SetImage(Picture(), kMarkerNotFound);
        Wheel(120);
        m_display->SetImage(c.picture, kMarkerFound);
        EXPECT_EQ(probe.Marker(), kMarkerNotFound);
        EXPECT_TRUE(SameBytes(Stored(probe), Picture()));
        EXPECT_NEAR(probe.Zoom(), 1.12f, 1e-5);
    }
}

// What reaches the display: black letterbox, the picture scaled and placed, the disc.
TEST_F(VideoDisplayTest, PaintsLetterboxPictureAndDisc) {
    struct Point {
        int x, y;
        wxColour colour;
    };
    struct Case {
        const char* name;
        wxSize client;
        bool withPicture;
        std::uint8_t marker;
        int wheelRotation; // at (400, 350), 0 for none
        std::vector<Point> points;
    };
    const wxColour left = Colour(kLeft);
    const wxColour right = Colour(kRight);
    const Case cases[] = {
        {"new panel",
         {700, 500},
         false,
         2,
         0,
         {{5, 5, kBlack}, {350, 250, kBlack}, {662, 462, kBlack}}},
        {"found",
         {700, 500},
         true,
         1,
         0,
         {{16, 250, kBlack},
          {17, 250, left},
          {349, 10, left},
          {351, 490, right},
          {682, 250, right},
          {683, 250, kBlack},
          {699, 499, kBlack},
          // the disc of radius 12 about (662, 462)
          {662, 462, kGreen},
          {662, 452, kGreen},
          {652, 462, kGreen},
          {662, 448, right},
          {651, 451, right}}},
        {"not found", {700, 500}, true, 0, 0, {{662, 462, kRed}, {17, 0, left}}},
        {"no result", {700, 500}, true, 2, 0, {{662, 462, right}}},
        {"zoomed",
         {800, 700},
         true,
         2,
         120,
         {{10, 13, kBlack}, {10, 14, left}, {10, 685, left}, {10, 686, kBlack}, {799, 400, right}}},
        {"too narrow", {9, 500}, true, 1, 0, {{4, 250, kBlack}, {4, 499, kBlack}}},
        {"too low", {500, 9}, true, 1, 0, {{250, 4, kBlack}, {499, 8, kBlack}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.client);
        if (c.withPicture) {
            m_display->SetImage(Picture(), c.marker);
        }
        if (c.wheelRotation != 0) {
            Wheel(c.wheelRotation, 400, 350);
        }
        const wxImage screen = CaptureClientArea(m_display);
        ASSERT_TRUE(screen.IsOk());
        ASSERT_EQ(screen.GetSize(), c.client);
        bool allAsExpected = true;
        for (const Point& p : c.points) {
            EXPECT_EQ(PixelAt(screen, p.x, p.y), p.colour) << "at " << p.x << ", " << p.y;
            allAsExpected = allAsExpected && PixelAt(screen, p.x, p.y) == p.colour;
        }
        if (!allAsExpected) {
            const wxString path = wxString::Format("painted-%s.png", c.name);
            screen.SaveFile(path, wxBITMAP_TYPE_PNG);
            ADD_FAILURE() << "what was on the screen is in " << path;
        }
        m_frame->Destroy();
        WaitFor([] { return wxTopLevelWindows.empty(); });
    }
}

} // namespace

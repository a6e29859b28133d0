// Loading: the two file dialogs, dropped files, the suffix test and the file names that reach
// the vision library.

#include "BoundSocket.h"
#include "FifoGuard.h"
#include "FileDialogAnswer.h"
#include "Files.h"
#include "MainFrame.h"
#include "MainFrameProbe.h"
#include "TempFolder.h"
#include "ThreadGate.h"
#include "UserActions.h"
#include "VideoFixtures.h"
#include "WindowFixtures.h"
#include "WindowReaders.h"
#include "WindowTest.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

using namespace focalith_test;
namespace fs = std::filesystem;

namespace {

bool Near(cv::Vec3b a, cv::Vec3b b) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(a[c]) - int(b[c])) > 4) // JPEG's loss on a plain colour
            return false;
    return true;
}

std::vector<wxWindow*> FourButtons(MainFrameProbe& probe) {
    return {probe.GetCalibrationButton(), probe.PrevButton(), probe.RemoveButton(),
            probe.NextButton()};
}

// Tiny files whose headers claim 40000 x 40000 pixels, more than the vision library takes: it
// throws for them instead of answering with an empty picture.
std::string BigEndian(uint32_t value, int bytes) {
    std::string text;
    for (int i = bytes - 1; i >= 0; --i)
        text += static_cast<char>((value >> (8 * i)) & 0xFF);
    return text;
}

std::string PngChunk(const std::string& type, const std::string& data) {
    const std::string chunk = type + data;
    return BigEndian(static_cast<uint32_t>(data.size()), 4) + chunk +
           BigEndian(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()),
                                                 static_cast<uInt>(chunk.size()))),
                     4);
}

void WriteOversizedPng(const fs::path& path) {
    const std::string header = BigEndian(40000, 4) + BigEndian(40000, 4) +
                               std::string("\x08\x02\x00\x00\x00", 5);     // 8-bit RGB
    const std::string deflated("\x78\x9C\x63\x00\x00\x00\x01\x00\x01", 9); // one zero byte
    WriteFile(path, std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header) +
                        PngChunk("IDAT", deflated) + PngChunk("IEND", ""));
}

std::string JpegSegment(unsigned char marker, const std::string& data) {
    return std::string("\xFF", 1) + static_cast<char>(marker) +
           BigEndian(static_cast<uint32_t>(data.size() + 2), 2) + data;
}

void WriteOversizedJpeg(const fs::path& path) {
    // Baseline frame of three components, then the start of a scan: enough for the header.
    const std::string frame = std::string("\x08", 1) + BigEndian(40000, 2) + BigEndian(40000, 2) +
                              std::string("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10);
    const std::string scan("\x03\x01\x00\x02\x00\x03\x00\x00\x3F\x00", 10);
    WriteFile(path, std::string("\xFF\xD8", 2) + JpegSegment(0xC0, frame) +
                        JpegSegment(0xDA, scan) + std::string("\xFF\xD9", 2));
}

const cv::Vec3b kBefore0(1, 2, 3), kBefore1(4, 5, 6);
const cv::Vec3b kColourA(10, 20, 30), kColourB(200, 100, 50), kColourC(90, 180, 30),
    kColourE(30, 60, 250);

// A folder of small pictures and of names that are no pictures, and a window that shows an
// earlier list of two shots when each case begins.
class Loading : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        WritePicture(Path("a.png"), Filled(32, 24, kColourA));
        WritePicture(Path("b.JPG"), Filled(32, 24, kColourB));
        WritePicture(Path("c.tif"), Filled(32, 24, kColourC));
        WritePicture(Path("e.bmp"), Filled(32, 24, kColourE));
        WriteFile(Path("broken.png"), "not a picture");
        WriteFile(Path("notes.txt"), "not a picture either");
        WriteFile(Path("clip.Mp4"), "not a video");
        WriteOversizedPng(Path("huge.png"));
        WriteOversizedJpeg(Path("huge.jpg"));
        fs::create_directory(Path("folder.png"));
    }

    fs::path Path(const std::string& name) const { return m_folder.Path() / name; }
    wxString Name(const std::string& name) const { return WxPath(Path(name)); }

    // The window as each case finds it: a list of two shots on screen, a status text of its own.
    void ShowEarlierList(MainFrameProbe& probe) {
        PresentPlainShots(probe, {kBefore0, kBefore1}, {16, 12});
        probe.StatusBar()->SetStatusText("before", 0);
    }

private:
    TempFolder m_folder;
};

struct LoadCase {
    const char* name;
    std::function<void(MainFrameProbe&)> act;
    wxString status;
    std::vector<int> indices;       // of the window's shots afterwards
    std::vector<cv::Vec3b> colours; // their pictures, RGB
    cv::Vec3b shown;                // what the image panel holds afterwards
};

TEST_F(Loading, DroppedAndChosenFiles) {
    const auto drop = [](std::vector<wxString> names) {
        return [names](MainFrameProbe& probe) { DropFiles(probe.Display(), names); };
    };
    const auto choose = [](const wxString& name) {
        return [name](MainFrameProbe& probe) {
            AskedFileDialog asked;
            wxTEST_DIALOG(ChooseMenuItem(probe.FileMenu(), "Load Images"),
                          FileDialogAnswer(asked, name));
        };
    };
    const std::vector<LoadCase> cases = {
        {"image suffixes in any case",
         drop({Name("a.png"), Name("b.JPG"), Name("e.bmp")}),
         "3 images loaded",
         {0, 1, 2},
         {kColourA, kColourB, kColourE},
         kColourA},
        {"a video suffix in any case",
         drop({Name("clip.Mp4")}),
         Name("clip.Mp4") + " loading failed",
         {0, 1},
         {kBefore0, kBefore1},
         kBefore0},
        {"the first video wins",
         drop({Name("a.png"), Name("clip.Mp4"), Name("b.JPG")}),
         Name("clip.Mp4") + " loading failed",
         {0, 1},
         {kBefore0, kBefore1},
         kBefore0},
        {"a dropped .tif is no picture",
         drop({Name("c.tif")}),
         "before",
         {0, 1},
         {kBefore0, kBefore1},
         kBefore0},
        {"a chosen .tif is read",
         choose(Name("c.tif")),
         "1 images loaded",
         {0},
         {kColourC},
         kColourC},
        {"no file, a folder and a missing video are passed over",
         drop({Name("notes.txt"), Name("folder.png"), Name("missing.mp4"), Name("a.png"),
               Name("b.JPG")}),
         "2 images loaded",
         {0, 1},
         {kColourA, kColourB},
         kColourA},
        {"unreadable pictures leave gaps",
         drop({Name("broken.png"), Name("a.png"), Name("broken.png"), Name("b.JPG")}),
         "2 images loaded",
         {1, 3},
         {kColourA, kColourB},
         kColourA},
        {"pictures larger than the library takes are unreadable",
         drop({Name("huge.png"), Name("a.png"), Name("huge.jpg"), Name("b.JPG")}),
         "2 images loaded",
         {1, 3},
         {kColourA, kColourB},
         kColourA},
        {"only a chosen picture larger than the library takes",
         choose(Name("huge.jpg")),
         "Sorry, unable to read any of selected images",
         {},
         {},
         kBefore0},
        {"only unreadable pictures",
         drop({Name("broken.png")}),
         "Sorry, unable to read any of selected images",
         {},
         {},
         kBefore0},
        {"nothing dropped", drop({}), "before", {0, 1}, {kBefore0, kBefore1}, kBefore0},
        {"only names of no picture",
         drop({Name("notes.txt"), Name("folder.png")}),
         "before",
         {0, 1},
         {kBefore0, kBefore1},
         kBefore0},
    };

    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow window;
        MainFrameProbe& probe = window.probe;
        ShowEarlierList(probe);
        c.act(probe);

        EXPECT_EQ(Status(probe), c.status);
        std::vector<int> indices;
        for (const Shot& shot : probe.Shots())
            indices.push_back(shot.index);
        EXPECT_EQ(indices, c.indices);
        for (size_t i = 0; i < c.colours.size() && i < probe.Shots().size(); ++i) {
            const Shot& shot = probe.Shots()[i];
            ASSERT_EQ(shot.image.type(), CV_8UC3);
            EXPECT_TRUE(Near(shot.image.at<cv::Vec3b>(0, 0), c.colours[i]))
                << "shot " << i << ": " << shot.image.at<cv::Vec3b>(0, 0);
            EXPECT_FALSE(shot.found);
            EXPECT_TRUE(shot.imageCorners.empty());
        }
        EXPECT_TRUE(Near(ShownColour(probe), c.shown)) << ShownColour(probe);
        // Every case leaves the window with a list presented; none starts an analysis.
        EXPECT_EQ(probe.State(), 2);
        for (wxWindow* button : FourButtons(probe))
            EXPECT_TRUE(button->IsEnabled()) << button->GetToolTipText();
        EXPECT_FALSE(probe.VideoGauge()->IsShown());
    }
}

// Every suffix of both drop lists, in lower and in other case: a dropped name with a video suffix
// is opened as a video (these files hold none, so the open fails and says so with the name), one
// with a picture suffix is read (they all hold a PNG picture, which is read by its content).
TEST_F(Loading, EverySuffixOfBothDropListsInAnyCase) {
    struct SuffixCase {
        const char* name;
        bool video;
    };
    const SuffixCase cases[] = {
        {"clip.avi", true},   {"clip.AVI", true},   {"clip.mp4", true},   {"clip.MP4", true},
        {"clip.mpg", true},   {"clip.MpG", true},   {"clip.mpeg", true},  {"clip.MPEG", true},
        {"clip.mkv", true},   {"clip.mKv", true},   {"view.jpg", false},  {"view.JPG", false},
        {"view.jpeg", false}, {"view.JpEg", false}, {"view.png", false},  {"view.PNG", false},
        {"view.bmp", false},  {"view.Bmp", false},  {"view.tiff", false}, {"view.TIFF", false},
    };
    cv::Mat bgr;
    cv::cvtColor(Filled(32, 24, kColourE), bgr, cv::COLOR_RGB2BGR);
    std::vector<uchar> png;
    ASSERT_TRUE(cv::imencode(".png", bgr, png));

    TestWindow window;
    MainFrameProbe& probe = window.probe;
    for (const SuffixCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = Path(c.name);
        WriteFile(file, c.video ? std::string("not a video") : std::string(png.begin(), png.end()));
        ShowEarlierList(probe);
        DropFiles(probe.Display(), {WxPath(file)});
        if (c.video) {
            EXPECT_EQ(Status(probe), WxPath(file) + " loading failed");
            EXPECT_EQ(probe.Shots().size(), 2u);
        } else {
            EXPECT_EQ(Status(probe), "1 images loaded");
            EXPECT_EQ(probe.Shots().size(), 1u);
            if (probe.Shots().size() == 1) {
                EXPECT_EQ(probe.Shots()[0].image.at<cv::Vec3b>(0, 0), kColourE);
            }
        }
        fs::remove(file);
    }
}

TEST_F(Loading, TheDialogsAskForTheirFilesAndACancelChangesNothing) {
    struct DialogCase {
        const char* item;
        const char* message;
        const char* wildcard;
        long style;
    };
    const DialogCase cases[] = {
        {"Load Video", "Choose a video file containing calibration checkerboard",
         "Images files (avi, mp4, mkv, mpg, mpeg)|*.avi;*.mp4;*.mkv;*.mpg;*.mpeg|All files |*.*",
         wxFD_OPEN},
        {"Load Images", "Choose a images containing calibration checkerboard",
         "Images files (jpg, jpeg, png, bmp, tiff)|*.jpg;*.jpeg;*.png;*.bmp;*.tiff|All files |*.*",
         wxFD_MULTIPLE},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.item);
        TestWindow window(true); // a hidden window cannot be a dialog's parent
        MainFrameProbe& probe = window.probe;
        ShowEarlierList(probe);
        AskedFileDialog asked;
        wxTEST_DIALOG(ChooseMenuItem(probe.FileMenu(), c.item),
                      FileDialogAnswer(asked, Name("a.png"), wxID_CANCEL));
        EXPECT_EQ(asked.shown, 1);
        EXPECT_EQ(asked.parent, window.frame->GetHandle());
        EXPECT_EQ(asked.message, c.message);
        EXPECT_EQ(asked.wildcard, c.wildcard);
        EXPECT_EQ(asked.style, c.style);
        EXPECT_EQ(asked.fileName, "");

        EXPECT_EQ(Status(probe), "before");
        ASSERT_EQ(probe.Shots().size(), 2u);
        EXPECT_EQ(probe.Shots()[0].image.at<cv::Vec3b>(0, 0), kBefore0);
        EXPECT_FALSE(probe.Capture().isOpened());
        for (wxWindow* button : FourButtons(probe))
            EXPECT_TRUE(button->IsEnabled()) << button->GetToolTipText();
    }
    // The windows of the dialogs are destroyed too.
    PumpEvents();
    for (wxWindow* window : wxTopLevelWindows)
        EXPECT_EQ(wxDynamicCast(window, wxFileDialog), nullptr);
}

TEST(HasExtension, FoldsTheNameOnly) {
    struct SuffixCase {
        std::string name;
        std::string suffix;
        bool expected;
    };
    const SuffixCase cases[] = {
        {"/p/a.jpg", ".jpg", true},
        {"/p/a.JPG", ".jpg", true},
        {"/p/a.Mp4", ".mp4", true},
        {"/p/a.MPEG", ".mpeg", true},
        {"/p/a.jpg", ".JPG", false}, // the suffix is not folded
        {"/p/a.jpg.txt", ".jpg", false},
        {"/p/a.tif", ".tiff", false},
        {"jpg", ".jpg", false}, // shorter than the suffix
        {".jpg", ".jpg", true},
        {"", ".png", false},
        {"/p/Stra\xC3\x9F"
         "e.PNG",
         ".png", true},
        {"/p/a.pn\xC3\x9F", ".png", false},
        {"/p/\xFF\x80.BMP", ".bmp", true},
    };
    for (const SuffixCase& c : cases)
        EXPECT_EQ(HasExtension(c.name, c.suffix), c.expected) << c.name << " " << c.suffix;
}

// A name with letters beyond ASCII loads like any other, whatever the process locale: the C
// locale, where the C library's conversion knows no such letter, and a UTF-8 one.
class NonAsciiNames : public WindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        m_locale = std::make_unique<GlobalLocale>(GetParam());
        const bool utf8 = MB_CUR_MAX > 1;
        ASSERT_EQ(utf8, std::string(GetParam()) != "C") << "the locale is not in effect";
    }
    void TearDown() override {
        m_locale.reset();
        WindowTest::TearDown();
    }

    TempFolder m_folder;

private:
    std::unique_ptr<GlobalLocale> m_locale;
};

TEST_P(NonAsciiNames, OpenLikeAnyOther) {
    const fs::path chosen = m_folder.Path() / "Kalibrierung-Stra\xC3\x9F"
                                              "e-01.png";
    const fs::path dropped = m_folder.Path() / "\xC3\x9C"
                                               "bersicht-Stra\xC3\x9F"
                                               "e-02.JPG";
    const fs::path video = m_folder.Path() / "Kalibrierung-Stra\xC3\x9F"
                                             "e.avi";
    WritePicture(chosen, Filled(40, 30, kColourA));
    WritePicture(dropped, Filled(48, 36, kColourB));
    CameraModel camera;
    camera.size = {160, 120};
    camera.fx = camera.fy = 150;
    camera.cx = 80;
    camera.cy = 60;
    WriteBoardVideo(video.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), camera, 1, 25, 5);

    TestWindow window;
    MainFrameProbe& probe = window.probe;
    AskedFileDialog asked;
    wxTEST_DIALOG(ChooseMenuItem(probe.FileMenu(), "Load Images"),
                  FileDialogAnswer(asked, WxPath(chosen)));
    EXPECT_EQ(Status(probe), "1 images loaded");
    ASSERT_EQ(probe.Shots().size(), 1u);
    EXPECT_EQ(probe.Shots()[0].image.size(), cv::Size(40, 30));

    DropFiles(probe.Display(), {WxPath(dropped)});
    EXPECT_EQ(Status(probe), "1 images loaded");
    ASSERT_EQ(probe.Shots().size(), 1u);
    EXPECT_EQ(probe.Shots()[0].image.size(), cv::Size(48, 36));

    wxTEST_DIALOG(ChooseMenuItem(probe.FileMenu(), "Load Video"),
                  FileDialogAnswer(asked, WxPath(video)));
    EXPECT_EQ(Status(probe), WxPath(video) + " video file loaded");
    ASSERT_TRUE(WaitFor(
        [&] { return Status(probe).EndsWith(" loaded") && !Status(probe).StartsWith("/"); }));
    ASSERT_FALSE(probe.Shots().empty());
    EXPECT_EQ(probe.Field("Width [px]"), "160");
    EXPECT_EQ(probe.Field("FPS"), "25.000000");
}

INSTANTIATE_TEST_SUITE_P(Locales, NonAsciiNames, ::testing::Values("C", "de_DE.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "C" ? "C" : "Utf8";
                         });

// A name that the file-name conversion cannot represent becomes the empty name, which no file
// has. (Under GTK the conversion represents every string, so only an empty name gets here.)
TEST_F(Loading, TheEmptyNameIsNoFile) {
    TestWindow window;
    MainFrameProbe& probe = window.probe;
    ShowEarlierList(probe);
    DropFiles(probe.Display(), {wxString(), Name("a.png")});
    EXPECT_EQ(Status(probe), "1 images loaded");
    ASSERT_EQ(probe.Shots().size(), 1u);
    EXPECT_EQ(probe.Shots()[0].index, 0); // the empty name was passed over

    wxArrayString chosen;
    chosen.Add(wxString());
    chosen.Add(Name("a.png"));
    probe.LoadImages(chosen);
    ASSERT_EQ(probe.Shots().size(), 1u);
    EXPECT_EQ(probe.Shots()[0].index, 1); // the empty name counts as unreadable

    probe.LoadVideo("");
    EXPECT_EQ(Status(probe), " loading failed");
    EXPECT_FALSE(probe.Capture().isOpened());
}

// Only regular files are read as pictures: a FIFO, a socket, a device, a folder or a missing
// name is an unreadable picture that is never opened. A video is refused without opening when
// it names a FIFO or a socket; every other name still goes to the library.
TEST_F(Loading, AFifoOrASocketIsNeverOpened) {
    const fs::path fifo = Path("pipe.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const BoundSocket socket(Path("socket.png"));
    ASSERT_TRUE(socket.Bound()) << std::strerror(errno);
    // Three frames of an image sequence, which the library opens as a video by its pattern.
    for (int i = 0; i < 3; ++i)
        WritePicture(Path("frame0" + std::to_string(i) + ".png"), Filled(32, 24, kColourA));
    const std::string sequence = Path("frame%02d.png").string();

    TestWindow window;
    MainFrameProbe& probe = window.probe;
    ShowEarlierList(probe);
    {
        FifoGuard guard(fifo, std::chrono::seconds(2), FifoGuard::End::Writing);
        wxArrayString chosen;
        for (const char* name : {"pipe.png", "a.png", "socket.png", "folder.png", "missing.png"})
            chosen.Add(Name(name));
        chosen.Add("/dev/null");
        chosen.Add(Name("b.JPG"));
        probe.LoadImages(chosen);
        guard.Finish();
        EXPECT_FALSE(guard.Opened()) << "the FIFO was opened as a picture";
    }
    EXPECT_EQ(Status(probe).utf8_string(), "2 images loaded");
    std::vector<int> indices;
    for (const Shot& shot : probe.Shots())
        indices.push_back(shot.index);
    EXPECT_EQ(indices, (std::vector<int>{1, 6}));

    struct VideoCase {
        fs::path name;
        wxString status;
    };
    const VideoCase cases[] = {
        {fifo, WxPath(fifo) + " loading failed"},
        {Path("socket.png"), Name("socket.png") + " loading failed"},
        {sequence, WxPath(sequence) + " video file loaded"},
    };
    for (const VideoCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture holds a video when the name is chosen; a failed open leaves it without.
        ASSERT_TRUE(probe.Capture().open(sequence));
        FifoGuard guard(fifo, std::chrono::seconds(2), FifoGuard::End::Writing);
        probe.LoadVideo(c.name.string());
        guard.Finish();
        EXPECT_FALSE(guard.Opened()) << "the FIFO was opened as a video";
        EXPECT_EQ(Status(probe).utf8_string(), c.status.utf8_string());
        probe.Analyser().StopAnalysis();
        const bool loaded = c.status.EndsWith(" video file loaded");
        EXPECT_EQ(probe.Capture().isOpened(), loaded)
            << (loaded ? "the video is not open" : "the capture still holds the earlier video");
        PumpEvents();
    }
}

} // namespace

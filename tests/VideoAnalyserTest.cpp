#include "VideoAnalyser.h"
#include "CameraFixtures.h"
#include "FinishedReports.h"
#include "IntrinsicCalibrator.h"
#include "Probes.h"
#include "SyntheticBoard.h"
#include "TempFolder.h"
#include "ThreadGate.h"
#include "VideoFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef __GLIBC__
#include <pthread.h>
#endif

using Probe = VideoAnalyserProbe;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------------
// Fixtures.

// What the capture was asked and what the observer was told, in one order. Shared by the worker
// and the test.
class EventLog {
public:
    void Add(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_);
        events_.push_back(event);
    }
    std::vector<std::string> Events() const {
        std::lock_guard<std::mutex> lock(m_);
        return events_;
    }
    int Count(const std::string& event) const {
        std::lock_guard<std::mutex> lock(m_);
        return static_cast<int>(std::count(events_.begin(), events_.end(), event));
    }

private:
    mutable std::mutex m_;
    std::vector<std::string> events_;
};

struct Report {
    bool finished;
    int percent;
    std::thread::id thread;
};

// Records every report and the thread it came on; optionally writes them into a capture's log.
class Recorder final : public VideoAnalyserObserver {
public:
    explicit Recorder(VideoAnalyser& analyser, EventLog* log = nullptr) : log_(log) {
        analyser.observer = this;
    }

    void OnVideoProgress(int percent) override {
        if (log_)
            log_->Add("progress " + std::to_string(percent));
        Add({false, percent, std::this_thread::get_id()});
    }

    void OnVideoFinished() override {
        if (log_)
            log_->Add("finished");
        Add({true, 0, std::this_thread::get_id()});
    }

    void WaitFinished(int count) {
        ASSERT_TRUE(finished_.WaitFor(count, 600s)) << "no finished report";
    }

    int Finished() { return finished_.Count(); }

    std::vector<Report> Reports() {
        std::lock_guard<std::mutex> lock(m_);
        return reports_;
    }

    std::vector<int> Percents() {
        std::vector<int> percents;
        for (const Report& report : Reports())
            if (!report.finished)
                percents.push_back(report.percent);
        return percents;
    }

private:
    void Add(const Report& report) {
        {
            std::lock_guard<std::mutex> lock(m_);
            reports_.push_back(report);
        }
        if (report.finished)
            finished_.Arrived();
    }

    EventLog* log_;
    std::mutex m_;
    std::vector<Report> reports_;
    FinishedReports finished_;
};

// How long a read stays held, and a test waits for the reader to get there, at the most.
constexpr auto kHeldRead = 120s;

// `count` equal frames, so that every scored frame scores 0 and is stored.
std::vector<cv::Mat> SteadyFrames(int count) {
    return std::vector<cv::Mat>(static_cast<size_t>(count),
                                cv::Mat(12, 16, CV_8UC3, cv::Scalar(30, 60, 90)));
}

// A capture whose frames, positions and frame count the test sets exactly, and which logs every
// use. Like the library's back ends it copies each frame into the reader's matrix, so that a
// reader who kept only a shallow copy of an earlier frame sees it overwritten.
class ScriptedCapture : public cv::VideoCapture {
public:
    std::vector<cv::Mat> frames;
    std::vector<double> positions; // reported after frame i; i + 1 where not given
    double frameCount = 0.0;
    std::function<void(int)> onRead; // with the read's number (from 1, over both passes)
    int throwAtRead = 0;             // that read throws, as a back end in exception mode would
    mutable EventLog log;

    // `count` equal frames, and the true count.
    explicit ScriptedCapture(int count)
        : frames(SteadyFrames(count)), frameCount(static_cast<double>(count)) {}

    // Holds the reader in the read with this number until the gate is opened.
    void HoldAt(int read, ThreadGate& gate) {
        onRead = [read, &gate](int number) {
            if (number == read)
                gate.Hold();
        };
    }

    bool isOpened() const override { return true; }

    using cv::VideoCapture::operator>>;
    cv::VideoCapture& operator>>(cv::Mat& image) override {
        read(image);
        return *this;
    }

    bool read(cv::OutputArray image) override {
        const int number = ++reads_;
        if (onRead)
            onRead(number);
        if (number == throwAtRead)
            throw cv::Exception(cv::Error::StsError, "scripted failure", __func__, __FILE__,
                                __LINE__);
        if (next_ >= frames.size()) {
            log.Add("end");
            image.release();
            return false;
        }
        log.Add("read");
        frames[next_].copyTo(image);
        position_ = next_ < positions.size() ? positions[next_] : static_cast<double>(next_ + 1);
        ++next_;
        return true;
    }

    double get(int propId) const override {
        if (propId == cv::CAP_PROP_FRAME_COUNT) {
            log.Add("count");
            return frameCount;
        }
        if (propId == cv::CAP_PROP_POS_FRAMES) {
            log.Add("pos");
            return position_;
        }
        log.Add("get " + std::to_string(propId));
        return 0.0;
    }

    bool set(int propId, double value) override {
        log.Add("set " + std::to_string(propId) + " " + std::to_string(value));
        if (propId != cv::CAP_PROP_POS_FRAMES || value != 0.0)
            return false;
        next_ = 0;
        position_ = 0.0;
        return true;
    }

    int Reads() const { return reads_; }

private:
    int reads_ = 0;
    size_t next_ = 0;
    double position_ = 0.0;
};

// Writes the frames as a numbered lossless PNG sequence and returns the name that opens it as a
// video (positions count from 1 after the first read, as in a video file).
std::string WriteSequence(const fs::path& folder, const std::vector<cv::Mat>& frames) {
    for (size_t i = 0; i < frames.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%04zu.png", i);
        if (!cv::imwrite((folder / name).string(), frames[i]))
            throw std::runtime_error("cannot write the frame sequence");
    }
    return (folder / "frame_%04d.png").string();
}

// Runs one analysis to its end and waits for the worker.
void Analyse(VideoAnalyser& analyser, Recorder& recorder, cv::VideoCapture& capture) {
    const int before = recorder.Finished();
    analyser.StartAnalysis(capture);
    recorder.WaitFinished(before + 1);
    analyser.StopAnalysis(); // the run has ended: this only waits for the thread
}

std::vector<int> Indices(const std::vector<Shot>& shots) {
    std::vector<int> indices;
    for (const Shot& shot : shots)
        indices.push_back(shot.index);
    return indices;
}

std::vector<int> Range(int first, int last, int step) {
    std::vector<int> values;
    for (int v = first; v <= last; v += step)
        values.push_back(v);
    return values;
}

// ---------------------------------------------------------------------------------------------
// Frames whose scores are known exactly.
//
// Frame 1 and every frame at a multiple of 10 show a base pattern shifted by a colour offset; the
// offsets are chosen so that each scored frame's summed channel difference against the previous
// scored frame (frame 1 for the first) is the same at every pixel, the wanted score. The frames
// in between show a pattern that scores 225 or more against any of them, so an analyser that
// compares with any other frame finds motion there and stores nothing.

constexpr int kUnscored = -1; // a frame that cannot be compared with the previous scored one

struct Step {
    int score;
    cv::Size size{32, 24};
    int type = CV_8UC3;
};

using Offset = cv::Vec3i; // per channel, within -50 to 50

cv::Mat BasePattern(cv::Size size, Offset offset) {
    cv::Mat picture(size, CV_8UC3);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            for (int c = 0; c < 3; ++c)
                picture.at<cv::Vec3b>(y, x)[c] =
                    static_cast<uchar>(60 + (x * 7 + y * 13 + c * 29) % 131 + offset[c]);
    return picture;
}

cv::Mat Distractor(cv::Size size) {
    cv::Mat base = BasePattern(size, Offset(0, 0, 0));
    cv::Mat out;
    cv::threshold(base, out, 124, 255, cv::THRESH_BINARY_INV);
    return out;
}

// The same picture in the step's pixel format.
cv::Mat InFormat(const cv::Mat& bgr, int type, int step) {
    cv::Mat out;
    switch (type) {
    case CV_8UC3:
        return bgr;
    case CV_8UC1:
        cv::extractChannel(bgr, out, 0);
        return out;
    case CV_8UC4: {
        // The fourth channel changes from each scored frame to the next; it takes no part.
        cv::Mat alpha(bgr.size(), CV_8UC1, cv::Scalar(step % 2 ? 255 : 0));
        cv::merge(std::vector<cv::Mat>{bgr, alpha}, out);
        return out;
    }
    case CV_16UC3:
        bgr.convertTo(out, CV_16UC3, 257.0);
        return out;
    default:
        throw std::logic_error("unsupported frame type");
    }
}

// Moves the offset so that the summed absolute change is `score`, staying within -50 to 50.
Offset Move(Offset from, int score) {
    Offset to = from;
    int left = score;
    for (int c = 0; c < 3; ++c) {
        const int up = 50 - from[c], down = from[c] + 50;
        const int amount = std::min(left, std::max(up, down));
        to[c] += amount <= up ? amount : -amount;
        left -= amount;
    }
    if (left != 0)
        throw std::logic_error("score too large for the pattern");
    return to;
}

// Frames 1 to `count`; step j gives the frame at position 10 (j + 1) and the format of the nine
// frames before it. The frames after the last step keep its format.
std::vector<cv::Mat> ScoredFrames(const std::vector<Step>& steps, int count) {
    if (steps.empty() || count >= 10 * (static_cast<int>(steps.size()) + 1))
        throw std::logic_error("frames without a step");
    std::vector<cv::Mat> frames;
    Offset offset(0, 0, 0);
    for (int pos = 1; pos <= count; ++pos) {
        const size_t j = std::min(steps.size() - 1, static_cast<size_t>((pos - 1) / 10));
        const Step& step = steps[j];
        cv::Mat bgr;
        if (pos == 1) {
            bgr = BasePattern(step.size, offset);
        } else if (pos % 10 == 0) {
            if (step.score != kUnscored)
                offset = Move(offset, step.score);
            bgr = BasePattern(step.size, offset);
        } else {
            bgr = Distractor(step.size);
        }
        frames.push_back(InFormat(bgr, step.type, static_cast<int>(j)));
    }
    return frames;
}

std::vector<Step> Scores(const std::vector<int>& scores) {
    std::vector<Step> steps;
    for (int score : scores)
        steps.push_back({score});
    return steps;
}

struct SequenceCase {
    const char* name;
    std::vector<Step> steps;
    int frames;
    std::vector<int> shots; // their positions, in video order
    int lastPercent;        // the last progress report: where the second pass stopped
};

// 25 stored samples, each after a score of 130 that resets the previous score: the four highest
// (99, 98, 97, 88) are not eligible, and the last eligible one (54, at 490) comes after the
// twentieth shot.
std::vector<Step> ManySamples() {
    const std::vector<int> samples = {50, 3,  97, 12, 0,  44, 98, 7,  23, 65, 99, 31, 18,
                                      5,  76, 60, 9,  41, 2,  88, 15, 27, 70, 36, 54};
    std::vector<int> scores;
    for (int s : samples) {
        scores.push_back(s);
        scores.push_back(130);
    }
    return Scores(scores);
}

std::vector<int> ManySamplesShots() {
    const std::vector<int> skipped = {2, 6, 10, 19, 24};
    std::vector<int> shots;
    for (int i = 0; i < 25; ++i)
        if (std::find(skipped.begin(), skipped.end(), i) == skipped.end())
            shots.push_back(10 + 20 * i);
    return shots;
}

// The frame format changes midway: a larger size (30), a smaller one (50), one channel (70),
// three again (80), 16 bits (100), four channels (110). Such a frame is not scored and becomes
// the reference, so 40 is compared with 30 (3 is lower than 6: not stored), 60 with 50 and so on.
std::vector<Step> ChangingFormats() {
    const cv::Size a(32, 24), b(40, 30), c(24, 18);
    return {{5, a, CV_8UC3},          {6, a, CV_8UC3},         {kUnscored, b, CV_8UC3},
            {3, b, CV_8UC3},          {kUnscored, c, CV_8UC3}, {4, c, CV_8UC3},
            {kUnscored, c, CV_8UC1},  {kUnscored, c, CV_8UC3}, {4, c, CV_8UC3},
            {kUnscored, c, CV_16UC3}, {kUnscored, c, CV_8UC4}, {5, c, CV_8UC4}};
}

const SequenceCase kSequences[] = {
    // 12 against P 0 stored; 7 lower, not stored; 9 stored; 130 resets; 4 and 4 stored.
    {"WorkedExample", Scores({12, 7, 9, 130, 4, 4}), 65, {10, 30, 50, 60}, 100},
    // 100 stores nothing and resets P, so 3 (lower than 5) is stored; 99 is always stored.
    {"ScoreOf100", Scores({5, 100, 3, 99, 99}), 55, {10, 30, 40, 50}, 100},
    {"FirstScoredFrameAgainstFrameOne", Scores({0}), 15, {10}, 100},
    {"MoreThan21Samples", ManySamples(), 505, ManySamplesShots(), 50 + 470 * 50 / 505},
    // Equal scores across the 21st place: the earlier frames are the eligible ones.
    {"EqualScoresAcrossTheLimit", Scores(std::vector<int>(22, 5)), 225, Range(10, 200, 10), 94},
    {"FormatChangesMidway", ChangingFormats(), 120, {10, 20, 60, 90, 120}, 100},
};

void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.name;
}

class Sequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(Sequence, GivesTheShotsOfTheKnownScores) {
    const SequenceCase& c = GetParam();
    const std::vector<cv::Mat> frames = ScoredFrames(c.steps, c.frames);
    TempFolder folder;
    cv::VideoCapture capture(WriteSequence(folder.Path(), frames), cv::CAP_IMAGES);
    ASSERT_TRUE(capture.isOpened());
    ASSERT_EQ(capture.get(cv::CAP_PROP_FRAME_COUNT), c.frames);

    VideoAnalyser analyser;
    Recorder recorder(analyser);
    Analyse(analyser, recorder, capture);

    EXPECT_EQ(Indices(analyser.shots), c.shots);
    for (const Shot& shot : analyser.shots) {
        SCOPED_TRACE(shot.index);
        EXPECT_FALSE(shot.found);
        EXPECT_TRUE(shot.imageCorners.empty());
        ASSERT_EQ(shot.image.type(), CV_8UC3);
        cv::Mat expected;
        cv::cvtColor(frames[static_cast<size_t>(shot.index - 1)], expected, cv::COLOR_BGR2RGB);
        ASSERT_EQ(shot.image.size(), expected.size());
        EXPECT_EQ(cv::norm(shot.image, expected, cv::NORM_INF), 0.0);
    }
    const std::vector<int> percents = recorder.Percents();
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), c.lastPercent);
    EXPECT_EQ(recorder.Finished(), 1);
}

INSTANTIATE_TEST_SUITE_P(Frames, Sequence, testing::ValuesIn(kSequences),
                         [](const testing::TestParamInfo<SequenceCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// The score itself.

// The mean summed difference of the first three channels, by the library's own kernels.
int64_t ReferenceScore(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat a3, b3, diff;
    int64_t total = 0;
    for (int c = 0; c < 3; ++c) {
        cv::extractChannel(a, a3, c);
        cv::extractChannel(b, b3, c);
        cv::absdiff(a3, b3, diff);
        total += static_cast<int64_t>(cv::sum(diff)[0]);
    }
    return total / (static_cast<int64_t>(a.rows) * a.cols);
}

cv::Mat Noise(cv::Size size, int type, uint64_t seed) {
    cv::Mat m(size, type);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

TEST(Score, IsTheTruncatedMeanOfTheFirstThreeChannels) {
    const cv::Mat big3a = Noise({301, 203}, CV_8UC3, 1), big3b = Noise({301, 203}, CV_8UC3, 2);
    const cv::Mat big4a = Noise({97, 45}, CV_8UC4, 3), big4b = Noise({97, 45}, CV_8UC4, 4);
    // Views into larger pictures: rows that do not follow each other in memory.
    const cv::Mat roiA = big3a(cv::Rect(7, 5, 150, 90)), roiB = big3b(cv::Rect(31, 60, 150, 90));
    // One pixel in two differs by 1 in one channel: 0.5 per pixel, truncated to 0; and by 255 in
    // all three channels, 382.5, truncated to 382.
    cv::Mat half(2, 2, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::Mat halfOne = half.clone(), halfFull = half.clone();
    halfOne.at<cv::Vec3b>(0, 0) = cv::Vec3b(1, 0, 0);
    halfOne.at<cv::Vec3b>(1, 1) = cv::Vec3b(0, 0, 1);
    halfFull.at<cv::Vec3b>(0, 1) = cv::Vec3b(255, 255, 255);
    halfFull.at<cv::Vec3b>(1, 0) = cv::Vec3b(255, 255, 255);
    const cv::Mat black(48, 64, CV_8UC3, cv::Scalar::all(0));
    const cv::Mat white(48, 64, CV_8UC3, cv::Scalar::all(255));
    // One row whose summed difference, 765 x 3000000, is beyond the range of a 32-bit int.
    const cv::Mat wideBlack(1, 3000000, CV_8UC3, cv::Scalar::all(0));
    const cv::Mat wideWhite(1, 3000000, CV_8UC3, cv::Scalar::all(255));

    struct Case {
        const char* name;
        cv::Mat a, b;
        int64_t expected; // -1: by the reference
    };
    const Case cases[] = {
        {"noise", big3a, big3b, -1},
        {"four channels", big4a, big4b, -1},
        {"views", roiA, roiB, -1},
        {"half a level", halfOne, half, 0},
        {"half the pixels fully", half, halfFull, 382},
        {"largest", white, black, 765},
        {"a row beyond an int", wideWhite, wideBlack, 765},
        {"same", big3a, big3a.clone(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t score = -7;
        ASSERT_TRUE(Probe::Score(c.a, c.b, score));
        EXPECT_EQ(score, c.expected >= 0 ? c.expected : ReferenceScore(c.a, c.b));
    }
}

TEST(Score, RefusesFramesItCannotCompare) {
    const cv::Mat frame(24, 32, CV_8UC3, cv::Scalar(1, 2, 3));
    const struct {
        const char* name;
        cv::Mat a, b;
    } cases[] = {
        {"larger", cv::Mat(30, 40, CV_8UC3, cv::Scalar(1, 2, 3)), frame},
        {"smaller", frame, cv::Mat(30, 40, CV_8UC3, cv::Scalar(1, 2, 3))},
        {"transposed", cv::Mat(32, 24, CV_8UC3, cv::Scalar(1, 2, 3)), frame},
        {"one channel", cv::Mat(24, 32, CV_8UC1), cv::Mat(24, 32, CV_8UC1)},
        {"two channels", cv::Mat(24, 32, CV_8UC2), cv::Mat(24, 32, CV_8UC2)},
        {"16 bits", cv::Mat(24, 32, CV_16UC3), cv::Mat(24, 32, CV_16UC3)},
        {"other type", cv::Mat(24, 32, CV_8UC4), frame},
        {"empty", cv::Mat(), cv::Mat()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t score = -7;
        EXPECT_FALSE(Probe::Score(c.a, c.b, score));
        EXPECT_EQ(score, -7);
    }
}

TEST(CompareMotion, OrdersBySignedSixtyFourBitScore) {
    const int64_t big = int64_t{1} << 40;
    EXPECT_TRUE(CompareMotion({50, 3}, {10, 4}));
    EXPECT_FALSE(CompareMotion({10, 4}, {50, 3}));
    EXPECT_FALSE(CompareMotion({10, 4}, {20, 4}));
    EXPECT_TRUE(CompareMotion({10, big}, {20, big + 1})); // equal in their low 32 bits
    EXPECT_TRUE(CompareMotion({10, -1}, {20, 0}));
}

// ---------------------------------------------------------------------------------------------
// The passes and their reports.

TEST(Passes, ReadTheCountOnceThenEachFrameItsPositionAndItsProgressWithOneRewindBetween) {
    ScriptedCapture capture(50);
    VideoAnalyser analyser;
    Recorder recorder(analyser, &capture.log);
    Analyse(analyser, recorder, capture);

    std::vector<std::string> expected = {"count"};
    for (int pass = 0; pass < 2; ++pass) {
        for (int pos = 1; pos <= 50; ++pos) {
            const int percent = 50 * pass + static_cast<int>(pos / 50.0f * 50.0f);
            for (const std::string& e :
                 {std::string("read"), std::string("pos"), "progress " + std::to_string(percent)})
                expected.push_back(e);
        }
        expected.push_back("end");
        if (pass == 0)
            expected.push_back("set 1 " + std::to_string(0.0));
    }
    expected.push_back("finished");
    EXPECT_EQ(capture.log.Events(), expected);
    EXPECT_EQ(Indices(analyser.shots), (std::vector<int>{10, 20, 30, 40, 50}));

    // Single precision: 29 / 50 * 50 is 29 in float and 28.999... in double.
    const std::vector<int> percents = recorder.Percents();
    ASSERT_EQ(percents.size(), 100u);
    EXPECT_EQ(percents[28], 29);
    EXPECT_EQ(percents[78], 79);
    for (const Report& report : recorder.Reports())
        EXPECT_NE(report.thread, std::this_thread::get_id()) << "reports come from the worker";
}

TEST(Passes, AVideoOfFewerThanTenFramesGivesNoShotAndReportsPassTwoFrom50) {
    TempFolder folder;
    cv::VideoCapture capture(WriteSequence(folder.Path(), SteadyFrames(7)), cv::CAP_IMAGES);
    ASSERT_TRUE(capture.isOpened());
    VideoAnalyser analyser;
    Recorder recorder(analyser);
    Analyse(analyser, recorder, capture);

    EXPECT_TRUE(analyser.shots.empty());
    EXPECT_EQ(recorder.Percents(),
              (std::vector<int>{7, 14, 21, 28, 35, 42, 50, 57, 64, 71, 78, 85, 92, 100}));
    EXPECT_EQ(recorder.Finished(), 1);
}

TEST(Passes, AnUnopenedCaptureGivesNoProgressNoShotAndOneFinishedReport) {
    VideoAnalyser analyser;
    Recorder recorder(analyser);
    ScriptedCapture earlier(20);
    Analyse(analyser, recorder, earlier);
    ASSERT_EQ(analyser.shots.size(), 2u);

    cv::VideoCapture unopened;
    Analyse(analyser, recorder, unopened);
    EXPECT_TRUE(analyser.shots.empty()) << "the earlier run's shots must go";
    const std::vector<Report> reports = recorder.Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().finished);
    EXPECT_TRUE(reports[reports.size() - 2].finished) << "progress from an unopened capture";
    EXPECT_EQ(recorder.Finished(), 2);
}

TEST(Passes, AFrameCountBelowTheRealCountGivesProgressAbove50And100) {
    ScriptedCapture capture(40);
    capture.frameCount = 20;
    VideoAnalyser analyser;
    Recorder recorder(analyser);
    Analyse(analyser, recorder, capture);

    const std::vector<int> percents = recorder.Percents();
    ASSERT_EQ(percents.size(), 80u);
    EXPECT_EQ(percents[0], 2);
    EXPECT_EQ(percents[2], 7); // 7.5 truncated
    EXPECT_EQ(percents[21], 55);
    EXPECT_EQ(percents[39], 100);
    EXPECT_EQ(percents[40], 52);
    EXPECT_EQ(percents[61], 105);
    EXPECT_EQ(percents[79], 150);
    EXPECT_EQ(Indices(analyser.shots), (std::vector<int>{10, 20, 30, 40}));
}

TEST(Passes, AFrameCountThatTellsNothingGivesDefinedProgress) {
    const struct {
        const char* name;
        double count;
        int percent;
    } cases[] = {
        {"zero", 0.0, 0},
        {"negative", -3.0, 0},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0},
        // pos / count * 50 overflows every integer: saturated.
        {"tiny", 1e-30, INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedCapture capture(25);
        capture.frameCount = c.count;
        VideoAnalyser analyser;
        Recorder recorder(analyser);
        Analyse(analyser, recorder, capture);
        EXPECT_EQ(recorder.Percents(), std::vector<int>(50, c.percent));
        EXPECT_EQ(Indices(analyser.shots), (std::vector<int>{10, 20}));
    }
}

TEST(Passes, PositionsOutsideTheIntegersAreSaturated) {
    ScriptedCapture capture(4);
    capture.positions = {std::numeric_limits<double>::quiet_NaN(), 1e12, -1e12, 30.0};
    VideoAnalyser analyser;
    Recorder recorder(analyser);
    Analyse(analyser, recorder, capture);
    // NaN becomes 0: scored against itself, stored. 1e12 and -1e12 saturate, and are no
    // multiples of 10; 30 is scored against the frame at 0.
    EXPECT_EQ(Indices(analyser.shots), (std::vector<int>{0, 30}));
    const std::vector<int> percents = recorder.Percents();
    ASSERT_EQ(percents.size(), 8u);
    EXPECT_EQ(percents[0], 0);
    EXPECT_EQ(percents[1], INT_MAX);
    EXPECT_EQ(percents[2], INT_MIN);
    EXPECT_EQ(percents[3], 375);
    EXPECT_EQ(percents[4], 50);
    EXPECT_EQ(percents[5], INT_MAX);
    EXPECT_EQ(percents[6], INT_MIN + 50);
    EXPECT_EQ(percents[7], 425);
}

TEST(Passes, AThrowingCaptureEndsTheRunWithOneFinishedReport) {
    ScriptedCapture capture(30);
    capture.throwAtRead = 15;
    VideoAnalyser analyser;
    Recorder recorder(analyser);
    Analyse(analyser, recorder, capture);
    EXPECT_EQ(recorder.Percents().size(), 14u);
    EXPECT_TRUE(analyser.shots.empty());
    EXPECT_EQ(recorder.Finished(), 1);
    EXPECT_EQ(capture.Reads(), 15);
}

// ---------------------------------------------------------------------------------------------
// Stopping and starting.

// Once the worker is held, calls `stop` (which asks the analyser to stop and waits) and lets the
// held read go only when the request is in place, so that the worker meets it before its next
// read.
void StopWhileHeld(const VideoAnalyser& analyser, ThreadGate& gate,
                   const std::function<void()>& stop) {
    EXPECT_TRUE(gate.WaitUntilReached()) << "never held";
    std::thread releaser([&analyser, &gate] {
        for (int i = 0; i < 120000 && !Probe::StopRequested(analyser); ++i)
            std::this_thread::sleep_for(1ms);
        gate.Open();
    });
    stop();
    releaser.join();
}

TEST(Stop, DuringThePassOneLeavesNoShotsAndTheCaptureRewound) {
    ScriptedCapture capture(60);
    ThreadGate gate(kHeldRead);
    capture.HoldAt(25, gate);
    VideoAnalyser analyser;
    Recorder recorder(analyser, &capture.log);
    analyser.StartAnalysis(capture);
    StopWhileHeld(analyser, gate, [&] { analyser.StopAnalysis(); });

    EXPECT_EQ(recorder.Finished(), 1) << "the finished report comes before StopAnalysis returns";
    EXPECT_TRUE(analyser.shots.empty());
    EXPECT_EQ(capture.Reads(), 25);
    const std::vector<std::string> events = capture.log.Events();
    const std::vector<std::string> tail(events.end() - 5, events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"read", "pos", "progress 20",
                                              "set 1 " + std::to_string(0.0), "finished"}));
}

TEST(Stop, DuringPassTwoKeepsTheShotsTakenSoFar) {
    ScriptedCapture capture(60);
    ThreadGate gate(kHeldRead);
    // 60 reads and the end of pass one; then the read of position 30 in pass two.
    capture.HoldAt(61 + 30, gate);
    VideoAnalyser analyser;
    Recorder recorder(analyser);
    analyser.StartAnalysis(capture);
    StopWhileHeld(analyser, gate, [&] { analyser.StopAnalysis(); });

    EXPECT_EQ(recorder.Finished(), 1);
    EXPECT_EQ(Indices(analyser.shots), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(capture.Reads(), 91);
    EXPECT_EQ(recorder.Percents().back(), 75);
}

TEST(Stop, OnAnIdleOrStoppedAnalyserDoesNothing) {
    VideoAnalyser analyser;
    Recorder recorder(analyser);
    analyser.StopAnalysis();
    analyser.StopAnalysis();
    EXPECT_TRUE(recorder.Reports().empty());
    EXPECT_TRUE(Probe::StopRequested(analyser));

    ScriptedCapture capture(20);
    Analyse(analyser, recorder, capture); // ends with a StopAnalysis on the finished run
    const std::vector<Shot> shots = analyser.shots;
    analyser.StopAnalysis();
    analyser.StopAnalysis();
    EXPECT_EQ(recorder.Finished(), 1);
    EXPECT_EQ(Indices(analyser.shots), Indices(shots));
    EXPECT_EQ(capture.Reads(), 42);
}

TEST(Start, WhileARunIsInProgressWaitsForItsFinishedReport) {
    ScriptedCapture first(30);
    ThreadGate gate(kHeldRead);
    first.HoldAt(5, gate);
    ScriptedCapture second(20);
    // Holds the second run at its first read, so that it cannot have finished too by the time
    // the count is looked at.
    ThreadGate secondGate(kHeldRead);
    second.HoldAt(1, secondGate);

    VideoAnalyser analyser;
    Recorder recorder(analyser);
    analyser.StartAnalysis(first);
    EXPECT_TRUE(gate.WaitUntilReached()) << "never held";
    std::thread releaser([&gate] {
        std::this_thread::sleep_for(50ms);
        gate.Open();
    });
    analyser.StartAnalysis(second);
    EXPECT_EQ(recorder.Finished(), 1) << "started before the first run had ended";
    releaser.join();
    EXPECT_TRUE(secondGate.WaitUntilReached()) << "never held";
    secondGate.Open();
    recorder.WaitFinished(2);
    analyser.StopAnalysis();

    EXPECT_EQ(first.Reads(), 62) << "the first run did not read to its end";
    EXPECT_EQ(first.log.Count("end"), 2);
    EXPECT_EQ(Indices(analyser.shots), (std::vector<int>{10, 20}));
    // One run after the other: 60 progress reports and a finished one, then the second run's.
    const std::vector<Report> reports = recorder.Reports();
    ASSERT_EQ(reports.size(), 61u + 41u);
    for (size_t i = 0; i < reports.size(); ++i)
        EXPECT_EQ(reports[i].finished, i == 60 || i == 101) << i;
}

TEST(Stop, DestroyingTheAnalyserStopsTheRunAndWaitsForIt) {
    ScriptedCapture capture(60);
    ThreadGate gate(kHeldRead);
    capture.HoldAt(5, gate);
    auto analyser = std::make_unique<VideoAnalyser>();
    Recorder recorder(*analyser);
    analyser->StartAnalysis(capture);
    StopWhileHeld(*analyser, gate, [&] { analyser.reset(); });

    EXPECT_EQ(recorder.Finished(), 1);
    EXPECT_EQ(capture.Reads(), 5);
}

#ifdef __GLIBC__
// Makes every thread that is started without attributes of its own ask for a stack larger than
// any address space, so that starting it fails.
class ThreadsCannotStart {
public:
    ThreadsCannotStart() {
        pthread_getattr_default_np(&saved_);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, size_t{1} << 52);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~ThreadsCannotStart() {
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }

private:
    pthread_attr_t saved_;
};
#endif

TEST(Start, AWorkerThatCannotStartStillMakesTheFinishedReport) {
#ifndef __GLIBC__
    GTEST_SKIP() << "needs the C library's default thread attributes";
#else
    VideoAnalyser analyser;
    Recorder recorder(analyser);
    ScriptedCapture capture(20);
    Analyse(analyser, recorder, capture);
    ASSERT_EQ(analyser.shots.size(), 2u);

    ScriptedCapture next(20);
    {
        ThreadsCannotStart failing;
        analyser.StartAnalysis(next);
    }
    EXPECT_EQ(recorder.Finished(), 2);
    EXPECT_EQ(recorder.Reports().back().thread, std::this_thread::get_id());
    EXPECT_TRUE(analyser.shots.empty()) << "the earlier video's shots must not stand for this one";
    EXPECT_TRUE(Probe::StopRequested(analyser));
    EXPECT_EQ(next.Reads(), 0);
    analyser.StopAnalysis();
    EXPECT_EQ(recorder.Finished(), 2);

    Analyse(analyser, recorder, next);
    EXPECT_EQ(Indices(analyser.shots), (std::vector<int>{10, 20}));
    EXPECT_EQ(recorder.Finished(), 3);
#endif
}

// ---------------------------------------------------------------------------------------------
// Real encoded videos: a chessboard that moves, then holds still, four times.

struct Container {
    const char* name;
    const char* file;
    int fourcc;
};

void PrintTo(const Container& c, std::ostream* os) {
    *os << c.name;
}

class RealVideo : public testing::TestWithParam<Container> {
protected:
    void SetUp() override {
        path_ = (folder_.Path() / GetParam().file).string();
        video_ = WriteBoardVideo(path_, GetParam().fourcc, camera_, 4, 70, 20);
    }

    const CameraModel camera_ = SmallCamera();
    TempFolder folder_;
    std::string path_;
    BoardVideo video_;
};

class CalibrationWaiter final : public IntrinsicCalibratorObserver {
public:
    void OnCalibrationProgress(int) override {}
    void OnCalibrationFinished() override { finished_.Open(); }
    void Wait() { ASSERT_TRUE(finished_.WaitUntilOpen()); }

private:
    ThreadGate finished_{600s};
};

TEST_P(RealVideo, GivesSteadyFramesInVideoOrderThatCalibrate) {
    cv::VideoCapture capture(path_);
    ASSERT_TRUE(capture.isOpened());
    VideoAnalyser analyser;
    Recorder recorder(analyser);
    Analyse(analyser, recorder, capture);

    const std::vector<Shot>& shots = analyser.shots;
    // 24 steady samples score 0 (six per hold): the first twenty of them are the shots.
    ASSERT_EQ(shots.size(), 20u);
    for (size_t i = 0; i < shots.size(); ++i) {
        SCOPED_TRACE(shots[i].index);
        if (i > 0) {
            EXPECT_GT(shots[i].index, shots[i - 1].index);
        }
        // Steady: the frame and the one ten positions earlier lie in the same hold.
        const std::vector<Hold>& holds = video_.holds;
        const auto hold = std::find_if(holds.begin(), holds.end(), [&](const Hold& h) {
            return shots[i].index - 10 >= h.first && shots[i].index <= h.last;
        });
        ASSERT_NE(hold, holds.end());
        cv::Mat expected;
        cv::cvtColor(video_.pictures[static_cast<size_t>(hold - holds.begin())], expected,
                     cv::COLOR_BGR2RGB);
        ASSERT_EQ(shots[i].image.type(), CV_8UC3);
        // The codec's loss is under 10 per pixel; the holds' pictures differ by 99 or more.
        EXPECT_LT(cv::norm(shots[i].image, expected, cv::NORM_L1) / expected.total(), 20.0)
            << "not the hold's picture";
    }
    const std::vector<int> percents = recorder.Percents();
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 50 + static_cast<int>(shots.back().index /
                                                     static_cast<float>(video_.frames) * 50.0f));

    IntrinsicCalibrator calibrator;
    CalibrationWaiter waiter;
    calibrator.observer = &waiter;
    std::vector<Shot> calibrated = shots;
    calibrator.StartCalibration(25, 25, false, 3, calibrated);
    waiter.Wait();
    calibrator.GetShots(calibrated);
    for (const Shot& shot : calibrated)
        EXPECT_TRUE(shot.found) << shot.index;
    std::lock_guard<std::mutex> lock(calibrator.mutex);
    EXPECT_FALSE(calibrator.lastJobFailed);
    EXPECT_NEAR(calibrator.cameraMatrix.at<double>(0, 0), camera_.fx, 0.05 * camera_.fx);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, RealVideo,
    testing::Values(Container{"MjpgAvi", "board.avi", cv::VideoWriter::fourcc('M', 'J', 'P', 'G')},
                    Container{"Mp4vMp4", "board.mp4", cv::VideoWriter::fourcc('m', 'p', '4', 'v')}),
    [](const testing::TestParamInfo<Container>& info) { return std::string(info.param.name); });

} // namespace

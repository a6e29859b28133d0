#include "IntrinsicCalibrator.h"
#include "CameraFixtures.h"
#include "FifoGuard.h"
#include "Files.h"
#include "FinishedReports.h"
#include "Probes.h"
#include "SyntheticBoard.h"
#include "TempFolder.h"
#include "ThreadGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <opencv2/calib3d.hpp>
#include <opencv2/core/persistence.hpp>
#include <opencv2/imgproc.hpp>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>
#if defined(__linux__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using Probe = IntrinsicCalibratorProbe;

namespace {

using namespace std::chrono_literals;

// Whether another thread could take the engine's mutex at this moment. A thread must not
// try_lock a mutex it holds itself, so the attempt is made on a thread of its own.
bool MutexFree(IntrinsicCalibrator& engine) {
    bool free = false;
    std::thread([&] {
        free = engine.mutex.try_lock();
        if (free)
            engine.mutex.unlock();
    }).join();
    return free;
}

struct Report {
    bool finished;
    int percent;
    std::thread::id thread;
    bool mutexFree;
    bool busy;
};

// Records every report with the circumstances under which it came. It can hold the first report
// from a worker until the test lets it go, to keep a job running for as long as a test needs.
class Recorder final : public IntrinsicCalibratorObserver {
public:
    explicit Recorder(IntrinsicCalibrator& engine) : engine_(engine) { engine.observer = this; }

    void HoldFirstWorkerReport() { hold_ = true; }

    void Release() { gate_.Open(); }

    // Blocks until the worker sits in its held report.
    void WaitUntilHeld() { ASSERT_TRUE(gate_.WaitUntilReached()); }

    void WaitFinished(int count = 1) {
        ASSERT_TRUE(finished_.WaitFor(count, 600s)) << "no finished report";
    }

    std::vector<Report> Reports() {
        std::lock_guard<std::mutex> lock(m_);
        return reports_;
    }

    int Finished() { return finished_.Count(); }

    void OnCalibrationProgress(int percent) override {
        Record(false, percent);
        // The gate passes the test's own thread and holds only the first worker report.
        if (hold_)
            gate_.Hold();
    }

    void OnCalibrationFinished() override {
        Record(true, 0);
        finished_.Arrived();
    }

private:
    void Record(bool finished, int percent) {
        Report report{finished, percent, std::this_thread::get_id(), MutexFree(engine_),
                      Probe::Busy(engine_)};
        std::lock_guard<std::mutex> lock(m_);
        reports_.push_back(report);
    }

    IntrinsicCalibrator& engine_;
    std::atomic<bool> hold_{false};
    ThreadGate gate_{120s}; // made on the test's thread, like the recorder
    std::mutex m_;
    FinishedReports finished_;
    std::vector<Report> reports_;
};

// Waits, without a deadline that could fail a slow run, until the worker has cleared busy after
// its finished report.
void WaitIdle(const IntrinsicCalibrator& engine) {
    ASSERT_TRUE(Probe::WaitUntilIdle(engine, 600s)) << "the worker never cleared busy";
}

std::vector<Shot> BlankShots(const std::vector<cv::Size>& sizes) {
    std::vector<Shot> shots;
    for (size_t i = 0; i < sizes.size(); ++i) {
        Shot shot;
        shot.index = static_cast<int32_t>(i);
        if (!sizes[i].empty())
            shot.image = cv::Mat(sizes[i], CV_8UC3, cv::Scalar(200, 180, 160));
        shots.push_back(shot);
    }
    return shots;
}

void RunJob(IntrinsicCalibrator& engine, Recorder& recorder, const std::vector<Shot>& shots,
            int squareX = 25, int squareY = 25, bool ignoreTangent = false, int radial = 3) {
    const int before = recorder.Finished();
    engine.StartCalibration(squareX, squareY, ignoreTangent, radial, shots);
    recorder.WaitFinished(before + 1);
    WaitIdle(engine);
}

cv::Mat Copy(const cv::Mat& m) {
    return m.clone();
}

// Where any channel of a three-channel picture is non-zero.
cv::Mat AnyChannel(const cv::Mat& picture) {
    cv::Mat channels[3];
    cv::split(picture, channels);
    return (channels[0] | channels[1] | channels[2]) > 0;
}

bool SameMat(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() &&
           (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0.0);
}

// ---------------------------------------------------------------------------------------------
// Accuracy against ground truth, at 1280 x 720.

class HighDefinitionJob : public testing::Test {
protected:
    static void SetUpTestSuite() {
        camera_ = HighDefinitionCamera();
        BoardRenderer renderer(camera_);
        RenderOptions options;
        options.blurSigma = 0.6;
        options.noiseSigma = 2.0;
        options.seed = 5;
        const std::vector<BoardPose> poses = VariedPoses(15, camera_);
        shots_ = new std::vector<Shot>(RenderShots(renderer, poses, options));
        for (const Shot& shot : *shots_)
            plain_.push_back(shot.image.clone());
        for (const BoardPose& pose : poses)
            truth_.push_back(renderer.Corners(pose));

        engine_ = new IntrinsicCalibrator;
        recorder_ = new Recorder(*engine_);
        RunJob(*engine_, *recorder_, *shots_);
    }

    static void TearDownTestSuite() {
        delete recorder_;
        delete engine_;
        delete shots_;
        plain_.clear();
        truth_.clear();
    }

    // The suite's tests share the engine and its job, so none of them may start another job on
    // it: each must pass alone and in any order.
    static CameraModel camera_;
    static std::vector<Shot>* shots_;
    static std::vector<cv::Mat> plain_;
    static std::vector<std::vector<cv::Point2f>> truth_; // the true corners of every view
    static IntrinsicCalibrator* engine_;
    static Recorder* recorder_;
};

CameraModel HighDefinitionJob::camera_;
std::vector<Shot>* HighDefinitionJob::shots_ = nullptr;
std::vector<cv::Mat> HighDefinitionJob::plain_;
std::vector<std::vector<cv::Point2f>> HighDefinitionJob::truth_;
IntrinsicCalibrator* HighDefinitionJob::engine_ = nullptr;
Recorder* HighDefinitionJob::recorder_ = nullptr;

TEST_F(HighDefinitionJob, RecoversTheKnownCamera) {
    std::lock_guard<std::mutex> lock(engine_->mutex);
    EXPECT_FALSE(engine_->lastJobFailed);
    ASSERT_EQ(engine_->cameraMatrix.type(), CV_64F);
    ASSERT_EQ(engine_->cameraMatrix.size(), cv::Size(3, 3));
    ASSERT_EQ(engine_->distCoeffs.type(), CV_64F);
    ASSERT_EQ(engine_->distCoeffs.size(), cv::Size(5, 1));
    EXPECT_EQ(engine_->imageSize, cv::Size(1280, 720));

    const cv::Mat& k = engine_->cameraMatrix;
    EXPECT_NEAR(k.at<double>(0, 0), camera_.fx, 3.0);
    EXPECT_NEAR(k.at<double>(1, 1), camera_.fy, 3.0);
    EXPECT_NEAR(k.at<double>(0, 2), camera_.cx, 2.0);
    EXPECT_NEAR(k.at<double>(1, 2), camera_.cy, 2.0);
    EXPECT_EQ(k.at<double>(0, 1), 0.0);
    EXPECT_EQ(k.at<double>(2, 2), 1.0);
    EXPECT_NEAR(engine_->distCoeffs.at<double>(0), camera_.k1, 0.01);
    EXPECT_EQ(Probe::ImagePoints(*engine_).size(), 15u);
}

TEST_F(HighDefinitionJob, HandsBackAnnotatedPicturesWithoutTouchingTheOwnersOnes) {
    std::vector<Shot> target = *shots_;
    for (Shot& shot : target)
        shot.imageCorners.release();
    engine_->GetShots(target);

    std::lock_guard<std::mutex> lock(engine_->mutex);
    const auto& corners = Probe::ImagePoints(*engine_);
    ASSERT_EQ(corners.size(), target.size());
    for (size_t i = 0; i < target.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(target[i].found);
        EXPECT_EQ(target[i].index, static_cast<int32_t>(i));
        EXPECT_TRUE(SameMat(target[i].image, plain_[i])) << "the owner's picture was written";
        ASSERT_EQ(target[i].imageCorners.size(), target[i].image.size());
        EXPECT_NE(target[i].imageCorners.data, target[i].image.data);

        // The annotation differs from the plain picture exactly where the corners are drawn.
        cv::Mat drawn = cv::Mat::zeros(plain_[i].size(), CV_8UC3);
        cv::drawChessboardCorners(drawn, cv::Size(9, 6), corners[i], true);
        cv::Mat diff;
        cv::absdiff(target[i].imageCorners, plain_[i], diff);
        const cv::Mat drawnMask = AnyChannel(drawn), diffMask = AnyChannel(diff);
        cv::Mat outside = diffMask & ~drawnMask;
        EXPECT_EQ(cv::countNonZero(outside), 0);
        EXPECT_GT(cv::countNonZero(diffMask), 0.9 * cv::countNonZero(drawnMask));
    }
}

// The corner search alone is off by about 0.12 px (median over all corners of this fixture), a
// refinement window of 5 x 5 by about 0.074 px; the 23 x 23 window (half-size 11) that the engine
// uses gets within about 0.046 px.
TEST_F(HighDefinitionJob, RefinesTheCornersToSubPixelAccuracy) {
    std::lock_guard<std::mutex> lock(engine_->mutex);
    const auto& corners = Probe::ImagePoints(*engine_);
    ASSERT_EQ(corners.size(), truth_.size());
    std::vector<double> errors;
    for (size_t i = 0; i < corners.size(); ++i) {
        ASSERT_EQ(corners[i].size(), truth_[i].size());
        for (size_t k = 0; k < corners[i].size(); ++k)
            errors.push_back(cv::norm(corners[i][k] - truth_[i][k]));
    }
    std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
    const double median = errors[errors.size() / 2];
    EXPECT_LT(median, 0.06) << "median corner error " << median
                            << " px: the corners are not refined, or with too small a window";
}

TEST_F(HighDefinitionJob, AJobWithoutAnyBoardKeepsTheEarlierResult) {
    // An engine of its own: the shared one must keep the suite's job.
    IntrinsicCalibrator engine;
    Recorder recorder(engine);
    RunJob(engine, recorder, *shots_);
    cv::Mat k, d;
    {
        std::lock_guard<std::mutex> lock(engine.mutex);
        ASSERT_FALSE(engine.lastJobFailed);
        ASSERT_EQ(engine.cameraMatrix.type(), CV_64F);
        k = Copy(engine.cameraMatrix);
        d = Copy(engine.distCoeffs);
    }
    std::vector<Shot> blank = BlankShots({{320, 240}, {200, 100}, {64, 48}});
    RunJob(engine, recorder, blank);
    engine.GetShots(blank);

    std::lock_guard<std::mutex> lock(engine.mutex);
    EXPECT_TRUE(SameMat(engine.cameraMatrix, k));
    EXPECT_TRUE(SameMat(engine.distCoeffs, d));
    EXPECT_EQ(engine.imageSize, cv::Size(64, 48));
    EXPECT_FALSE(engine.lastJobFailed);
    EXPECT_TRUE(Probe::ImagePoints(engine).empty());
    EXPECT_TRUE(Probe::ObjectPoints(engine).empty());
    for (const Shot& shot : blank) {
        EXPECT_FALSE(shot.found);
        EXPECT_TRUE(SameMat(shot.imageCorners, shot.image)) << "unchanged copy expected";
    }
}

// ---------------------------------------------------------------------------------------------
// The reports.

struct ReportCase {
    const char* name;
    std::vector<cv::Size> sizes;
    std::vector<int> expected; // the progress values in order, the 0 of the start included
    cv::Size lastSize;         // that of the job's last picture, 0 x 0 for an empty one
};

void PrintTo(const ReportCase& c, std::ostream* out) {
    *out << c.name;
}

class Reports : public testing::TestWithParam<ReportCase> {};

TEST_P(Reports, ComeInOrderOnTheRightThreadWithTheRightLock) {
    const ReportCase& c = GetParam();
    IntrinsicCalibrator engine;
    Recorder recorder(engine);
    RunJob(engine, recorder, BlankShots(c.sizes));

    const std::vector<Report> reports = recorder.Reports();
    ASSERT_EQ(reports.size(), c.expected.size() + 1);
    const auto self = std::this_thread::get_id();

    EXPECT_EQ(reports[0].percent, 0);
    EXPECT_EQ(reports[0].thread, self) << "the 0 % report comes from the starting call";
    EXPECT_TRUE(reports[0].mutexFree);
    for (size_t i = 1; i < c.expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(reports[i].finished);
        EXPECT_EQ(reports[i].percent, c.expected[i]);
        EXPECT_NE(reports[i].thread, self);
        EXPECT_FALSE(reports[i].mutexFree) << "per-shot reports come under the lock";
    }
    const Report& last = reports.back();
    EXPECT_TRUE(last.finished);
    EXPECT_NE(last.thread, self);
    EXPECT_TRUE(last.mutexFree) << "the finished report comes after the lock is released";
    EXPECT_TRUE(last.busy) << "the finished report comes before busy is cleared";
    EXPECT_EQ(recorder.Finished(), 1);
    EXPECT_FALSE(Probe::Busy(engine));
    std::lock_guard<std::mutex> lock(engine.mutex);
    EXPECT_EQ(engine.imageSize, c.lastSize) << "the picture size is not the last picture's";
}

// The reports of a job of 100 shots, the 0 of the start first. Computed in single precision and
// truncated, the report after shot 53 says 52 and that after shot 59 says 58; in double precision
// shots 29, 57 and 58 would say 28, 56 and 57 instead, and rounding would give 53 and 59.
const std::vector<int> kHundred = {
    0,                                       //
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  //
    11, 12, 13, 14, 15, 16, 17, 18, 19, 20,  //
    21, 22, 23, 24, 25, 26, 27, 28, 29, 30,  //
    31, 32, 33, 34, 35, 36, 37, 38, 39, 40,  //
    41, 42, 43, 44, 45, 46, 47, 48, 49, 50,  //
    51, 52, 52, 54, 55, 56, 57, 58, 58, 60,  //
    61, 62, 63, 64, 65, 66, 67, 68, 69, 70,  //
    71, 72, 73, 74, 75, 76, 77, 78, 79, 80,  //
    81, 82, 83, 84, 85, 86, 87, 88, 89, 90,  //
    91, 92, 93, 94, 95, 96, 97, 98, 99, 100, //
};

INSTANTIATE_TEST_SUITE_P(
    Jobs, Reports,
    testing::Values(
        ReportCase{"empty", {}, {0}, {0, 0}},
        ReportCase{"three", {{32, 24}, {40, 30}, {48, 36}}, {0, 33, 66, 100}, {48, 36}},
        ReportCase{"seven",
                   std::vector<cv::Size>(7, cv::Size(16, 16)),
                   {0, 14, 28, 42, 57, 71, 85, 100},
                   {16, 16}},
        ReportCase{"emptyLast", {{40, 30}, {}}, {0, 50, 100}, {0, 0}},
        // Pictures that the corner search refuses outright.
        ReportCase{"refused", {{3, 3}, {1, 5000}, {60000, 1}}, {0, 33, 66, 100}, {60000, 1}},
        ReportCase{"hundred", std::vector<cv::Size>(100, cv::Size()), kHundred, {0, 0}}),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

TEST(Reports, SinglePrecisionShowsAtShots53And59Of100) {
    IntrinsicCalibrator engine;
    Recorder recorder(engine);
    RunJob(engine, recorder, BlankShots(std::vector<cv::Size>(100, cv::Size())));
    const std::vector<Report> reports = recorder.Reports();
    ASSERT_EQ(reports.size(), 102u); // 0, one after each shot, finished
    EXPECT_EQ(reports[52].percent, 52);
    EXPECT_EQ(reports[53].percent, 52) << "after shot 53";
    EXPECT_EQ(reports[58].percent, 58);
    EXPECT_EQ(reports[59].percent, 58) << "after shot 59";
    EXPECT_EQ(reports[100].percent, 100) << "after the last shot";
}

TEST(EmptyJob, ChangesNoResult) {
    IntrinsicCalibrator engine;
    Recorder recorder(engine);
    RunJob(engine, recorder, SmallViews().shots);
    cv::Mat k, d;
    {
        std::lock_guard<std::mutex> lock(engine.mutex);
        k = Copy(engine.cameraMatrix);
        d = Copy(engine.distCoeffs);
    }
    RunJob(engine, recorder, {});
    std::lock_guard<std::mutex> lock(engine.mutex);
    EXPECT_TRUE(SameMat(engine.cameraMatrix, k));
    EXPECT_TRUE(SameMat(engine.distCoeffs, d));
    EXPECT_EQ(engine.imageSize, cv::Size(640, 480));
}

// ---------------------------------------------------------------------------------------------
// The calibration flags.

struct FlagCase {
    int radial;
    bool ignoreTangent;
    int count;              // coefficients in the result
    std::vector<int> zeros; // positions that must be exactly 0
};

void PrintTo(const FlagCase& c, std::ostream* out) {
    *out << "radial " << c.radial << (c.ignoreTangent ? ", tangent ignored" : "");
}

class Flags : public testing::TestWithParam<FlagCase> {};

TEST_P(Flags, FixExactlyTheCoefficientsTheOptionsAskFor) {
    const FlagCase& c = GetParam();
    IntrinsicCalibrator engine;
    Recorder recorder(engine);
    RunJob(engine, recorder, SmallViews().shots, 25, 25, c.ignoreTangent, c.radial);

    std::lock_guard<std::mutex> lock(engine.mutex);
    ASSERT_FALSE(engine.lastJobFailed);
    ASSERT_EQ(engine.distCoeffs.rows, 1);
    ASSERT_EQ(engine.distCoeffs.cols, c.count);
    for (int i = 0; i < c.count; ++i) {
        const bool mustBeZero = std::find(c.zeros.begin(), c.zeros.end(), i) != c.zeros.end();
        const double value = engine.distCoeffs.at<double>(i);
        if (mustBeZero)
            EXPECT_EQ(value, 0.0) << "coefficient " << i;
        else
            EXPECT_NE(value, 0.0) << "coefficient " << i << " was not estimated";
    }
}

// Order: k1 k2 p1 p2 k3, then k4 k5 k6 s1 s2 s3 s4 tx ty.
INSTANTIATE_TEST_SUITE_P(Table, Flags,
                         testing::Values(FlagCase{0, false, 5, {}}, FlagCase{1, false, 5, {1, 4}},
                                         FlagCase{2, false, 5, {4}}, FlagCase{3, false, 5, {}},
                                         FlagCase{4, false, 14, {6, 7, 8, 9, 10, 11, 12, 13}},
                                         FlagCase{5, false, 14, {7, 8, 9, 10, 11, 12, 13}},
                                         FlagCase{6, false, 14, {8, 9, 10, 11, 12, 13}},
                                         FlagCase{7, false, 5, {}}, FlagCase{3, true, 5, {2, 3}},
                                         FlagCase{6, true, 14, {2, 3, 8, 9, 10, 11, 12, 13}}),
                         [](const testing::TestParamInfo<FlagCase>& info) {
                             return "radial" + std::to_string(info.param.radial) +
                                    (info.param.ignoreTangent ? "_noTangent" : "");
                         });

// ---------------------------------------------------------------------------------------------
// Object points, starts during a job, GetShots, destruction.

TEST(ObjectPoints, RowsAlongXColumnsAlongY) {
    IntrinsicCalibrator engine;
    Recorder recorder(engine);
    RunJob(engine, recorder, {SmallViews().shots[0]}, 30, 20);
    std::lock_guard<std::mutex> lock(engine.mutex);
    const auto& points = Probe::ObjectPoints(engine);
    ASSERT_EQ(points.size(), 1u);
    ASSERT_EQ(points[0].size(), 54u);
    EXPECT_EQ(points[0][10], cv::Point3f(30, 20, 0));
    EXPECT_EQ(points[0][53], cv::Point3f(150, 160, 0));
    EXPECT_EQ(points[0][8], cv::Point3f(0, 160, 0));
}

TEST(Concurrency, AStartDuringAJobIsIgnored) {
    IntrinsicCalibrator engine;
    Recorder recorder(engine);
    recorder.HoldFirstWorkerReport();
    const std::vector<Shot> first = BlankShots({{32, 32}, {32, 32}});
    EXPECT_TRUE(engine.StartCalibration(30, 30, false, 3, first));
    recorder.WaitUntilHeld();

    EXPECT_FALSE(engine.StartCalibration(99, 99, true, 6, SmallViews().shots));
    EXPECT_EQ(recorder.Reports().size(), 2u) << "the ignored start made a report";

    recorder.Release();
    recorder.WaitFinished();
    WaitIdle(engine);
    std::this_thread::sleep_for(50ms); // room for a wrongly started second job to show itself
    EXPECT_EQ(recorder.Finished(), 1);
    EXPECT_EQ(recorder.Reports().size(), 4u); // 0, 50, 100, finished
    std::lock_guard<std::mutex> lock(engine.mutex);
    EXPECT_EQ(Probe::ShotCount(engine), 2u);
    EXPECT_EQ(Probe::SquareWidth(engine), 30.0f);
}

TEST(Concurrency, DestroyingTheEngineWaitsForTheFinishedReport) {
    auto engine = std::make_unique<IntrinsicCalibrator>();
    Recorder recorder(*engine);
    recorder.HoldFirstWorkerReport();
    engine->StartCalibration(25, 25, false, 3, BlankShots({{32, 32}, {32, 32}, {32, 32}}));
    recorder.WaitUntilHeld();
    std::thread opener([&] {
        std::this_thread::sleep_for(100ms);
        recorder.Release();
    });
    engine.reset();
    EXPECT_EQ(recorder.Finished(), 1);
    opener.join();
}

// Only a list as long as the job's receives the annotated pictures and the findings; a shorter,
// longer or empty one stays as it was.
TEST(GetShots, CopiesOnlyIntoAListOfTheJobsLength) {
    IntrinsicCalibrator engine;
    Recorder recorder(engine);
    const std::vector<Shot>& views = SmallViews().shots;
    const size_t job = 3;
    RunJob(engine, recorder, std::vector<Shot>(views.begin(), views.begin() + job));

    for (const size_t length : {size_t{0}, size_t{1}, size_t{2}, job, size_t{4}, size_t{7}}) {
        SCOPED_TRACE(length);
        std::vector<Shot> target(views.begin(), views.begin() + length);
        engine.GetShots(target);
        ASSERT_EQ(target.size(), length);
        const bool copied = length == job;
        for (size_t i = 0; i < length; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(target[i].found, copied);
            EXPECT_EQ(target[i].imageCorners.empty(), !copied);
            EXPECT_EQ(target[i].index, views[i].index);
            EXPECT_EQ(target[i].image.data, views[i].image.data);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Library errors inside a job.

TEST(Failures, ASquareSizeOfZeroEndsTheJobAndKeepsTheResult) {
    IntrinsicCalibrator engine;
    Recorder recorder(engine);
    RunJob(engine, recorder, SmallViews().shots);
    cv::Mat k, d;
    {
        std::lock_guard<std::mutex> lock(engine.mutex);
        ASSERT_FALSE(engine.lastJobFailed);
        k = Copy(engine.cameraMatrix);
        d = Copy(engine.distCoeffs);
    }

    RunJob(engine, recorder, SmallViews().shots, 0, 25);
    EXPECT_EQ(recorder.Finished(), 2);
    EXPECT_FALSE(Probe::Busy(engine));
    {
        std::lock_guard<std::mutex> lock(engine.mutex);
        EXPECT_TRUE(engine.lastJobFailed);
        EXPECT_TRUE(SameMat(engine.cameraMatrix, k));
        EXPECT_TRUE(SameMat(engine.distCoeffs, d));
    }

    // The engine stays usable, and a good job clears the record.
    RunJob(engine, recorder, SmallViews().shots);
    std::lock_guard<std::mutex> lock(engine.mutex);
    EXPECT_FALSE(engine.lastJobFailed);
}

TEST(Failures, AFailedJobKeepsThePictureSizeOfTheResultItKeeps) {
    IntrinsicCalibrator engine;
    Recorder recorder(engine);
    RunJob(engine, recorder, SmallViews().shots);
    cv::Mat k;
    {
        std::lock_guard<std::mutex> lock(engine.mutex);
        ASSERT_FALSE(engine.lastJobFailed);
        ASSERT_EQ(engine.imageSize, cv::Size(640, 480));
        k = Copy(engine.cameraMatrix);
    }

    // The same boards in larger pictures, calibrated with a square size of 0, which the library
    // refuses.
    std::vector<Shot> larger = SmallViews().shots;
    for (Shot& shot : larger)
        cv::copyMakeBorder(shot.image, shot.image, 0, 120, 0, 160, cv::BORDER_CONSTANT,
                           cv::Scalar::all(70));
    RunJob(engine, recorder, larger, 0, 25);

    std::lock_guard<std::mutex> lock(engine.mutex);
    ASSERT_TRUE(engine.lastJobFailed);
    EXPECT_TRUE(SameMat(engine.cameraMatrix, k));
    EXPECT_EQ(engine.imageSize, cv::Size(640, 480))
        << "the kept matrices go with the picture size of the job that made them";
}

// The corner search throws for pictures under about 15 pixels on a side and for strips. Such a
// picture is one without board: the job goes on and calibrates from the boards it found.
TEST(Failures, APictureTheLibraryRefusesIsOneWithoutBoard) {
    const std::vector<Shot>& boards = SmallViews().shots;
    IntrinsicCalibrator alone;
    Recorder aloneRecorder(alone);
    RunJob(alone, aloneRecorder, boards);
    cv::Mat k, d;
    {
        std::lock_guard<std::mutex> lock(alone.mutex);
        ASSERT_FALSE(alone.lastJobFailed);
        k = Copy(alone.cameraMatrix);
        d = Copy(alone.distCoeffs);
    }

    // Refused pictures first, between the boards and next to last; a board ends the job, so
    // that the picture size is the boards'.
    const std::vector<Shot> refused = BlankShots({{3, 3}, {1, 5000}, {60000, 1}, {14, 14}});
    std::vector<Shot> mixed;
    std::vector<bool> isBoard;
    auto add = [&](const Shot& shot, bool board) {
        mixed.push_back(shot);
        isBoard.push_back(board);
    };
    add(refused[0], false);
    for (size_t i = 0; i < boards.size(); ++i) {
        add(boards[i], true);
        if (i == 2)
            add(refused[1], false);
        if (i == 5)
            add(refused[2], false);
        if (i + 2 == boards.size())
            add(refused[3], false);
    }

    IntrinsicCalibrator engine;
    Recorder recorder(engine);
    RunJob(engine, recorder, mixed);
    engine.GetShots(mixed);

    const std::vector<Report> reports = recorder.Reports();
    ASSERT_EQ(reports.size(), mixed.size() + 2) << "a progress report after every picture";
    EXPECT_EQ(reports[reports.size() - 2].percent, 100);
    std::lock_guard<std::mutex> lock(engine.mutex);
    EXPECT_FALSE(engine.lastJobFailed);
    EXPECT_TRUE(SameMat(engine.cameraMatrix, k)) << "not the result of the boards alone";
    EXPECT_TRUE(SameMat(engine.distCoeffs, d));
    EXPECT_EQ(engine.imageSize, cv::Size(640, 480));
    EXPECT_EQ(Probe::ImagePoints(engine).size(), boards.size());
    for (size_t i = 0; i < mixed.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mixed[i].found, isBoard[i]);
        if (!isBoard[i]) {
            EXPECT_TRUE(SameMat(mixed[i].imageCorners, mixed[i].image))
                << "unchanged copy expected";
            EXPECT_NE(mixed[i].imageCorners.data, mixed[i].image.data);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Saving.

class Saving : public testing::Test {
protected:
    // A known result, as a job with four radial coefficients leaves it; saving reads nothing else.
    void SetUp() override {
        std::lock_guard<std::mutex> lock(engine_.mutex);
        engine_.cameraMatrix =
            (cv::Mat_<double>(3, 3) << 812.5, 0, 321.25, 0, 809.0625, 239.875, 0, 0, 1);
        engine_.distCoeffs = cv::Mat::zeros(1, 14, CV_64F);
        const double coefficients[] = {-0.21875,       0.0546875,  0.0009765625,
                                       -0.00048828125, -0.0078125, 0.015625};
        for (int i = 0; i < 6; ++i)
            engine_.distCoeffs.at<double>(i) = coefficients[i];
        engine_.imageSize = cv::Size(640, 480);
    }

    void ExpectReadsBack(const std::filesystem::path& file) {
        cv::FileStorage storage(file.string(), cv::FileStorage::READ);
        ExpectHoldsTheResult(storage);
    }

    void ExpectHoldsTheResult(cv::FileStorage& storage) {
        ASSERT_TRUE(storage.isOpened());
        cv::Mat k, d;
        storage["IntrinsicMat"] >> k;
        storage["DistortionMat"] >> d;
        std::lock_guard<std::mutex> lock(engine_.mutex);
        EXPECT_TRUE(SameMat(k, engine_.cameraMatrix));
        EXPECT_TRUE(SameMat(d, engine_.distCoeffs));
        EXPECT_EQ(d.cols, 14);
    }

    static std::string FirstLine(const std::filesystem::path& file) {
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        return line;
    }

    TempFolder folder_;
    const std::filesystem::path dir_ = folder_.Path();
    IntrinsicCalibrator engine_;
};

// The one save of a real calibration's result: what a job leaves in the matrices is written
// whole and reads back the same.
TEST_F(Saving, WritesYamlThatReadsBackTheSameMatrices) {
    Recorder recorder(engine_);
    RunJob(engine_, recorder, SmallViews().shots, 25, 25, false, 4);
    const auto file = dir_ / "camera.yml";
    ASSERT_TRUE(engine_.SaveCalibration(file.string()));
    EXPECT_EQ(FirstLine(file), "%YAML:1.0");
    ExpectReadsBack(file);

    // The two elements, in this order.
    const std::string text = Contents(file);
    const auto intrinsic = text.find("IntrinsicMat: !!opencv-matrix");
    const auto distortion = text.find("DistortionMat: !!opencv-matrix");
    ASSERT_NE(intrinsic, std::string::npos);
    ASSERT_NE(distortion, std::string::npos);
    EXPECT_LT(intrinsic, distortion);
}

// A save asked for while a job runs waits for the job's end and writes the job's result: the
// engine writes under the lock that the worker holds for the whole job.
TEST_F(Saving, DuringAJobWaitsForItsEndAndWritesItsResult) {
    cv::Mat before;
    {
        std::lock_guard<std::mutex> lock(engine_.mutex);
        before = engine_.cameraMatrix.clone();
    }
    Recorder recorder(engine_);
    recorder.HoldFirstWorkerReport();
    engine_.StartCalibration(25, 25, false, 4, SmallViews().shots);
    recorder.WaitUntilHeld(); // the worker holds the lock in its first report

    const auto file = dir_ / "camera.yml";
    ThreadGate saved(120s);
    bool answer = false;
    std::thread saver([&] {
        answer = engine_.SaveCalibration(file.string());
        saved.Open();
    });
    // Room for a save that does not wait to finish, and to show itself.
    EXPECT_FALSE(saved.WaitUntilOpen(300ms)) << "the save did not wait for the job";
    recorder.Release();
    saver.join();
    recorder.WaitFinished();
    WaitIdle(engine_);

    EXPECT_TRUE(answer);
    ExpectReadsBack(file);
    std::lock_guard<std::mutex> lock(engine_.mutex);
    EXPECT_FALSE(SameMat(engine_.cameraMatrix, before)) << "the job computed no new result";
}

TEST_F(Saving, AnXmlNameGivesXml) {
    const auto file = dir_ / "camera.xml";
    ASSERT_TRUE(engine_.SaveCalibration(file.string()));
    EXPECT_EQ(FirstLine(file).rfind("<?xml", 0), 0u);
    ExpectReadsBack(file);
}

TEST_F(Saving, AMissingFolderGivesFalseAndCreatesNothing) {
    const auto folder = dir_ / "missing";
    EXPECT_FALSE(engine_.SaveCalibration((folder / "camera.yml").string()));
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// What gzip reads out of a file.
std::string Gunzipped(const std::filesystem::path& file) {
    std::string text;
    std::FILE* pipe = ::popen(("gzip -dc '" + file.string() + "'").c_str(), "r");
    if (pipe == nullptr)
        return text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    ::pclose(pipe);
    return text;
}

std::set<std::string> Names(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

struct NameCase {
    const char* label;
    const char* name;
    int format;      // the one that the library picks for this name
    bool compressed; // gzip, as the library writes a name ending in ".gz"
};

void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.name;
}

class SavingNames : public Saving, public testing::WithParamInterface<NameCase> {};

TEST_P(SavingNames, WriteExactlyTheNamedFileInTheFormatOfItsExtension) {
    const NameCase& c = GetParam();
    // The library would have written "calib?v2.yml" to "calib", taking the rest for its options.
    WriteFile(dir_ / "calib", "someone else's file\n");
    const auto file = dir_ / c.name;
    ASSERT_TRUE(engine_.SaveCalibration(file.string()));
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"calib", c.name}));
    EXPECT_EQ(Contents(dir_ / "calib"), "someone else's file\n");

    const std::string bytes = Contents(file);
    ASSERT_FALSE(bytes.empty()) << "nothing written";
    cv::FileStorage storage;
    if (c.compressed) {
        EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b") << "not a gzip file";
        EXPECT_EQ(std::system(("gzip -t '" + file.string() + "'").c_str()), 0) << "gzip -t";
        EXPECT_LT(bytes.size(), Gunzipped(file).size()) << "gzip, but not compressed";
        // The library reads gzip files by their name, which here holds nothing it would parse.
        storage.open(file.string(), cv::FileStorage::READ);
    } else {
        storage.open(bytes, cv::FileStorage::READ | cv::FileStorage::MEMORY);
    }
    ASSERT_TRUE(storage.isOpened());
    EXPECT_EQ(storage.getFormat(), c.format);
    ExpectHoldsTheResult(storage);
}

constexpr int kYaml = cv::FileStorage::FORMAT_YAML;
constexpr int kXml = cv::FileStorage::FORMAT_XML;
constexpr int kJson = cv::FileStorage::FORMAT_JSON;

INSTANTIATE_TEST_SUITE_P(
    Table, SavingNames,
    testing::Values(NameCase{"yml", "camera.yml", kYaml, false},
                    NameCase{"yaml", "camera.yaml", kYaml, false},
                    NameCase{"noExtension", "camera", kYaml, false},
                    NameCase{"xml", "camera.xml", kXml, false},
                    NameCase{"xmlInCapitals", "CAMERA.XML", kXml, false},
                    NameCase{"json", "camera.json", kJson, false},
                    NameCase{"questionMark", "calib?v2.yml", kYaml, false},
                    NameCase{"star", "a*b.json", kJson, false},
                    NameCase{"leadingDash", "-camera.xml", kXml, false},
                    NameCase{"spaces", " my camera .yml", kYaml, false},
                    NameCase{"utf8", "cam\xc3\xa9ra-\xe6\x97\xa5.yml", kYaml, false},
                    NameCase{"gzip", "camera.yml.gz", kYaml, true},
                    NameCase{"gzipXml", "camera.xml.gz", kXml, true},
                    NameCase{"gzInCapitals", "camera.json.GZ", kJson, false}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// A name that already holds something other than a regular file is not saved over: a rename
// would put a plain file where a FIFO (or, for root, a device such as /dev/null) was, and opening
// a FIFO to write waits for a reader. Should a save open the FIFO after all, a reader turns up
// after a while, so that the test fails instead of hanging.
TEST_F(Saving, AnExistingNameThatIsNoRegularFileIsRefusedAndKept) {
    const auto fifo = dir_ / "pipe.yml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const auto folder = dir_ / "folder.yml";
    std::filesystem::create_directory(folder);

    FifoGuard guard(fifo, 2s, FifoGuard::End::Reading);
    const bool savedOverFifo = engine_.SaveCalibration(fifo.string());
    const bool savedOverFolder = engine_.SaveCalibration(folder.string());
    guard.Finish();

    EXPECT_FALSE(savedOverFifo) << "a save replaced a FIFO"
                                << (guard.Opened() ? " after waiting for a reader" : "");
    EXPECT_TRUE(std::filesystem::is_fifo(fifo)) << "the FIFO is gone";
    EXPECT_FALSE(savedOverFolder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"folder.yml", "pipe.yml"}))
        << "a temporary file was left behind";
}

} // namespace

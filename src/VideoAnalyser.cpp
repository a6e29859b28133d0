#include "VideoAnalyser.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <exception>
#include <functional>
#include <opencv2/core/hal/hal.hpp>
#include <opencv2/imgproc.hpp>

namespace {

constexpr int kScoredEvery = 10;      // only frames at multiples of this position are scored
constexpr int64_t kMotionLimit = 100; // a score this high means the camera or the board moved
constexpr size_t kEligible = 21;      // the lowest scores that may become shots
constexpr size_t kMaxShots = 20;

// Truncates toward zero. Out of range values saturate and NaN gives 0, where a plain cast would be
// undefined: a capture may report anything as its position, and a tiny frame count makes the
// progress share overflow.
int TruncateToInt(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

// The frame count in single precision. A count that is 0, negative or not a number means the
// capture cannot tell its length; it becomes 0, for which no share is computed.
float FrameCountOf(double count) {
    if (!(count > 0.0))
        return 0.0f;
    if (count > static_cast<double>(FLT_MAX))
        return INFINITY;
    return static_cast<float>(count);
}

// `base` plus the pass's share pos / count * 50, in single precision and truncated. Without a
// usable count the percentage has no value, and 0 is reported.
int Progress(int base, int pos, float frameCount) {
    if (!(frameCount > 0.0f))
        return 0;
    const float share = static_cast<float>(pos) / frameCount * 50.0f;
    const int part = TruncateToInt(share);
    return part > INT_MAX - base ? INT_MAX : part + base;
}

int PositionOf(const cv::VideoCapture& capture) {
    return TruncateToInt(capture.get(cv::CAP_PROP_POS_FRAMES));
}

// The sum of the absolute byte differences of two pictures of one size and type, by the
// library's vectorised kernel (cv::norm's own loop over a three-channel picture takes four times
// as long). Row by row, as the rows of a view lie apart, and in blocks whose total fits its int.
int64_t AbsDiffTotal(const cv::Mat& a, const cv::Mat& b) {
    constexpr size_t kBlock = size_t{1} << 23; // 255 * 2^23 < 2^31
    const size_t rowBytes = static_cast<size_t>(a.cols) * a.elemSize();
    int64_t total = 0;
    for (int y = 0; y < a.rows; ++y) {
        for (size_t start = 0; start < rowBytes; start += kBlock) {
            const int length = static_cast<int>(std::min(kBlock, rowBytes - start));
            total += cv::hal::normL1_(a.ptr(y) + start, b.ptr(y) + start, length);
        }
    }
    return total;
}

// The first three channels of a picture of four or more, as a three-channel picture of its own.
cv::Mat FirstThreeChannels(const cv::Mat& picture) {
    cv::Mat three(picture.size(), CV_8UC3);
    const int pairs[] = {0, 0, 1, 1, 2, 2};
    cv::mixChannels(&picture, 1, &three, 1, pairs, 3);
    return three;
}

bool Convertible(const cv::Mat& frame) {
    return frame.dims == 2 && frame.depth() == CV_8U &&
           (frame.channels() == 3 || frame.channels() == 4);
}

} // namespace

bool CompareMotion(const MotionSample& a, const MotionSample& b) {
    return a.score < b.score;
}

VideoAnalyser::VideoAnalyser() : stop(true), observer(nullptr) {}

VideoAnalyser::~VideoAnalyser() {
    StopAnalysis();
}

void VideoAnalyser::StartAnalysis(cv::VideoCapture& capture) {
    // No stop request here: a run in progress goes on to its end, and the caller waits for it.
    if (worker && worker->joinable())
        worker->join();
    stop = false;
    try {
        worker = std::make_unique<std::thread>(&VideoAnalyser::Run, this, std::ref(capture));
    } catch (const std::exception&) {
        // Without a worker nobody would make the finished report the owner waits for, and the
        // list would still offer the previous video's frames as this one's.
        worker.reset();
        stop = true;
        shots.clear();
        observer->OnVideoFinished();
    }
}

void VideoAnalyser::StopAnalysis() {
    if (stop || !worker)
        return;
    stop = true;
    if (worker->joinable())
        worker->join();
}

bool VideoAnalyser::Score(const cv::Mat& frame, const cv::Mat& previous, int64_t& score) {
    if (frame.empty() || frame.dims != 2 || frame.depth() != CV_8U || frame.channels() < 3 ||
        frame.type() != previous.type() || frame.size() != previous.size())
        return false;

    const int64_t total = frame.channels() == 3 ? AbsDiffTotal(frame, previous)
                                                : AbsDiffTotal(FirstThreeChannels(frame),
                                                               FirstThreeChannels(previous));
    score = total / (static_cast<int64_t>(frame.rows) * frame.cols);
    return true;
}

void VideoAnalyser::Run(cv::VideoCapture& capture) {
    // The frames and samples live in this block, so that the finished report is the worker's last
    // use of the capture and of everything it handed out.
    try {
        const float frameCount = FrameCountOf(capture.get(cv::CAP_PROP_FRAME_COUNT));
        shots.clear();
        std::vector<MotionSample> samples;
        cv::Mat frame;
        cv::Mat previous;
        int64_t previousScore = 0;
        int pos = 0;
        // The next frame and its position, reported; false at a stop request, which is looked at
        // before every read, or at the end of the video.
        const auto next = [&](int base) {
            if (stop)
                return false;
            capture >> frame;
            if (frame.empty())
                return false;
            pos = PositionOf(capture);
            observer->OnVideoProgress(Progress(base, pos, frameCount));
            return true;
        };

        while (next(0)) {
            if (previous.empty())
                frame.copyTo(previous);
            if (pos % kScoredEvery != 0)
                continue;
            int64_t score = 0;
            // A frame that cannot be compared with the reference is passed over, but it becomes
            // the reference of the next scored frame.
            if (Score(frame, previous, score)) {
                if (score >= kMotionLimit) {
                    previousScore = 0;
                } else {
                    if (score >= previousScore)
                        samples.push_back({pos, score});
                    previousScore = score;
                }
            }
            frame.copyTo(previous);
        }

        capture.set(cv::CAP_PROP_POS_FRAMES, 0.0);
        // Stable, so that among equal scores the earlier frames are the eligible ones.
        std::stable_sort(samples.begin(), samples.end(), CompareMotion);
        if (samples.size() > kEligible)
            samples.resize(kEligible);

        while (next(50)) {
            const bool eligible =
                std::any_of(samples.begin(), samples.end(),
                            [&](const MotionSample& s) { return s.frameNumber == pos; });
            // A frame the conversion cannot take (a capture whose second pass delivers other
            // frames than its first) is no shot.
            if (eligible && Convertible(frame)) {
                Shot shot;
                shot.index = pos;
                shot.found = false;
                cv::cvtColor(frame, shot.image, cv::COLOR_BGR2RGB);
                shots.push_back(shot);
            }
            if (shots.size() >= kMaxShots)
                break;
        }
    } catch (const std::exception&) {
        // A capture or the library may throw (a back end in exception mode, a frame too large
        // to copy); the run then ends like one whose read failed.
    }
    observer->OnVideoFinished();
}

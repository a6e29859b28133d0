#include "VideoAnalyser.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <exception>
#include <functional>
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

// Sum of |a[i] - b[i]| over n bytes. The 32-bit partial sums let the compiler vectorise the loop;
// a block of 2^16 bytes cannot overflow them.
int64_t AbsDiffSum(const uint8_t* a, const uint8_t* b, size_t n) {
    int64_t total = 0;
    constexpr size_t kBlock = size_t{1} << 16;
    for (size_t start = 0; start < n; start += kBlock) {
        const size_t end = std::min(n, start + kBlock);
        uint32_t sum = 0;
        for (size_t i = start; i < end; ++i)
            sum += static_cast<uint32_t>(std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
        total += sum;
    }
    return total;
}

// The same over the first three channels of `cols` pixels of `channels` bytes each.
int64_t AbsDiffSumFirstThree(const uint8_t* a, const uint8_t* b, int cols, int channels) {
    int64_t total = 0;
    for (int x = 0; x < cols; ++x, a += channels, b += channels) {
        total += std::abs(static_cast<int>(a[0]) - static_cast<int>(b[0])) +
                 std::abs(static_cast<int>(a[1]) - static_cast<int>(b[1])) +
                 std::abs(static_cast<int>(a[2]) - static_cast<int>(b[2]));
    }
    return total;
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

    const int channels = frame.channels();
    int64_t total = 0;
    for (int y = 0; y < frame.rows; ++y) {
        const uint8_t* a = frame.ptr<uint8_t>(y);
        const uint8_t* b = previous.ptr<uint8_t>(y);
        // Three channels make a row one run of bytes that all count.
        total += channels == 3 ? AbsDiffSum(a, b, static_cast<size_t>(frame.cols) * 3)
                               : AbsDiffSumFirstThree(a, b, frame.cols, channels);
    }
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

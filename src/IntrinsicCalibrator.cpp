#include "IntrinsicCalibrator.h"
#include "SafeSave.h"

#include <cctype>
#include <exception>
#include <filesystem>
#include <memory>
#include <opencv2/calib3d.hpp>
#include <opencv2/core/persistence.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <system_error>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;

std::string Lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Follows cv::FileStorage's own choice of format from a file name, which must be kept in step
// with it: the last extension, case ignored (XML for ".xml", JSON for ".json", YAML for anything
// else); a lower-case ".gz" asks for gzip, and the extension before it then picks the format.
int FormatOf(const fs::path& file, bool& compressed) {
    std::string name = file.filename().string();
    auto dot = name.rfind('.');
    compressed = false;
    if (dot != std::string::npos && Lowered(name.substr(dot)) == ".gz") {
        compressed = name.compare(dot, std::string::npos, ".gz") == 0;
        name.erase(dot);
        dot = name.rfind('.');
    }
    const std::string extension = dot == std::string::npos ? "" : Lowered(name.substr(dot));
    if (extension == ".xml")
        return cv::FileStorage::FORMAT_XML;
    if (extension == ".json")
        return cv::FileStorage::FORMAT_JSON;
    return cv::FileStorage::FORMAT_YAML;
}

// A gzip stream of `text`, as the library writes for a name ending in ".gz".
std::string Gzipped(const std::string& text) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("no gzip stream");
    const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, &deflateEnd);
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("gzip stream incomplete");
    out.resize(stream.total_out);
    return out;
}

} // namespace

IntrinsicCalibrator::IntrinsicCalibrator()
    : boardWidth(9), boardHeight(6), squareWidth(25.0f), squareHeight(25.0f), imageSize(0, 0),
      // Never written by the engine itself: this is what the owner sees and saves until a job has
      // found a board. Zeros rather than garbage.
      cameraMatrix(cv::Mat::zeros(3, 3, CV_32F)), ignoreTangent(false), radialCoeffs(3),
      observer(nullptr), busy(false), lastJobFailed(false) {}

IntrinsicCalibrator::~IntrinsicCalibrator() {
    // No cancel: a running job makes all its reports before the engine goes.
    if (worker && worker->joinable())
        worker->join();
}

bool IntrinsicCalibrator::StartCalibration(int squareX, int squareY, bool ignoreTangent_,
                                           int radialCoeffs_, const std::vector<Shot>& source) {
    if (busy)
        return false;
    busy = true;

    // The previous worker has made its finished report and cleared busy, so this is short.
    if (worker && worker->joinable())
        worker->join();

    observer->OnCalibrationProgress(0);

    {
        std::lock_guard<std::mutex> lock(mutex);
        shots.clear();
        shots.reserve(source.size());
        for (const Shot& from : source) {
            Shot copy;
            // The worker draws into this copy; it must share no pixels with the owner's picture.
            from.image.copyTo(copy.imageCorners);
            shots.push_back(std::move(copy));
        }
        squareWidth = static_cast<float>(squareX);
        squareHeight = static_cast<float>(squareY);
        ignoreTangent = ignoreTangent_;
        radialCoeffs = radialCoeffs_;
    }

    try {
        worker = std::make_unique<std::thread>(&IntrinsicCalibrator::Run, this);
    } catch (const std::system_error&) {
        // Without a worker nobody would ever make the finished report the owner waits for.
        {
            std::lock_guard<std::mutex> lock(mutex);
            lastJobFailed = true;
        }
        observer->OnCalibrationFinished();
        busy = false;
    }
    return true;
}

void IntrinsicCalibrator::GetShots(std::vector<Shot>& target) {
    std::lock_guard<std::mutex> lock(mutex);
    if (target.size() != shots.size() || shots.empty())
        return;
    for (size_t i = 0; i < shots.size(); ++i) {
        target[i].imageCorners = shots[i].imageCorners;
        target[i].found = shots[i].found;
    }
}

bool IntrinsicCalibrator::SaveCalibration(std::string fileName) {
    std::lock_guard<std::mutex> lock(mutex);
    try {
        // The library writes into memory and never sees the name: it would take a '?' for the
        // start of its options and write another file than the one chosen, and it misses write
        // errors.
        bool compressed = false;
        const int format = FormatOf(fs::path(fileName), compressed);
        cv::FileStorage storage(std::string(),
                                cv::FileStorage::WRITE | cv::FileStorage::MEMORY | format);
        if (!storage.isOpened())
            return false;
        storage << "IntrinsicMat" << cameraMatrix;
        storage << "DistortionMat" << distCoeffs;
        const std::string text = storage.releaseAndGetString();
        return SafeSave(fileName, compressed ? Gzipped(text) : text);
    } catch (const std::exception&) {
        return false;
    }
}

void IntrinsicCalibrator::Run() {
    if (testHookBeforeJob)
        testHookBeforeJob();
    {
        std::lock_guard<std::mutex> lock(mutex);
        lastJobFailed = false;
        // A failed job keeps the earlier matrices, so it must keep the picture size that goes
        // with them too: the window derives the focal length in millimetres from both.
        const cv::Size sizeBefore = imageSize;
        try {
            imagePoints.clear();
            objectPoints.clear();
            const size_t n = shots.size();
            for (size_t j = 0; j < n; ++j) {
                shots[j].found = AddImage(shots[j].imageCorners);
                const float percent = static_cast<float>(j + 1) / static_cast<float>(n) * 100.0f;
                observer->OnCalibrationProgress(static_cast<int>(percent));
            }
            Calibrate();
        } catch (const std::exception&) {
            // A degenerate board (a square size of 0) or a degenerate set of views makes the
            // library throw; the job ends like any other, with the earlier results kept.
            imageSize = sizeBefore;
            lastJobFailed = true;
        }
    }
    observer->OnCalibrationFinished();
    busy = false;
}

bool IntrinsicCalibrator::AddImage(cv::Mat& picture) {
    imageSize = cv::Size(picture.cols, picture.rows);
    if (picture.empty())
        return false;

    const cv::Size pattern(boardWidth, boardHeight);
    std::vector<cv::Point2f> corners;
    try {
        // The picture is RGB; BGR2GRAY is what the corner search applies internally, so the
        // search and the refinement see the same grey picture.
        cv::Mat grey;
        cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);

        const bool found = cv::findChessboardCorners(
            picture, pattern, corners, cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_FILTER_QUADS);
        if (!found)
            return false;

        cv::cornerSubPix(
            grey, corners, cv::Size(11, 11), cv::Size(-1, -1),
            cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, 0.1));
        cv::drawChessboardCorners(picture, pattern, corners, true);
    } catch (const cv::Exception&) {
        // The library refuses some pictures outright (the corner search those under about 15
        // pixels on a side, and thin strips). Such a picture holds no usable board; it must not
        // cost the job the boards of all the others.
        return false;
    }

    std::vector<cv::Point3f> board;
    board.reserve(static_cast<size_t>(boardWidth * boardHeight));
    for (int k = 0; k < boardWidth * boardHeight; ++k) {
        // x follows the corner's row, y its column.
        board.emplace_back(static_cast<float>(k / boardWidth) * squareWidth,
                           static_cast<float>(k % boardWidth) * squareHeight, 0.0f);
    }
    objectPoints.push_back(std::move(board));
    imagePoints.push_back(std::move(corners));
    return true;
}

unsigned int IntrinsicCalibrator::Calibrate() {
    if (imagePoints.empty() || objectPoints.empty())
        return 0;

    int flags = 0;
    switch (radialCoeffs) {
    case 1:
        flags = cv::CALIB_FIX_K2 | cv::CALIB_FIX_K3;
        break;
    case 2:
        flags = cv::CALIB_FIX_K3;
        break;
    case 4:
        flags = cv::CALIB_RATIONAL_MODEL | cv::CALIB_FIX_K5 | cv::CALIB_FIX_K6;
        break;
    case 5:
        flags = cv::CALIB_RATIONAL_MODEL | cv::CALIB_FIX_K6;
        break;
    case 6:
        flags = cv::CALIB_RATIONAL_MODEL;
        break;
    default: // 3, and any value outside 1 to 6
        break;
    }
    if (ignoreTangent)
        flags |= cv::CALIB_ZERO_TANGENT_DIST;

    // Calibrate into copies and take them over only on success, so that a job the library
    // rejects leaves the earlier result in place. Without CALIB_USE_INTRINSIC_GUESS the input
    // values have no influence on the result.
    cv::Mat camera = cameraMatrix.clone();
    cv::Mat distortion = distCoeffs.clone();
    std::vector<cv::Mat> rotations;
    std::vector<cv::Mat> translations;
    cv::calibrateCamera(
        objectPoints, imagePoints, imageSize, camera, distortion, rotations, translations, flags,
        cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, DBL_EPSILON));
    cameraMatrix = camera;
    distCoeffs = distortion;
    return static_cast<unsigned int>(imagePoints.size());
}

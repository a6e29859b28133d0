#include "IntrinsicCalibrator.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <opencv2/calib3d.hpp>
#include <opencv2/core/persistence.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <system_error>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

std::string Lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The format that the library picks for a file name: from the name's last extension, ignoring
// case (XML for ".xml", JSON for ".json", YAML for anything else); a last extension ".gz" asks
// for a gzip file (only in lower case) and the format is then that of the extension before it.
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

void AppendLittleEndian(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A gzip file holding `text` in stored (uncompressed) deflate blocks: the engine has no
// compressor of its own, a few hundred bytes gain nothing from one, and every gzip reader, the
// library's among them, reads it.
std::string Gzipped(const std::string& text) {
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    size_t position = 0;
    do {
        const size_t length = std::min<size_t>(text.size() - position, 0xFFFF);
        const bool last = position + length == text.size();
        out.push_back(last ? '\x01' : '\x00');
        AppendLittleEndian(out, static_cast<uint32_t>(length), 2);
        AppendLittleEndian(out, static_cast<uint32_t>(~length & 0xFFFFu), 2);
        out.append(text, position, length);
        position += length;
    } while (position < text.size());
    AppendLittleEndian(out, Crc32(text), 4);
    AppendLittleEndian(out, static_cast<uint32_t>(text.size() & 0xFFFFFFFFu), 4);
    return out;
}

bool SyncToDisk(std::FILE* stream) {
#if defined(_WIN32)
    return _commit(_fileno(stream)) == 0;
#else
    return ::fsync(::fileno(stream)) == 0;
#endif
}

// Writes `bytes` to `target` through a new file beside it that is renamed over it at the end,
// so that the name never holds a partial file and a failure leaves an existing file as it was.
bool ReplaceFile(const fs::path& target, const std::string& bytes) {
    std::error_code error;
    // A symbolic link stays a link: what is replaced is the file it leads to.
    fs::path file = target;
    for (int hops = 0; fs::is_symlink(file, error); ++hops) {
        const fs::path link = fs::read_symlink(file, error);
        if (error || hops == 40)
            return false;
        file = link.is_absolute() ? link : file.parent_path() / link;
    }
    if (file.filename().empty())
        return false;
    const std::string fileName = file.string();

    // A file that may not be written is refused, as it was when files were overwritten in place;
    // a file that may be keeps its permissions.
    const fs::file_status status = fs::status(file, error);
    const bool existed = fs::exists(status);
    // Only a regular file is replaced: the rename would put a plain file where a FIFO or a device
    // was, and merely opening a FIFO to test it waits for a reader that may never come.
    if (existed && !fs::is_regular_file(status))
        return false;
    if (existed) {
        std::FILE* probe = std::fopen(fileName.c_str(), "ab");
        if (probe == nullptr)
            return false;
        std::fclose(probe);
    }

    // Created exclusively under a random name, so that it can never be someone else's file.
    std::random_device random;
    std::string temporary;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(nullptr, &std::fclose);
    for (int attempt = 0; attempt < 100 && !stream; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, ".focalith-%08x%08x.tmp", random(), random());
        temporary = (file.parent_path() / name).string();
        stream.reset(std::fopen(temporary.c_str(), "wbx"));
        if (!stream && !fs::exists(temporary, error))
            return false;
    }
    if (!stream)
        return false;
    // Before the content is in it: a private file must not be readable by others for a moment.
    if (existed)
        fs::permissions(temporary, status.permissions(), error);

    // Each step can be the first to see a full disk or a failing device.
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream.get()) == bytes.size();
    written = std::fflush(stream.get()) == 0 && written;
    written = SyncToDisk(stream.get()) && written;
    written = std::fclose(stream.release()) == 0 && written;
    if (written) {
        fs::rename(temporary, file, error);
        written = !error;
    }
    if (!written)
        fs::remove(temporary, error);
    return written;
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
        // The library never sees the name: it would take a '?' for the start of its options and
        // write another file than the one chosen, and it misses write errors. It writes into
        // memory, in the format it would pick for this name, and the file is written here.
        const fs::path target(fileName);
        bool compressed = false;
        const int format = FormatOf(target, compressed);
        cv::FileStorage storage(std::string(),
                                cv::FileStorage::WRITE | cv::FileStorage::MEMORY | format);
        if (!storage.isOpened())
            return false;
        storage << "IntrinsicMat" << cameraMatrix;
        storage << "DistortionMat" << distCoeffs;
        const std::string text = storage.releaseAndGetString();
        return ReplaceFile(target, compressed ? Gzipped(text) : text);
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

/*
 * Renders chessboard pictures through a known camera model. The constructor undistorts the centre
 * of every supersample point once and keeps the ideal ray, so each Render only maps these rays
 * through the inverse board-plane homography, picks a grey level, averages back down to the
 * camera's size, and then blurs and adds seeded noise. Corners projects the inner-corner grid with
 * the same matrix and distortion, which gives ground truth that matches the pictures. VariedPoses
 * builds deterministic poses from a spiral, and RenderShots renders each pose with a seed of its
 * own.
 */
#include "SyntheticBoard.h"

#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace {

constexpr int kCols = 9;
constexpr int kRows = 6;
constexpr unsigned char kBackground = 70;

// Grey level of the board surface at board coordinates (x, y), in squares.
unsigned char BoardValue(double x, double y) {
    const double margin = 0.8;
    // Coordinates are in squares from the first inner corner. The checkered area runs from -1 to
    // kCols in x and from -1 to kRows in y, has a white border 0.8 square wide, and background
    // lies beyond it.
    if (x < -1.0 - margin || x > kCols + margin || y < -1.0 - margin || y > kRows + margin)
        return kBackground;
    if (x < -1.0 || x >= kCols || y < -1.0 || y >= kRows)
        return 255;
    // Shifts by one so that the square starting at -1 gets index 0: x = y = -0.5 gives i = j = 0,
    // an even sum, so the corner square is black.
    const int i = static_cast<int>(std::floor(x)) + 1;
    const int j = static_cast<int>(std::floor(y)) + 1;
    return ((i + j) % 2 == 0) ? 0 : 255;
}

} // namespace

cv::Mat CameraModel::Matrix() const {
    return (cv::Mat_<double>(3, 3) << fx, 0, cx, 0, fy, cy, 0, 0, 1);
}

cv::Mat CameraModel::Distortion() const {
    // Coefficients in OpenCV's k1, k2, p1, p2, k3 order.
    return (cv::Mat_<double>(1, 5) << k1, k2, p1, p2, k3);
}

BoardRenderer::BoardRenderer(const CameraModel& camera, int supersample)
    : camera_(camera), supersample_(supersample) {
    const int w = camera.size.width * supersample;
    const int h = camera.size.height * supersample;
    // A single column of two-channel points, as undistortPoints takes them.
    cv::Mat pixels(h * w, 1, CV_64FC2);
    for (int y = 0; y < h; ++y) {
        // With supersample 2, camera pixel 0 gets samples at -0.25 and +0.25 around its centre 0.
        for (int x = 0; x < w; ++x) {
            // Sample centres within the pixel, in the camera's pixel coordinates.
            pixels.at<cv::Vec2d>(y * w + x) =
                cv::Vec2d((x + 0.5) / supersample - 0.5, (y + 0.5) / supersample - 0.5);
        }
    }
    cv::Mat ideal;
    // Without R and P the result is normalised coordinates (x/z, y/z). The iteration inverts the
    // distortion to within 1e-10 or 20 steps.
    cv::undistortPoints(
        pixels, ideal, camera.Matrix(), camera.Distortion(), cv::noArray(), cv::noArray(),
        cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 1e-10));
    ideal.reshape(2, h).convertTo(ideal_, CV_32FC2);
}

cv::Mat BoardRenderer::Render(const BoardPose& pose, const RenderOptions& options) const {
    cv::Matx33d rotation;
    cv::Rodrigues(pose.rvec, rotation);
    // Normalised image point ~ [r1 r2 t] * (X, Y, 1): invert it to go from the ray to the board.
    const cv::Matx33d plane(rotation(0, 0), rotation(0, 1), pose.tvec[0], rotation(1, 0),
                            rotation(1, 1), pose.tvec[1], rotation(2, 0), rotation(2, 1),
                            pose.tvec[2]);
    // Normalised point m = (1/z)·H·(X, Y, 1), so the inverse gives (X, Y, 1)/z, and a third
    // component at or below zero means the ray meets the plane behind the camera.
    const cv::Matx33d toBoard = plane.inv();
    // Converts millimetres to squares for BoardValue.
    const double scale = 1.0 / options.square;

    cv::Mat fine(ideal_.size(), CV_8UC1);
    for (int y = 0; y < ideal_.rows; ++y) {
        const cv::Vec2f* in = ideal_.ptr<cv::Vec2f>(y);
        unsigned char* out = fine.ptr<unsigned char>(y);
        for (int x = 0; x < ideal_.cols; ++x) {
            const cv::Vec3d b = toBoard * cv::Vec3d(in[x][0], in[x][1], 1.0);
            out[x] =
                (b[2] <= 0.0) ? kBackground : BoardValue(b[0] / b[2] * scale, b[1] / b[2] * scale);
        }
    }

    cv::Mat grey;
    // INTER_AREA averages each supersample block, which antialiases the square edges.
    cv::resize(fine, grey, camera_.size, 0, 0, cv::INTER_AREA);
    cv::Mat level;
    // In float, the blur and negative noise are not clipped until the final conversion.
    grey.convertTo(level, CV_32F);
    if (options.blurSigma > 0.0)
        cv::GaussianBlur(level, level, cv::Size(0, 0), options.blurSigma);
    if (options.noiseSigma > 0.0) {
        cv::Mat noise(level.size(), CV_32F);
        cv::RNG rng(options.seed);
        rng.fill(noise, cv::RNG::NORMAL, 0.0, options.noiseSigma);
        level += noise;
    }
    level.convertTo(grey, CV_8U); // saturates
    cv::Mat rgb;
    cv::cvtColor(grey, rgb, cv::COLOR_GRAY2RGB);
    return rgb;
}

std::vector<cv::Point2f> BoardRenderer::Corners(const BoardPose& pose, double square) const {
    std::vector<cv::Point3f> board;
    // Index r·kCols + c, 54 points in all.
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c)
            board.emplace_back(static_cast<float>(c * square), static_cast<float>(r * square), 0.f);
    std::vector<cv::Point2f> corners;
    cv::projectPoints(board, pose.rvec, pose.tvec, camera_.Matrix(), camera_.Distortion(), corners);
    return corners;
}

std::vector<BoardPose> VariedPoses(int count, const CameraModel& camera, double square) {
    std::vector<BoardPose> poses;
    // The board's centre in its own frame, between the inner corners.
    const cv::Vec3d centre((kCols - 1) * square / 2.0, (kRows - 1) * square / 2.0, 0.0);
    // Distance at which the board (11 squares across with its border) spans about 45 % of the
    // picture's width.
    const double distance = 11.0 * square * camera.fx / (0.45 * camera.size.width);
    // The board centre moves at most 22 % of the width sideways (about 134 mm in that example).
    const double spreadX = 0.22 * camera.size.width * distance / camera.fx;
    const double spreadY = 0.20 * camera.size.height * distance / camera.fy;
    for (int i = 0; i < count; ++i) {
        // Golden-angle spiral: distinct, evenly spread directions and places, no randomness.
        const double a = i * 2.399963229728653;
        // The square root spreads the poses evenly over a disc's area, with radius in (0, 1).
        const double radius = std::sqrt((i + 0.5) / count);
        const double tiltX = 0.6 * radius * std::cos(a);
        const double tiltY = 0.6 * radius * std::sin(a);
        const double roll = 0.25 * std::sin(1.7 * i);
        cv::Matx33d rotation;
        cv::Rodrigues(cv::Vec3d(tiltX, tiltY, roll), rotation);
        const cv::Vec3d place(-spreadX * radius * std::sin(a + 0.9),
                              spreadY * radius * std::cos(a + 0.9),
                              distance * (1.0 + 0.15 * std::cos(0.8 * i)));
        // The camera point is R·X + t, so this t puts the board's centre at `place`.
        poses.push_back({cv::Vec3d(tiltX, tiltY, roll), place - rotation * centre});
    }
    return poses;
}

std::vector<Shot> RenderShots(const BoardRenderer& renderer, const std::vector<BoardPose>& poses,
                              const RenderOptions& options) {
    std::vector<Shot> shots;
    for (size_t i = 0; i < poses.size(); ++i) {
        RenderOptions own = options;
        // A seed of its own for each shot makes the noise differ between shots but repeat between
        // runs.
        own.seed = options.seed + i;
        Shot shot;
        shot.index = static_cast<int32_t>(i);
        shot.image = renderer.Render(poses[i], own);
        shots.push_back(shot);
    }
    return shots;
}

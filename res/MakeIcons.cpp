// Draws the three 24 x 24 button icons (prev.png, remove.png, next.png) into the directory given
// as the only argument. The shapes are filled at 16 times the size and the coverage is averaged
// down, which gives the anti-aliased edges; the colour is the same in every pixel and only the
// alpha channel carries the shape, so the background is fully transparent.
//
// Built only with -DFOCALITH_BUILD_ICON_MAKER=ON; the PNG files it writes are committed.

#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

constexpr int kSize = 24;
constexpr int kOversampling = 16;

using Outline = std::vector<cv::Point2f>; // in icon pixels, (0, 0) the top-left corner

cv::Mat Coverage(const std::vector<Outline>& shapes) {
    cv::Mat large(kSize * kOversampling, kSize * kOversampling, CV_8UC1, cv::Scalar(0));
    for (const Outline& shape : shapes) {
        std::vector<cv::Point> points;
        for (const cv::Point2f& p : shape) {
            points.emplace_back(cvRound(p.x * kOversampling), cvRound(p.y * kOversampling));
        }
        cv::fillPoly(large, std::vector<std::vector<cv::Point>>{points}, cv::Scalar(255),
                     cv::LINE_8);
    }
    cv::Mat alpha;
    cv::resize(large, alpha, cv::Size(kSize, kSize), 0, 0, cv::INTER_AREA);
    return alpha;
}

bool Write(const std::string& path, const cv::Mat& alpha, int red, int green, int blue) {
    cv::Mat bgra(alpha.size(), CV_8UC4, cv::Scalar(blue, green, red, 0));
    const int fromTo[] = {0, 3};
    cv::mixChannels(&alpha, 1, &bgra, 1, fromTo, 1);
    if (!cv::imwrite(path, bgra)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// A bar of the given width along the line from a to b.
Outline Bar(cv::Point2f a, cv::Point2f b, float width) {
    cv::Point2f along = b - a;
    along *= 1.0f / static_cast<float>(cv::norm(along));
    const cv::Point2f across(-along.y * width / 2, along.x * width / 2);
    return {a + across, b + across, b - across, a - across};
}

Outline Mirrored(const Outline& shape) {
    Outline mirrored;
    for (const cv::Point2f& p : shape) {
        mirrored.emplace_back(kSize - p.x, p.y);
    }
    return mirrored;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RES_DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];

    const Outline leftArrow = {{2.5f, 12},     {11.5f, 3},     {11.5f, 8.5f}, {21.5f, 8.5f},
                               {21.5f, 15.5f}, {11.5f, 15.5f}, {11.5f, 21}};
    const Outline falling = Bar({5, 5}, {19, 19}, 4.5f);
    const Outline rising = Bar({19, 5}, {5, 19}, 4.5f);

    const bool ok = Write(dir + "/prev.png", Coverage({leftArrow}), 9, 145, 255) &&
                    Write(dir + "/remove.png", Coverage({falling, rising}), 197, 20, 58) &&
                    Write(dir + "/next.png", Coverage({Mirrored(leftArrow)}), 9, 145, 255);
    return ok ? 0 : 1;
}

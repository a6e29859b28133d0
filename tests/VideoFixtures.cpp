/*
 * Writes test videos at run time through OpenCV's FFmpeg back end at 25 frames per second.
 * WriteBoardVideo first renders one BGR picture of the board per varied pose. For each picture it
 * then writes a run of frames in which the picture slides, followed by the still picture repeated.
 * It returns the pictures, the 1-based frame range of each still stretch, and the frame count.
 * WriteVideo writes frames that a caller's function makes. Both throw when the writer cannot be
 * opened.
 */
#include "VideoFixtures.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <stdexcept>

BoardVideo WriteBoardVideo(const std::string& path, int fourcc, const CameraModel& camera,
                           int poses, int holdFrames, int moveFrames) {
    BoardVideo video;
    const BoardRenderer renderer(camera);
    RenderOptions options;
    options.blurSigma = 0.6;
    for (const BoardPose& pose : VariedPoses(poses, camera)) {
        cv::Mat bgr;
        // The renderer's picture is RGB; the writer takes BGR, so each picture is converted before
        // it is kept and written.
        cv::cvtColor(renderer.Render(pose, options), bgr, cv::COLOR_RGB2BGR);
        video.pictures.push_back(bgr);
    }

    cv::VideoWriter writer(path, cv::CAP_FFMPEG, fourcc, 25.0, camera.size);
    if (!writer.isOpened())
        throw std::runtime_error("cannot write " + path);
    for (const cv::Mat& picture : video.pictures) {
        // The board slides away from where it will hold still, then jumps there.
        for (int i = 1; i <= moveFrames; ++i, ++video.frames) {
            // Frame i shifts the picture 11·i pixels right and 6·i up; with moveFrames 3 the last
            // moving frame is offset by (33, −18), and the grey 70 fills the uncovered edge.
            const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 11.0 * i, 0, 1, -6.0 * i);
            cv::Mat moved;
            cv::warpAffine(picture, moved, shift, camera.size, cv::INTER_LINEAR,
                           cv::BORDER_CONSTANT, cv::Scalar::all(70));
            writer << moved;
        }
        // video.frames counts the frames written so far, so with moveFrames 2 and holdFrames 5 the
        // first hold is {3, 7}.
        video.holds.push_back({video.frames + 1, video.frames + holdFrames});
        for (int i = 0; i < holdFrames; ++i, ++video.frames)
            writer << picture;
    }
    // Closes the file so that a test can open it right after the call.
    writer.release();
    return video;
}

void WriteVideo(const std::string& path, cv::Size size, int frames,
                const std::function<cv::Mat(int)>& frame) {
    cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0,
                           size);
    if (!writer.isOpened())
        throw std::runtime_error("cannot write " + path);
    for (int i = 0; i < frames; ++i)
        writer << frame(i);
}

// Times one whole analysis of a 1280 x 720 video against two plain read passes over the same
// video, the first to its end and the second up to where the analysis' second pass stopped, and
// how much of the analysis goes into scoring. Usage: video_bench [holds] [repetitions]; each hold
// adds 90 frames (20 moving, 70 steady).

#include "BenchTiming.h"
#include "Probes.h"
#include "TempFolder.h"
#include "VideoAnalyser.h"
#include "VideoFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <thread>

namespace {

Times Analysis(VideoAnalyser& analyser, Waiter& waiter, cv::VideoCapture& capture) {
    capture.set(cv::CAP_PROP_POS_FRAMES, 0.0);
    const Stopwatch watch;
    analyser.StartAnalysis(capture);
    waiter.Wait();
    analyser.StopAnalysis(); // joins the ended worker
    return watch.Elapsed();
}

// What the analysis cannot do without: every frame decoded and its position read, a rewind, and
// the frames up to `stopAt` once more.
Times PlainReads(cv::VideoCapture& capture, int stopAt) {
    capture.set(cv::CAP_PROP_POS_FRAMES, 0.0);
    const Stopwatch watch;
    cv::Mat frame;
    for (;;) {
        capture >> frame;
        if (frame.empty())
            break;
        capture.get(cv::CAP_PROP_POS_FRAMES);
    }
    capture.set(cv::CAP_PROP_POS_FRAMES, 0.0);
    for (;;) {
        capture >> frame;
        if (frame.empty() || static_cast<int>(capture.get(cv::CAP_PROP_POS_FRAMES)) >= stopAt)
            break;
    }
    return watch.Elapsed();
}

struct OwnWork {
    double scoring;     // the scores alone
    double copyConvert; // the reference copies and the conversion of 20 shots
};

// What the analysis adds to the reads, timed alone on the frames it scores, each against the one
// before, as many times as needed for a steady figure: the scores, and the deep copies of the
// reference and the conversions of the shots.
OwnWork OwnWorkPerAnalysis(cv::VideoCapture& capture) {
    capture.set(cv::CAP_PROP_POS_FRAMES, 0.0);
    std::vector<cv::Mat> scored;
    cv::Mat frame;
    for (;;) {
        capture >> frame;
        if (frame.empty())
            break;
        const int pos = static_cast<int>(capture.get(cv::CAP_PROP_POS_FRAMES));
        if (scored.empty() || pos % 10 == 0)
            scored.push_back(frame.clone());
    }
    const int rounds = 20;
    int64_t sink = 0;
    const Stopwatch scoring;
    for (int r = 0; r < rounds; ++r) {
        for (size_t i = 1; i < scored.size(); ++i) {
            int64_t score = 0;
            VideoAnalyserProbe::Score(scored[i], scored[i - 1], score);
            sink += score;
        }
    }
    const double scoringSeconds = scoring.Elapsed().wall / rounds;
    const Stopwatch copying;
    for (int r = 0; r < rounds; ++r) {
        cv::Mat previous;
        for (const cv::Mat& f : scored)
            f.copyTo(previous);
        std::vector<cv::Mat> shots(20);
        for (size_t i = 0; i < shots.size() && i < scored.size(); ++i)
            cv::cvtColor(scored[i], shots[i], cv::COLOR_BGR2RGB);
        sink += shots.back().rows;
    }
    const double copySeconds = copying.Elapsed().wall / rounds;
    if (sink < 0)
        std::printf("impossible\n");
    return {scoringSeconds, copySeconds};
}

} // namespace

int main(int argc, char** argv) {
    const int holds = argc > 1 ? std::atoi(argv[1]) : 7;
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 9;

    TempFolder folder;
    const std::string path = (folder.Path() / "bench.avi").string();
    CameraModel camera; // 1280 x 720
    const BoardVideo video =
        WriteBoardVideo(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), camera, holds, 70, 20);
    cv::VideoCapture capture(path);
    if (!capture.isOpened()) {
        std::printf("cannot read %s\n", path.c_str());
        return 1;
    }

    VideoAnalyser analyser;
    Waiter waiter;
    analyser.observer = &waiter;
    // Where the second pass stops: at the twentieth shot, or at the end.
    Analysis(analyser, waiter, capture);
    const int stopAt = analyser.shots.size() == 20 ? analyser.shots.back().index : video.frames;

    std::vector<Times> plain, analysis;
    // Alternate, so that a drift of the machine's speed touches both alike.
    for (int i = 0; i < repetitions; ++i) {
        // On a thread of its own, as the analysis runs: the two then share the scheduler's
        // choices alike.
        std::thread reader([&] { plain.push_back(PlainReads(capture, stopAt)); });
        reader.join();
        analysis.push_back(Analysis(analyser, waiter, capture));
    }
    const OwnWork own = OwnWorkPerAnalysis(capture);
    const double pw = Median(plain, &Times::wall), aw = Median(analysis, &Times::wall);
    const double pc = Median(plain, &Times::cpu), ac = Median(analysis, &Times::cpu);
    std::printf("video %d frames (%dx%d, MJPG), %zu shots, second pass stops at %d, "
                "repetitions %d\n",
                video.frames, camera.size.width, camera.size.height, analyser.shots.size(), stopAt,
                repetitions);
    std::printf("plain reads  median wall %.4f s, cpu %.4f s\n", pw, pc);
    std::printf("analysis     median wall %.4f s, cpu %.4f s\n", aw, ac);
    std::printf("ratio analysis / plain: wall %.4f (%+.2f %%), cpu %.4f (%+.2f %%)\n", aw / pw,
                (aw / pw - 1.0) * 100.0, ac / pc, (ac / pc - 1.0) * 100.0);
    std::printf("scoring      %.4f s per analysis, %.2f %% of its wall time\n", own.scoring,
                own.scoring / aw * 100.0);
    std::printf("own work     %.4f s per analysis with the copies and conversions, %.2f %% of "
                "the plain reads\n",
                own.scoring + own.copyConvert, (own.scoring + own.copyConvert) / pw * 100.0);
    return 0;
}

// The capture tool's --jobs plan: how a video's frames are cut into runs for its processes, and
// the bound on the frames waiting for the encoder.

#include <gtest/gtest.h>

#include <vector>

#include "capture.h"
#include "history/checkpoint.h"

namespace {

TEST(CaptureRuns, CutAtEveryStartAndAtRunLengthsFromIt)
{
    struct Case {
        std::vector<int64_t> starts;
        int64_t first, count, length;
        std::vector<CaptureRun> runs;
    };
    const Case cases[] = {
        // From a start, in whole lengths; the last run ends with the frames.
        {{0}, 0, 40, 16, {{0, 16}, {16, 32}, {32, 40}}},
        // The first frame between checkpoints: the first run goes up to the next cut.
        {{0}, 5, 30, 16, {{5, 16}, {16, 32}, {32, 35}}},
        // A start inside the range cuts there, and lengths count from it.
        {{0, 20}, 10, 30, 16, {{10, 16}, {16, 20}, {20, 36}, {36, 40}}},
        // Lengths are counted from the start of the first frame's stretch, not from 0.
        {{0, 2667}, 2660, 40, 32, {{2660, 2667}, {2667, 2699}, {2699, 2700}}},
        {{0}, 7, 1, 16, {{7, 8}}},
    };
    for (const Case& c : cases) {
        const std::vector<CaptureRun> runs = captureRuns(c.starts, c.first, c.count, c.length);
        EXPECT_EQ(runs, c.runs) << "first " << c.first << " count " << c.count;
    }
}

TEST(CaptureRuns, TheWaitingFramesStayWithinTheirMemoryAndEveryProcessHasARun)
{
    // 1280 x 720: 512 MiB hold 145 frames, and four processes get runs of two spacings each;
    // five need more frames than that for two runs of a spacing each.
    EXPECT_EQ(captureWindowFrames(4, 1280, 720), 145);
    EXPECT_EQ(captureRunLength(4, 145), 2 * historySpacing);
    EXPECT_EQ(captureWindowFrames(5, 1280, 720), 2 * 5 * historySpacing);
    // At a size whose frames fill the memory at once, still two spacings a process.
    EXPECT_EQ(captureWindowFrames(3, 16384, 16384), 2 * 3 * historySpacing);
    // Small frames: runs of eight spacings at most.
    EXPECT_EQ(captureRunLength(3, captureWindowFrames(3, 160, 90)), 8 * historySpacing);
    for (int jobs = 1; jobs <= 64; ++jobs)
        EXPECT_LE(jobs * captureRunLength(jobs, captureWindowFrames(jobs, 1280, 720)),
                  captureWindowFrames(jobs, 1280, 720));
}

}  // namespace

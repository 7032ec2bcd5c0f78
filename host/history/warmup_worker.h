#pragma once

// The warm-up's thread: the feedback images of a jump's warm-up (the frames before the row it
// jumps to, drawn from fresh images as a capture from the warm-up's first row draws them),
// drawn on a drawing thread of its own (drawing_thread.h) as the bake's threads draw, so that
// the window keeps its rate while it draws. A job names the version (the programs, the
// tracks, the size) and the rows; the thread hands back the feedback image that the frame
// after the last row is drawn over. A new job cancels the one being drawn, which stops within
// one frame: of a burst of jumps only the last is drawn to its end.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history/drawing_thread.h"

struct WarmupJob {
    uint64_t id = 0;
    std::shared_ptr<const BakeVersion> version;
    std::vector<double> rows;  // the frames drawn, in order
};

struct WarmupResult {
    uint64_t job = 0;
    bool failed = false;           // the thread cannot draw and has ended
    std::string message;           // failed: why
    HistoryCheckpoint checkpoint;  // the latest feedback image after the last row (no captions)
};

// The thread and its hand-over, under `mutex`.
struct WarmupWorker {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    DrawingSlot<WarmupJob> slot;
    std::vector<WarmupResult> results;
};

// Starts the thread at nice value `nice` (set before it makes its context). A thread whose
// context cannot be made hands back a failed result and ends.
void startWarmupWorker(WarmupWorker& worker, int nice = warmupNice);
// Cancels the job and joins the thread.
void stopWarmupWorker(WarmupWorker& worker);
// Hands `job` over in place of one not taken up yet; a job being drawn is cancelled.
void handWarmupJob(WarmupWorker& worker, WarmupJob job);
// Cancels whatever the thread draws or was to draw.
void cancelWarmupJob(WarmupWorker& worker);
// The results handed back since the last call, in the order they came.
std::vector<WarmupResult> takeWarmupResults(WarmupWorker& worker);

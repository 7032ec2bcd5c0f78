#pragma once

// The bake's threads: each draws stretches of a release render's history (chain.h) on a
// drawing thread of its own (drawing_thread.h: its context, its GPU objects, its priority).
//
// The hand-over below is all the threads share with the window. A job goes in: a version of
// the show (what the chain's keys name: the programs' texts, the tracks, the scene rows, the
// size, the rate and the tempo, with the captions' states stepped on the window's thread), the
// checkpoint of a link to draw
// on from, the frame to draw to, and the frame whose history is wanted at once, if any. Out
// come the checkpoints the job made on its way, with their keys, written to the store as they
// are made. After an edit the window hands a new version and cancels the jobs of the old,
// which stop within one history frame; what they handed back is found only by the old
// version's keys.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history/drawing_thread.h"

// Draw on from link `fromLink` of the stretch [stretchStart, stretchEnd) toward frame `to`,
// making every link due on the way; hand back the history of frame `wanted` (-1: none) when the
// drawing reaches it.
struct BakeJob {
    uint64_t id = 0;
    std::shared_ptr<const BakeVersion> version;
    int64_t stretchStart = 0;
    int64_t stretchEnd = 0;
    size_t fromLink = 0;
    HistoryCheckpoint from;  // the link's history
    ChainLink fromKeys;      // its key and digest
    int64_t to = 0;
    int64_t wanted = -1;
};

enum class BakeResultKind {
    link,      // a checkpoint of the chain made (and written to the store)
    wanted,    // the history of the job's wanted frame
    finished,  // the job ended, done or cancelled
    failed,    // the thread cannot bake and has ended
};

struct BakeResult {
    BakeResultKind kind = BakeResultKind::finished;
    uint64_t job = 0;
    uint64_t version = 0;  // the serial of the job's version
    int64_t stretchStart = 0;
    int64_t from = 0;  // the frame the job drew on from
    size_t link = 0;   // link: its index in the stretch
    ChainLink keys;    // link and wanted: the key and the digest of the history
    HistoryCheckpoint checkpoint;
    int64_t framesDrawn = 0;  // the history frames the job has drawn so far
    double drawingMs = 0.0;   // the time it spent drawing them since its last result
    std::string message;      // failed: why
};

// One bake thread. Its fields are the crew's, under the crew's lock.
struct BakeThread {
    std::thread thread;
    DrawingSlot<BakeJob> slot;
    int64_t at = -1;  // the frame the job being drawn has come to
};

// The hand-over between the window's thread and the bake's threads.
struct BakeCrew {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::vector<std::unique_ptr<BakeThread>> threads;
    std::vector<BakeResult> results;  // handed back, not taken yet
    int64_t framesDrawn = 0;          // history frames drawn by every thread since the start
    double share = 1.0;               // of each thread's time spent drawing (setBakeShare)
};

// What the window knows of one thread: the job it is to draw next or draws (0: none), how far
// that job's drawing has come (for a job not taken up yet, the frame it starts from), and
// whether the thread has ended.
struct BakeThreadState {
    uint64_t job = 0;
    int64_t at = -1;
    bool ended = false;
};

// The bake threads the machine has cores for: one for every four cores this process may run
// on, one to three (there are three stretches in the default show; a stretch is drawn by one
// thread).
int defaultBakeThreads();

// Starts `count` threads, each at nice value `nice` (set before it makes its context, so that
// the driver's threads started from it have it too). A thread whose context cannot be made
// hands back a `failed` result and ends.
void startBakeCrew(BakeCrew& crew, int count, int nice = bakeNice);
// Cancels every job and joins every thread (each stops within one history frame).
void stopBakeCrew(BakeCrew& crew);
// Hands `job` to thread `thread`: its next job, in place of one not taken up yet; a job it is
// drawing is cancelled.
void handBakeJob(BakeCrew& crew, size_t thread, BakeJob job);
// Cancels whatever thread `thread` draws or was to draw next.
void cancelBakeJob(BakeCrew& crew, size_t thread);
// The results handed back since the last call, in the order they came.
std::vector<BakeResult> takeBakeResults(BakeCrew& crew);
std::vector<BakeThreadState> bakeThreadStates(BakeCrew& crew);
// The share of its time each thread may spend drawing (above 0, at most 1): after a frame that
// took t, a thread rests t x (1 / share - 1) before the next. A lower priority alone does not
// keep a window that draws frames of its own at its rate: the threads share the cores' caches
// and memory with it, which no scheduler divides.
void setBakeShare(BakeCrew& crew, double share);
int64_t bakeFramesDrawn(BakeCrew& crew);

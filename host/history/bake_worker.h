#pragma once

// The bake's threads: each draws stretches of a release render's history (chain.h) on a thread
// of its own, in an offscreen OpenGL context of its own (EGL, with no surface and no window),
// with its own copy of the GPU objects the history is drawn with, at a lower scheduling
// priority than the thread that hands it work, so that a window drawn meanwhile keeps its rate.
//
// The hand-over below is all the threads share with the window. A job goes in: a version of
// the show (what the chain's keys name: the programs' texts, the tracks, the scene rows, the
// size, the rate and the tempo, with the captions' states stepped on the window's thread), the checkpoint of a link to draw
// on from, the frame to draw to, and the frame whose history is wanted at once, if any. Out
// come the checkpoints the job made on its way, with their keys, written to the store as they
// are made. A version is never changed once handed over: after an edit the window hands a new
// one and cancels the jobs of the old, which stop within one history frame; what they handed
// back is found only by the old version's keys.
//
// A thread draws only the feedback image (drawHistoryImage): it needs no fonts, no pictures and
// no window, and calls nothing of the windowing library, whose shared context would otherwise
// be made current on the thread.

#include <array>
#include <iterator>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "history/chain.h"

// The show's tracks as a version holds them: copies of their own, which nothing changes.
struct TrackCopies {
    std::array<Track, showTrackCount> tracks;
    std::vector<Track> own;  // the tracks of one's own, in name order
    ShowTracks show{};       // pointing into `tracks` and `own`
};
std::shared_ptr<const TrackCopies> copyShowTracks(const ShowTracks& tracks);

// One version of the show, as the history's keys name it. Made on the window's thread and never
// changed after.
struct BakeVersion {
    uint64_t serial = 0;
    Digest base;       // historyBase of the texts below, the fonts, the size and the rate
    std::string root;  // the store; empty: memory only
    ReleaseRate rate;
    SceneRows scenes;  // the chain's: where the clears and the logotype are
    int width = 0;
    int height = 0;
    std::map<std::string, std::string> shaderTexts;  // by source name: every source programTable names
    // Whether each program of programTable linked in the window's context: a program that
    // links there must link in the bake's too.
    std::array<bool, std::size(programTable)> linked{};
    std::string renderer;  // GL_VENDOR and GL_RENDERER of the window's context, which the bake's must share
    std::shared_ptr<const TrackCopies> tracks;
    std::vector<std::string> historyUniforms;  // the chain's: the tracks of one's own in the keys
    // The caption state that every release frame from 0 up to the size is drawn with.
    std::shared_ptr<const std::vector<CaptionState>> captions;
};

// The caption states of release frames 0 to `frames` - 1, stepped without drawing from
// `logic`'s fresh state `fresh`.
std::shared_ptr<const std::vector<CaptionState>> stepCaptionStates(Captions& logic, const CaptionState& fresh,
                                                                   const ShowTracks& tracks, const ReleaseRate& rate,
                                                                   int64_t frames, int width, int height);
// The version of the show that `chain` (started, with its base, size, rate and scene rows) renders: the
// programs' texts as `textOf` gives them, whether each of `gpu`'s programs linked, `tracks`
// copied, and the caption states of its first `frames` frames. Made on the window's thread, in
// its context (the renderer is read there).
std::shared_ptr<const BakeVersion> makeBakeVersion(HistoryChain& chain, uint64_t serial, const GpuResources& gpu,
                                                   const ShaderTextOf& textOf, const ShowTracks& tracks,
                                                   int64_t frames);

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
    std::optional<BakeJob> next;  // handed over, not taken up yet
    uint64_t running = 0;         // the job being drawn; 0 when idle
    int64_t at = -1;              // the frame that job's drawing has come to
    bool cancelled = false;       // the job being drawn is to stop
    bool ended = false;           // the thread has ended (it failed, or the crew stopped)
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

// The nice value of the bake's threads: below every thread of the window's priority.
inline constexpr int bakeNice = 19;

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

// The warm-up's thread: the feedback images of a jump's warm-up (the frames before the row it
// jumps to, drawn from fresh images as a capture from the warm-up's first row draws them),
// drawn as the bake's threads draw, in an offscreen context of its own, so that the window
// keeps its rate while it draws. A job names the version (the programs, the tracks, the size)
// and the rows; the thread hands back the feedback image that the frame after the last row
// is drawn over. A new job cancels the one being drawn, which stops within one frame: of a
// burst of jumps only the last is drawn to its end.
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
    std::optional<WarmupJob> next;  // handed over, not taken up yet
    uint64_t running = 0;           // the job being drawn; 0 when idle
    bool cancelled = false;         // the job being drawn is to stop
    bool ended = false;             // the thread has ended (it failed, or was stopped)
    std::vector<WarmupResult> results;
};

// Just above the bake's threads: a warm-up is what the author waits for, the bake is not.
inline constexpr int warmupNice = bakeNice - 1;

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

#pragma once

// What the history's drawing threads share, the bake's (bake_worker.h) and the warm-up's
// (warmup_worker.h): the version of the show they draw, and the thread itself. A thread runs
// at a lower scheduling priority than the one that hands it work, so that a window drawn
// meanwhile keeps its rate, in an offscreen OpenGL context of its own (EGL, with no surface and
// no window) with its own copy of the GPU objects the history is drawn with; its loop
// (runDrawingThread) takes up the job handed over, checks that its context is on the window's
// renderer, draws the job, and when it cannot go on ends and hands back why.
//
// A version is made on the window's thread and never changed once handed over: after an edit
// the window hands a new one and cancels the jobs of the old, which stop within one frame.
//
// A thread draws only the feedback image (drawHistoryImage): it needs no fonts, no pictures and
// no window, and calls nothing of the windowing library, whose shared context would otherwise
// be made current on the thread.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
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

// The nice value of the bake's threads: below every thread of the window's priority.
inline constexpr int bakeNice = 19;
// The warm-up's nice value beside bake threads at `bake`: just above them (a warm-up is what
// the author waits for, the bake is not), and no higher a priority than the window's.
constexpr int warmupNiceBeside(int bake)
{
    return bake > 0 ? bake - 1 : 0;
}
inline constexpr int warmupNice = warmupNiceBeside(bakeNice);

// One drawing thread's side of its hand-over, under its owner's lock. A `Job` has an `id`
// (above 0) and a `version`.
template <typename Job>
struct DrawingSlot {
    std::optional<Job> next;  // handed over, not taken up yet
    uint64_t running = 0;     // the job being drawn; 0 when idle
    bool cancelled = false;   // the job being drawn is to stop
    bool ended = false;       // the thread has ended (it failed, or its owner stopped it)
};

// Under the owner's lock: `job` handed over in place of one not taken up yet, and a job being
// drawn cancelled; false (nothing handed) when the thread has ended.
template <typename Job>
bool handDrawingJob(DrawingSlot<Job>& slot, Job job)
{
    if (slot.ended) return false;
    slot.next = std::move(job);
    if (slot.running != 0) slot.cancelled = true;
    return true;
}

// Under the owner's lock: cancels whatever the thread draws or was to draw next.
template <typename Job>
void cancelDrawingJob(DrawingSlot<Job>& slot)
{
    slot.next.reset();
    if (slot.running != 0) slot.cancelled = true;
}

// The GPU objects a thread draws with, and the version's base and size they were made for.
struct DrawingGpu {
    GpuResources gpu;
    bool made = false;
    Digest base;
    int width = 0;
    int height = 0;
};

// The objects for `version`, made again when its programs or its size differ from theirs.
// Empty when ready, else why not (a program that links in the window's context and not in the
// thread's, render targets that are incomplete).
std::string prepareDrawingGpu(DrawingGpu& objects, const BakeVersion& version);

// What a drawing thread holds of its own: its context (EGL's display and context, which are
// opaque pointers) and its GPU objects.
struct DrawingThread {
    void* display = nullptr;
    void* context = nullptr;
    DrawingGpu objects;
};

// On the thread: sets its nice value `nice` (before the context, so that the driver's threads
// started from it have it too; on Linux a nice value is a thread's own) and makes its context,
// current on it. Empty when done, else why the thread cannot draw.
std::string enterDrawingThread(int nice, DrawingThread& own);
// On the thread: empty when its context is on the window's `renderer` (BakeVersion::renderer),
// else why not, the thread named `whose` ("the bake's").
std::string checkDrawingRenderer(const std::string& renderer, const char* whose);
// On the thread: deletes its GPU objects and ends its context.
void leaveDrawingThread(DrawingThread& own);

// The loop of a drawing thread at nice value `nice`, whose hand-over is `slot` under `mutex`,
// woken through `wake`, until `stopping` or a failure: takes up each job handed over (calling
// `taken(job)` under the lock), checks the renderer, and draws it by `draw(objects, job)`
// without the lock (empty when the job ended as it should, done or cancelled; else why it
// failed). At its end the slot is marked ended, and a failure (no context, another renderer,
// a job that failed) goes to `failed(why)` under the lock, after the mark, so that whoever
// reads it finds the thread ended.
template <typename Job, typename Taken, typename Draw, typename Failed>
void runDrawingThread(std::mutex& mutex, std::condition_variable& wake, const bool& stopping, DrawingSlot<Job>& slot,
                      int nice, const char* whose, Taken taken, Draw draw, Failed failed)
{
    DrawingThread own;
    std::string problem = enterDrawingThread(nice, own);
    while (problem.empty()) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [&] { return stopping || slot.next.has_value(); });
            if (stopping) break;
            job = std::move(*slot.next);
            slot.next.reset();
            slot.running = job.id;
            slot.cancelled = false;
            taken(job);
        }
        problem = checkDrawingRenderer(job.version->renderer, whose);
        if (problem.empty()) problem = draw(own.objects, job);
        const std::lock_guard<std::mutex> lock(mutex);
        slot.running = 0;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        slot.ended = true;
        slot.next.reset();
        if (!problem.empty()) failed(problem);
    }
    leaveDrawingThread(own);
}

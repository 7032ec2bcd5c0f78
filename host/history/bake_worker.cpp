/*
 * Draws stretches of the show's history on threads of their own and hands the checkpoints back
 * through a queue. handBakeJob puts a job into one thread's slot; drawJob restores the job's
 * checkpoint, draws on from it frame by frame, and queues the wanted image, each link and a
 * closing result, which takeBakeResults collects. The slots, the results, the share and the frame
 * count are shared under crew.mutex, and crew.wake rouses threads that wait or rest. A job looks
 * for cancelling or stopping only between frames.
 */
#include "history/bake_worker.h"

#include <sched.h>

#include <algorithm>
#include <chrono>

#include "gl.h"

namespace {

using Clock = std::chrono::steady_clock;

// What a job hands back, and the time it spent drawing since its last result.
struct JobProgress {
    const BakeJob& job;
    // Counts over the whole job, while `since` restarts at each result. The time handed back is
    // therefore wall time since the previous result, with rests and the taking of checkpoints in
    // it.
    int64_t drawn = 0;
    Clock::time_point since = Clock::now();
};

void handBack(BakeCrew& crew, JobProgress& progress, BakeResult result)
{
    result.job = progress.job.id;
    result.version = progress.job.version->serial;
    result.stretchStart = progress.job.stretchStart;
    result.from = progress.job.from.frame;
    result.framesDrawn = progress.drawn;
    const Clock::time_point now = Clock::now();
    result.drawingMs = std::chrono::duration<double, std::milli>(now - progress.since).count();
    progress.since = now;
    const std::lock_guard<std::mutex> lock(crew.mutex);
    crew.results.push_back(std::move(result));
}

// False when the job being drawn is to stop; else notes where its drawing has come to, after
// the rest the crew's share asks for after a frame that took `frameMs`.
bool jobGoesOn(BakeCrew& crew, BakeThread& self, int64_t at, double frameMs)
{
    std::unique_lock<std::mutex> lock(crew.mutex);
    self.at = at;
    const auto stops = [&] { return self.slot.cancelled || crew.stopping; };
    if (crew.share < 1.0 && frameMs > 0.0) {
        const double share = crew.share;
        // With a share of 0.25, a frame of 10 ms is followed by a rest of 10 * (4 - 1) = 30 ms, so
        // drawing takes 10 ms of every 40. Waiting releases the mutex; a changed share ends the
        // rest at once and counts from the next frame on.
        const auto rest = std::chrono::duration<double, std::milli>(frameMs * (1.0 / share - 1.0));
        crew.wake.wait_for(lock, rest, [&] { return stops() || crew.share != share; });
    }
    return !stops();
}

// Draws one job; empty when it ended as it should (done or cancelled), else why it failed.
std::string drawJob(BakeCrew& crew, BakeThread& self, DrawingGpu& objects, const BakeJob& job)
{
    const BakeVersion& version = *job.version;
    const std::vector<CaptionState>& captions = *version.captions;
    const ShowTracks& tracks = version.tracks->show;
    if (std::string problem = prepareDrawingGpu(objects, version); !problem.empty()) return problem;
    if (!restoreImage(objects.gpu, job.from)) return "the checkpoint drawn on from is not of the bake's size";

    JobProgress progress{job};
    double frameMs = 0.0;  // the last frame's time
    int64_t frame = job.from.frame;
    size_t link = job.fromLink;
    int64_t linkFrame = job.from.frame;
    ChainLink last = job.fromKeys;  // the latest link: the history drawn on from it so far
    // Both ends of the stretch are left out. Were historySpacing 50, a stretch from 100 to 200
    // would have its only link at 150.
    const auto isLinkFrame = [&job](int64_t f) {
        return f > job.stretchStart && f < job.stretchEnd && (f - job.stretchStart) % historySpacing == 0;
    };
    for (;;) {
        // Tested before anything is drawn, so a job that wants its own starting frame gets it
        // without drawing. If the wanted frame is also a link, the link was handed back just
        // before and its key is used again.
        if (frame == job.wanted) {
            BakeResult wanted;
            wanted.kind = BakeResultKind::wanted;
            wanted.checkpoint = takeImageCheckpoint(objects.gpu, frame, captions[static_cast<size_t>(frame)]);
            wanted.keys.key = frame == linkFrame ? last.key
                                                 : historyKey(version.base, last.bytes, tracks, version.scenes,
                                                              version.rate, linkFrame, frame, version.historyUniforms);
            wanted.keys.bytes = checkpointDigest(wanted.checkpoint);
            handBack(crew, progress, std::move(wanted));
        }
        // The next frame needs a caption state too: with 100 captions, drawing ends at frame 99.
        if (frame >= job.to || frame + 1 >= static_cast<int64_t>(captions.size())) break;
        if (!jobGoesOn(crew, self, frame, frameMs)) break;
        const Clock::time_point frameStart = Clock::now();
        // Drawing the row of `frame` gives the image that belongs to frame + 1, so the counter
        // moves on only after this.
        drawHistoryImage(objects.gpu, tracks, version.scenes, releaseRow(version.rate, frame), version.height);
        // Waits for the GPU; otherwise frameMs would measure only the issuing of commands, and the
        // rest in jobGoesOn would come out too short.
        glFinish();
        frameMs = std::chrono::duration<double, std::milli>(Clock::now() - frameStart).count();
        ++frame;
        ++progress.drawn;
        {
            const std::lock_guard<std::mutex> lock(crew.mutex);
            ++crew.framesDrawn;
        }
        if (!isLinkFrame(frame)) continue;
        BakeResult made;
        made.kind = BakeResultKind::link;
        made.link = ++link;
        made.checkpoint = takeImageCheckpoint(objects.gpu, frame, captions[static_cast<size_t>(frame)]);
        // The key is made from the digest of the link before, so a different image early in the
        // chain changes the keys of the links after it.
        made.keys = {historyKey(version.base, last.bytes, tracks, version.scenes, version.rate, linkFrame, frame,
                                version.historyUniforms),
                     checkpointDigest(made.checkpoint)};
        // Written whole or not at all (store.h): a thread stopped after this leaves no half file.
        writeCachedCheckpoint(version.root, made.keys.key, made.keys.bytes, made.checkpoint);
        // Copied before handBack moves `made` away; the next key starts from this link.
        last = made.keys;
        linkFrame = frame;
        handBack(crew, progress, std::move(made));
    }
    // Reached by a cancelled job as well as a completed one, so this result alone does not say
    // that job.to was reached.
    BakeResult finished;
    finished.kind = BakeResultKind::finished;
    handBack(crew, progress, std::move(finished));
    return "";
}

void runBakeThread(BakeCrew& crew, BakeThread& self, int nice)
{
    runDrawingThread(
        crew.mutex, crew.wake, crew.stopping, self.slot, nice, "the bake's",
        [&self](const BakeJob& job) { self.at = job.from.frame; },
        [&crew, &self](DrawingGpu& objects, const BakeJob& job) { return drawJob(crew, self, objects, job); },
        [&crew](const std::string& why) {
            // Pushed without locking, so this function has to be called with crew.mutex held;
            // handBack, which locks it, would deadlock here. Only the kind and the message are
            // filled in.
            BakeResult failed;
            failed.kind = BakeResultKind::failed;
            failed.message = why;
            crew.results.push_back(std::move(failed));
        });
}

}  // namespace

int defaultBakeThreads()
{
    // The cores this process may run on (a container's or taskset's share of the machine).
    cpu_set_t usable;
    CPU_ZERO(&usable);
    const int cores = sched_getaffinity(0, sizeof usable, &usable) == 0
        ? CPU_COUNT(&usable)
        : static_cast<int>(std::thread::hardware_concurrency());
    // A quarter of the cores, from 1 to 3: 2 cores give 1, 8 give 2, 16 give 3. An unknown count
    // of 0 also gives 1.
    return std::clamp(cores / 4, 1, 3);
}

void startBakeCrew(BakeCrew& crew, int count, int nice)
{
    {
        const std::lock_guard<std::mutex> lock(crew.mutex);
        crew.stopping = false;
    }
    // All entries exist before the first thread starts, and each stays at its own address, so the
    // references given to the threads hold. The crew must have no threads yet: the loop below
    // would assign over a running one, which ends the process.
    for (int i = 0; i < count; ++i) crew.threads.push_back(std::make_unique<BakeThread>());
    for (const auto& thread : crew.threads)
        thread->thread = std::thread(runBakeThread, std::ref(crew), std::ref(*thread), nice);
}

void stopBakeCrew(BakeCrew& crew)
{
    {
        const std::lock_guard<std::mutex> lock(crew.mutex);
        crew.stopping = true;
        for (const auto& thread : crew.threads) thread->slot.cancelled = true;
    }
    // The joins come after the lock is released, because a thread needs the mutex to hand back its
    // last results. Those are thrown away once all have ended.
    crew.wake.notify_all();
    for (const auto& thread : crew.threads)
        if (thread->thread.joinable()) thread->thread.join();
    crew.threads.clear();
    const std::lock_guard<std::mutex> lock(crew.mutex);
    crew.results.clear();
}

void handBakeJob(BakeCrew& crew, size_t thread, BakeJob job)
{
    {
        const std::lock_guard<std::mutex> lock(crew.mutex);
        if (!handDrawingJob(crew.threads.at(thread)->slot, std::move(job))) return;
    }
    // All threads wait on one condition variable, so waking just one could rouse a thread that has
    // no job.
    crew.wake.notify_all();
}

void cancelBakeJob(BakeCrew& crew, size_t thread)
{
    const std::lock_guard<std::mutex> lock(crew.mutex);
    cancelDrawingJob(crew.threads.at(thread)->slot);
}

std::vector<BakeResult> takeBakeResults(BakeCrew& crew)
{
    const std::lock_guard<std::mutex> lock(crew.mutex);
    std::vector<BakeResult> taken;
    taken.swap(crew.results);
    return taken;
}

std::vector<BakeThreadState> bakeThreadStates(BakeCrew& crew)
{
    const std::lock_guard<std::mutex> lock(crew.mutex);
    std::vector<BakeThreadState> states;
    for (const auto& thread : crew.threads) {
        const DrawingSlot<BakeJob>& slot = thread->slot;
        // A job still waiting in the slot is shown in place of the one running, with its starting
        // frame, since `at` belongs to the running job.
        states.push_back(
            {slot.next ? slot.next->id : slot.running, slot.next ? slot.next->from.frame : thread->at, slot.ended});
    }
    return states;
}

void setBakeShare(BakeCrew& crew, double share)
{
    {
        const std::lock_guard<std::mutex> lock(crew.mutex);
        // Compared after clamping, so asking for 0 when the share is already 0.01 wakes nobody.
        // The lower bound keeps a rest to 99 times its frame and the division by the share
        // defined.
        if (crew.share == std::clamp(share, 0.01, 1.0)) return;
        crew.share = std::clamp(share, 0.01, 1.0);
    }
    crew.wake.notify_all();
}

int64_t bakeFramesDrawn(BakeCrew& crew)
{
    const std::lock_guard<std::mutex> lock(crew.mutex);
    return crew.framesDrawn;
}

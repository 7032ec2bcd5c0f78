/*
 * Draws warm-up jobs on a thread with its own drawing context and keeps the finished images until
 * they are fetched. A job enters through the slot and wakes the thread, which draws the rows in
 * order and appends a result; slot, results and the stop flag are shared under the worker's mutex.
 * Stopping sets the flags, wakes the thread and joins it, and a start always stops first.
 */
#include "history/warmup_worker.h"

#include "gl.h"

namespace {

// Draws one warm-up job and hands back its image; empty when it ended as it should (done or
// cancelled), else why it failed.
std::string drawWarmup(WarmupWorker& worker, DrawingGpu& objects, const WarmupJob& job)
{
    const BakeVersion& version = *job.version;
    if (std::string problem = prepareDrawingGpu(objects, version); !problem.empty()) return problem;
    // Fresh images, as a capture without a history starts with: both opaque black.
    restoreImage(objects.gpu, startCheckpoint(0, version.height, CaptionState{}));
    for (const double row : job.rows) {
        {
            // The lock is held for this look only, not while drawing, so that a cancel or a new
            // job need not wait for a frame.
            const std::lock_guard<std::mutex> lock(worker.mutex);
            if (worker.slot.cancelled || worker.stopping) return "";
        }
        drawHistoryImage(objects.gpu, version.tracks->show, version.scenes, row, version.height);
    }
    glFinish();
    WarmupResult result;
    result.job = job.id;
    result.checkpoint = takeImageCheckpoint(objects.gpu, static_cast<int64_t>(job.rows.size()), CaptionState{});
    const std::lock_guard<std::mutex> lock(worker.mutex);
    // Looked at again because a cancel may have come during the last row or the read-back; such an
    // image is dropped.
    if (!worker.slot.cancelled && !worker.stopping) worker.results.push_back(std::move(result));
    return "";
}

void runWarmupThread(WarmupWorker& worker, int nice)
{
    runDrawingThread(
        worker.mutex, worker.wake, worker.stopping, worker.slot, nice, "the warm-up's", [](const WarmupJob&) {},
        [&worker](DrawingGpu& objects, const WarmupJob& job) { return drawWarmup(worker, objects, job); },
        [&worker](const std::string& why) {
            // `job` stays 0, as the failure is the thread's and belongs to no one job.
            WarmupResult failed;
            failed.failed = true;
            failed.message = why;
            worker.results.push_back(std::move(failed));
        });
}

}  // namespace

void startWarmupWorker(WarmupWorker& worker, int nice)
{
    // Joins an earlier thread first: assigning to a std::thread that is still joinable would end
    // the program.
    stopWarmupWorker(worker);
    {
        const std::lock_guard<std::mutex> lock(worker.mutex);
        worker.stopping = false;
        worker.slot = DrawingSlot<WarmupJob>{};
        worker.results.clear();
    }
    worker.thread = std::thread(runWarmupThread, std::ref(worker), nice);
}

void stopWarmupWorker(WarmupWorker& worker)
{
    {
        const std::lock_guard<std::mutex> lock(worker.mutex);
        worker.stopping = true;
        worker.slot.cancelled = true;
    }
    worker.wake.notify_all();
    if (worker.thread.joinable()) worker.thread.join();
    const std::lock_guard<std::mutex> lock(worker.mutex);
    worker.results.clear();
}

void handWarmupJob(WarmupWorker& worker, WarmupJob job)
{
    {
        const std::lock_guard<std::mutex> lock(worker.mutex);
        if (!handDrawingJob(worker.slot, std::move(job))) return;
    }
    worker.wake.notify_all();
}

void cancelWarmupJob(WarmupWorker& worker)
{
    const std::lock_guard<std::mutex> lock(worker.mutex);
    cancelDrawingJob(worker.slot);
}

std::vector<WarmupResult> takeWarmupResults(WarmupWorker& worker)
{
    const std::lock_guard<std::mutex> lock(worker.mutex);
    std::vector<WarmupResult> taken;
    taken.swap(worker.results);
    return taken;
}

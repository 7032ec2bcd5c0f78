#include "history/bake_worker.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "gl.h"

namespace {

using Clock = std::chrono::steady_clock;

// An OpenGL context on no surface: the thread draws only into framebuffers of its own.
struct BakeContext {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
};

// The process's one surfaceless display is shared by every bake thread: its setup and every
// context's making and ending go one thread at a time, so that no two threads start it at once.
std::mutex eglMutex;

// Empty when made and current on this thread, else why not.
std::string makeBakeContext(BakeContext& made)
{
    const std::lock_guard<std::mutex> lock(eglMutex);
    const auto platformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (platformDisplay == nullptr) return "the EGL library has no displays of a platform";
    made.display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0;
    EGLint minor = 0;
    if (made.display == EGL_NO_DISPLAY || eglInitialize(made.display, &major, &minor) != EGL_TRUE)
        return "no EGL display without a surface";
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return "EGL offers no OpenGL";
    // The window's context asks for 3.0 with the compatibility profile's fixed-function stages.
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    made.context = eglCreateContext(made.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (made.context == EGL_NO_CONTEXT) return "the driver refused an OpenGL context without a surface";
    if (eglMakeCurrent(made.display, EGL_NO_SURFACE, EGL_NO_SURFACE, made.context) != EGL_TRUE)
        return "the OpenGL context cannot be made current";
    return "";
}

void endBakeContext(BakeContext& made)
{
    const std::lock_guard<std::mutex> lock(eglMutex);
    if (made.context != EGL_NO_CONTEXT) {
        eglMakeCurrent(made.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(made.display, made.context);
    }
    // The display is the process's one surfaceless display, which other threads may still use.
    eglReleaseThread();
    made = BakeContext{};
}

std::string rendererOfContext()
{
    std::string text;
    for (GLenum name : {GL_VENDOR, GL_RENDERER}) {
        const auto* value = reinterpret_cast<const char*>(glGetString(name));
        text += (value != nullptr ? value : "");
        text += "\n";
    }
    return text;
}

// The GPU objects a thread draws with, and the version's base and size they were made for.
struct BakeGpu {
    GpuResources gpu;
    bool made = false;
    Digest base;
    int width = 0;
    int height = 0;
};

void deleteBakeGpu(BakeGpu& objects)
{
    if (!objects.made) return;
    for (const ProgramEntry& entry : programTable) glDeleteProgram(objects.gpu.*entry.program);
    deleteRenderTargets(objects.gpu);
    objects = BakeGpu{};
}

// The objects for `version`, made again when its programs or its size differ from theirs.
// Empty when ready, else why not.
std::string prepareBakeGpu(BakeGpu& objects, const BakeVersion& version)
{
    if (objects.made && objects.base == version.base && objects.width == version.width &&
        objects.height == version.height)
        return "";
    deleteBakeGpu(objects);
    createPrograms(objects.gpu, [&version](const char* name) {
        const auto text = version.shaderTexts.find(name);
        return text != version.shaderTexts.end() ? text->second : std::string();
    });
    objects.made = true;
    objects.base = version.base;
    objects.width = version.width;
    objects.height = version.height;
    for (size_t i = 0; i < std::size(programTable); ++i) {
        GLint linked = GL_FALSE;
        glGetProgramiv(objects.gpu.*programTable[i].program, GL_LINK_STATUS, &linked);
        if (programTable[i].drawsHistory && version.linked[i] && linked != GL_TRUE)
            return std::string("the shader program of ") + programTable[i].fragmentSource +
                " builds in the window but not in the bake's context";
    }
    if (!createRenderTargets(objects.gpu, version.width, version.height))
        return "the bake's render targets are incomplete";
    return "";
}

// What a job hands back, and the time it spent drawing since its last result.
struct JobProgress {
    const BakeJob& job;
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
    const auto stops = [&] { return self.cancelled || crew.stopping; };
    if (crew.share < 1.0 && frameMs > 0.0) {
        const double share = crew.share;
        const auto rest = std::chrono::duration<double, std::milli>(frameMs * (1.0 / share - 1.0));
        crew.wake.wait_for(lock, rest, [&] { return stops() || crew.share != share; });
    }
    return !stops();
}

// Draws one job; empty when it ended as it should (done or cancelled), else why it failed.
std::string drawJob(BakeCrew& crew, BakeThread& self, BakeGpu& objects, const BakeJob& job)
{
    const BakeVersion& version = *job.version;
    const std::vector<CaptionState>& captions = *version.captions;
    const ShowTracks& tracks = version.tracks->show;
    if (std::string problem = prepareBakeGpu(objects, version); !problem.empty()) return problem;
    if (!restoreImage(objects.gpu, job.from)) return "the checkpoint drawn on from is not of the bake's size";

    JobProgress progress{job};
    double frameMs = 0.0;  // the last frame's time
    int64_t frame = job.from.frame;
    size_t link = job.fromLink;
    int64_t linkFrame = job.from.frame;
    ChainLink last = job.fromKeys;  // the latest link: the history drawn on from it so far
    const auto isLinkFrame = [&job](int64_t f) {
        return f > job.stretchStart && f < job.stretchEnd && (f - job.stretchStart) % historySpacing == 0;
    };
    for (;;) {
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
        if (frame >= job.to || frame + 1 >= static_cast<int64_t>(captions.size())) break;
        if (!jobGoesOn(crew, self, frame, frameMs)) break;
        const Clock::time_point frameStart = Clock::now();
        drawHistoryImage(objects.gpu, tracks, version.scenes, releaseRow(version.rate, frame), version.height);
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
        made.keys = {historyKey(version.base, last.bytes, tracks, version.scenes, version.rate, linkFrame, frame,
                                version.historyUniforms),
                     checkpointDigest(made.checkpoint)};
        // Written whole or not at all (store.h): a thread stopped after this leaves no half file.
        writeCachedCheckpoint(version.root, made.keys.key, made.keys.bytes, made.checkpoint);
        last = made.keys;
        linkFrame = frame;
        handBack(crew, progress, std::move(made));
    }
    BakeResult finished;
    finished.kind = BakeResultKind::finished;
    handBack(crew, progress, std::move(finished));
    return "";
}

// The start of a drawing thread (the bake's, the warm-up's): its nice value, then its offscreen
// context. Empty when done, else why the thread cannot draw.
std::string enterDrawingThread(int nice, BakeContext& context)
{
    // On Linux a nice value is a thread's own; threads this one starts (the driver's) inherit it.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
    const std::string problem = makeBakeContext(context);
    return problem.empty() ? problem : "no OpenGL context of its own: " + problem;
}

void runBakeThread(BakeCrew& crew, BakeThread& self, int nice)
{
    BakeContext context;
    std::string problem = enterDrawingThread(nice, context);
    BakeGpu objects;
    while (problem.empty()) {
        BakeJob job;
        {
            std::unique_lock<std::mutex> lock(crew.mutex);
            crew.wake.wait(lock, [&] { return crew.stopping || self.next.has_value(); });
            if (crew.stopping) break;
            job = std::move(*self.next);
            self.next.reset();
            self.running = job.id;
            self.at = job.from.frame;
            self.cancelled = false;
        }
        if (rendererOfContext() != job.version->renderer)
            problem = "the bake's OpenGL context is on another renderer than the window's";
        else
            problem = drawJob(crew, self, objects, job);
        const std::lock_guard<std::mutex> lock(crew.mutex);
        self.running = 0;
    }
    {
        // Ended before the failure is told, so that whoever reads it finds the thread ended.
        const std::lock_guard<std::mutex> lock(crew.mutex);
        self.ended = true;
        self.next.reset();
        if (!problem.empty()) {
            BakeResult failed;
            failed.kind = BakeResultKind::failed;
            failed.message = problem;
            crew.results.push_back(std::move(failed));
        }
    }
    deleteBakeGpu(objects);
    endBakeContext(context);
}

// Draws one warm-up job: false when it was cancelled before its end.
bool drawWarmup(WarmupWorker& worker, BakeGpu& objects, const WarmupJob& job, std::string& problem)
{
    const BakeVersion& version = *job.version;
    problem = prepareBakeGpu(objects, version);
    if (!problem.empty()) return false;
    // Fresh images, as a capture without a history starts with: both opaque black.
    restoreImage(objects.gpu, startCheckpoint(0, version.height, CaptionState{}));
    for (const double row : job.rows) {
        {
            const std::lock_guard<std::mutex> lock(worker.mutex);
            if (worker.cancelled || worker.stopping) return false;
        }
        drawHistoryImage(objects.gpu, version.tracks->show, version.scenes, row, version.height);
    }
    glFinish();
    WarmupResult result;
    result.job = job.id;
    result.checkpoint = takeImageCheckpoint(objects.gpu, static_cast<int64_t>(job.rows.size()), CaptionState{});
    const std::lock_guard<std::mutex> lock(worker.mutex);
    if (worker.cancelled || worker.stopping) return false;
    worker.results.push_back(std::move(result));
    return true;
}

void runWarmupThread(WarmupWorker& worker, int nice)
{
    BakeContext context;
    std::string problem = enterDrawingThread(nice, context);
    BakeGpu objects;
    while (problem.empty()) {
        WarmupJob job;
        {
            std::unique_lock<std::mutex> lock(worker.mutex);
            worker.wake.wait(lock, [&] { return worker.stopping || worker.next.has_value(); });
            if (worker.stopping) break;
            job = std::move(*worker.next);
            worker.next.reset();
            worker.running = job.id;
            worker.cancelled = false;
        }
        if (rendererOfContext() != job.version->renderer)
            problem = "the warm-up's OpenGL context is on another renderer than the window's";
        else
            drawWarmup(worker, objects, job, problem);
        const std::lock_guard<std::mutex> lock(worker.mutex);
        worker.running = 0;
    }
    {
        const std::lock_guard<std::mutex> lock(worker.mutex);
        worker.ended = true;
        worker.next.reset();
        if (!problem.empty()) {
            WarmupResult failed;
            failed.failed = true;
            failed.message = problem;
            worker.results.push_back(std::move(failed));
        }
    }
    deleteBakeGpu(objects);
    endBakeContext(context);
}

}  // namespace

std::shared_ptr<const TrackCopies> copyShowTracks(const ShowTracks& tracks)
{
    auto copies = std::make_shared<TrackCopies>();
    for (size_t i = 0; i < std::size(showTrackTable); ++i) {
        const Track* track = tracks.*showTrackTable[i].field;
        if (track != nullptr) copies->tracks[i] = *track;
        copies->show.*showTrackTable[i].field = &copies->tracks[i];
    }
    for (const Track* track : tracks.own) copies->own.push_back(*track);
    for (Track& track : copies->own) copies->show.own.push_back(&track);
    return copies;
}

std::shared_ptr<const std::vector<CaptionState>> stepCaptionStates(Captions& logic, const CaptionState& fresh,
                                                                   const ShowTracks& tracks, const ReleaseRate& rate,
                                                                   int64_t frames, int width, int height)
{
    auto states = std::make_shared<std::vector<CaptionState>>();
    states->reserve(static_cast<size_t>(std::max<int64_t>(frames, 0)));
    restoreCaptionState(logic, fresh);
    for (int64_t frame = 0; frame < frames; ++frame) {
        states->push_back(captionState(logic));
        stepCaptions(logic, tracks.textindex, releaseRow(rate, frame), width, height);
    }
    return states;
}

std::shared_ptr<const BakeVersion> makeBakeVersion(HistoryChain& chain, uint64_t serial, const GpuResources& gpu,
                                                   const ShaderTextOf& textOf, const ShowTracks& tracks, int64_t frames)
{
    auto version = std::make_shared<BakeVersion>();
    version->serial = serial;
    version->base = chain.base;
    version->root = chain.root;
    version->rate = chain.rate;
    version->scenes = chain.scenes;
    version->width = chain.width;
    version->height = chain.height;
    for (size_t i = 0; i < std::size(programTable); ++i) {
        const ProgramEntry& entry = programTable[i];
        if (entry.vertexSource != nullptr) version->shaderTexts[entry.vertexSource] = textOf(entry.vertexSource);
        version->shaderTexts[entry.fragmentSource] = textOf(entry.fragmentSource);
        GLint linked = GL_FALSE;
        glGetProgramiv(gpu.*entry.program, GL_LINK_STATUS, &linked);
        version->linked[i] = linked == GL_TRUE;
    }
    version->renderer = rendererOfContext();
    version->tracks = copyShowTracks(tracks);
    version->historyUniforms = chain.historyUniforms;
    version->captions = stepCaptionStates(*chain.captionLogic, chain.freshCaptions, tracks, chain.rate, frames,
                                          chain.width, chain.height);
    return version;
}

int defaultBakeThreads()
{
    // The cores this process may run on (a container's or taskset's share of the machine).
    cpu_set_t usable;
    CPU_ZERO(&usable);
    const int cores = sched_getaffinity(0, sizeof usable, &usable) == 0
        ? CPU_COUNT(&usable)
        : static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores / 4, 1, 3);
}

void startBakeCrew(BakeCrew& crew, int count, int nice)
{
    {
        const std::lock_guard<std::mutex> lock(crew.mutex);
        crew.stopping = false;
    }
    for (int i = 0; i < count; ++i) crew.threads.push_back(std::make_unique<BakeThread>());
    for (const auto& thread : crew.threads)
        thread->thread = std::thread(runBakeThread, std::ref(crew), std::ref(*thread), nice);
}

void stopBakeCrew(BakeCrew& crew)
{
    {
        const std::lock_guard<std::mutex> lock(crew.mutex);
        crew.stopping = true;
        for (const auto& thread : crew.threads) thread->cancelled = true;
    }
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
        BakeThread& to = *crew.threads.at(thread);
        if (to.ended) return;
        to.next = std::move(job);
        if (to.running != 0) to.cancelled = true;
    }
    crew.wake.notify_all();
}

void cancelBakeJob(BakeCrew& crew, size_t thread)
{
    const std::lock_guard<std::mutex> lock(crew.mutex);
    BakeThread& of = *crew.threads.at(thread);
    of.next.reset();
    if (of.running != 0) of.cancelled = true;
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
    for (const auto& thread : crew.threads)
        states.push_back({thread->next ? thread->next->id : thread->running,
                          thread->next ? thread->next->from.frame : thread->at, thread->ended});
    return states;
}

void setBakeShare(BakeCrew& crew, double share)
{
    {
        const std::lock_guard<std::mutex> lock(crew.mutex);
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

void startWarmupWorker(WarmupWorker& worker, int nice)
{
    stopWarmupWorker(worker);
    {
        const std::lock_guard<std::mutex> lock(worker.mutex);
        worker.stopping = false;
        worker.ended = false;
        worker.cancelled = false;
        worker.next.reset();
        worker.results.clear();
    }
    worker.thread = std::thread(runWarmupThread, std::ref(worker), nice);
}

void stopWarmupWorker(WarmupWorker& worker)
{
    {
        const std::lock_guard<std::mutex> lock(worker.mutex);
        worker.stopping = true;
        worker.cancelled = true;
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
        if (worker.ended) return;
        worker.next = std::move(job);
        if (worker.running != 0) worker.cancelled = true;
    }
    worker.wake.notify_all();
}

void cancelWarmupJob(WarmupWorker& worker)
{
    const std::lock_guard<std::mutex> lock(worker.mutex);
    worker.next.reset();
    if (worker.running != 0) worker.cancelled = true;
}

std::vector<WarmupResult> takeWarmupResults(WarmupWorker& worker)
{
    const std::lock_guard<std::mutex> lock(worker.mutex);
    std::vector<WarmupResult> taken;
    taken.swap(worker.results);
    return taken;
}

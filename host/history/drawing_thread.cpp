/*
 * Makes snapshots of the show on one thread and gives other threads the OpenGL context and GPU
 * objects to draw them with. A snapshot copies shader texts, tracks and caption states, so drawing
 * from it does not touch the window's live data. A drawing thread first enters (priority, then
 * context), then compares renderers and prepares its objects for a version, and finally leaves,
 * deleting the objects before the context. Functions that can fail return an empty string on
 * success and the reason otherwise. One mutex orders the setup and ending of contexts across
 * threads.
 */
#include "history/drawing_thread.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "gl.h"

namespace {

// The process's one surfaceless display is shared by every drawing thread: its setup and every
// context's making and ending go one thread at a time, so that no two threads start it at once.
std::mutex eglMutex;

// An OpenGL context on no surface, made current on this thread: the thread draws only into
// framebuffers of its own. Empty when made, else why not.
std::string makeContext(DrawingThread& made)
{
    const std::lock_guard<std::mutex> lock(eglMutex);
    const auto platformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (platformDisplay == nullptr) return "the EGL library has no displays of a platform";
    const EGLDisplay display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // Stored before it is checked, as the context is below, so that endContext finds what was made
    // after a failure at a later step.
    made.display = display;
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY || eglInitialize(display, &major, &minor) != EGL_TRUE)
        return "no EGL display without a surface";
    // The bound API is a setting of each thread and starts as OpenGL ES, so every drawing thread
    // has to bind OpenGL before it creates its context.
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return "EGL offers no OpenGL";
    // The window's context asks for 3.0 with the compatibility profile's fixed-function stages.
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    const EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    made.context = context;
    if (context == EGL_NO_CONTEXT) return "the driver refused an OpenGL context without a surface";
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE)
        return "the OpenGL context cannot be made current";
    return "";
}

void endContext(DrawingThread& made)
{
    const std::lock_guard<std::mutex> lock(eglMutex);
    // No context exists when makeContext failed early. One that does is released first, since EGL
    // puts off destroying a context that is still current.
    if (made.context != EGL_NO_CONTEXT) {
        eglMakeCurrent(made.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(made.display, made.context);
    }
    // The display is the process's one surfaceless display, which other threads may still use.
    eglReleaseThread();
    made.display = EGL_NO_DISPLAY;
    made.context = EGL_NO_CONTEXT;
}

// Vendor and renderer, each ended by a newline, with an empty line for a null string.
// checkDrawingRenderer compares the whole text, so both sides have to be built here.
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

void deleteDrawingGpu(DrawingGpu& objects)
{
    if (!objects.made) return;
    for (const ProgramEntry& entry : programTable) glDeleteProgram(objects.gpu.*entry.program);
    deleteRenderTargets(objects.gpu);
    // Resetting also clears `made`, so a second call does nothing.
    objects = DrawingGpu{};
}

}  // namespace

std::shared_ptr<const TrackCopies> copyShowTracks(const ShowTracks& tracks)
{
    auto copies = std::make_shared<TrackCopies>();
    for (size_t i = 0; i < std::size(showTrackTable); ++i) {
        const Track* track = tracks.*showTrackTable[i].field;
        // A null track leaves a default Track in its slot, and the copy's pointer refers to that
        // slot, so it is not null.
        if (track != nullptr) copies->tracks[i] = *track;
        copies->show.*showTrackTable[i].field = &copies->tracks[i];
    }
    for (const Track* track : tracks.own) copies->own.push_back(*track);
    // A loop of its own, after the copying: push_back can move the elements as the vector grows,
    // which would leave addresses taken earlier dangling.
    for (Track& track : copies->own) copies->show.own.push_back(&track);
    return copies;
}

std::shared_ptr<const std::vector<CaptionState>> stepCaptionStates(Captions& logic, const CaptionState& fresh,
                                                                   const ShowTracks& tracks, const ReleaseRate& rate,
                                                                   int64_t frames, int width, int height)
{
    auto states = std::make_shared<std::vector<CaptionState>>();
    // A negative count is clamped to 0, as the cast would turn it into a huge size.
    states->reserve(static_cast<size_t>(std::max<int64_t>(frames, 0)));
    // Starting from `fresh` makes the result independent of what an earlier call left in `logic`.
    restoreCaptionState(logic, fresh);
    for (int64_t frame = 0; frame < frames; ++frame) {
        // Saved before the step, so states[n] is what frame n is drawn with. With 3 frames at 60
        // fps and 20 rows a second, states[1] has seen row 0 only, and states[2] rows 0 and 1/3.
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
        // The texts are keyed by source name, so a source that several programs share is kept
        // once. A null vertex source is skipped, since it cannot become a string key.
        if (entry.vertexSource != nullptr) version->shaderTexts[entry.vertexSource] = textOf(entry.vertexSource);
        version->shaderTexts[entry.fragmentSource] = textOf(entry.fragmentSource);
        GLint linked = GL_FALSE;
        glGetProgramiv(gpu.*entry.program, GL_LINK_STATUS, &linked);
        version->linked[i] = linked == GL_TRUE;
    }
    version->renderer = rendererOfContext();
    version->tracks = copyShowTracks(tracks);
    version->historyUniforms = chain.historyUniforms;
    // The chain's caption logic is working space here and is left stepped past the last frame.
    version->captions = stepCaptionStates(*chain.captionLogic, chain.freshCaptions, tracks, chain.rate, frames,
                                          chain.width, chain.height);
    return version;
}

std::string prepareDrawingGpu(DrawingGpu& objects, const BakeVersion& version)
{
    // The base takes in no tracks, so a version that differs only in its tracks keeps the programs
    // and targets already built.
    if (objects.made && objects.base == version.base && objects.width == version.width &&
        objects.height == version.height)
        return "";
    deleteDrawingGpu(objects);
    createPrograms(objects.gpu, [&version](const char* name) {
        const auto text = version.shaderTexts.find(name);
        return text != version.shaderTexts.end() ? text->second : std::string();
    });
    // Set before the checks below, so that after a failed one deleteDrawingGpu still deletes what
    // was built.
    objects.made = true;
    objects.base = version.base;
    objects.width = version.width;
    objects.height = version.height;
    for (size_t i = 0; i < std::size(programTable); ++i) {
        GLint linked = GL_FALSE;
        glGetProgramiv(objects.gpu.*programTable[i].program, GL_LINK_STATUS, &linked);
        // A program that failed to link in the window too is no error here, nor is one that draws
        // no history: only a difference between the two contexts in a history program stops the
        // thread.
        if (programTable[i].drawsHistory && version.linked[i] && linked != GL_TRUE)
            return std::string("the shader program of ") + programTable[i].fragmentSource +
                " builds in the window but not in the bake's context";
    }
    if (!createRenderTargets(objects.gpu, version.width, version.height))
        return "the bake's render targets are incomplete";
    return "";
}

std::string enterDrawingThread(int nice, DrawingThread& own)
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
    const std::string problem = makeContext(own);
    return problem.empty() ? problem : "no OpenGL context of its own: " + problem;
}

std::string checkDrawingRenderer(const std::string& renderer, const char* whose)
{
    if (rendererOfContext() == renderer) return "";
    return std::string(whose) + " OpenGL context is on another renderer than the window's";
}

void leaveDrawingThread(DrawingThread& own)
{
    // Deleting the objects needs the context still current, so it comes before endContext. When no
    // context was made, `made` is false and no OpenGL call happens.
    deleteDrawingGpu(own.objects);
    endContext(own);
}

// What the studio shows: the frame copied to its window with the HUD and the timeline over
// it, screenshots, a new window size, and the timeline's waveform and extent.

#include "studio_app.h"

#include <cmath>

#include "gl.h"
#include "screen.h"

namespace {

HudState hudState(const Studio& studio)
{
    HudState state;
    state.row = studio.row;
    state.tracks = &studio.show.tracks;
    state.playing = studio.playing;
    state.warming = studio.warming;
    state.looping = studio.looping;
    state.frameKind = frameKind(studio);
    state.bake = bakeLine(studio);
    state.framesPerSecond = static_cast<double>(studio.frameTimes.size());
    state.frameMilliseconds = studio.lastFrameMs;
    state.music = studio.music != nullptr;
    state.width = screenWidth;
    state.trackValues = !studio.timeline;
    for (const auto& [file, message] : studio.errors) state.errors.push_back(file + ": " + message);
    if (studio.recoveryFound) state.recovery = recoveryPathFor(studio.options.scriptPath);
    return state;
}

TimelineState timelineState(const Studio& studio)
{
    TimelineState state;
    state.layout = timelineLayout(screenWidth, screenHeight);
    state.view = studio.view;
    state.row = studio.row;
    state.tracks = &studio.show.tracks;
    state.selected = studio.selected;
    state.envelope = studio.waveform.get();
    state.waveformReason = studio.waveformReason;
    state.notes = &studio.notes;
    state.looping = studio.looping;
    state.loopFrom = studio.loopFrom;
    state.loopTo = studio.loopTo;
    state.pointerIn = studio.pointerIn;
    state.pointerX = studio.pointerX;
    state.pointerY = studio.pointerY;
    state.dragging = studio.drag == Drag::key;
    state.dragRow = studio.dragRow;
    state.dragValue = studio.dragValue;
    const nlohmann::json baked = bakedRows(studio);
    if (!baked.is_null()) {
        state.baked = true;
        state.bakedFrom = baked[0];
        state.bakedTo = baked[1];
    }
    return state;
}

bool overlaysShown(const Studio& studio)
{
    return (studio.hud || studio.timeline) && studio.hudFontLoaded;
}

bool writeScreenshot(Studio& studio, const std::string& path)
{
    // Without the HUD and the timeline the frame as shown is the output itself, alpha
    // included: read it there. With them, the window's back buffer, which has no alpha of its
    // own.
    const bool overlays = overlaysShown(studio);
    if (overlays) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glReadBuffer(GL_BACK);
    }
    std::vector<uint8_t> pixels;
    readFrame(overlays ? 0 : studio.out.output.framebuffer, screenWidth, screenHeight, pixels);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (overlays)
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    return writePng(pixels, screenWidth, screenHeight, path);
}

}  // namespace

void startWaveform(Studio& studio)
{
    if (studio.waveformThread.joinable()) studio.waveformThread.join();
    studio.waveform.reset();
    studio.waveformReason.clear();
    studio.waveformJob.reset();
    if (studio.music == nullptr) return;
    auto job = std::make_shared<WaveformJob>();
    studio.waveformJob = job;
    const std::string path = studio.options.dataDirectory + "/" + musicFile;
    studio.waveformThread = std::thread([job, path] {
        const Clock::time_point start = Clock::now();
        job->good = musicEnvelope(path, waveformBucketsPerRow, job->envelope, job->reason);
        job->milliseconds = millisecondsSince(start);
        job->done = true;
    });
}

void takeWaveform(Studio& studio)
{
    if (!studio.waveformJob || !studio.waveformJob->done) return;
    studio.waveformThread.join();
    const std::shared_ptr<WaveformJob> job = std::move(studio.waveformJob);
    if (!job->good) {
        // The music plays on; the timeline's lane and the error say why it has no waveform.
        studio.waveformReason = job->reason;
        reportError(studio, "music", studio.options.dataDirectory + "/" + musicFile, 0, "no waveform: " + job->reason);
        return;
    }
    emit(studio,
         studioEvent("waveform",
                     {{"ms", std::round(job->milliseconds * 10.0) / 10.0},
                      {"rows", static_cast<double>(job->envelope.low.size()) / waveformBucketsPerRow}}));
    studio.waveform = std::make_shared<const MusicEnvelope>(std::move(job->envelope));
}

// The rows of the show changed (other music, other tracks): the view stays where it was if
// it still can, and shows the whole show when it showed it before.
void updateShowRows(Studio& studio)
{
    const double rows = showLengthRows(studio.show.tracks, studio.musicRows);
    const bool whole =
        studio.view.to <= studio.view.from || (studio.view.from <= 0.0 && studio.view.to >= studio.showRows);
    studio.showRows = rows;
    studio.view = whole ? wholeShowView(rows) : scrollTimeline(studio.view, 0.0, rows);
}

void copyFrame(GLuint from, GLuint to)
{
    glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, from);
    glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, to);
    glBlitFramebufferEXT(0, 0, screenWidth, screenHeight, 0, 0, screenWidth, screenHeight, GL_COLOR_BUFFER_BIT,
                         GL_NEAREST);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

// Copies the frame to the window's back buffer and draws the HUD and the timeline over it.
void present(Studio& studio)
{
    const int width = screenWidth;
    const int height = screenHeight;
    copyFrame(studio.out.output.framebuffer, 0);
    if (studio.hud && studio.hudFontLoaded)
        drawHud(*studio.out.window, studio.hudFont, hudLines(hudState(studio)), width, height);
    if (studio.timeline && studio.hudFontLoaded)
        drawTimeline(*studio.out.window, studio.hudFont, timelineState(studio), studio.timelineLayer);
}

void screenshot(Studio& studio, const std::string& requested)
{
    const std::string path = resolveFrom(studio.startDirectory, requested);
    if (writeScreenshot(studio, path))
        emit(studio, studioEvent("screenshot", {{"path", path}}));
    else
        reportError(studio, "screenshot", path, 0, "cannot write the screenshot");
}

// A new window size: new render targets and output at that size, and a warm-up there.
void resize(Studio& studio, int width, int height)
{
    if (width == screenWidth && height == screenHeight) return;
    GpuResources& gpu = *studio.show.gpu;
    deleteRenderTargets(gpu);
    deleteRenderTarget(studio.out.output);
    deleteRenderTarget(studio.warmupOutput);
    screenWidth = width;
    screenHeight = height;
    if (!createRenderTargets(gpu, width, height) || !createRenderTarget(studio.out.output, width, height) ||
        !createRenderTarget(studio.warmupOutput, width, height)) {
        reportError(studio, "window", "", 0, "cannot make render targets at the new size");
        studio.quit = true;
        return;
    }
    glViewport(0, 0, width, height);
    // The release render is drawn at the window's size: a new bake at the new one.
    resetBake(studio);
    seek(studio, studio.row);
}

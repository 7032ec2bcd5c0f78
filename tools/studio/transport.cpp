// The studio's transport: its clock (the music's, or its own), jumps with their warm-up, play
// and pause.

#include "studio_app.h"

#include <cmath>

#include "gl.h"
#include "render_passes.h"
#include "screen.h"

namespace {

// Fresh feedback images and captions, as a new capture starts with.
void resetFrameHistory(Studio& studio)
{
    clearFeedbackImage(*studio.show.gpu);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    studio.show.gpu->feedbackTarget.current = 0;
    studio.show.captions = std::make_unique<Captions>();
    initCaptions(*studio.show.captions, screenWidth, screenHeight);
}

}  // namespace

// The row the clock gives now: the music's position, or the studio's own clock.
double clockRow(const Studio& studio)
{
    if (studio.music != nullptr) return currentRow(studio.music);
    if (!studio.playing) return studio.heldRow;
    return studio.heldRow + std::chrono::duration<double>(Clock::now() - studio.clockStart).count() * rowsPerSecond;
}

void setClock(Studio& studio, double row)
{
    studio.heldRow = row;
    studio.clockStart = Clock::now();
    if (studio.music != nullptr) musicSeek(studio.music, row);
}

// Jumps to `row`: the clock waits there while the frames of the lead are drawn, from fresh
// images, exactly as the capture tool draws them from --from row-lead --to row.
void seek(Studio& studio, double row)
{
    studio.row = row;
    setClock(studio, row);
    musicPause(studio.music, true);
    // The new row at once, from the history there is; the warm-up then draws it exactly.
    drawOffscreenFrame(studio.show, studio.out, row, screenWidth, screenHeight);
    studio.warmup.fps = studio.options.leadFps;
    studio.warmup.fromRow = row - studio.options.lead;
    studio.warmup.toRow = row;
    studio.warmupCount = captureFrameCount(studio.warmup);
    studio.warmupFrame = 0;
    studio.warmupStart = Clock::now();
    if (studio.request || !studio.warming) studio.warmupRequest = studio.request;
    studio.warming = true;
    emit(studio, studioEvent("seeked", {{"row", row}}));
}

// Draws warm-up frames for up to a few tens of milliseconds, so that events and commands
// (a new seek among them) are still taken during a long warm-up.
void stepWarmup(Studio& studio)
{
    if (studio.warmupFrame == 0) resetFrameHistory(studio);
    const Clock::time_point start = Clock::now();
    while (studio.warmupFrame < studio.warmupCount) {
        drawOffscreenFrame(studio.show, *studio.out.window, studio.warmupOutput,
                           captureFrameRow(studio.warmup, studio.warmupFrame), screenWidth, screenHeight);
        ++studio.warmupFrame;
        if (millisecondsSince(start) > 40.0) return;
    }
    studio.warming = false;
    copyFrame(studio.warmupOutput.framebuffer, studio.out.output.framebuffer);
    // The clock starts at the warmed row only now, so the next frame follows this one.
    setClock(studio, studio.row);
    musicPause(studio.music, !studio.playing);
    {
        const Answering answering(studio, studio.warmupRequest);
        emit(studio,
             studioEvent("warmed",
                         {{"row", studio.row},
                          {"frames", studio.warmupCount},
                          {"ms", std::round(millisecondsSince(studio.warmupStart) * 10.0) / 10.0}}));
    }
    studio.warmupRequest.reset();
    if (!studio.pendingScreenshots.empty()) {
        present(studio);
        for (const Studio::PendingScreenshot& pending : studio.pendingScreenshots) {
            const Answering answering(studio, pending.request);
            screenshot(studio, pending.path);
        }
        studio.pendingScreenshots.clear();
    }
}

void play(Studio& studio, bool playing)
{
    if (studio.playing == playing) return;
    if (!playing) studio.heldRow = studio.row;
    studio.playing = playing;
    if (studio.music != nullptr) {
        if (!studio.warming) musicPause(studio.music, !playing);
    } else {
        setClock(studio, studio.heldRow);
    }
}

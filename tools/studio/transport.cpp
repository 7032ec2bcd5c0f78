// The studio's transport: its clock (the music's, or its own), jumps with their warm-up, play
// and pause.

#include "studio_app.h"

#include <cmath>

#include "gl.h"
#include "render_passes.h"
#include "screen.h"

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
    leaveReleaseFrame(studio);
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
    // Fresh feedback images and captions, as a capture without history starts with.
    if (studio.warmupFrame == 0) resetHistory(studio.show, screenWidth, screenHeight);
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
                          {"exact", false},
                          {"frames", studio.warmupCount},
                          {"ms", std::round(millisecondsSince(studio.warmupStart) * 10.0) / 10.0}}));
    }
    // Paused, the release frame of the row follows, answering the same seek; the screenshots
    // asked for meanwhile wait for it.
    if (!studio.playing) {
        wantReleaseFrame(studio);
        studio.bake.request = studio.warmupRequest;
    }
    studio.warmupRequest.reset();
    if (!frameSettling(studio)) takePendingScreenshots(studio);
}

void takePendingScreenshots(Studio& studio)
{
    if (studio.pendingScreenshots.empty()) return;
    present(studio);
    for (const Studio::PendingScreenshot& pending : studio.pendingScreenshots) {
        const Answering answering(studio, pending.request);
        screenshot(studio, pending.path);
    }
    studio.pendingScreenshots.clear();
}

void play(Studio& studio, bool playing)
{
    if (studio.playing == playing) return;
    if (!playing) studio.heldRow = studio.row;
    studio.playing = playing;
    // Paused, the window goes on to the release frame of its row; playing, it draws live frames.
    if (playing)
        leaveReleaseFrame(studio);
    else if (!studio.warming)
        wantReleaseFrame(studio);
    if (studio.music != nullptr) {
        if (!studio.warming) musicPause(studio.music, !playing);
    } else {
        setClock(studio, studio.heldRow);
    }
}

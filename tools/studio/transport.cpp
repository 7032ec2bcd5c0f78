// The studio's transport: its clock (the music's, or its own), jumps with their warm-up, play
// and pause, and the loop.

#include "studio_app.h"

#include <cmath>

#include "gl.h"
#include "render_passes.h"
#include "screen.h"

double clockRow(const Transport& transport)
{
    if (transport.music != nullptr) return currentRow(transport.music);
    if (!transport.playing) return transport.heldRow;
    return transport.heldRow +
        std::chrono::duration<double>(Clock::now() - transport.clockStart).count() * rowsPerSecond;
}

void setClock(Transport& transport, double row)
{
    transport.heldRow = row;
    transport.clockStart = Clock::now();
    if (transport.music != nullptr) musicSeek(transport.music, row);
}

void openMusic(Transport& transport)
{
    musicFree(transport.music);
    transport.music = musicOpen(musicFile);
    transport.musicRows = musicLengthRows(transport.music);
}

void startMusic(Transport& transport)
{
    musicStart(transport.music);
}

void reopenMusic(Studio& studio)
{
    Transport& transport = studio.transport;
    const double row = transport.row;
    openMusic(transport);
    if (transport.music != nullptr) musicStart(transport.music);
    setClock(transport, row);
    musicPause(transport.music, !transport.playing || studio.warmup.on);
}

void closeMusic(Transport& transport)
{
    musicFree(transport.music);
    transport.music = nullptr;
}

// Jumps to `row`: the clock waits there while the frames of the lead are drawn, from fresh
// images, exactly as the capture tool draws them from --from row-lead --to row.
void seek(Studio& studio, double row)
{
    Transport& transport = studio.transport;
    Warmup& warmup = studio.warmup;
    transport.row = row;
    setClock(transport, row);
    musicPause(transport.music, true);
    leaveReleaseFrame(studio);
    // The new row at once, from the history there is; the warm-up then draws it exactly.
    drawOffscreenFrame(studio.show, studio.out, row, screenWidth, screenHeight);
    warmup.capture.fps = studio.options.leadFps;
    warmup.capture.fromRow = row - studio.options.lead;
    warmup.capture.toRow = row;
    warmup.count = captureFrameCount(warmup.capture);
    warmup.frame = 0;
    warmup.start = Clock::now();
    if (studio.events.request || !warmup.on) warmup.request = studio.events.request;
    emit(studio, studioEvent("seeked", {{"row", row}}));
    // Paused, with the bake (or the history cache) already within a checkpoint's spacing of the
    // row, the release frame comes at once: no warm-up is drawn before it.
    if (!transport.playing && releaseFrameAtHand(studio)) {
        warmup.on = false;
        wantReleaseFrame(studio);
        answerWithReleaseFrame(studio.bake, warmup.request);
        warmup.request.reset();
        return;
    }
    warmup.on = true;
}

void stepTransport(Studio& studio)
{
    Transport& transport = studio.transport;
    if (studio.warmup.on) {
        stepWarmup(studio);
    } else if (transport.playing) {
        const double row = clockRow(transport);
        if (transport.looping && row >= transport.loopTo) {
            seek(studio, wrapIntoLoop(row, transport.loopFrom, transport.loopTo));
            stepWarmup(studio);
        } else {
            // The music can end: past its end, the row holds at the last one it played.
            transport.row = row;
            drawOffscreenFrame(studio.show, studio.out, row, screenWidth, screenHeight);
        }
    }
}

// Draws warm-up frames for up to a few tens of milliseconds, so that events and commands
// (a new seek among them) are still taken during a long warm-up.
void stepWarmup(Studio& studio)
{
    Transport& transport = studio.transport;
    Warmup& warmup = studio.warmup;
    // Fresh feedback images and captions, as a capture without history starts with.
    if (warmup.frame == 0) resetHistory(studio.show, screenWidth, screenHeight);
    const Clock::time_point start = Clock::now();
    while (warmup.frame < warmup.count) {
        drawOffscreenFrame(studio.show, *studio.out.window, warmup.output,
                           captureFrameRow(warmup.capture, warmup.frame), screenWidth, screenHeight);
        ++warmup.frame;
        if (millisecondsSince(start) > 40.0) return;
    }
    warmup.on = false;
    copyFrame(warmup.output.framebuffer, studio.out.output.framebuffer);
    // The clock starts at the warmed row only now, so the next frame follows this one.
    setClock(transport, transport.row);
    musicPause(transport.music, !transport.playing);
    reportWarmed(studio, warmup.request, {{"exact", false}, {"frames", warmup.count}}, warmup.start);
    // Paused, the release frame of the row follows, answering the same seek; the screenshots
    // asked for meanwhile wait for it.
    if (!transport.playing) {
        wantReleaseFrame(studio);
        answerWithReleaseFrame(studio.bake, warmup.request);
    }
    warmup.request.reset();
    if (!frameSettling(studio)) takePendingScreenshots(studio);
}

void takePendingScreenshots(Studio& studio)
{
    Warmup& warmup = studio.warmup;
    if (warmup.pendingScreenshots.empty()) return;
    present(studio);
    for (const Warmup::PendingScreenshot& pending : warmup.pendingScreenshots) {
        const Answering answering(studio.events, pending.request);
        screenshot(studio, pending.path);
    }
    warmup.pendingScreenshots.clear();
}

void screenshotWhenSettled(Studio& studio, const std::string& path)
{
    if (frameSettling(studio)) {
        studio.warmup.pendingScreenshots.push_back({path, studio.events.request});
    } else {
        present(studio);
        screenshot(studio, path);
    }
}

bool makeWarmupTarget(Warmup& warmup, int width, int height)
{
    deleteRenderTarget(warmup.output);
    return createRenderTarget(warmup.output, width, height);
}

void play(Studio& studio, bool playing)
{
    Transport& transport = studio.transport;
    if (transport.playing == playing) return;
    if (!playing) transport.heldRow = transport.row;
    transport.playing = playing;
    // Paused, the window goes on to the release frame of its row; playing, it draws live frames.
    if (playing)
        leaveReleaseFrame(studio);
    else if (!studio.warmup.on)
        wantReleaseFrame(studio);
    if (transport.music != nullptr) {
        if (!studio.warmup.on) musicPause(transport.music, !playing);
    } else {
        setClock(transport, transport.heldRow);
    }
}

void loop(Studio& studio, double from, double to)
{
    Transport& transport = studio.transport;
    transport.looping = true;
    transport.loopFrom = from;
    transport.loopTo = to;
    if (transport.row < from || transport.row >= to) seek(studio, from);
}

void stopLooping(Transport& transport)
{
    transport.looping = false;
}

void setLoopStart(Transport& transport, double row)
{
    transport.loopFrom = std::floor(row);
    if (transport.loopTo <= transport.loopFrom) transport.loopTo = transport.loopFrom + 64.0;
}

void setLoopEnd(Transport& transport, double row)
{
    transport.loopTo = std::floor(row);
    if (transport.loopTo <= transport.loopFrom) transport.loopFrom = std::max(0.0, transport.loopTo - 64.0);
}

// The studio's transport: its clock (the music's, or its own), jumps with their warm-up, play
// and pause, and the loop.

#include "studio_app.h"

#include <algorithm>
#include <cmath>

#include "gl.h"
#include "render_passes.h"
#include "screen.h"

double clockRow(const Transport& transport)
{
    if (transport.music != nullptr) return currentRow(transport.music);
    if (!transport.playing) return transport.heldRow;
    return transport.heldRow +
        std::chrono::duration<double>(Clock::now() - transport.clockStart).count() * transport.rowsPerSecond;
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
    musicSetRowsPerSecond(transport.music, transport.rowsPerSecond);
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

void followTempo(Studio& studio)
{
    Transport& transport = studio.transport;
    const double rowsPerSecond = rowsPerSecondOf(studio.show.settings.time.tempo);
    if (rowsPerSecond == transport.rowsPerSecond) return;
    // The row the clock stands at now, counted at the old rate, is where it goes on from.
    const double row = transport.playing && !studio.warmup.on ? clockRow(transport) : transport.row;
    transport.rowsPerSecond = rowsPerSecond;
    musicSetRowsPerSecond(transport.music, rowsPerSecond);
    transport.musicRows = musicLengthRows(transport.music);
    if (!transport.playing) transport.heldRow = row;
    setClock(transport, transport.playing && !studio.warmup.on ? row : transport.row);
    updateShowRows(studio);
}

void closeMusic(Transport& transport)
{
    musicFree(transport.music);
    transport.music = nullptr;
}

namespace {

// Frames the window's own warm-up draws for at most this long a window frame, so that events
// and commands (a new seek among them) are still taken during a long warm-up.
constexpr double windowWarmupBudgetMs = 40.0;
// A jump's warm-up is handed to its thread once no newer jump came for this long: a scrub or a
// drag jumps every few tens of milliseconds, and a warm-up begun at each jump would be drawn
// only to be cancelled, taking the cores' time and memory from the window's frames.
constexpr double warmupQuietMs = 80.0;

// The warm-up's frames whose feedback images come before the warmed frame: every frame of the
// lead but the last, which the window draws over them.
std::vector<double> leadRows(const Warmup& warmup)
{
    std::vector<double> rows;
    for (int64_t frame = 0; frame + 1 < warmup.count; ++frame) rows.push_back(captureFrameRow(warmup.capture, frame));
    return rows;
}

// Hands the warm-up now to its thread (in place of the one it may still draw).
void startThreadedWarmup(Studio& studio)
{
    Warmup& warmup = studio.warmup;
    warmup.drawn.reset();
    ++warmup.jobs;
    std::vector<double> rows = leadRows(warmup);
    if (rows.empty()) {
        // No frame before the warmed one: it is drawn over fresh images.
        cancelWarmupJob(warmup.worker);
        warmup.drawn = startCheckpoint(0, screenHeight, CaptionState{});
        return;
    }
    handWarmupJob(warmup.worker, WarmupJob{warmup.jobs, studio.bake.version, std::move(rows)});
}

// A seek that a newer one (with a request of its own) replaces before its frame was drawn is
// still answered: its `warmed` says it was replaced.
void answerReplaced(Studio& studio, RequestId request)
{
    if (!request) return;
    reportWarmed(studio, request, {{"exact", false}, {"replaced", true}, {"frames", 0}}, studio.warmup.start);
}

// The warm-up is drawn: the clock starts at the warmed row, paused the release frame follows,
// answering the same seek; the screenshots asked for meanwhile wait for it.
void endWarmup(Studio& studio)
{
    Transport& transport = studio.transport;
    Warmup& warmup = studio.warmup;
    warmup.on = false;
    setClock(transport, transport.row);
    musicPause(transport.music, !transport.playing);
    reportWarmed(studio, warmup.request, {{"exact", false}, {"frames", warmup.count}}, warmup.start);
    if (!transport.playing) {
        wantReleaseFrame(studio);
        answerWithReleaseFrame(studio.bake, warmup.request, true);
    }
    warmup.request.reset();
    if (!frameSettling(studio)) takePendingScreenshots(studio);
}

// The warmed frame over the image the thread handed back: the captions stepped over the same
// frames from fresh, as the capture steps them, and the last frame drawn whole.
void drawWarmedFrame(Studio& studio, const HistoryCheckpoint& image)
{
    Warmup& warmup = studio.warmup;
    resetHistory(studio.show, screenWidth, screenHeight);
    if (!restoreImage(*studio.show.gpu, image)) {
        // Not of the images' size: the window draws this warm-up itself.
        warmup.byWindow = true;
        warmup.frame = 0;
        return;
    }
    for (const double row : leadRows(warmup))
        stepCaptions(*studio.show.captions, studio.show.tracks.textindex, row, screenWidth, screenHeight);
    drawShowFrame(studio, captureFrameRow(warmup.capture, warmup.count - 1));
    endWarmup(studio);
}

// Takes what the warm-up's thread handed back: the image of the warm-up now, or its failure
// (the window then draws the warm-ups itself, this one from its start).
void takeWarmupImage(Studio& studio)
{
    Warmup& warmup = studio.warmup;
    for (WarmupResult& result : takeWarmupResults(warmup.worker)) {
        if (result.failed) {
            warmup.threaded = false;
            warmup.byWindow = true;
            warmup.frame = 0;
            reportError(studio, "warm-up", "", 0,
                        "the warm-up's thread failed: " + result.message + "; the window draws the warm-ups");
        } else if (result.job == warmup.jobs) {
            warmup.drawn = std::move(result.checkpoint);
        }
    }
}

// Draws warm-up frames on the window's thread, without the warm-up's thread.
void stepWarmup(Studio& studio)
{
    Warmup& warmup = studio.warmup;
    // Fresh feedback images and captions, as a capture without history starts with.
    if (warmup.frame == 0) resetHistory(studio.show, screenWidth, screenHeight);
    const Clock::time_point start = Clock::now();
    while (warmup.frame < warmup.count) {
        drawOffscreenFrame(studio.show, *studio.out.window, warmup.output,
                           captureFrameRow(warmup.capture, warmup.frame), screenWidth, screenHeight);
        ++warmup.frame;
        if (millisecondsSince(start) > windowWarmupBudgetMs) return;
    }
    copyFrame(warmup.output.framebuffer, studio.out.output.framebuffer);
    endWarmup(studio);
}

void drawOwedFrame(Studio& studio)
{
    if (studio.transport.frameOwed && !studio.transport.drawnThisFrame) drawShowFrame(studio, studio.transport.row);
}

}  // namespace

void startWarmupThread(Studio& studio)
{
    startWarmupWorker(studio.warmup.worker, warmupNiceBeside(studio.options.bakeNice));
    studio.warmup.threaded = true;
}

void stopWarmupThread(Studio& studio)
{
    stopWarmupWorker(studio.warmup.worker);
    studio.warmup.threaded = false;
}

// Jumps to `row`, held within the show as an editor holds its playhead within its range: from
// row 0 to the show's last row (the timeline's end: the music's, or a bar after the last key
// without music). The bake draws the release render over those rows only, so that a seek
// outside them, paused, would wait for ever for its exact frame. The clock waits there while
// the frames of the lead are drawn, from fresh images, exactly as the capture tool draws them
// from --from row-lead --to row.
void seek(Studio& studio, double wanted)
{
    Transport& transport = studio.transport;
    Warmup& warmup = studio.warmup;
    const double row = std::clamp(wanted, 0.0, studio.timeline.showRows);
    // The request still waiting for its `warmed`: a newer request replaces it (answered so),
    // a seek of the studio's own cause (a key, a drag, a reload) goes on answering it.
    RequestId waiting = warmup.on ? warmup.request : unansweredReleaseRequest(studio.bake);
    if (studio.events.request && waiting) {
        answerReplaced(studio, waiting);
        waiting.reset();
    }
    transport.row = row;
    setClock(transport, row);
    musicPause(transport.music, true);
    leaveReleaseFrame(studio);
    // The new row once this window frame, from the history there is; the warm-up then draws it
    // exactly.
    transport.frameOwed = true;
    warmup.capture.fps = studio.options.leadFps;
    warmup.capture.rowsPerSecond = transport.rowsPerSecond;
    warmup.capture.fromRow = row - studio.options.lead;
    warmup.capture.toRow = row;
    warmup.count = captureFrameCount(warmup.capture);
    warmup.frame = 0;
    warmup.start = Clock::now();
    warmup.request = studio.events.request ? studio.events.request : waiting;
    emit(studio, studioEvent("seeked", {{"row", row}}));
    // Paused, with the bake (or the history cache) already within a checkpoint's spacing of the
    // row, the release frame comes at once: no warm-up is drawn before it.
    if (!transport.playing && releaseFrameAtHand(studio)) {
        warmup.on = false;
        cancelWarmupJob(warmup.worker);
        wantReleaseFrame(studio);
        answerWithReleaseFrame(studio.bake, warmup.request, false);
        warmup.request.reset();
        return;
    }
    warmup.on = true;
    warmup.byWindow = !warmup.threaded || !studio.bake.version;
    // The warm-up being drawn stops now; this one is handed over once the jumps pause.
    cancelWarmupJob(warmup.worker);
    warmup.drawn.reset();
    warmup.handed = false;
}

void beginWindowFrame(Transport& transport)
{
    transport.drawnThisFrame = false;
}

void drawShowFrame(Studio& studio, double row)
{
    Transport& transport = studio.transport;
    drawOffscreenFrame(studio.show, studio.out, row, screenWidth, screenHeight);
    transport.frameOwed = false;
    transport.drawnThisFrame = true;
    ++transport.showFrames;
}

void stepTransport(Studio& studio)
{
    Transport& transport = studio.transport;
    Warmup& warmup = studio.warmup;
    takeWarmupImage(studio);
    if (warmup.on && warmup.byWindow) {
        // The row at once, then the window's own warm-up (which starts from fresh images).
        drawOwedFrame(studio);
        stepWarmup(studio);
    } else if (warmup.on) {
        if (!warmup.handed && millisecondsSince(warmup.start) >= warmupQuietMs) {
            startThreadedWarmup(studio);
            warmup.handed = true;
        }
        if (warmup.drawn && !transport.drawnThisFrame) {
            const HistoryCheckpoint image = std::move(*warmup.drawn);
            warmup.drawn.reset();
            drawWarmedFrame(studio, image);
        }
        drawOwedFrame(studio);
    } else if (transport.playing && !transport.drawnThisFrame) {
        const double row = clockRow(transport);
        if (transport.looping && row >= transport.loopTo) {
            seek(studio, wrapIntoLoop(row, transport.loopFrom, transport.loopTo));
            drawOwedFrame(studio);
        } else {
            // The music can end: past its end, the row holds at the last one it played.
            transport.row = row;
            drawShowFrame(studio, row);
        }
    } else {
        drawOwedFrame(studio);
    }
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

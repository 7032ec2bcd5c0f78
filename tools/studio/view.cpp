// What the studio shows: the frame copied to its window with the HUD and the timeline over
// it, screenshots, a new window size, and the timeline's waveform and extent.

#include "studio_app.h"

#include <algorithm>
#include <cmath>

#include "gl.h"
#include "screen.h"

namespace {

// Each window frame goes through present: the output framebuffer is copied to the back buffer
// first, then hudState and timelineState gather snapshots of the Studio, which the drawing
// functions lay over it. Timeline and Hud hold the state the functions share, and the layout is
// worked out from the shape and the window size at each use instead of being stored. The waveform
// is made on a second thread: startWaveform launches it, takeWaveform collects the finished job
// and stopWaveform joins it. resize replaces the render targets and sets screenWidth and
// screenHeight, which nearly everything here reads.
HudState hudState(const Studio& studio)
{
    const Transport& transport = studio.transport;
    HudState state;
    state.row = transport.row;
    state.tracks = &studio.show.tracks;
    state.time = &studio.show.settings.time;
    state.pictureCount = static_cast<int>(studio.show.gpu->pictures.size());
    state.playing = transport.playing;
    state.warming = studio.warmup.on;
    state.looping = transport.looping;
    state.frameKind = frameKind(studio);
    state.bake = bakeLine(studio);
    state.render = renderLine(studio);
    // countFrame keeps only the times of the last second, so their number is the rate: 60 stamps
    // held means 60 frames per second.
    state.framesPerSecond = static_cast<double>(studio.hud.frameTimes.size());
    state.frameMilliseconds = studio.hud.lastFrameMs;
    state.music = transport.music != nullptr;
    state.width = screenWidth;
    state.trackValues = !studio.timeline.shown;
    for (const auto& [file, message] : studio.events.errors) state.errors.push_back(file + ": " + message);
    if (studio.edits.recoveryFound) state.recovery = recoveryPathFor(studio.options.scriptPath);
    state.selection = selectionLine(studio.selection);
    state.hint = studio.hud.hint;
    return state;
}

// The tracks, notes, caption texts, selection and waveform are pointed to, not copied, so the
// state is for immediate use, as in present, and must not be kept across a change to the studio.
TimelineState timelineState(const Studio& studio)
{
    const Timeline& timeline = studio.timeline;
    const Transport& transport = studio.transport;
    const Pointer& pointer = studio.pointer;
    TimelineState state;
    state.layout = timelineLayoutNow(timeline);
    state.view = timeline.view;
    state.row = transport.row;
    state.tracks = &studio.show.tracks;
    state.time = &studio.show.settings.time;
    state.selected = timeline.selected;
    state.envelope = timeline.waveform.get();
    state.waveformReason = timeline.waveformReason;
    state.notes = &studio.edits.notes;
    state.captionTexts = &studio.story.captionTexts;
    state.pictureCount = static_cast<int>(studio.show.gpu->pictures.size());
    state.looping = transport.looping;
    state.loopFrom = transport.loopFrom;
    state.loopTo = transport.loopTo;
    state.pointerIn = pointer.in;
    state.pointerX = pointer.x;
    state.pointerY = pointer.y;
    state.dragging = pointer.drag == Drag::key;
    state.dragRow = pointer.row;
    state.dragValue = pointer.value;
    state.selection = &studio.selection.keys;
    state.boxing = pointer.drag == Drag::box;
    state.boxX0 = pointer.pressX;
    state.boxY0 = pointer.pressY;
    // Zero unless keys are being dragged, so that an offset left from an earlier drag does not
    // shift anything.
    state.movingRows = pointer.drag == Drag::keys ? pointer.movingRows : 0;
    if (pointer.drag == Drag::window) {
        state.windowDrag = pointer.window;
        state.windowDragRow = pointer.row;
    }
    state.baked.clear();
    for (const RowSpan& span : bakedRows(studio.bake)) state.baked.emplace_back(span.from, span.to);
    state.rendered = renderedRows(studio);
    return state;
}

// Without a font present draws neither overlay, so the flags alone do not decide it.
bool overlaysShown(const Studio& studio)
{
    return (studio.hud.shown || studio.timeline.shown || studio.hud.help) && studio.hud.fontLoaded;
}

bool writeScreenshot(Studio& studio, const std::string& path)
{
    // Without the HUD and the timeline the frame as shown is the output itself, alpha
    // included: read it there. With them, the window's back buffer, which has no alpha of its
    // own.
    const bool overlays = overlaysShown(studio);
    // The back buffer holds the overlays only after present has drawn them, so a screenshot with
    // overlays shows what was last drawn there.
    if (overlays) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glReadBuffer(GL_BACK);
    }
    std::vector<uint8_t> pixels;
    readFrame(overlays ? 0 : studio.out.output.framebuffer, screenWidth, screenHeight, pixels);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    // Alpha is the fourth byte of each pixel: bytes 3, 7, 11 and so on become 255, which makes the
    // picture opaque.
    if (overlays)
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    return writePng(pixels, screenWidth, screenHeight, path);
}

}  // namespace

void startWaveform(Studio& studio)
{
    Timeline& timeline = studio.timeline;
    // The old thread must be joined before waveformThread is assigned a new one, since assigning
    // over a joinable std::thread ends the program. This waits for an unfinished computation,
    // whose result is then dropped.
    stopWaveform(timeline);
    timeline.waveform.reset();
    timeline.waveformReason.clear();
    timeline.waveformJob.reset();
    if (studio.transport.music == nullptr) return;
    auto job = std::make_shared<WaveformJob>();
    timeline.waveformJob = job;
    const std::string path = studio.options.dataDirectory + "/" + musicFile;
    // The thread gets its own copies of the path and of the shared pointer. It touches nothing of
    // the studio, and the job lives as long as either side holds it.
    timeline.waveformThread = std::thread([job, path] {
        const Clock::time_point start = Clock::now();
        job->good = musicEnvelope(path, waveformBucketsPerSecond, job->envelope, job->reason);
        job->milliseconds = millisecondsSince(start);
        // Set last: the atomic store makes the plain fields written before it visible to the
        // thread that sees done as true.
        job->done = true;
    });
}

// Meant to be called again and again: it returns at once while there is no job or the job is still
// running.
void takeWaveform(Studio& studio)
{
    Timeline& timeline = studio.timeline;
    if (!timeline.waveformJob || !timeline.waveformJob->done) return;
    timeline.waveformThread.join();
    // The move leaves waveformJob null, so a result is taken and reported only once.
    const std::shared_ptr<WaveformJob> job = std::move(timeline.waveformJob);
    if (!job->good) {
        // The music plays on; the timeline's lane and the error say why it has no waveform.
        timeline.waveformReason = job->reason;
        reportError(studio, "music", studio.options.dataDirectory + "/" + musicFile, 0, "no waveform: " + job->reason);
        return;
    }
    // The time is rounded to a tenth of a millisecond: 12.34 becomes 12.3. Buckets over buckets
    // per second give seconds, then rows: 64000 buckets are 100 seconds, or 800 rows at 8 rows a
    // second. This has to come before the envelope is moved away below.
    emit(studio,
         studioEvent("waveform",
                     {{"ms", std::round(job->milliseconds * 10.0) / 10.0},
                      {"rows",
                       static_cast<double>(job->envelope.low.size()) / waveformBucketsPerSecond *
                           studio.transport.rowsPerSecond}}));
    timeline.waveform = std::make_shared<const MusicEnvelope>(std::move(job->envelope));
}

void stopWaveform(Timeline& timeline)
{
    // A thread that was never started or is already joined is not joinable, so calling this twice
    // is harmless. There is no way to cancel: it blocks until the computation ends.
    if (timeline.waveformThread.joinable()) timeline.waveformThread.join();
}

// The rows of the show changed (other music, other tracks): the view stays where it was if
// it still can, and shows the whole show when it showed it before.
void updateShowRows(Studio& studio)
{
    Timeline& timeline = studio.timeline;
    const double rows =
        showLengthRows(studio.show.tracks, studio.transport.musicRows, rowsPerBarOf(studio.show.settings.time.tempo));
    const TimelineView& view = timeline.view;
    // Compared with the old length, so it must be settled before showRows changes. An empty view,
    // such as the initial one, counts as whole. With 1000 rows, a view of 0 to 1000 grows along to
    // 1200, while one of 200 to 400 is only scrolled by 0 against the new length.
    const bool whole = view.to <= view.from || (view.from <= 0.0 && view.to >= timeline.showRows);
    timeline.showRows = rows;
    timeline.view = whole ? wholeShowView(rows) : scrollTimeline(view, 0.0, rows);
}

void showTimeline(Timeline& timeline, bool shown)
{
    timeline.shown = shown;
}

TimelineLayout timelineLayoutNow(const Timeline& timeline)
{
    return timelineLayout(screenWidth, screenHeight, timeline.shape);
}

void selectTrack(Timeline& timeline, int track)
{
    timeline.selected = track;
    const TimelineLayout layout = timelineLayoutNow(timeline);
    // With no rows the lower bound of the clamp below would be track + 1, above its upper bound,
    // which std::clamp does not allow.
    if (layout.rowCount == 0) return;
    // From the first row the layout shows: the one asked for may lie past the end.
    int& first = timeline.shape.firstTrack;
    // Moves no further than needed. With 5 rows from track 0, picking track 7 clamps 0 to the
    // range 3 to 7, so tracks 3 to 7 show; picking track 2 changes nothing.
    first = std::clamp(layout.firstTrack, track - layout.rowCount + 1, track);
}

void showGraph(Timeline& timeline, bool shown)
{
    timeline.shape.graph = shown;
}

void dragBandEdge(Timeline& timeline, int y)
{
    // Kept as the layout has it, so that a drag past either end starts back at once.
    TimelineShape shape = timeline.shape;
    // The band reaches down to the window's bottom: in a window 720 high, y = 500 asks for a
    // height of 220. The copy takes the request and only the height the layout grants is stored.
    shape.bandHeight = screenHeight - y;
    timeline.shape.bandHeight = timelineLayout(screenWidth, screenHeight, shape).band.height;
}

void scrollTrackRows(Timeline& timeline, int rows)
{
    const TimelineLayout layout = timelineLayoutNow(timeline);
    // With 20 tracks and 8 rows the last possible first track is 12. The inner max keeps the upper
    // bound at 0 when all tracks fit.
    timeline.shape.firstTrack =
        std::clamp(layout.firstTrack + rows, 0, std::max(0, timeline.shape.trackCount - layout.rowCount));
}

void scrollView(Timeline& timeline, double rows)
{
    timeline.view = scrollTimeline(timeline.view, rows, timeline.showRows);
}

void zoomView(Timeline& timeline, const sf::IntRect& lanes, double x, double factor)
{
    timeline.view = zoomTimeline(timeline.view, lanes, x, factor, timeline.showRows);
}

void followPlayhead(Studio& studio)
{
    Timeline& timeline = studio.timeline;
    if (studio.transport.playing && studio.pointer.drag == Drag::none)
        timeline.view = followRow(timeline.view, studio.transport.row, timeline.showRows);
}

void showHud(Hud& hud, bool shown)
{
    hud.shown = shown;
}

void showHint(Hud& hud, const std::string& hint)
{
    hud.hint = hint;
}

void showHelp(Hud& hud, bool shown)
{
    hud.help = shown;
}

void loadHudFont(Hud& hud)
{
    // Fonts after the first that loads are skipped. The last path is relative, so it depends on
    // the working directory. If none loads, fontLoaded stays false and the overlays are not drawn.
    for (const char* font :
         {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
          "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf", "gfx/CAMCORDER_REG.ttf"})
        if (!hud.fontLoaded) hud.fontLoaded = hud.font.loadFromFile(font);
}

void countFrame(Hud& hud, Clock::time_point start)
{
    const Clock::time_point now = Clock::now();
    hud.lastFrameMs = std::chrono::duration<double, std::milli>(now - start).count();
    hud.frameTimes.push_back(now);
    ++hud.framesPresented;
    // Times are appended in order, so the oldest are at the front. The one just added has age zero
    // and stays.
    while (!hud.frameTimes.empty() && now - hud.frameTimes.front() > std::chrono::seconds(1))
        hud.frameTimes.pop_front();
}

void copyFrame(GLuint from, GLuint to)
{
    glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, from);
    glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, to);
    glBlitFramebufferEXT(0, 0, screenWidth, screenHeight, 0, 0, screenWidth, screenHeight, GL_COLOR_BUFFER_BIT,
                         GL_NEAREST);
    // This target sets both the read and the draw binding, undoing the two separate ones above.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

// Copies the frame to the window's back buffer and draws the HUD and the timeline over it.
void present(Studio& studio)
{
    const int width = screenWidth;
    const int height = screenHeight;
    // Comes first because the copy overwrites the whole back buffer, overlays included.
    copyFrame(studio.out.output.framebuffer, 0);
    const Hud& hud = studio.hud;
    // Help replaces the HUD and also hides the timeline below, whatever their own flags say.
    if (hud.help && hud.fontLoaded) {
        drawHelp(*studio.out.window, hud.font, helpLines(), width, height);
    } else if (hud.shown && hud.fontLoaded) {
        drawHud(*studio.out.window, hud.font, hudLines(hudState(studio)), width, height);
    }
    if (studio.timeline.shown && hud.fontLoaded && !hud.help)
        drawTimeline(*studio.out.window, hud.font, timelineState(studio), studio.timeline.layer);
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
    // An unchanged size keeps the targets and the bake, which would otherwise be made anew.
    if (width == screenWidth && height == screenHeight) return;
    GpuResources& gpu = *studio.show.gpu;
    deleteRenderTargets(gpu);
    deleteRenderTarget(studio.out.output);
    screenWidth = width;
    screenHeight = height;
    // The first failure skips the rest. The old targets are already gone by then, so the session
    // is told to quit instead of going on without them.
    if (!createRenderTargets(gpu, width, height) || !createRenderTarget(studio.out.output, width, height) ||
        !makeWarmupTarget(studio.warmup, width, height)) {
        reportError(studio, "window", "", 0, "cannot make render targets at the new size");
        quit(studio.session, std::nullopt);
        return;
    }
    glViewport(0, 0, width, height);
    // The release render is drawn at the window's size: a new bake at the new one.
    resetBake(studio);
    // Seeks to the row it is already at, once the targets and the reset bake are in place, so the
    // show stays where it was.
    seek(studio, studio.transport.row);
}

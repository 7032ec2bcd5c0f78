// The release render, baked in the background: its frames drawn from row 0 at the window's size
// and the release rate, as far as the history needs, with a checkpoint every few frames. A
// paused row's release frame is then the nearest checkpoint before it and a few frames drawn on.
// The bake shares the show's GPU objects with the window: it puts its own history in while it
// draws and the window's back when it stops.

#include "studio_app.h"

#include <cmath>

#include "history_cache.h"
#include "screen.h"
#include "shader_sources.h"

namespace {

constexpr double releaseFrameBudgetMs = 40.0;  // drawing toward a release frame, per window frame

int64_t nextBakeFrame(const Bake& bake)
{
    return bake.headValid ? bake.head.frame : 0;
}

int64_t lastReleaseFrame(const Studio& studio)
{
    return std::max<int64_t>(releaseFrameAtOrBefore(studio.bake.store.fps, studio.showRows), 0);
}

// The checkpoint nearest at or before `frame`: a kept one, or the bake's head.
const HistoryCheckpoint* startFor(const Bake& bake, int64_t frame)
{
    const HistoryCheckpoint* kept = checkpointAtOrBefore(bake.store, frame);
    if (bake.headValid && bake.head.frame <= frame && (kept == nullptr || bake.head.frame > kept->frame))
        return &bake.head;
    return kept;
}

// The checkpoints also go into the history cache, in the folder of this very render, for the
// capture tool (and a later studio) to start from.
void openBakeCache(Studio& studio)
{
    const ShaderTextOf textOf = [&studio](const char* name) -> std::string {
        if (studio.options.shaderDirectory.empty()) return builtInShaderText(name);
        const auto text = studio.shaderTexts.find(name);
        return text != studio.shaderTexts.end() ? text->second : std::string();
    };
    const std::string key = historyKey(studio.show.tracks, textOf, screenWidth, screenHeight, studio.bake.store.fps);
    studio.bake.cacheFolder = historyCacheFolder(historyCacheRoot(), key, true);
}

}  // namespace

void resetBake(Studio& studio)
{
    Bake& bake = studio.bake;
    resetCheckpointStore(bake.store, studio.options.releaseFps, screenWidth, screenHeight);
    bake.store.memoryBound = static_cast<size_t>(studio.options.bakeMemoryMiB * 1024.0 * 1024.0);
    bake.head = HistoryCheckpoint{};
    bake.headValid = false;
    bake.reported = false;
    bake.lastEvent = Clock::now();
    bake.framesSinceEvent = 0;
    pruneHistoryCache(historyCacheRoot(), historyCacheBound);
    openBakeCache(studio);
    if (bake.drawing || bake.shown) {
        bake.drawing = bake.shown = false;
        bake.wanted = !studio.playing && !studio.warming;
    }
}

void bakeFromRow(Studio& studio, double row)
{
    Bake& bake = studio.bake;
    // Nothing changed, or no bake yet (the tracks are read before the first one starts).
    if (!(row < INFINITY) || bake.store.width == 0) return;
    openBakeCache(studio);
    // Checkpoint k holds the history of frames 0 to k-1; those before the first changed frame
    // stand.
    const int64_t first = row < 0.0 ? 0 : releaseFrameAtOrAfter(bake.store.fps, row);
    dropCheckpointsAfter(bake.store, first);
    if (bake.headValid && bake.head.frame > first) {
        const HistoryCheckpoint* kept = checkpointAtOrBefore(bake.store, first);
        bake.headValid = kept != nullptr;
        bake.head = kept != nullptr ? *kept : HistoryCheckpoint{};
        bake.reported = false;
    }
}

void stepBake(Studio& studio, double budgetMs)
{
    Bake& bake = studio.bake;
    const int64_t last = lastReleaseFrame(studio);
    if (!bake.on || budgetMs <= 0.0 || nextBakeFrame(bake) > last) return;
    // Not a frame that would not fit in the time left.
    if (bake.frameMs > budgetMs && budgetMs < releaseFrameBudgetMs) return;

    const Clock::time_point start = Clock::now();
    const HistoryCheckpoint window = takeCheckpoint(studio.show, 0);
    if (bake.headValid)
        restoreCheckpoint(studio.show, bake.head);
    else
        resetHistory(studio.show, screenWidth, screenHeight);
    int64_t frame = nextBakeFrame(bake);
    int64_t drawn = 0;
    while (frame <= last) {
        if (wantsCheckpoint(bake.store, frame)) {
            HistoryCheckpoint checkpoint = takeCheckpoint(studio.show, frame);
            writeCachedCheckpoint(bake.cacheFolder, checkpoint);
            keepCheckpoint(bake.store, std::move(checkpoint));
        }
        drawHistoryFrame(studio.show, *studio.out.window, releaseRow(bake.store.fps, frame), screenWidth, screenHeight);
        ++frame;
        ++drawn;
        if (millisecondsSince(start) + bake.frameMs > budgetMs) break;
    }
    bake.head = takeCheckpoint(studio.show, frame);
    bake.headValid = true;
    restoreCheckpoint(studio.show, window);
    const double perFrame = millisecondsSince(start) / static_cast<double>(drawn);
    bake.frameMs = bake.frameMs > 0.0 ? 0.8 * bake.frameMs + 0.2 * perFrame : perFrame;
    bake.framesSinceEvent += drawn;
}

void reportBake(Studio& studio)
{
    Bake& bake = studio.bake;
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - bake.lastEvent).count();
    const bool done = nextBakeFrame(bake) > lastReleaseFrame(studio);
    if (bake.framesSinceEvent == 0 && (bake.reported || !done)) return;
    if (seconds < 1.0 && !done) return;
    emit(studio,
         studioEvent(
             "baked",
             {{"to", releaseRow(bake.store.fps, nextBakeFrame(bake))},
              {"fps", std::round(static_cast<double>(bake.framesSinceEvent) / std::max(seconds, 1e-3) * 10.0) / 10.0},
              {"done", done},
              {"checkpoints", bake.store.kept.size()},
              {"mib", std::round(static_cast<double>(bake.store.bytes) / 1048576.0)}}));
    bake.lastEvent = now;
    bake.framesSinceEvent = 0;
    bake.reported = done;
}

void setBake(Studio& studio, bool on)
{
    Bake& bake = studio.bake;
    bake.on = on;
    if (on && !studio.playing && !studio.warming && !bake.shown) wantReleaseFrame(studio);
    // Off, a release frame still to be baked is not coming: the frame shown is the one to take.
    if (!on && bake.wanted && !bake.shown) {
        leaveReleaseFrame(studio);
        takePendingScreenshots(studio);
    }
}

void wantReleaseFrame(Studio& studio)
{
    Bake& bake = studio.bake;
    // The release render runs from row 0 to the end of the show.
    const int64_t frame = releaseFrameAtOrBefore(bake.store.fps, studio.row);
    if (!bake.on || frame < 0 || frame > lastReleaseFrame(studio)) return;
    bake.wanted = true;
    bake.frame = frame;
    bake.drawing = false;
    bake.shown = false;
    bake.start = Clock::now();
}

void leaveReleaseFrame(Studio& studio)
{
    Bake& bake = studio.bake;
    bake.wanted = bake.drawing = bake.shown = false;
    bake.request.reset();
}

void stepReleaseFrame(Studio& studio)
{
    Bake& bake = studio.bake;
    if (!bake.wanted || bake.shown) return;
    if (!bake.drawing) {
        // Wait for the bake to come within a checkpoint's spacing of the frame.
        const HistoryCheckpoint* from = startFor(bake, bake.frame);
        if (from == nullptr || bake.frame - from->frame >= bake.store.every) return;
        if (!restoreCheckpoint(studio.show, *from)) return;
        bake.next = from->frame;
        bake.drawing = true;
    }
    const Clock::time_point start = Clock::now();
    const double fps = bake.store.fps;
    while (bake.next < bake.frame) {
        drawHistoryFrame(studio.show, *studio.out.window, releaseRow(fps, bake.next), screenWidth, screenHeight);
        ++bake.next;
        if (millisecondsSince(start) > releaseFrameBudgetMs) return;
    }
    drawOffscreenFrame(studio.show, studio.out, releaseRow(fps, bake.frame), screenWidth, screenHeight);
    bake.drawing = false;
    bake.shown = true;
    {
        const Answering answering(studio, bake.request);
        emit(studio,
             studioEvent("warmed",
                         {{"row", studio.row},
                          {"exact", true},
                          {"frame", bake.frame},
                          {"releaseRow", releaseRow(fps, bake.frame)},
                          {"ms", std::round(millisecondsSince(bake.start) * 10.0) / 10.0}}));
    }
    bake.request.reset();
    takePendingScreenshots(studio);
}

bool frameSettling(const Studio& studio)
{
    return studio.warming || (studio.bake.wanted && !studio.bake.shown);
}

nlohmann::json bakedRows(const Studio& studio)
{
    const Bake& bake = studio.bake;
    if (bake.store.kept.empty() && !bake.headValid) return nullptr;
    const int64_t first = bake.store.kept.empty() ? bake.head.frame : bake.store.kept.begin()->first;
    return {releaseRow(bake.store.fps, first), releaseRow(bake.store.fps, nextBakeFrame(bake))};
}

std::string bakeLine(const Studio& studio)
{
    const Bake& bake = studio.bake;
    if (!bake.on) return "bake off";
    const int64_t last = lastReleaseFrame(studio);
    const int64_t next = nextBakeFrame(bake);
    char text[160];
    std::snprintf(text, sizeof text, "baked to row %.0f of %.0f (%.0f%%)  %.0f MiB  at %g fps  %dx%d",
                  releaseRow(bake.store.fps, std::min(next, last)), releaseRow(bake.store.fps, last),
                  100.0 * static_cast<double>(std::min(next, last + 1)) / static_cast<double>(last + 1),
                  static_cast<double>(bake.store.bytes) / 1048576.0, bake.store.fps, bake.store.width,
                  bake.store.height);
    return text;
}

const char* frameKind(const Studio& studio)
{
    if (studio.warming) return "warm-up";
    if (studio.playing) return "live";
    if (studio.bake.shown) return "release";
    if (studio.bake.wanted) return "baking";
    return "warm-up";
}

// The release render, baked in the background: its frames drawn at the window's size and the
// release rate, as far as the history needs, with a checkpoint every few frames. Its history
// starts again at every feedback clear (history/chain.h), so the bake draws by stretches: the
// stretch of the paused row first, from the clear before it, then the ones before it, then the
// ones after. A paused row's release frame is then the nearest checkpoint before it and a few
// frames drawn on.
// The checkpoints are found by what their history depends on (history/chain.h): what an
// earlier bake or capture drew is taken at once, and an edit re-draws only what it changes.
// The bake shares the show's GPU objects with the window: it puts its own history in while it
// draws and the window's back when it stops.

#include "studio_app.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "history/chain.h"
#include "screen.h"
#include "shader_sources.h"

namespace {

// Drawing toward a release frame, per window frame: nothing on screen changes meanwhile, and
// the window still answers four times a second.
constexpr double releaseFrameBudgetMs = 250.0;
// A slice of the bake this long always draws a frame, however long frames take.
constexpr double wholeSliceMs = 40.0;

int64_t lastReleaseFrame(const Studio& studio)
{
    return std::max<int64_t>(releaseFrameAtOrBefore(studio.bake.chain.fps, studio.timeline.showRows), 0);
}

// The release frame of the paused row, within the show.
int64_t pausedReleaseFrame(const Studio& studio)
{
    const int64_t frame = releaseFrameAtOrBefore(studio.bake.chain.fps, studio.transport.row);
    return std::clamp<int64_t>(frame, 0, lastReleaseFrame(studio));
}

// Where the bake draws toward next, or -1 when everything up to the end of the show is baked:
// a wanted release frame the chain does not reach yet; else the last checkpoint due in the
// stretch of the paused row, then in the stretches before it (the nearest first), then in those
// after it.
int64_t bakeGoal(const Studio& studio)
{
    const Bake& bake = studio.bake;
    const HistoryChain& chain = bake.chain;
    if (chain.stretches.empty()) return -1;
    if (bake.wanted && !bake.shown && !chainReaches(chain, bake.frame)) return bake.frame;
    const int64_t last = lastReleaseFrame(studio);
    const auto paused = static_cast<ptrdiff_t>(stretchOf(chain, pausedReleaseFrame(studio)));
    std::vector<ptrdiff_t> order;
    for (ptrdiff_t s = paused; s >= 0; --s) order.push_back(s);
    for (auto s = paused + 1; s < static_cast<ptrdiff_t>(chain.stretches.size()); ++s) order.push_back(s);
    for (ptrdiff_t s : order) {
        if (chain.stretches[static_cast<size_t>(s)].start > last) continue;
        bool complete = false;
        const int64_t due = lastDueLink(chain, static_cast<size_t>(s), last, complete);
        if (!complete) return due;
    }
    return -1;
}

}  // namespace

void resetBake(Studio& studio)
{
    Bake& bake = studio.bake;
    const ShaderTextOf textOf = [&studio](const char* name) -> std::string {
        if (studio.options.shaderDirectory.empty()) return builtInShaderText(name);
        const auto text = studio.reloads.shaderTexts.find(name);
        return text != studio.reloads.shaderTexts.end() ? text->second : std::string();
    };
    const double fps = studio.options.releaseFps;
    const std::string root = historyCacheRoot();
    pruneHistoryCache(root, historyCacheBound);
    startChain(bake.chain, root, historyBase(textOf, screenWidth, screenHeight, fps), fps, screenWidth, screenHeight,
               static_cast<size_t>(studio.options.bakeMemoryMiB * 1024.0 * 1024.0));
    // What earlier bakes and captures of this render drew serves at once.
    extendChain(bake.chain, studio.show.tracks);
    bake.reported = false;
    bake.lastEvent = Clock::now();
    bake.framesSinceEvent = 0;
    bake.drawingMsAtEvent = 0.0;
    if (bake.drawing || bake.shown) {
        bake.drawing = bake.shown = false;
        bake.wanted = !studio.transport.playing && !studio.warmup.on;
    }
}

void rekeyBake(Studio& studio)
{
    Bake& bake = studio.bake;
    // No bake yet: the tracks are read before the first one starts.
    if (bake.chain.width == 0) return;
    const int64_t found = bake.chain.foundLinks;
    const std::vector<FrameSpan> spans = chainSpans(bake.chain);
    rekeyChain(bake.chain, studio.show.tracks);
    const std::vector<FrameSpan> after = chainSpans(bake.chain);
    const auto same = [](const FrameSpan& a, const FrameSpan& b) { return a.from == b.from && a.to == b.to; };
    if (bake.chain.foundLinks != found || !std::equal(spans.begin(), spans.end(), after.begin(), after.end(), same))
        bake.reported = false;
    // A release frame on its way was drawn with the old tracks.
    bake.drawing = false;
}

void stepBake(Studio& studio, double budgetMs)
{
    Bake& bake = studio.bake;
    HistoryChain& chain = bake.chain;
    const int64_t goal = bakeGoal(studio);
    if (!bake.on || budgetMs <= 0.0 || goal < 0) return;
    // A release frame at hand is drawn first: the bake waits for it.
    if (bake.wanted && !bake.shown && chainReaches(chain, bake.frame)) return;
    // Not a frame that would not fit in the time left.
    if (bake.frameMs > budgetMs && budgetMs < wholeSliceMs) return;

    const Clock::time_point start = Clock::now();
    const HistoryCheckpoint window = takeCheckpoint(studio.show, 0);
    const int64_t drawnBefore = chain.drawnFrames;
    advanceHistory(chain, studio.show, goal, budgetMs);
    restoreCheckpoint(studio.show, window);
    const int64_t drawn = chain.drawnFrames - drawnBefore;
    if (drawn > 0) {
        const double perFrame = millisecondsSince(start) / static_cast<double>(drawn);
        bake.frameMs = bake.frameMs > 0.0 ? 0.8 * bake.frameMs + 0.2 * perFrame : perFrame;
    }
    bake.framesSinceEvent += drawn;
}

void reportBake(Studio& studio)
{
    Bake& bake = studio.bake;
    const HistoryChain& chain = bake.chain;
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - bake.lastEvent).count();
    const bool done = bakeGoal(studio) < 0;
    if (bake.framesSinceEvent == 0 && (bake.reported || !done)) return;
    if (seconds < 1.0 && !done) return;
    size_t checkpoints = 0;
    for (const ChainStretch& stretch : chain.stretches) checkpoints += stretch.links.size();
    emit(studio,
         studioEvent(
             "baked",
             {{"to", releaseRow(chain.fps, chain.headValid ? chain.head.frame : 0)},
              {"spans", rowSpansJson(bakedRows(bake))},
              {"fps", std::round(static_cast<double>(bake.framesSinceEvent) / std::max(seconds, 1e-3) * 10.0) / 10.0},
              {"done", done},
              {"checkpoints", checkpoints},
              {"found", chain.foundLinks},
              {"drawing",
               std::round((chain.drawingMs - bake.drawingMsAtEvent) / std::max(seconds * 1000.0, 1e-3) * 1000.0) /
                   1000.0},
              {"mib", std::round(static_cast<double>(chain.heldBytes) / 1048576.0)}}));
    bake.lastEvent = now;
    bake.drawingMsAtEvent = chain.drawingMs;
    bake.framesSinceEvent = 0;
    bake.reported = done;
}

void setBake(Studio& studio, bool on)
{
    Bake& bake = studio.bake;
    bake.on = on;
    if (on && !studio.transport.playing && !studio.warmup.on && !bake.shown) wantReleaseFrame(studio);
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
    const int64_t frame = releaseFrameAtOrBefore(bake.chain.fps, studio.transport.row);
    if (!bake.on || frame < 0 || frame > lastReleaseFrame(studio)) return;
    bake.wanted = true;
    bake.frame = frame;
    bake.drawing = false;
    bake.shown = false;
    bake.start = Clock::now();
    bake.drawnAtRequest = bake.chain.drawnFrames + bake.framesToShow;
    clearDrawnMark(bake.chain);
}

bool releaseFrameAtHand(const Studio& studio)
{
    const Bake& bake = studio.bake;
    const int64_t frame = releaseFrameAtOrBefore(bake.chain.fps, studio.transport.row);
    return bake.on && bake.chain.width != 0 && frame >= 0 && frame <= lastReleaseFrame(studio) &&
        chainReaches(bake.chain, frame);
}

void answerWithReleaseFrame(Bake& bake, RequestId request)
{
    bake.request = request;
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
        // Wait for the bake (or the cache) to come within a checkpoint's spacing of the frame.
        if (!chainReaches(bake.chain, bake.frame)) return;
        const auto from = historyAtOrBefore(bake.chain, bake.frame);
        if (!from || !restoreCheckpoint(studio.show, *from)) return;
        bake.next = from->frame;
        bake.drawing = true;
    }
    const Clock::time_point start = Clock::now();
    const double fps = bake.chain.fps;
    while (bake.next < bake.frame) {
        drawHistoryFrame(studio.show, releaseRow(fps, bake.next), screenWidth, screenHeight);
        noteDrawn(bake.chain, bake.next);
        ++bake.next;
        ++bake.framesToShow;
        if (millisecondsSince(start) > releaseFrameBudgetMs) return;
    }
    // The history of the frame shown is kept: after an edit that leaves it, the frame comes at once.
    pinHistory(bake.chain, studio.show, bake.frame);
    drawOffscreenFrame(studio.show, studio.out, releaseRow(fps, bake.frame), screenWidth, screenHeight);
    bake.drawing = false;
    bake.shown = true;
    const int64_t lowest = bake.chain.lowestDrawn;
    reportWarmed(
        studio, bake.request,
        {{"exact", true},
         {"frame", bake.frame},
         {"releaseRow", releaseRow(fps, bake.frame)},
         {"historyFrames", bake.chain.drawnFrames + bake.framesToShow - bake.drawnAtRequest},
         {"firstDrawnRow", lowest == INT64_MAX ? nlohmann::json(nullptr) : nlohmann::json(releaseRow(fps, lowest))}},
        bake.start);
    bake.request.reset();
    takePendingScreenshots(studio);
}

bool frameSettling(const Studio& studio)
{
    return studio.warmup.on || (studio.bake.wanted && !studio.bake.shown);
}

std::vector<RowSpan> bakedRows(const Bake& bake)
{
    std::vector<RowSpan> rows;
    for (const FrameSpan& span : chainSpans(bake.chain))
        rows.push_back({releaseRow(bake.chain.fps, span.from), releaseRow(bake.chain.fps, span.to)});
    return rows;
}

nlohmann::json rowSpansJson(const std::vector<RowSpan>& spans)
{
    nlohmann::json list = nlohmann::json::array();
    for (const RowSpan& span : spans) list.push_back({span.from, span.to});
    return list;
}

std::string bakeLine(const Studio& studio)
{
    const Bake& bake = studio.bake;
    const HistoryChain& chain = bake.chain;
    if (!bake.on) return "bake off";
    const int64_t last = lastReleaseFrame(studio);
    // The share of the show's frames at hand, stretch by stretch.
    int64_t covered = 0;
    for (const FrameSpan& span : chainSpans(chain))
        if (span.from <= last) covered += std::min(span.to, last + 1) - span.from;
    char text[200];
    std::snprintf(text, sizeof text, "baked %.0f%% of %.0f rows, %s  %.0f MiB held  at %g fps  %dx%d",
                  100.0 * static_cast<double>(std::min(covered, last + 1)) / static_cast<double>(last + 1),
                  releaseRow(chain.fps, last), bakeGoal(studio) < 0 ? "done" : "baking",
                  static_cast<double>(chain.heldBytes) / 1048576.0, chain.fps, chain.width, chain.height);
    return text;
}

const char* frameKind(const Studio& studio)
{
    if (studio.warmup.on) return "warm-up";
    if (studio.transport.playing) return "live";
    if (studio.bake.shown) return "release";
    if (studio.bake.wanted) return "baking";
    return "warm-up";
}

// The release render, baked on threads of its own: its frames drawn at the window's size and
// the release rate, as far as the history needs, with a checkpoint every few frames. Its history
// starts again at every feedback clear (history/chain.h), so the bake draws by stretches, one
// thread a stretch: the stretch of the paused row first, from the clear before it, then the ones
// before it, then the ones after. A paused row's release frame is then the nearest checkpoint
// before it and a few frames drawn on, by a thread, which hands back the history of the frame
// itself; the window draws that one frame.
// The checkpoints are found by what their history depends on (history/keys.h): what an earlier
// bake or capture drew is taken at once, and an edit re-draws only what it changes.

#include "studio_app.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "history/bake_worker.h"
#include "history/chain.h"
#include "render_passes.h"
#include "screen.h"
#include "shader_sources.h"

namespace {

constexpr double playingBakeShare = 0.05;

int64_t lastReleaseFrame(const Studio& studio)
{
    return std::max<int64_t>(releaseFrameAtOrBefore(studio.bake.chain.rate, studio.timeline.showRows), 0);
}

// The release frame of the paused row, within the show.
int64_t pausedReleaseFrame(const Studio& studio)
{
    const int64_t frame = releaseFrameAtOrBefore(studio.bake.chain.rate, studio.transport.row);
    return std::clamp<int64_t>(frame, 0, lastReleaseFrame(studio));
}

// The texts the history's programs are built from: the shader files' as last read, or the
// built-in ones.
ShaderTextOf historyTextOf(const Studio& studio)
{
    return [&studio](const char* name) -> std::string {
        if (studio.options.shaderDirectory.empty()) return builtInShaderText(name);
        const auto text = studio.reloads.shaderTexts.find(name);
        return text != studio.reloads.shaderTexts.end() ? text->second : std::string();
    };
}

// The version of the show the window stands at, as the bake's threads draw it.
std::shared_ptr<const BakeVersion> makeVersion(Studio& studio)
{
    Bake& bake = studio.bake;
    return makeBakeVersion(bake.chain, ++bake.versions, *studio.show.gpu, historyTextOf(studio), studio.show.tracks,
                           lastReleaseFrame(studio) + 2);
}

// The stretches in the order the bake draws them: the paused row's, then those before it (the
// nearest first), then those after it.
std::vector<size_t> stretchOrder(const Studio& studio)
{
    const HistoryChain& chain = studio.bake.chain;
    std::vector<size_t> order;
    const size_t paused = stretchOf(chain, pausedReleaseFrame(studio));
    for (size_t s = paused + 1; s-- > 0;) order.push_back(s);
    for (size_t s = paused + 1; s < chain.stretches.size(); ++s) order.push_back(s);
    return order;
}

// Where a stretch's bake ends: its last checkpoint due within the show. True in `done` when the
// chain holds it (or the stretch lies past the show).
int64_t stretchGoal(const Studio& studio, size_t stretch, bool& done)
{
    const int64_t last = lastReleaseFrame(studio);
    if (studio.bake.chain.stretches[stretch].start > last) {
        done = true;
        return last;
    }
    return lastDueLink(studio.bake.chain, stretch, last, done);
}

bool everythingBaked(const Studio& studio)
{
    if (studio.bake.chain.stretches.empty()) return false;
    for (size_t s = 0; s < studio.bake.chain.stretches.size(); ++s) {
        bool done = false;
        stretchGoal(studio, s, done);
        if (!done) return false;
    }
    return true;
}

// The history of `frame` itself when the window has it without drawing: a checkpoint of that
// very frame, or, for a frame inside a feedback clear window, the start of the history of its
// own that the frame is (its image is cleared before anything reads it).
std::optional<HistoryCheckpoint> historyAt(Studio& studio, int64_t frame)
{
    Bake& bake = studio.bake;
    if (bake.chain.stretches.empty() || !bake.version) return std::nullopt;
    if (inFeedbackClear(bake.chain.scenes, releaseRow(bake.chain.rate, frame)) &&
        frame < static_cast<int64_t>(bake.version->captions->size()))
        return startCheckpoint(frame, bake.chain.height, (*bake.version->captions)[static_cast<size_t>(frame)]);
    auto history = historyAtOrBefore(bake.chain, frame);
    if (history && history->frame == frame) return history;
    return std::nullopt;
}

// Shows the wanted release frame, drawn from its history; the `warmed` event tells how many
// history frames the threads drew for it and the earliest frame they drew from.
void showReleaseFrame(Studio& studio, const HistoryCheckpoint& history, int64_t historyFrames, int64_t firstDrawn)
{
    Bake& bake = studio.bake;
    if (!restoreCheckpoint(studio.show, history)) return;
    // The history of the frame shown is kept: after an edit that leaves it, the frame comes at
    // once. A frame in a clear window needs none: it is at hand whatever came before.
    if (!inFeedbackClear(bake.chain.scenes, releaseRow(bake.chain.rate, bake.frame)))
        pinCheckpoint(bake.chain, studio.show.tracks, history);
    const ReleaseRate& rate = bake.chain.rate;
    drawShowFrame(studio, releaseRow(rate, bake.frame));
    bake.shown = true;
    reportWarmed(
        studio, bake.request,
        {{"exact", true},
         {"frame", bake.frame},
         {"releaseRow", releaseRow(rate, bake.frame)},
         {"historyFrames", historyFrames},
         {"firstDrawnRow", firstDrawn < 0 ? nlohmann::json(nullptr) : nlohmann::json(releaseRow(rate, firstDrawn))}},
        bake.start);
    bake.request.reset();
    takePendingScreenshots(studio);
}

bool towardWanted(const Bake& bake, uint64_t job)
{
    return std::find(bake.towardWanted.begin(), bake.towardWanted.end(), job) != bake.towardWanted.end();
}

void noteTowardWanted(Bake& bake, const BakeResult& result)
{
    if (result.framesDrawn > 0)
        bake.firstDrawnTowardWanted =
            bake.firstDrawnTowardWanted < 0 ? result.from : std::min(bake.firstDrawnTowardWanted, result.from);
}

// Thread `thread` stops what it draws or was to draw, and is idle as the window knows it.
void dropJob(Bake& bake, size_t thread)
{
    cancelBakeJob(bake.crew, thread);
    bake.given[thread] = GivenJob{};
}

void failBake(Studio& studio, const std::string& message)
{
    Bake& bake = studio.bake;
    if (bake.broken) return;
    bake.broken = true;
    reportError(studio, "bake", "", 0, message + "; the studio goes on without exact frames");
    for (size_t i = 0; i < bake.given.size(); ++i) dropJob(bake, i);
    // A release frame still to be baked is not coming: the frame shown is the one to take.
    if (bake.wanted && !bake.shown) {
        leaveReleaseFrame(studio);
        takePendingScreenshots(studio);
    }
}

// What the threads handed back: links into the chain (or held under their own keys, when drawn
// for an old version), the wanted history shown, jobs ended, threads failed.
void takeResults(Studio& studio)
{
    Bake& bake = studio.bake;
    const uint64_t current = bake.version ? bake.version->serial : 0;
    for (const BakeResult& result : takeBakeResults(bake.crew)) {
        bake.drawingMs += result.drawingMs;
        switch (result.kind) {
            case BakeResultKind::link:
                takeMadeLink(bake.chain, studio.show.tracks, result.keys, result.checkpoint);
                bake.reported = false;
                break;
            case BakeResultKind::wanted:
                if (result.version == current && bake.wanted && !bake.shown && result.checkpoint.frame == bake.frame &&
                    towardWanted(bake, result.job)) {
                    noteTowardWanted(bake, result);
                    showReleaseFrame(studio, result.checkpoint, bake.framesTowardWanted + result.framesDrawn,
                                     bake.firstDrawnTowardWanted);
                }
                break;
            case BakeResultKind::finished:
                if (towardWanted(bake, result.job)) {
                    bake.framesTowardWanted += result.framesDrawn;
                    noteTowardWanted(bake, result);
                }
                for (GivenJob& given : bake.given)
                    if (given.id == result.job) given = GivenJob{};
                break;
            case BakeResultKind::failed: failBake(studio, "a bake thread failed: " + result.message); break;
        }
    }
}

// What the threads should draw, the most urgent first: the wanted frame's stretch toward the
// frame, then every stretch not yet baked, in stretchOrder.
struct Want {
    size_t stretch = 0;
    int64_t wanted = -1;
};

std::vector<Want> wants(const Studio& studio)
{
    const Bake& bake = studio.bake;
    std::vector<Want> list;
    if (bake.wanted && !bake.shown) list.push_back({stretchOf(bake.chain, bake.frame), bake.frame});
    for (size_t s : stretchOrder(studio)) {
        bool done = false;
        stretchGoal(studio, s, done);
        if (!done && (list.empty() || list.front().stretch != s)) list.push_back({s, -1});
    }
    return list;
}

// A job for `want`: from the latest link at or before its wanted frame (else the stretch's last
// link) to the stretch's goal, or to the wanted frame when that lies further.
std::optional<BakeJob> jobFor(Studio& studio, const Want& want)
{
    Bake& bake = studio.bake;
    const ChainStretch& stretch = bake.chain.stretches[want.stretch];
    const int64_t upTo = want.wanted >= 0 ? want.wanted : INT64_MAX;
    auto from = linkAtOrBefore(bake.chain, want.stretch, upTo);
    if (!from) return std::nullopt;
    bool done = false;
    const int64_t goal = stretchGoal(studio, want.stretch, done);
    BakeJob job;
    job.id = ++bake.jobs;
    job.version = bake.version;
    job.stretchStart = stretch.start;
    job.stretchEnd = stretch.end;
    job.fromLink = from->link;
    job.from = std::move(from->checkpoint);
    job.fromKeys = from->keys;
    job.to = std::max(want.wanted, done ? job.from.frame : goal);
    job.wanted = want.wanted;
    return job;
}

// Keeps every thread on one of the most urgent wants: a job that serves one goes on; a thread
// idle, or drawing for an old version or for what is no longer among them, is given the next
// want no thread serves.
void planBake(Studio& studio)
{
    Bake& bake = studio.bake;
    std::vector<Want> list = wants(studio);
    const std::vector<BakeThreadState> states = bakeThreadStates(bake.crew);
    const size_t threads = std::min(states.size(), bake.given.size());
    if (list.size() > threads) list.resize(threads);
    std::vector<bool> kept(threads, false);
    std::vector<bool> served(list.size(), false);
    for (size_t i = 0; i < threads; ++i) {
        if (states[i].ended || states[i].job == 0 || states[i].job != bake.given[i].id) {
            bake.given[i] = GivenJob{};
            continue;
        }
        const GivenJob& given = bake.given[i];
        const ChainStretch& stretch = bake.chain.stretches[std::min(given.stretch, bake.chain.stretches.size() - 1)];
        // Drawing frames the chain has found meanwhile (in the cache, or held) is no use: a job
        // more than a link behind the chain's latest link on its way starts again from there.
        const size_t due = given.wanted >= 0
            ? static_cast<size_t>(std::max<int64_t>(given.wanted - stretch.start, 0) / historySpacing)
            : SIZE_MAX;
        const int64_t known = linkFrame(stretch, std::min(stretch.links.size() - 1, due));
        const bool behind = known > states[i].at + historySpacing;
        for (size_t w = 0; w < list.size(); ++w) {
            if (served[w] || given.version != bake.version->serial || given.stretch != list[w].stretch ||
                given.wanted != list[w].wanted || behind)
                continue;
            served[w] = kept[i] = true;
            break;
        }
    }
    for (size_t w = 0; w < list.size(); ++w) {
        if (served[w]) continue;
        // An idle thread first, else one drawing what is no longer wanted.
        size_t pick = threads;
        for (size_t i = 0; i < threads && pick == threads; ++i)
            if (!kept[i] && !states[i].ended && bake.given[i].id == 0) pick = i;
        for (size_t i = 0; i < threads && pick == threads; ++i)
            if (!kept[i] && !states[i].ended) pick = i;
        if (pick == threads) break;
        std::optional<BakeJob> job = jobFor(studio, list[w]);
        if (!job) continue;
        bake.given[pick] = {job->id, bake.version->serial, list[w].stretch, list[w].wanted};
        if (list[w].wanted >= 0) bake.towardWanted.push_back(job->id);
        handBakeJob(bake.crew, pick, std::move(*job));
        kept[pick] = true;
    }
    for (size_t i = 0; i < threads; ++i)
        if (!kept[i] && bake.given[i].id != 0) dropJob(bake, i);
}

// During a warm-up nothing new is handed out, but what the threads draw for an old version
// stops at once.
void dropOldJobs(Bake& bake)
{
    for (size_t i = 0; i < bake.given.size(); ++i)
        if (bake.given[i].id != 0 && bake.given[i].version != bake.version->serial) dropJob(bake, i);
}

void startThreads(Bake& bake, int count, int nice)
{
    stopBakeCrew(bake.crew);
    startBakeCrew(bake.crew, count, nice);
    bake.given.assign(static_cast<size_t>(count), GivenJob{});
    bake.broken = false;
}

}  // namespace

void resetBake(Studio& studio)
{
    Bake& bake = studio.bake;
    if (bake.crew.threads.empty() && bake.on) startThreads(bake, studio.options.bakeThreads, studio.options.bakeNice);
    const ShowTime& time = studio.show.settings.time;
    const ReleaseRate rate = releaseRateOf(studio.options.releaseFps, time);
    const std::string root = historyCacheRoot();
    pruneHistoryCache(root, historyCacheBound);
    startChain(bake.chain, root, historyBase(historyTextOf(studio), screenWidth, screenHeight, rate), rate, time.scenes,
               screenWidth, screenHeight, static_cast<size_t>(studio.options.bakeMemoryMiB * 1024.0 * 1024.0));
    bake.chain.historyUniforms = historyUniformsOf(*studio.show.gpu);
    // What earlier bakes and captures of this render drew serves at once.
    extendChain(bake.chain, studio.show.tracks);
    bake.version = makeVersion(studio);
    bake.reported = false;
    bake.lastEvent = Clock::now();
    bake.framesAtEvent = bakeFramesDrawn(bake.crew);
    bake.drawingMsAtEvent = bake.drawingMs;
    if (bake.shown) {
        bake.shown = false;
        if (!studio.transport.playing && !studio.warmup.on) wantReleaseFrame(studio);
    }
}

void rekeyBake(Studio& studio)
{
    Bake& bake = studio.bake;
    // No bake yet: the tracks are read before the first one starts.
    if (bake.chain.width == 0) return;
    // Another tempo moves every frame's row: another render, with a base of its own.
    if (bake.chain.rate != releaseRateOf(studio.options.releaseFps, studio.show.settings.time)) {
        resetBake(studio);
        return;
    }
    const int64_t found = bake.chain.foundLinks;
    const std::vector<FrameSpan> spans = chainSpans(bake.chain);
    rekeyChain(bake.chain, studio.show.tracks, studio.show.settings.time.scenes);
    bake.version = makeVersion(studio);
    const std::vector<FrameSpan> after = chainSpans(bake.chain);
    const auto same = [](const FrameSpan& a, const FrameSpan& b) { return a.from == b.from && a.to == b.to; };
    if (bake.chain.foundLinks != found || !std::equal(spans.begin(), spans.end(), after.begin(), after.end(), same))
        bake.reported = false;
}

void serviceBake(Studio& studio)
{
    Bake& bake = studio.bake;
    if (bake.crew.threads.empty() || bake.chain.stretches.empty()) return;
    takeResults(studio);
    if (!bake.on || bake.broken) return;
    // Playing, the window draws a frame of the show each time, and the threads together draw a
    // twentieth of the time at most: the window's frame rate drops by a tenth at most, also on
    // two cores, where a tenth took an eighth of its frames.
    setBakeShare(bake.crew, studio.transport.playing ? playingBakeShare / static_cast<double>(bake.given.size()) : 1.0);
    // The show grew longer than the caption states the threads were given reach.
    if (static_cast<int64_t>(bake.version->captions->size()) < lastReleaseFrame(studio) + 2)
        bake.version = makeVersion(studio);
    if (bake.wanted && !bake.shown)
        if (const auto history = historyAt(studio, bake.frame)) showReleaseFrame(studio, *history, 0, -1);
    if (!studio.warmup.on)
        planBake(studio);
    else
        dropOldJobs(bake);
}

void stopBake(Studio& studio)
{
    stopBakeCrew(studio.bake.crew);
}

void reportBake(Studio& studio)
{
    Bake& bake = studio.bake;
    const HistoryChain& chain = bake.chain;
    if (bake.crew.threads.empty() || chain.stretches.empty()) return;
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - bake.lastEvent).count();
    const bool done = everythingBaked(studio);
    const int64_t frames = bakeFramesDrawn(bake.crew);
    if (frames == bake.framesAtEvent && (bake.reported || !done)) return;
    if (seconds < 1.0 && !done) return;
    // How far the paused row's stretch has come: its last checkpoint, or a thread's drawing on it.
    const size_t paused = stretchOf(chain, pausedReleaseFrame(studio));
    const ChainStretch& stretch = chain.stretches[paused];
    int64_t to = linkFrame(stretch, stretch.links.size() - 1);
    const std::vector<BakeThreadState> states = bakeThreadStates(bake.crew);
    for (size_t i = 0; i < states.size() && i < bake.given.size(); ++i)
        if (bake.given[i].id != 0 && bake.given[i].stretch == paused && states[i].job == bake.given[i].id)
            to = std::max(to, states[i].at);
    const double threadMs = std::max(seconds * 1000.0 * static_cast<double>(bake.given.size()), 1e-3);
    emit(studio,
         studioEvent(
             "baked",
             {{"to", releaseRow(chain.rate, to)},
              {"spans", rowSpansJson(bakedRows(bake))},
              {"fps",
               std::round(static_cast<double>(frames - bake.framesAtEvent) / std::max(seconds, 1e-3) * 10.0) / 10.0},
              {"done", done},
              {"checkpoints", bakedCheckpoints(bake)},
              {"found", chain.foundLinks},
              {"threads", bake.given.size()},
              {"drawing", std::round((bake.drawingMs - bake.drawingMsAtEvent) / threadMs * 1000.0) / 1000.0},
              {"mib", std::round(static_cast<double>(chain.heldBytes) / 1048576.0)}}));
    bake.lastEvent = now;
    bake.drawingMsAtEvent = bake.drawingMs;
    bake.framesAtEvent = frames;
    bake.reported = done;
}

void setBake(Studio& studio, bool on)
{
    Bake& bake = studio.bake;
    bake.on = on;
    // On again after a failure (or for the first time): the threads start afresh.
    if (on && (bake.broken || bake.crew.threads.empty()) && bake.chain.width != 0)
        startThreads(bake, studio.options.bakeThreads, studio.options.bakeNice);
    if (!on)
        for (size_t i = 0; i < bake.given.size(); ++i) dropJob(bake, i);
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
    const int64_t frame = releaseFrameAtOrBefore(bake.chain.rate, studio.transport.row);
    if (!bake.on || bake.broken || frame < 0 || frame > lastReleaseFrame(studio)) return;
    bake.wanted = true;
    bake.frame = frame;
    bake.shown = false;
    bake.start = Clock::now();
    bake.towardWanted.clear();
    bake.framesTowardWanted = 0;
    bake.firstDrawnTowardWanted = -1;
}

bool releaseFrameAtHand(const Studio& studio)
{
    const Bake& bake = studio.bake;
    const int64_t frame = releaseFrameAtOrBefore(bake.chain.rate, studio.transport.row);
    return bake.on && !bake.broken && bake.chain.width != 0 && frame >= 0 && frame <= lastReleaseFrame(studio) &&
        (chainReaches(bake.chain, frame) || inFeedbackClear(bake.chain.scenes, releaseRow(bake.chain.rate, frame)));
}

void answerWithReleaseFrame(Bake& bake, RequestId request, bool warmed)
{
    bake.request = request;
    bake.requestWarmed = warmed;
}

RequestId unansweredReleaseRequest(const Bake& bake)
{
    if (!bake.wanted || bake.shown || bake.requestWarmed) return std::nullopt;
    return bake.request;
}

void leaveReleaseFrame(Studio& studio)
{
    Bake& bake = studio.bake;
    bake.wanted = bake.shown = false;
    bake.request.reset();
}

bool frameSettling(const Studio& studio)
{
    return studio.warmup.on || (studio.bake.wanted && !studio.bake.shown);
}

std::vector<RowSpan> bakedRows(const Bake& bake)
{
    std::vector<RowSpan> rows;
    for (const FrameSpan& span : chainSpans(bake.chain))
        if (span.to > span.from)
            rows.push_back({releaseRow(bake.chain.rate, span.from), releaseRow(bake.chain.rate, span.to)});
    return rows;
}

nlohmann::json rowSpansJson(const std::vector<RowSpan>& spans)
{
    nlohmann::json list = nlohmann::json::array();
    for (const RowSpan& span : spans) list.push_back({span.from, span.to});
    return list;
}

size_t bakedCheckpoints(const Bake& bake)
{
    size_t checkpoints = 0;
    for (const ChainStretch& stretch : bake.chain.stretches) checkpoints += stretch.links.size() - 1;
    return checkpoints;
}

std::string bakeLine(const Studio& studio)
{
    const Bake& bake = studio.bake;
    const HistoryChain& chain = bake.chain;
    if (!bake.on) return "bake off";
    if (bake.broken) return "bake stopped: a bake thread failed ('bake on' tries again)";
    const int64_t last = lastReleaseFrame(studio);
    // The share of the show's frames at hand, stretch by stretch.
    int64_t covered = 0;
    for (const FrameSpan& span : chainSpans(chain))
        if (span.from <= last) covered += std::min(span.to, last + 1) - span.from;
    char text[200];
    std::snprintf(text, sizeof text, "baked %.0f%% of %.0f rows, %s  %.0f MiB held  at %g fps  %dx%d  %zu threads",
                  100.0 * static_cast<double>(std::min(covered, last + 1)) / static_cast<double>(last + 1),
                  releaseRow(chain.rate, last), everythingBaked(studio) ? "done" : "baking",
                  static_cast<double>(chain.heldBytes) / 1048576.0, chain.rate.fps, chain.width, chain.height,
                  bake.given.size());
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

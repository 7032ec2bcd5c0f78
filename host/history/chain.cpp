#include "history/chain.h"

#include <algorithm>
#include <chrono>

namespace {

// The start's own history, and its digest.
HistoryCheckpoint startOf(const HistoryChain& chain, const ChainStretch& stretch)
{
    return startCheckpoint(stretch.start, chain.height, stretch.captions);
}

ChainLink startLink(const HistoryChain& chain, const ChainStretch& stretch)
{
    const Digest bytes = checkpointDigest(startOf(chain, stretch));
    return {historyKey(chain.base, bytes, ShowTracks{}, chain.scenes, chain.rate, stretch.start, stretch.start), bytes};
}

// The key under `tracks` of the history of `frame` (in `stretch`, after its start), drawn on
// from the stretch's link `from`.
Digest keyDrawnFrom(const HistoryChain& chain, const ChainStretch& stretch, const ShowTracks& tracks, size_t from,
                    int64_t frame)
{
    return historyKey(chain.base, stretch.links[from].bytes, tracks, chain.scenes, chain.rate, linkFrame(stretch, from),
                      frame, chain.historyUniforms);
}

// The key under `tracks` of link `link` (after the start) of `stretch`, drawn on from the link
// before it.
Digest linkKey(const HistoryChain& chain, const ChainStretch& stretch, const ShowTracks& tracks, size_t link)
{
    return keyDrawnFrom(chain, stretch, tracks, link - 1, linkFrame(stretch, link));
}

// The key under `tracks` of the history of `frame`, drawn on from the link before it in its
// stretch (for a link's own frame, the one before that; for a start, the start's key). Empty
// when the chain does not reach that link.
Digest keyOfFrame(const HistoryChain& chain, const ShowTracks& tracks, int64_t frame)
{
    if (chain.stretches.empty() || frame < 0) return {};
    const ChainStretch& stretch = chain.stretches[stretchOf(chain, frame)];
    if (frame == stretch.start) return stretch.links.front().key;
    const auto from = static_cast<size_t>((frame - 1 - stretch.start) / historySpacing);
    if (from >= stretch.links.size()) return {};
    return keyDrawnFrom(chain, stretch, tracks, from, frame);
}

// True when `checkpoint` is a history of `stretch`'s frames.
bool inStretch(const ChainStretch& stretch, int64_t frame)
{
    return frame >= stretch.start && frame < stretch.end;
}

// The stretches from the starts of the chain's scene rows: a stretch whose start stands keeps
// its links before its end (which rekeyChain checks against their keys), a new one has only
// its start. Then the caption state at every start under `tracks`, stepped without drawing
// from frame 0; a stretch whose start's key changes keeps only its start.
void keyStarts(HistoryChain& chain, const ShowTracks& tracks)
{
    const auto began = std::chrono::steady_clock::now();
    const std::vector<int64_t> starts = historyStarts(chain.rate, chain.scenes);
    std::vector<ChainStretch> stretches(starts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        ChainStretch& stretch = stretches[i];
        stretch.start = starts[i];
        stretch.end = i + 1 < starts.size() ? starts[i + 1] : INT64_MAX;
        for (ChainStretch& old : chain.stretches)
            if (old.start == stretch.start) stretch.links = std::move(old.links);
        while (stretch.links.size() > 1 && linkFrame(stretch, stretch.links.size() - 1) >= stretch.end)
            stretch.links.pop_back();
    }
    chain.stretches = std::move(stretches);
    Captions& logic = *chain.captionLogic;
    restoreCaptionState(logic, chain.freshCaptions);
    int64_t stepped = 0;
    for (ChainStretch& stretch : chain.stretches) {
        stepCaptionsTo(logic, tracks.textindex, chain.rate, stepped, stretch.start, chain.width, chain.height);
        stepped = stretch.start;
        stretch.captions = captionState(logic);
        const ChainLink start = startLink(chain, stretch);
        if (stretch.links.empty() || stretch.links.front().key != start.key) stretch.links = {start};
    }
    chain.captionSteppingMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
}

void hold(HistoryChain& chain, const Digest& key, const Digest& bytes, const HistoryCheckpoint& checkpoint)
{
    auto [it, added] = chain.held.try_emplace(key);
    it->second.used = ++chain.uses;
    if (!added) return;
    it->second.checkpoint = checkpoint;
    it->second.bytes = bytes;
    chain.heldBytes += checkpoint.latestImage.size();
    while (chain.heldBytes > chain.memoryBound && chain.held.size() > 1) {
        auto oldest = std::min_element(chain.held.begin(), chain.held.end(),
                                       [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
        chain.heldBytes -= oldest->second.checkpoint.latestImage.size();
        chain.held.erase(oldest);
    }
}

// The digest of the history under `key` at `frame`, from memory or from the cache's header.
std::optional<Digest> knownBytes(const HistoryChain& chain, const Digest& key, int64_t frame)
{
    const auto held = chain.held.find(key);
    if (held != chain.held.end() && held->second.checkpoint.frame == frame) return held->second.bytes;
    if (chain.root.empty()) return std::nullopt;
    return cachedCheckpointBytes(chain.root, key, frame, chain.height);
}

// A link's checkpoint: a start's own, or from memory or from disk (then held).
std::optional<HistoryCheckpoint> linkCheckpoint(HistoryChain& chain, const ChainStretch& stretch, size_t link)
{
    if (link == 0) return startOf(chain, stretch);
    const ChainLink& wanted = stretch.links[link];
    const int64_t frame = linkFrame(stretch, link);
    const auto held = chain.held.find(wanted.key);
    if (held != chain.held.end() && held->second.checkpoint.frame == frame) {
        held->second.used = ++chain.uses;
        return held->second.checkpoint;
    }
    if (chain.root.empty()) return std::nullopt;
    auto read = readCachedCheckpoint(chain.root, wanted.key, wanted.bytes, frame, chain.height);
    if (read) hold(chain, wanted.key, wanted.bytes, *read);
    return read;
}

// Follows one stretch through what is held or cached, as far as it goes.
void extendStretch(HistoryChain& chain, ChainStretch& stretch, const ShowTracks& tracks)
{
    for (;;) {
        const size_t link = stretch.links.size();
        const int64_t frame = linkFrame(stretch, link);
        if (frame >= stretch.end) return;
        const Digest key = linkKey(chain, stretch, tracks, link);
        const auto bytes = knownBytes(chain, key, frame);
        if (!bytes) return;
        stretch.links.push_back({key, *bytes});
        ++chain.foundLinks;
        // A head or a pin at or before the new link, in its stretch, is behind the chain.
        if (chain.headValid && inStretch(stretch, chain.head.frame) && chain.head.frame <= frame)
            chain.headValid = false;
    }
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int64_t linkFrame(const ChainStretch& stretch, size_t link)
{
    return stretch.start + static_cast<int64_t>(link) * historySpacing;
}

void startChain(HistoryChain& chain, const std::string& root, const Digest& base, const ReleaseRate& rate,
                const SceneRows& scenes, int width, int height, size_t memoryBound)
{
    // What is held stays: it is found by key, and another render's keys are other keys.
    chain.root = root;
    chain.base = base;
    chain.rate = rate;
    chain.scenes = scenes;
    chain.width = width;
    chain.height = height;
    chain.historyUniforms.clear();
    chain.memoryBound = memoryBound;
    chain.stretches.clear();
    chain.captionLogic = std::make_unique<Captions>();
    initCaptions(*chain.captionLogic, width, height);
    chain.freshCaptions = captionState(*chain.captionLogic);
    chain.head = HistoryCheckpoint{};
    chain.headKey = Digest{};
    chain.headValid = false;
    chain.pinned = HistoryCheckpoint{};
    chain.pinnedKey = Digest{};
    chain.pinnedValid = false;
    chain.drawnFrames = 0;
    chain.foundLinks = 0;
    chain.lowestDrawn = INT64_MAX;
}

size_t stretchOf(const HistoryChain& chain, int64_t frame)
{
    const auto after = std::upper_bound(chain.stretches.begin(), chain.stretches.end(), frame,
                                        [](int64_t f, const ChainStretch& stretch) { return f < stretch.start; });
    return after == chain.stretches.begin() ? 0 : static_cast<size_t>(after - chain.stretches.begin() - 1);
}

int64_t knownFrameAtOrBefore(const HistoryChain& chain, int64_t frame)
{
    if (chain.stretches.empty() || frame < 0) return -1;
    const ChainStretch& stretch = chain.stretches[stretchOf(chain, frame)];
    const size_t link =
        std::min(stretch.links.size() - 1, static_cast<size_t>((frame - stretch.start) / historySpacing));
    int64_t known = linkFrame(stretch, link);
    for (const auto& [valid, checkpoint] :
         {std::pair{chain.headValid, &chain.head}, std::pair{chain.pinnedValid, &chain.pinned}})
        if (valid && inStretch(stretch, checkpoint->frame) && checkpoint->frame <= frame)
            known = std::max(known, checkpoint->frame);
    return known;
}

bool chainReaches(const HistoryChain& chain, int64_t frame)
{
    const int64_t known = knownFrameAtOrBefore(chain, frame);
    return known >= 0 && frame - known < historySpacing;
}

int64_t lastDueLink(const HistoryChain& chain, size_t stretch, int64_t last, bool& complete)
{
    const ChainStretch& s = chain.stretches[stretch];
    const int64_t until = std::min(s.end - 1, last);
    const auto due = static_cast<size_t>(std::max<int64_t>(until - s.start, 0) / historySpacing);
    complete = s.links.size() > due;
    return linkFrame(s, due);
}

std::vector<FrameSpan> chainSpans(const HistoryChain& chain)
{
    std::vector<FrameSpan> spans;
    for (const ChainStretch& stretch : chain.stretches) {
        int64_t to = linkFrame(stretch, stretch.links.size() - 1);
        if (chain.headValid && inStretch(stretch, chain.head.frame)) to = std::max(to, chain.head.frame);
        // Every link up to the end: the frames up to the next start are at hand.
        if (stretch.end != INT64_MAX && linkFrame(stretch, stretch.links.size()) >= stretch.end) to = stretch.end;
        if (!spans.empty() && spans.back().to >= stretch.start)
            spans.back().to = std::max(spans.back().to, to);
        else
            spans.push_back({stretch.start, to});
    }
    return spans;
}

void extendChain(HistoryChain& chain, const ShowTracks& tracks)
{
    if (chain.stretches.empty()) keyStarts(chain, tracks);
    for (ChainStretch& stretch : chain.stretches) extendStretch(chain, stretch, tracks);
}

void rekeyChain(HistoryChain& chain, const ShowTracks& tracks, const SceneRows& scenes)
{
    chain.scenes = scenes;
    keyStarts(chain, tracks);
    for (ChainStretch& stretch : chain.stretches) {
        for (size_t link = 1; link < stretch.links.size(); ++link) {
            if (linkKey(chain, stretch, tracks, link) != stretch.links[link].key) {
                stretch.links.resize(link);
                break;
            }
        }
    }
    if (chain.headValid && keyOfFrame(chain, tracks, chain.head.frame) != chain.headKey) chain.headValid = false;
    if (chain.pinnedValid && keyOfFrame(chain, tracks, chain.pinned.frame) != chain.pinnedKey)
        chain.pinnedValid = false;
    extendChain(chain, tracks);
}

std::optional<HistoryCheckpoint> historyAtOrBefore(HistoryChain& chain, int64_t frame)
{
    if (chain.stretches.empty() || frame < 0) return std::nullopt;
    ChainStretch& stretch = chain.stretches[stretchOf(chain, frame)];
    const int64_t known = knownFrameAtOrBefore(chain, frame);
    for (const auto& [valid, checkpoint] :
         {std::pair{chain.headValid, &chain.head}, std::pair{chain.pinnedValid, &chain.pinned}})
        if (valid && checkpoint->frame == known && inStretch(stretch, known)) return *checkpoint;
    // A link whose bytes cannot be had (gone from memory with no cache, or damaged on disk):
    // the one before serves, with more frames to draw, and the chain ends before it.
    for (auto link = static_cast<ptrdiff_t>((known - stretch.start) / historySpacing); link >= 0; --link) {
        if (auto checkpoint = linkCheckpoint(chain, stretch, static_cast<size_t>(link))) return checkpoint;
        stretch.links.resize(static_cast<size_t>(link));
    }
    return startOf(chain, stretch);
}

void noteHistory(HistoryChain& chain, const ShowResources& show, int64_t frame)
{
    if (chain.stretches.empty()) keyStarts(chain, show.tracks);
    ChainStretch& stretch = chain.stretches[stretchOf(chain, frame)];
    const size_t link = stretch.links.size();
    if (frame != linkFrame(stretch, link) || frame >= stretch.end) return;
    const HistoryCheckpoint checkpoint = takeCheckpoint(show, frame);
    const ChainLink made{linkKey(chain, stretch, show.tracks, link), checkpointDigest(checkpoint)};
    stretch.links.push_back(made);
    writeCachedCheckpoint(chain.root, made.key, made.bytes, checkpoint);
    hold(chain, made.key, made.bytes, checkpoint);
}

void advanceHistory(HistoryChain& chain, ShowResources& show, int64_t to, double budgetMs)
{
    const auto start = std::chrono::steady_clock::now();
    if (chain.stretches.empty()) keyStarts(chain, show.tracks);
    std::optional<HistoryCheckpoint> from = historyAtOrBefore(chain, std::max<int64_t>(to, 0));
    if (!from || !restoreCheckpoint(show, *from)) {
        // A show of another size than the chain's: nothing to draw from.
        return;
    }
    int64_t frame = from->frame;
    // The show holds the history from here on; the head is taken again at the end.
    chain.headValid = false;
    double frameMs = 0.0;
    for (;;) {
        const size_t stretchIndex = stretchOf(chain, frame);
        const size_t links = chain.stretches[stretchIndex].links.size();
        noteHistory(chain, show, frame);
        if (chain.stretches[stretchIndex].links.size() > links) {
            // Past a link just made, the chain may go on through checkpoints drawn before.
            const size_t made = chain.stretches[stretchIndex].links.size();
            extendStretch(chain, chain.stretches[stretchIndex], show.tracks);
            const bool extended = chain.stretches[stretchIndex].links.size() > made;
            if (auto found = extended ? historyAtOrBefore(chain, to) : std::nullopt; found && found->frame > frame) {
                restoreCheckpoint(show, *found);
                frame = found->frame;
                continue;
            }
        }
        if (frame >= to) break;
        if (budgetMs <= 0.0 || millisecondsSince(start) + frameMs > budgetMs) break;
        const auto began = std::chrono::steady_clock::now();
        drawHistoryFrame(show, releaseRow(chain.rate, frame), chain.width, chain.height);
        chain.lowestDrawn = std::min(chain.lowestDrawn, frame);
        ++frame;
        ++chain.drawnFrames;
        frameMs = millisecondsSince(began);
    }
    chain.head = takeCheckpoint(show, frame);
    chain.headValid = true;
    chain.headKey = keyOfFrame(chain, show.tracks, chain.head.frame);
}

void takeMadeLink(HistoryChain& chain, const ShowTracks& tracks, const ChainLink& made,
                  const HistoryCheckpoint& checkpoint)
{
    hold(chain, made.key, made.bytes, checkpoint);
    if (chain.stretches.empty()) return;
    ChainStretch& stretch = chain.stretches[stretchOf(chain, checkpoint.frame)];
    const size_t link = stretch.links.size();
    // The chain's next link, drawn under these tracks; else it stays held under its own key.
    if (linkFrame(stretch, link) != checkpoint.frame || checkpoint.frame >= stretch.end ||
        linkKey(chain, stretch, tracks, link) != made.key)
        return;
    stretch.links.push_back(made);
    extendStretch(chain, stretch, tracks);
}

std::optional<LinkHistory> linkAtOrBefore(HistoryChain& chain, size_t stretchIndex, int64_t frame)
{
    if (stretchIndex >= chain.stretches.size()) return std::nullopt;
    ChainStretch& stretch = chain.stretches[stretchIndex];
    const auto due = static_cast<size_t>(std::max<int64_t>(frame - stretch.start, 0) / historySpacing);
    for (auto link = static_cast<ptrdiff_t>(std::min(due, stretch.links.size() - 1)); link >= 0; --link) {
        if (auto checkpoint = linkCheckpoint(chain, stretch, static_cast<size_t>(link)))
            return LinkHistory{static_cast<size_t>(link), stretch.links[static_cast<size_t>(link)],
                               std::move(*checkpoint)};
        // Its bytes cannot be had: the chain ends before it.
        stretch.links.resize(static_cast<size_t>(link));
    }
    return std::nullopt;
}

void pinCheckpoint(HistoryChain& chain, const ShowTracks& tracks, const HistoryCheckpoint& checkpoint)
{
    if (chain.stretches.empty()) keyStarts(chain, tracks);
    chain.pinnedKey = keyOfFrame(chain, tracks, checkpoint.frame);
    chain.pinnedValid = chain.pinnedKey != Digest{};
    if (chain.pinnedValid) chain.pinned = checkpoint;
}

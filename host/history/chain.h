#pragma once

// The chain: the checkpoints of one release render as far as they are known, found in memory
// and in the store (store.h) by their keys (keys.h), so that one drawing serves every later
// one (the studio's bake, a studio started again, an undo, an edit the history does not read,
// the capture tool), and the drawing that makes the missing ones.
//
// The history of a release render starts again at every start frame (the last frame of each
// feedback clear, checkpoint.h), so the chain is a stretch of checkpoints per
// start: the start's own history (its captions, stepped without drawing), then the checkpoint
// of every `historySpacing`th frame after it, up to the next start. The key of a start is a
// digest of the render's base (the programs that draw the history, the caption fonts, the
// size, the rate, the program's version and the OpenGL renderer), of the start's frame and of
// its caption state; the key of every later checkpoint is a digest of the base, of the bytes
// of the checkpoint before it and of the values that the tracks the history reads take at the
// frames between. So a checkpoint is found again whenever what leads to it from its start is
// the same: before an edit, after an undo, under an edit of a track the history does not read,
// under an edit before its start that leaves the captions there as they were, and past the
// frame where a re-drawn history comes out equal to the one from before the edit.
//
// The chain is changed on one thread (the capture tool's, the studio's window); the studio's
// bake threads (bake_worker.h) draw stretches apart from it and hand back what they made.

#include <SFML/Graphics/RenderTarget.hpp>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame.h"
#include "history/checkpoint.h"
#include "history/keys.h"
#include "history/store.h"
#include "show_tracks.h"

// One checkpoint of the chain: the key it is found by and the digest of its history.
struct ChainLink {
    Digest key;
    Digest bytes;
};

// A checkpoint held in memory, and when it was last used.
struct HeldCheckpoint {
    HistoryCheckpoint checkpoint;
    Digest bytes;  // its digest
    uint64_t used = 0;
};

// The checkpoints of one stretch of the render: from a start frame up to the next one.
struct ChainStretch {
    int64_t start = 0;
    int64_t end = 0;        // the next start; for the last stretch, past every frame
    CaptionState captions;  // the start's caption state
    // links[i]: the checkpoint of frame start + i x historySpacing, known without a gap from
    // links[0], the start's own history, which is always known.
    std::vector<ChainLink> links;
};

// The frame of link `link` of `stretch`.
int64_t linkFrame(const ChainStretch& stretch, size_t link);

// Frames [from, to] of a release render.
struct FrameSpan {
    int64_t from = 0;
    int64_t to = 0;
};

// The checkpoints of one release render as far as they are known, and where its drawing stands.
struct HistoryChain {
    std::string root;  // the cache on disk; empty: memory only
    Digest base;
    ReleaseRate rate;
    // The scene rows the keys were made under: its clears start its stretches, and its frames'
    // scenes are in the keys (historyKey). Set by startChain and rekeyChain.
    SceneRows scenes;
    int width = 0;
    int height = 0;
    // The tracks of one's own the history reads (historyUniformsOf the programs that draw it);
    // emptied by startChain, set by whoever starts the chain.
    std::vector<std::string> historyUniforms;
    // By start frame; empty until the chain is first followed for some tracks.
    std::vector<ChainStretch> stretches;
    // The caption logic that gives the starts' caption states, stepped without drawing, and the
    // state it has fresh (that of frame 0).
    std::unique_ptr<Captions> captionLogic;
    CaptionState freshCaptions;
    // Checkpoints in memory by key, for this render and the ones an edit left; past the bound
    // the one used longest ago goes (it stays on disk).
    std::map<Digest, HeldCheckpoint> held;
    size_t heldBytes = 0;
    size_t memoryBound = size_t{1} << 30;
    uint64_t uses = 0;
    // The history the drawing stands at (frame `head.frame`), and its key.
    HistoryCheckpoint head;
    Digest headKey;
    bool headValid = false;
    // One more history kept for as long as its key stands (the studio's: the frame it shows).
    HistoryCheckpoint pinned;
    Digest pinnedKey;
    bool pinnedValid = false;
    int64_t drawnFrames = 0;          // frames advanceHistory drew since the chain started
    int64_t foundLinks = 0;           // links found in memory or on disk rather than drawn
    int64_t lowestDrawn = INT64_MAX;  // the earliest frame advanceHistory drew since then
    double captionSteppingMs = 0.0;   // the time the last keying of the starts took
};

// An empty chain of a release render, with its base, the scene rows of the show it renders and
// its caption logic (the caption fonts are read from the working directory); nothing is looked
// up yet.
void startChain(HistoryChain& chain, const std::string& root, const Digest& base, const ReleaseRate& rate,
                const SceneRows& scenes, int width, int height, size_t memoryBound);
// The index of the stretch that holds `frame` (frame 0 and later); the chain must have been
// followed.
size_t stretchOf(const HistoryChain& chain, int64_t frame);
// The latest frame at or before `frame` whose history the chain can give without drawing:
// the start of its stretch, a link, the head or the pinned history. -1 before the chain was
// followed or for a negative frame.
int64_t knownFrameAtOrBefore(const HistoryChain& chain, int64_t frame);
// True when a history lies within a spacing before `frame` (the frame is then a checkpoint
// restored and a few frames drawn).
bool chainReaches(const HistoryChain& chain, int64_t frame);
// The frame of stretch `stretch`'s last link due at or before `last`: the frame its bake
// toward `last` ends at. True in `complete` when the stretch holds it.
int64_t lastDueLink(const HistoryChain& chain, size_t stretch, int64_t last, bool& complete);
// The frames whose histories the chain holds, as spans from each start to its last link (or
// its head, when further); a stretch with every link up to its end joins the next one's span.
std::vector<FrameSpan> chainSpans(const HistoryChain& chain);
// Follows the chain through the checkpoints held or cached for `tracks`, as far as it goes in
// every stretch (keying the starts first when they are not yet).
void extendChain(HistoryChain& chain, const ShowTracks& tracks);
// After the tracks or the scene rows changed (`scenes` are the show's now): the stretches start
// at the new starts (a stretch whose start stands keeps its links before its new end), the
// captions are stepped to every start again, the links whose keys stand are kept and the rest
// dropped (and the head and the pinned history, if theirs changed), then the chain is followed
// as far as it goes.
void rekeyChain(HistoryChain& chain, const ShowTracks& tracks, const SceneRows& scenes);
// The history nearest at or before `frame` that the chain can give: the head, the pinned
// history, a link's checkpoint (from memory or disk) or the start of the frame's stretch. A link
// whose bytes cannot be read whole is dropped with those after it. Nothing for a negative frame
// or before the chain was followed.
std::optional<HistoryCheckpoint> historyAtOrBefore(HistoryChain& chain, int64_t frame);
// The show holds the history of `frame`: kept as the chain's next link when one is due there
// (in memory and on disk). Whoever draws the frames of a release render calls it before each.
void noteHistory(HistoryChain& chain, const ShowResources& show, int64_t frame);
// Draws history frames toward frame `to`, from the latest history the chain gives at or before
// it (so never from before the start of `to`'s stretch), keeping the links due on the way and
// following the chain past any stretch held or cached, until `to` is reached or `budgetMs` is
// spent (with no budget, no frame is drawn: the head is only put where the drawing would
// start). The show is left holding the head's history.
void advanceHistory(HistoryChain& chain, ShowResources& show, int64_t to, double budgetMs);

// What a bake thread made (bake_worker.h): a checkpoint and its key and digest, held in memory
// under its key; when it is the next link of its stretch under `tracks`, the stretch takes it
// and follows on through what is held or cached.
void takeMadeLink(HistoryChain& chain, const ShowTracks& tracks, const ChainLink& made,
                  const HistoryCheckpoint& checkpoint);
// A link of a stretch and its history.
struct LinkHistory {
    size_t link = 0;
    ChainLink keys;
    HistoryCheckpoint checkpoint;
};
// The latest link of stretch `stretch` at or before `frame` whose history can be had (from memory
// or disk); a link whose bytes cannot be read whole is dropped with those after it. Nothing only
// for a stretch the chain does not have.
std::optional<LinkHistory> linkAtOrBefore(HistoryChain& chain, size_t stretch, int64_t frame);
// `checkpoint` (the history of its frame under `tracks`) kept as the pinned history, found by
// historyAtOrBefore for as long as its key stands.
void pinCheckpoint(HistoryChain& chain, const ShowTracks& tracks, const HistoryCheckpoint& checkpoint);

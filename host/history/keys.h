#pragma once

// What a frame's history depends on, as digests: the base of a release render (the programs
// that draw the history, the caption fonts, the size, the rate and the tempo, the program's
// version and the renderer), the digest of a checkpoint's bytes, and the key of a history drawn
// on from another one over the scenes and the track values between. The store (store.h) files checkpoints by these keys and
// the chain (chain.h) finds them by them, so that a checkpoint drawn once is found again
// whenever what leads to it is the same.

#include <cstdint>
#include <string>
#include <vector>

#include "gpu_resources.h"
#include "history/checkpoint.h"
#include "show_tracks.h"

// A 128-bit digest (XXH3-128).
struct Digest {
    uint64_t low = 0;
    uint64_t high = 0;
    friend bool operator==(const Digest&, const Digest&) = default;
    friend auto operator<=>(const Digest&, const Digest&) = default;
};
std::string digestText(const Digest& digest);  // 32 hexadecimal digits

// The cache's folder, or empty when neither XDG_CACHE_HOME nor HOME is set.
std::string historyCacheRoot();

// The base of a release render's keys: the texts of the programs that draw the history (as
// `textOf` gives them, with the definitions put before them), the bytes of the caption fonts
// in the working directory, the size, the rate (frames and rows a second), the spacing, the
// version and the renderer.
Digest historyBase(const ShaderTextOf& textOf, int width, int height, const ReleaseRate& rate);
// The digest of a checkpoint's history: its image and its captions.
Digest checkpointDigest(const HistoryCheckpoint& checkpoint);
// The key of the history of frame `to`, drawn on from the history of frame `from` whose
// digest is `fromBytes`; with `from` equal to `to`, the key of a start whose history (see
// startCheckpoint) has the digest `fromBytes`. The values between are, for every frame drawn
// between, its row, what `scenes` make of it (a clear, the logotype) and the values of the
// show's tracks the history reads and of the tracks of one's own named `historyUniforms` (the
// uniforms of one's own that the history's programs declare, historyUniformsOf). So a scene
// window moved changes the keys from its first frame whose scene changed on, and no earlier.
Digest historyKey(const Digest& base, const Digest& fromBytes, const ShowTracks& tracks, const SceneRows& scenes,
                  const ReleaseRate& rate, int64_t from, int64_t to,
                  const std::vector<std::string>& historyUniforms = {});
// The names of the uniforms of one's own that the programs drawing the history declare, in
// name order, each once: the tracks of one's own the history reads.
std::vector<std::string> historyUniformsOf(const GpuResources& gpu);
// The caption state as the bytes the digests and the store's entries hold.
std::string captionStateBytes(const CaptionState& captions);

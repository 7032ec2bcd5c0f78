#pragma once

// Checkpoints of release renders kept on disk, so that one program's drawing serves another:
// the capture tool starts a range late in the show from the studio's bake (or from an earlier
// capture) instead of drawing everything before it.
//
// Where: "$XDG_CACHE_HOME/planetshow/history" (else "$HOME/.cache/planetshow/history"), one
// folder per release render, named by a digest of its key. The key is everything the history
// depends on: the tracks' keys, the programs' shader texts, the caption fonts, the size, the
// rate, the program's version and the OpenGL renderer. The folder holds the key itself, which a
// reader compares byte for byte with its own, and one file per checkpoint. A checkpoint file
// that does not read whole, does not match its checksum or is not of the render's size is
// ignored, never drawn from; a folder whose key differs is never read. Past the size bound the
// renders used longest ago are removed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "frame_history.h"
#include "gpu_resources.h"
#include "show_tracks.h"

inline constexpr uint64_t historyCacheBound = uint64_t{2} << 30;  // bytes, all renders together

// The cache's folder, or empty when neither XDG_CACHE_HOME nor HOME is set.
std::string historyCacheRoot();

// The key of a release render: the show's tracks, the programs' texts (as `textOf` gives them,
// with the definitions put before them), the bytes of the caption fonts in the working
// directory, and the size, rate, version and renderer.
std::string historyKey(const ShowTracks& tracks, const ShaderTextOf& textOf, int width, int height, double fps);

// A render's folder in the cache: opened (made, with its key written, when `forWriting`), or
// empty when it cannot be, or (for reading) when it holds another key or none.
std::string historyCacheFolder(const std::string& root, const std::string& key, bool forWriting);

// Writes a checkpoint into a render's folder (through a temporary file renamed into place).
bool writeCachedCheckpoint(const std::string& folder, const HistoryCheckpoint& checkpoint);
// The checkpoint of the folder nearest at or before `frame` that reads whole and of side
// `side`; nothing when there is none.
std::optional<HistoryCheckpoint> readCachedCheckpoint(const std::string& folder, int64_t frame, int side);

// Removes the renders used longest ago until the cache holds at most `bound` bytes.
void pruneHistoryCache(const std::string& root, uint64_t bound);

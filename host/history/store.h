#pragma once

// The history cache on disk: "$XDG_CACHE_HOME/planetshow/history" (else
// "$HOME/.cache/planetshow/history"), one file per checkpoint, named by its frame and key
// (keys.h). The image is compressed. A file is read only when its header names the key asked
// for and passes its checksum, and its bytes only when they give the digest asked for: a
// damaged, foreign or stale file is passed over. Files are written under a name of their own and
// renamed into place, so writers at once (a studio's bake threads, a capture) never corrupt one
// another, and a writer stopped halfway leaves no entry. Past the size bound the files used
// longest ago are removed. Every function may be called from any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "history/checkpoint.h"
#include "history/keys.h"

inline constexpr uint64_t historyCacheBound = uint64_t{2} << 30;  // bytes on disk, all renders together

// The cache's folder, or empty when neither XDG_CACHE_HOME nor HOME is set.
std::string historyCacheRoot();

// Entries on disk, by frame and key. Writing returns false when the file cannot be written.
bool writeCachedCheckpoint(const std::string& root, const Digest& key, const Digest& bytes,
                           const HistoryCheckpoint& checkpoint);
// The digest of the history a cached entry holds, from its header alone; nothing when there is
// no readable entry of that frame, key and side.
std::optional<Digest> cachedCheckpointBytes(const std::string& root, const Digest& key, int64_t frame, int side);
// The entry whole, when its bytes give `bytes`.
std::optional<HistoryCheckpoint> readCachedCheckpoint(const std::string& root, const Digest& key, const Digest& bytes,
                                                      int64_t frame, int side);
// Removes the files used longest ago until the cache holds at most `bound` bytes (and whatever
// an older form of the cache or an interrupted writer left).
void pruneHistoryCache(const std::string& root, uint64_t bound);

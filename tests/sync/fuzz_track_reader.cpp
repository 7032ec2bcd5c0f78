// Fuzz target: any bytes as a track file, read through the store and evaluated.
// Checks the reader's promises: keyCount matches the keys held, rows strictly ascend, no more
// keys than the file announces and supplies, and evaluation stays inside the keys.

#include "sync.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const uint8_t* fileData = nullptr;
std::size_t fileSize = 0;

// Opens the fuzz input as the track file, whatever path is asked for.
std::FILE* openInput(const char*, const char* mode)
{
    if (fileSize == 0) return std::fopen("/dev/null", mode);
    return fmemopen(const_cast<uint8_t*>(fileData), fileSize, mode);
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fileData = data;
    fileSize = size;
    TrackSet* set = openTrackSet("fuzz");
    check(set != nullptr, "set");
    set->fileIo.open = openInput;
    Track* track = getTrack(set, "t");
    check(track != nullptr, "track");
    check(track->keyCount == static_cast<int32_t>(track->keys.size()), "keyCount equals the keys held");
    const std::size_t supplied = size >= 4 ? (size - 4) / 9 : 0;
    check(track->keys.size() <= supplied, "no more keys than the file supplies");
    int32_t announced = 0;
    if (size >= 4) std::memcpy(&announced, data, 4);
    check(track->keys.size() <= static_cast<std::size_t>(announced < 0 ? 0 : announced), "no more keys than announced");
    for (std::size_t i = 1; i < track->keys.size(); ++i)
        check(track->keys[i - 1].row < track->keys[i].row, "rows ascend");

    // Rows around every key, between keys and far outside, plus the special values.
    const double extra[] = {-1e300, 1e300, NAN, INFINITY, -INFINITY, 0.0, -0.5, 2147483647.5, -2147483648.5};
    for (const double row : extra) truncateToInt32(trackValue(track, row));
    for (const TrackKey& key : track->keys) {
        for (const double offset : {-1.0, -0.25, 0.0, 0.5, 1.0}) {
            const double row = static_cast<double>(key.row) + offset;
            const double value = trackValue(track, row);
            truncateToInt32(value);
            const int32_t index = floorKeyIndex(track, key.row);
            check(index >= 0 && index < track->keyCount && track->keys[static_cast<std::size_t>(index)].row == key.row,
                  "a key is found on its own row");
        }
    }
    check(getTrack(set, "t") == track && set->trackCount == 1, "a second request gives the same track");
    closeTrackSet(set);
    return 0;
}

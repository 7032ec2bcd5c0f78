#include "show_tracks.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace {

// The keys trackValue reads: the count, unless fewer keys are held.
size_t readKeyCount(const Track* track)
{
    if (track == nullptr || track->keyCount <= 0) return 0;
    return std::min(track->keys.size(), static_cast<size_t>(track->keyCount));
}

bool sameKey(const TrackKey& a, const TrackKey& b)
{
    return a.row == b.row && std::bit_cast<uint32_t>(a.value) == std::bit_cast<uint32_t>(b.value) &&
        a.interpolation == b.interpolation;
}

// As firstChangedRow, for one track.
double firstChangedRow(const Track* before, const Track* after)
{
    const size_t beforeCount = readKeyCount(before);
    const size_t afterCount = readKeyCount(after);
    size_t same = 0;
    while (same < beforeCount && same < afterCount && sameKey(before->keys[same], after->keys[same])) ++same;
    if (same == beforeCount && same == afterCount) return std::numeric_limits<double>::infinity();
    if (same == 0) return -std::numeric_limits<double>::infinity();
    return static_cast<double>(before->keys[same - 1].row);
}

}  // namespace

ShowTracks fetchShowTracks(TrackSet* set)
{
    ShowTracks tracks;
    for (const ShowTrackEntry& entry : showTrackTable) tracks.*entry.field = getTrack(set, entry.name);
    return tracks;
}

double firstChangedRow(const ShowTracks& before, const ShowTracks& after)
{
    double first = std::numeric_limits<double>::infinity();
    for (const ShowTrackEntry& entry : showTrackTable)
        first = std::min(first, firstChangedRow(before.*entry.field, after.*entry.field));
    return first;
}

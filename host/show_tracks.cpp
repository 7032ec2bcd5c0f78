/*
 * Fills each ShowTracks field through the member pointer in its table row.
 */
#include "show_tracks.h"

ShowTracks fetchShowTracks(TrackSet* set)
{
    ShowTracks tracks;
    for (const ShowTrackEntry& entry : showTrackTable) tracks.*entry.field = getTrack(set, entry.name);
    return tracks;
}

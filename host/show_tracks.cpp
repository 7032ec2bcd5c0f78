#include "show_tracks.h"

const char* const showTrackNames[showTrackCount] = {
    "cam.rot", "cam.dist", "zoomx",  "zoomy",  "pic",       "picalpha", "textindex", "warpfactor",
    "contrast", "brightness", "multiple", "rotatex", "rotatey", "rotatez", "logox",  "logoy",
    "logoz",   "logocolor", "towerx", "towery", "waves",     "wavelen",
};

ShowTracks fetchShowTracks(TrackSet* set)
{
    ShowTracks tracks;
    Track** slots[showTrackCount] = {
        &tracks.camRot,   &tracks.camDist,    &tracks.zoomx,    &tracks.zoomy,   &tracks.pic,     &tracks.picalpha,
        &tracks.textindex, &tracks.warpfactor, &tracks.contrast, &tracks.brightness, &tracks.multiple,
        &tracks.rotatex,  &tracks.rotatey,    &tracks.rotatez,  &tracks.logox,   &tracks.logoy,   &tracks.logoz,
        &tracks.logocolor, &tracks.towerx,    &tracks.towery,   &tracks.waves,   &tracks.wavelen,
    };
    for (int i = 0; i < showTrackCount; ++i) *slots[i] = getTrack(set, showTrackNames[i]);
    return tracks;
}

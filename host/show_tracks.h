#pragma once

// The 22 tracks of the show, fetched once at start-up.

#include "sync.h"

struct ShowTracks {
    Track* camRot = nullptr;      // "cam.rot"
    Track* camDist = nullptr;     // "cam.dist"
    Track* zoomx = nullptr;
    Track* zoomy = nullptr;
    Track* pic = nullptr;
    Track* picalpha = nullptr;
    Track* textindex = nullptr;
    Track* warpfactor = nullptr;
    Track* contrast = nullptr;
    Track* brightness = nullptr;
    Track* multiple = nullptr;
    Track* rotatex = nullptr;
    Track* rotatey = nullptr;
    Track* rotatez = nullptr;
    Track* logox = nullptr;
    Track* logoy = nullptr;
    Track* logoz = nullptr;
    Track* logocolor = nullptr;
    Track* towerx = nullptr;
    Track* towery = nullptr;
    Track* waves = nullptr;
    Track* wavelen = nullptr;
};

// The track names in the order their files are read.
constexpr int showTrackCount = 22;
extern const char* const showTrackNames[showTrackCount];

// Fetches every track of the show from the set, in the order of showTrackNames.
ShowTracks fetchShowTracks(TrackSet* set);

#pragma once

// The 22 tracks of the show, fetched once at start-up. `showTrackTable` is the one list of
// them: its order is the order in which their files are read, and everything that needs
// every track (fetching, the logo's share, tools, tests) walks it.

#include <cstddef>
#include <string_view>

#include "sync.h"

struct ShowTracks {
    Track* camRot = nullptr;
    Track* camDist = nullptr;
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

// A track's file name part, the field of ShowTracks that holds it, and whether the show's
// history reads it: whether a frame's track value can change what it hands to the frames after
// (the feedback, tower and terrain passes, and the caption step; see history/checkpoint.h).
struct ShowTrackEntry {
    const char* name;
    Track* ShowTracks::*field;
    bool readByHistory;
};

inline constexpr ShowTrackEntry showTrackTable[] = {
    {"cam.rot", &ShowTracks::camRot, true},
    {"cam.dist", &ShowTracks::camDist, true},
    {"zoomx", &ShowTracks::zoomx, true},
    {"zoomy", &ShowTracks::zoomy, true},
    {"pic", &ShowTracks::pic, false},
    {"picalpha", &ShowTracks::picalpha, false},
    {"textindex", &ShowTracks::textindex, true},
    {"warpfactor", &ShowTracks::warpfactor, true},
    {"contrast", &ShowTracks::contrast, false},
    {"brightness", &ShowTracks::brightness, false},
    {"multiple", &ShowTracks::multiple, false},
    {"rotatex", &ShowTracks::rotatex, false},
    {"rotatey", &ShowTracks::rotatey, false},
    {"rotatez", &ShowTracks::rotatez, false},
    {"logox", &ShowTracks::logox, false},
    {"logoy", &ShowTracks::logoy, false},
    {"logoz", &ShowTracks::logoz, false},
    {"logocolor", &ShowTracks::logocolor, false},
    {"towerx", &ShowTracks::towerx, true},
    {"towery", &ShowTracks::towery, true},
    {"waves", &ShowTracks::waves, true},
    {"wavelen", &ShowTracks::wavelen, true},
};
constexpr int showTrackCount = static_cast<int>(std::size(showTrackTable));
// A field without a row (or a row without a field) would leave a track unfetched.
static_assert(sizeof(ShowTracks) == showTrackCount * sizeof(Track*), "every ShowTracks field has one table row");

// Fetches every track of the show from the set, in the order of showTrackTable.
ShowTracks fetchShowTracks(TrackSet* set);
// The row of showTrackTable of the track named `name`, or nullptr when the show has none.
inline const ShowTrackEntry* showTrackNamed(std::string_view name)
{
    for (const ShowTrackEntry& entry : showTrackTable)
        if (name == entry.name) return &entry;
    return nullptr;
}

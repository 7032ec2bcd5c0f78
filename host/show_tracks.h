#pragma once

// The 22 tracks of the show, fetched once at start-up. `showTrackTable` is the one list of
// them: its order is the order in which their files are read, and everything that needs
// every track (fetching, the logo's share, tools, tests) walks it.

#include <cstddef>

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

// A track's file name part and the field of ShowTracks that holds it.
struct ShowTrackEntry {
    const char* name;
    Track* ShowTracks::*field;
};

inline constexpr ShowTrackEntry showTrackTable[] = {
    {"cam.rot", &ShowTracks::camRot},
    {"cam.dist", &ShowTracks::camDist},
    {"zoomx", &ShowTracks::zoomx},
    {"zoomy", &ShowTracks::zoomy},
    {"pic", &ShowTracks::pic},
    {"picalpha", &ShowTracks::picalpha},
    {"textindex", &ShowTracks::textindex},
    {"warpfactor", &ShowTracks::warpfactor},
    {"contrast", &ShowTracks::contrast},
    {"brightness", &ShowTracks::brightness},
    {"multiple", &ShowTracks::multiple},
    {"rotatex", &ShowTracks::rotatex},
    {"rotatey", &ShowTracks::rotatey},
    {"rotatez", &ShowTracks::rotatez},
    {"logox", &ShowTracks::logox},
    {"logoy", &ShowTracks::logoy},
    {"logoz", &ShowTracks::logoz},
    {"logocolor", &ShowTracks::logocolor},
    {"towerx", &ShowTracks::towerx},
    {"towery", &ShowTracks::towery},
    {"waves", &ShowTracks::waves},
    {"wavelen", &ShowTracks::wavelen},
};
constexpr int showTrackCount = static_cast<int>(std::size(showTrackTable));
// A field without a row (or a row without a field) would leave a track unfetched.
static_assert(sizeof(ShowTracks) == showTrackCount * sizeof(Track*), "every ShowTracks field has one table row");

// Fetches every track of the show from the set, in the order of showTrackTable.
ShowTracks fetchShowTracks(TrackSet* set);

// The first row from which the show's tracks in `after` may give another value than those in
// `before`: the row of the last key the two tracks share before their first difference (a
// value between two keys depends on both, one after the last key on the last). -infinity when
// some track differs from its first key on, +infinity when no track differs.
double firstChangedRow(const ShowTracks& before, const ShowTracks& after);

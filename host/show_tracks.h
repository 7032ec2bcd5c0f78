#pragma once

// The 22 tracks of the show, fetched once at start-up. `showTrackTable` is the one list of
// them: its order is the order in which their files are read, and everything that needs
// every track (fetching, the logo's share, tools, tests) walks it.
//
// Beside them a show may have tracks of its own: a section of the show script (or a track file
// of the data folder) whose name is not one of the show's tracks. Such a track sets, in every
// program of the show that declares `uniform float NAME;`, its value at the frame's row. Their
// names are GLSL identifiers that none of the show's programs uses for a uniform of its own;
// they are kept in name order after the show's tracks.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "show_script.h"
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
    // The tracks of the show's own, in name order (at most maxOwnTracks).
    std::vector<Track*> own;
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
static_assert(sizeof(ShowTracks) == showTrackCount * sizeof(Track*) + sizeof(std::vector<Track*>),
              "every ShowTracks field has one table row");

// Fetches every track of the show from the set, in the order of showTrackTable, and takes
// every other track the set holds whose name can be one of the show's own (see
// ownTrackNameProblem) as a track of its own, in name order, the first maxOwnTracks of them.
ShowTracks fetchShowTracks(TrackSet* set);
// The row of showTrackTable of the track named `name`, or nullptr when the show has none.
inline const ShowTrackEntry* showTrackNamed(std::string_view name)
{
    for (const ShowTrackEntry& entry : showTrackTable)
        if (name == entry.name) return &entry;
    return nullptr;
}

// How many tracks of its own a show may have.
inline constexpr int maxOwnTracks = 64;

// The uniforms the show's programs set on their own (render_passes.cpp): a track of one's own
// may not take one of these names.
inline constexpr const char* showUniformNames[] = {
    "y",
    "rot",
    "k",
    "tex",
    "zoom",
    "warpfactor",
    "tower",
    "terrain",
    "terrainReach",
    "terrainBound",
    "terrainWindow",
    "reach",
    "picalpha",
    "picture",
    "contrast",
    "brightness",
    "multiple",
};

// Why `name` cannot be a track of one's own, or nullptr when it can: it must be a GLSL
// identifier (letters, digits and '_', not starting with a digit), not starting with "gl_" nor
// holding "__" (the language keeps those), not a word the language reserves, not "main", and
// not a uniform the show's programs set, nor the name of a settings section of the script.
const char* ownTrackNameProblem(const std::string& name);

// Checks the tracks of one's own among a script's sections: each name can be one, and there
// are at most maxOwnTracks of them. False with the first fault's line in `error`.
bool checkOwnTracks(const std::vector<ScriptTrack>& sections, ScriptError& error);

// A show script compiled into a track set in memory: read with tracktool's reader, its tracks
// of one's own checked; its settings (show_settings.h) into `settings` when given. nullptr with
// the fault in `error` (line 0 when memory ran out).
TrackSet* compileShowScript(const std::string& text, ScriptError& error, ShowSettings* settings = nullptr);

// The names of the tracks of one's own whose files ("<base>_NAME.track") lie in `directory`:
// those whose names can be ones, in name order, the first maxOwnTracks of them.
std::vector<std::string> ownTrackFileNames(const std::string& directory, const std::string& base);

// Every track of the show, its own after the 22, as one list: how many, the one at `index`
// (nullptr outside it), its name, and the index of a name (-1 when the show has none of it).
int trackCount(const ShowTracks& tracks);
Track* trackAt(const ShowTracks& tracks, int index);
std::string trackNameAt(const ShowTracks& tracks, int index);
int trackIndexNamed(const ShowTracks& tracks, std::string_view name);
// The track of one's own named `name`, or nullptr.
const Track* ownTrackNamed(const ShowTracks& tracks, std::string_view name);

#pragma once

// The show script: the readable text that track files are written from, read by tracktool
// and by the studio with the same code.
//
//   # comment to end of line ('#' anywhere starts one); blank lines are ignored
//   [cam.rot]              a section header names a track
//   0    0.0   linear      row (int32), value (float), interpolation
//
// Interpolation is step, linear, smooth or ramp (any letter case) or a number 0..255.
// Values are anything strtof reads (decimal, exponent, hex float, inf), or nan, or
// nan(0xPAYLOAD) with the 23 mantissa bits of a NaN, so every float can be written exactly.
// Rows of a section must ascend; a track is named once. A UTF-8 byte order mark at the very
// start is skipped; a NUL byte anywhere is a fault.
//
// A few section names are no track's: they hold the show's settings (show_settings.h), whose
// lines their own readers read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sync.h"

struct ShowSettings;

// One [track] section: its name, the line of its header, its keys in row order.
struct ScriptTrack {
    std::string name;
    int line = 0;
    std::vector<TrackKey> keys;
};

// The first fault found in a script: its line (1 is the first) and what is wrong.
struct ScriptError {
    int line = 0;
    std::string message;
};

// What a script's comments tell the studio, beyond the keys:
//   # @ NAME       a marker: on a line of its own it names the row of the next key line, at
//                  the end of a key line the row of that key
//   # step VALUE   in a section: how much the studio's +/- keys change its keys (VALUE > 0)
struct ScriptMarker {
    std::string name;
    int32_t row = 0;
    int line = 0;  // the line of the comment
};
struct ScriptNotes {
    std::vector<ScriptMarker> markers;                      // in the order of the script
    std::vector<std::pair<std::string, float>> trackSteps;  // track name, step
};

// The blanks that separate a script's fields: space, tab, and the CR of a CR LF line end
// (with vertical tab and form feed); every reader and writer of the script splits by these.
bool isScriptBlank(char c);

// Where a script's text starts: after a UTF-8 byte order mark, which some editors write at the
// start of a file (the reader, the notes and key edits all skip it, and edits keep it), else 0.
std::size_t scriptTextStart(const std::string& text);

// The notes of a script. Comments that do not read as notes are ordinary comments; a script
// with faults gives what its readable lines hold.
ScriptNotes readScriptNotes(const std::string& text);

// Reads a whole script into `tracks`, and its settings sections into `settings` (when given;
// they are read and checked all the same). `base` is the track files' base name, which limits
// how long a track name may be. False on the first fault, described in `error`. Any text is
// accepted as input: a half-written or random file gives an error, never more.
bool parseShowScript(const std::string& text, const std::string& base, std::vector<ScriptTrack>& tracks,
                     ScriptError& error, ShowSettings* settings = nullptr);

// A track set holding the script's tracks, read from no file: a track the script does not
// name reads 0. nullptr when memory runs out. Freed with closeTrackSet.
TrackSet* trackSetFromScript(const std::vector<ScriptTrack>& tracks);

// Reads a whole file (a script, a shader text) into `text`; false when it cannot be opened
// or read.
bool readWholeFile(const std::string& path, std::string& text);

// The bytes of a track file holding `keys`.
std::string encodeTrackFile(const std::vector<TrackKey>& keys);

// Why `name` cannot be a track name, or nullptr when it can. Names become file names, so
// path separators and the directory names "." and ".." are refused.
const char* trackNameProblem(const std::string& name);
// A row: a whole decimal number in the 32-bit range.
bool parseScriptRow(const std::string& token, int32_t& row);
// A value read from the whole token; nullptr on success, else what is wrong.
const char* parseScriptValue(const std::string& token, float& value);
// step, linear, smooth, ramp (any case) or a number 0..255.
bool parseInterpolation(const std::string& token, int32_t& interpolation);
// The shortest text that reads back as the same float (nan payloads and signs included).
std::string formatKeyValue(float value);
// The name of a known interpolation, else its number.
std::string formatInterpolation(int32_t interpolation);
// A track as script text, as tracktool dump prints it: "[name]", then a line a key.
std::string formatScriptTrack(const std::string& name, const std::vector<TrackKey>& keys);

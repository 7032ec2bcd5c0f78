#pragma once

// Edits of a show script's text (show_script.h) as a person would make them: setting or
// deleting one key changes only that key's line. Every other line, comment, blank line and the
// order of the sections stay byte for byte. A new key goes in row order into its track's
// section, in the column layout of the section's other keys; a key of a track the script does
// not hold yet goes into a new section at the end.

#include <compare>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "sync.h"

// Sets the key on `key.row` of `track`: the line of the key already on that row is rewritten
// (its comment kept), or a new line is added. False, with the text unchanged and the reason in
// `error`, when the script does not read as a script or the track name cannot be one.
bool setScriptKey(std::string& text, const std::string& track, const TrackKey& key, std::string& error);

// Deletes the line of the key on `row` of `track`. False, with the text unchanged and the
// reason in `error`, when there is no such key or the script does not read.
bool deleteScriptKey(std::string& text, const std::string& track, int32_t row, std::string& error);

// Edits of whole sections. A new track's section goes at the end, with the one key `key`;
// false when the script has a section of that name already.
bool addScriptTrack(std::string& text, const std::string& track, const TrackKey& key, std::string& error);
// Deletes the section of `track`: its header, its keys and the lines between them, and the
// blank line before the header (which addScriptTrack puts there); the lines after its last key
// stay, as they may belong to the next section.
bool removeScriptTrack(std::string& text, const std::string& track, std::string& error);
// Renames the section of `track` to `name` in its header line; every other byte stays.
bool renameScriptTrack(std::string& text, const std::string& track, const std::string& name, std::string& error);

// Edits of many keys at once, each one rewrite of the text: the keys of a selection moved,
// changed or deleted, keys pasted, rows inserted or removed on every track. The lines of the
// keys they change are the only ones rewritten; lines stay in row order within their section.
// A key that moves past other keys takes its line along, with its end-of-line comment and the
// marker lines (`# @ NAME` on a line of its own) above it that name it; blank lines and other
// comments stay where they are. A deleted key's line goes; its marker lines stay and name the
// key after it. Each function checks the whole edit before it changes the text: false, with
// the text unchanged and the reason in `error`, when any key cannot be edited.

// A key named by its track and row.
struct KeyRef {
    std::string track;
    int32_t row = 0;
    auto operator<=>(const KeyRef&) const = default;
};
using KeySelection = std::set<KeyRef>;

// A key with the name of its track, as copied.
struct TrackedKey {
    std::string track;
    TrackKey key{};
};

// What an edit of several keys changed.
struct KeysEdited {
    std::vector<std::string> tracks;  // the tracks whose keys changed, in the script's order
    int64_t keys = 0;                 // keys changed, moved, pasted or deleted
    int32_t first = 0;                // the rows whose keys changed, before or after (when keys > 0)
    int32_t last = 0;
    KeySelection after;  // the edited, moved or pasted keys where they are now
    int scenes = 0;      // rows inserted or removed: the scene windows moved or gone (time_edit.h)
};

// One edit of one selected key: it changes the key's row, value or interpolation, or refuses
// (false, with the reason in `error`), and then the whole edit is refused.
using KeyEdit = std::function<bool(TrackKey& key, std::string& error)>;
// The small edits: rows later (negative: earlier), within the 32-bit rows.
KeyEdit moveKeyBy(int64_t rows);
// The value set, added to or multiplied by `operand` (a finite number); a finite value that
// would not stay finite is refused.
KeyEdit setKeyValueTo(float value);
KeyEdit addToKeyValue(float addend);
KeyEdit scaleKeyValue(float factor);
KeyEdit setKeyInterpolationTo(int32_t interpolation);

// Applies `edit` to every key of `keys`. A key moved onto the row of a key not in `keys`
// replaces it; two keys of `keys` may not end on one row of a track. `after` holds the edited
// keys.
bool editScriptKeys(std::string& text, const KeySelection& keys, const KeyEdit& edit, KeysEdited& edited,
                    std::string& error);
// Deletes every key of `keys`.
bool deleteScriptKeys(std::string& text, const KeySelection& keys, KeysEdited& edited, std::string& error);
// Pastes `copied` onto the same tracks, the lowest copied row landing on `row`; a pasted key
// replaces the key already on its row.
bool pasteScriptKeys(std::string& text, const std::vector<TrackedKey>& copied, int32_t row, KeysEdited& edited,
                     std::string& error);
// Inserts `count` rows (at least 1) at `row`: every key of every track at or after it moves
// `count` rows later, and so do the bounds of the scene windows (scenesMovedByRows,
// time_edit.h; a script without a [scenes] section gets one when a window moves).
bool insertScriptRows(std::string& text, int32_t row, int32_t count, KeysEdited& edited, std::string& error);
// Removes `count` rows (at least 1) at `row`: the keys in [row, row + count) are deleted and
// every later key moves `count` rows earlier; the scene windows move as scenesMovedByRows says.
bool removeScriptRows(std::string& text, int32_t row, int32_t count, KeysEdited& edited, std::string& error);

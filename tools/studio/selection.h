#pragma once

// The selection of keys (selection.cpp): a set of keys (track, row) across the show's tracks,
// what was copied from it, and the edits of it. Every edit of the selection, and every
// insertion or removal of rows, is one edit of the script (one step of undo, one `edited`
// event, one re-key of the bake) made by the text operations of script_edit.h; the selection
// then holds the keys it moved, changed or pasted. `Selection` is changed only by the
// functions below.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "commands.h"
#include "script_edit.h"

struct Studio;

struct Selection {
    KeySelection keys;
    std::vector<TrackedKey> copied;
    // The value typed into the timeline's entry, while it is open: Enter sets the selection's
    // values to it (or adds it after a '+', scales by it after a '*'), Escape closes it.
    // The same entry takes a new track's name (and value), or the picked track's new name, or
    // the text of caption `entryCaption` (UTF-8, its lines joined by line feeds).
    enum class EntryFor { values, trackAdd, trackRename, caption };
    bool entering = false;
    EntryFor entryFor = EntryFor::values;
    std::string entry;
    int32_t entryCaption = 0;
};

// `select`, `select add`, `select none`: answered by a `selected` event.
void selectKeys(Studio& studio, const StudioCommand& command);
// From the window: `keys` become the selection, or are added to it; with `toggle` each is
// added when it is not selected and taken out when it is.
void selectFromWindow(Studio& studio, const KeySelection& keys, bool add, bool toggle);
// The key of the studio's tracks on the row of `ref`, or nullptr when there is none there.
const TrackKey* selectedKey(const Studio& studio, const KeyRef& ref);
// Escape: the selection emptied (false when it already was).
bool clearSelection(Studio& studio);
// The script's keys changed (an undo, a reload): selected keys no longer there drop out.
void keepSelectionInTracks(Studio& studio);
// The `keys` and `rows` commands.
void editSelection(Studio& studio, const StudioCommand& command);
// What is selected: how many keys, the tracks holding them, the lowest and highest row (null
// when none), and how many keys are copied.
nlohmann::json selectionJson(const Selection& selection);
// The entry while it is open, as the status tells it: what it is for ("values", "track add",
// "track rename", "caption"), the caption's index for a caption, and the text typed; else null.
nlohmann::json entryJson(const Selection& selection);
// The HUD's line about the selection, or empty when nothing is selected or copied.
std::string selectionLine(const Selection& selection);
// The value entry (or the entry of a track's name).
void openEntry(Selection& selection, Selection::EntryFor what = Selection::EntryFor::values);
void closeEntry(Selection& selection);
// The entry of a caption's text, holding `text` to be typed over.
void openCaptionEntry(Selection& selection, int32_t caption, const std::string& text);
// A character typed (8: backspace takes the last one back). A caption's text takes any
// character but the control ones, a new line (a line feed) too.
void typeIntoEntry(Selection& selection, unsigned character);
// Enter: the typed value applied to the selection as `keys set`, `keys add` or `keys scale`;
// or the typed name run as `track add NAME [VALUE]` or `track rename PICKED NAME`; or the
// typed text as `caption set N TEXT`.
void applyEntry(Studio& studio);

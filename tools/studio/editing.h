#pragma once

// The show script as the studio holds it and its key edits (editing.cpp): set, delete and move
// keys, undo and redo, saving, and the recovery file. `Edits` is changed only by the
// functions below.

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "commands.h"
#include "edited_script.h"
#include "show_script.h"

struct Studio;

struct Edits {
    // The script's text (with its key edits), its file's version, and the texts before and
    // after each edit.
    EditedScript script;
    // The script's notes (markers, steps), read from the text in use.
    ScriptNotes notes;
    // A recovery file left by an earlier run that ended without saving: it waits, untouched,
    // until `recover` takes it in or `recover discard` drops it.
    bool recoveryFound = false;
};

// Makes the script text the tracks the show reads; false (with the error shown) when it does
// not read.
bool useScriptText(Studio& studio, const std::string& text);
// Reads the script file again. A file whose bytes are what the studio last read or wrote is no
// change at all; one changed on disk while the studio holds unsaved key edits is kept apart
// and the studio says so (unless `dropEdits`). True when its text became the tracks.
bool readScriptFile(Studio& studio, bool atStart, bool dropEdits);
// True when there is a script to edit; else the error is sent and the HUD says how to start one.
bool scriptToEdit(Studio& studio);
// One edit of the script's text (one step of undo): `change` edits the text, or says why not.
// The `edited` event names the first line that differs from `since` (by default the text
// before the edit).
using ScriptChange = std::function<bool(std::string& text, std::string& error)>;
// False (with the error sent) when the change or the changed script does not read. `fields`
// is read after `change` has run, so that a change may fill in what it did.
bool editScript(Studio& studio, const char* what, const nlohmann::json& fields, const ScriptChange& change,
                const std::string* since = nullptr);
void editKey(Studio& studio, const StudioCommand& command);
// `track add NAME [VALUE]` (a section with one key at row 0), `track remove NAME`, `track rename
// OLD NEW`: each one edit of the script, for the tracks of the show's own only.
void editTrack(Studio& studio, const StudioCommand& command);
// `clear add FROM TO`, `clear remove ROW` (the clear holding ROW), `clear move ROW FROM TO`,
// `logotype FROM TO`, `logotype off`: each one edit of the script's [scenes] section
// (time_edit.h). A clear that would overlap another, or a clear or logotype that is not there,
// is refused. The `edited` event's `rows` are the first and last rows whose scene changed.
void editScenes(Studio& studio, const StudioCommand& command);
// `tempo BPM [ROWS_PER_BEAT [BEATS_PER_BAR]] [keep-seconds]`: one edit of the [tempo] section;
// the settings not given stay as they are. The keys and windows stay on their rows (so the show
// plays faster or slower), or with keep-seconds move to the rows that keep them at their seconds.
void editTempo(Studio& studio, const StudioCommand& command);
void undoOrRedo(Studio& studio, bool undo);
// The key dragged on the timeline, moved from `fromRow` to `moved`'s row and value: one edit.
void dropKey(Studio& studio, int32_t fromRow, const TrackKey& moved);
void save(Studio& studio, const std::string& requested);
// The recovery file holds the studio's text while it has unsaved edits and is gone otherwise;
// called after every change of the text or of the file's version. It leaves a recovery file
// of an earlier run alone.
void keepRecovery(Studio& studio);
// At the start: a recovery file beside the script is announced (a `recovery` event and a line
// in the HUD); one that holds just the script's bytes is stale and removed.
void findRecovery(Studio& studio);
// `recover`: the recovery file's text becomes the studio's, as unsaved edits (one step of undo
// goes back to the file's version). `recover discard`: the file is removed.
void recover(Studio& studio);
void discardRecovery(Studio& studio);
// At a normal end the studio's own recovery file is removed.
void endRecovery(Studio& studio);

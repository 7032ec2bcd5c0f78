#pragma once

// The show script as the studio holds it while key edits are made: the studio's text, the
// file's version that text is measured against, and what each edit changed, so that undo and
// redo step through them. A save, the studio's own save noticed on disk, and an outside change
// all keep the history. An edit is kept as the lines it replaced (a key edit: a line or two; an
// edit of a selection across tracks: the key lines of each, not the script between them), and
// the history holds the latest `undoSteps` edits within `undoBytes`: older ones are forgotten,
// as an editor's undo forgets them, so that a long session of edits (a drag makes one at every
// step) holds a bounded memory.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

// One stretch of an edit: the bytes from `at` that were `before` became `after`.
struct TextStretch {
    size_t at = 0;
    std::string before;
    std::string after;
};

// One edit: its stretches in the order of the text, each `at` counted in the edited text (so
// applied in order forward, in reverse order back). Kept in the history, an edit whose
// stretches hold packFromBytes or more is packed: `packed` holds them compressed (a rows
// insert changes every key line after its row, and key lines compress well), `stretches` is
// empty.
struct TextChange {
    std::vector<TextStretch> stretches;
    std::string packed;
};

inline constexpr size_t packFromBytes = size_t{4} << 10;

inline constexpr size_t undoSteps = 1000;
inline constexpr size_t undoBytes = size_t{16} << 20;

struct EditedScript {
    std::string text;             // the studio's version, with its key edits
    std::string saved;            // the file's last good version read or written: unsaved edits differ from it
    std::string seen;             // the file's bytes when the studio last read or wrote it, readable or not
    std::deque<TextChange> undo;  // the edits that led to the text, the latest last
    std::deque<TextChange> redo;  // the edits undone, the latest last
    size_t historyBytes = 0;      // the bytes both hold
};

// Past this many lines added and removed, the fewest changed lines are not searched for: the
// search takes time and memory that grow with the square of their number.
inline constexpr size_t maxChangedLines = 400;

// The change that turns `from` into `to`: the runs of lines that differ (the fewest lines
// removed and added, as a line diff finds them), each run one stretch. Past maxChangedLines the
// runs between the lines that stand once in both texts, in the same order (a track's section
// header, a key line of its own), so that changes in far parts of a script stay apart. Each
// stretch less what its two sides start and end with. A text that does not end in a newline
// has its last line without one.
TextChange textChange(const std::string& from, const std::string& to);
// `change` applied to `text`, forward (from -> to) or back; packed or not.
std::string applyChange(const std::string& text, const TextChange& change, bool forward);
// `change` packed when its stretches hold packFromBytes or more, else as it is.
TextChange packedChange(TextChange change);

bool hasUnsavedEdits(const EditedScript& script);

// What the file's bytes, just read, mean to the studio.
enum class ScriptFileChange {
    none,      // the bytes the studio last read or wrote: no change at all
    conflict,  // changed on disk while the studio holds unsaved edits: both are kept apart
    restored,  // back to the version the studio's edits are measured against: the edits stay
    take,      // a new version to take (if it reads)
};

// Judges the file's `bytes` and notes them as seen. `force` (the reload command, the start)
// takes the file whatever it holds, dropping unsaved edits.
ScriptFileChange judgeScriptFile(EditedScript& script, const std::string& bytes, bool force);

// The file's version becomes the studio's text. With `undoable` (every time but the first
// read) a change to the text is one step of undo, so that an outside change, or edits dropped
// by a reload, can be undone as an edit can.
void takeScriptFile(EditedScript& script, const std::string& bytes, bool undoable);

// A key edit: the text before it goes onto the undo list and the redo list is emptied.
void recordScriptEdit(EditedScript& script, const std::string& edited);

// The text a step back (undo) or forward (redo) gives; nothing when there is none to step to.
std::optional<std::string> scriptHistoryText(const EditedScript& script, bool undo);
// Steps back (undo) or forward (redo): false when there is nothing to step to.
bool stepScriptHistory(EditedScript& script, bool undo);

// The studio's text was written to the file.
void scriptWasSaved(EditedScript& script);

// The recovery file of a script: its unsaved edits, kept beside it so that they outlive a
// crash ("show.txt" -> "show.txt.recover").
std::string recoveryPathFor(const std::string& scriptPath);

// Writes `text` to a temporary file beside `path` and renames it over `path`, so that a crash
// never leaves half a file and watchers see one complete change.
bool writeFileThroughRename(const std::string& path, const std::string& text);

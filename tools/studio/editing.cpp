// Key edits of the show script: set, delete and move keys, undo and redo, and saving without
// ever writing over a change made on disk meanwhile.

#include "studio_app.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "script_edit.h"
#include "time_edit.h"

namespace {

// The first line of `after` that differs from `before`: its number (from 1) and text, or null
// when `after` only lost lines.
nlohmann::json changedLine(const std::string& before, const std::string& after)
{
    size_t at = 0;
    int line = 1;
    while (at < after.size() && at < before.size()) {
        const size_t endAfter = after.find('\n', at);
        const size_t endBefore = before.find('\n', at);
        // Equal line ends are checked first, so the two lengths agree. When both ends are npos the
        // lengths are huge, and compare() cuts them to what is left of each text.
        if (endAfter != endBefore || after.compare(at, endAfter - at, before, at, endBefore - at) != 0) break;
        // Both texts end here in the same last line without a newline, so they are equal.
        if (endAfter == std::string::npos) return nullptr;
        at = endAfter + 1;
        ++line;
    }
    // All of `after` stands at the start of `before`: lines were lost from the end alone, and
    // there is no line to show. When `before` is the one that ran out, `at` is at the first line
    // added.
    if (at >= after.size()) return nullptr;
    const size_t end = after.find('\n', at);
    return {{"line", line}, {"text", after.substr(at, end == std::string::npos ? std::string::npos : end - at)}};
}

// After a key edit, an undo or a redo (the script's text is the new one and its tracks are in
// use): an `edited` event says what changed (the first line that differs from `before`), and
// the frame is warmed up again at the same row.
void showEdit(Studio& studio, const char* what, const std::string& before, nlohmann::json fields)
{
    // Reads the script's text as the new one, so a caller must have recorded the edit or stepped
    // the history before this, and must pass a `before` that it copied earlier.
    const nlohmann::json changed = changedLine(before, studio.edits.script.text);
    fields["what"] = what;
    fields["line"] = changed.is_null() ? nlohmann::json(nullptr) : changed["line"];
    fields["text"] = changed.is_null() ? nlohmann::json(nullptr) : changed["text"];
    fields["unsaved"] = hasUnsavedEdits(studio.edits.script);
    // Brings the recovery file in line with the new text: written while edits are unsaved, removed
    // when an undo has led back to the saved version.
    keepRecovery(studio);
    emit(studio, studioEvent("edited", fields));
    seek(studio, studio.transport.row);
}

// `file` is JSON, not a string, so that an error that belongs to no file (nothing to undo) can
// pass null.
void editError(Studio& studio, const nlohmann::json& file, const std::string& message)
{
    emit(studio, studioEvent("error", {{"what", "edit"}, {"file", file}, {"line", nullptr}, {"message", message}}));
}

}  // namespace

// Puts a text into use without touching the script's own state: `text`, `saved` and the history
// are left to the caller, which changes them only after this returns true. A text that does not
// compile is reported and returns before anything of the show is replaced, so the last good tracks
// and settings stay in use.
bool useScriptText(Studio& studio, const std::string& text)
{
    ScriptError error;
    ShowSettings settings;
    TrackSet* set = compileShowScript(text, error, &settings);
    if (set == nullptr) {
        reportError(studio, "script", studio.options.scriptPath, error.line, error.message);
        return false;
    }
    studio.show.settings = std::move(settings);
    useTracks(studio, set);
    useStory(studio);
    followTempo(studio);
    studio.edits.notes = readScriptNotes(text);
    clearError(studio, studio.options.scriptPath);
    return true;
}

// True only when a new version was taken into use. False covers an unchanged file as well as a
// conflict or an error, so it does not by itself mean failure.
bool readScriptFile(Studio& studio, bool atStart, bool dropEdits)
{
    const std::string& file = studio.options.scriptPath;
    std::string text;
    if (!readWholeFile(file, text)) {
        reportError(studio, "script", file, 0, "cannot read the script");
        return false;
    }
    // The bytes are noted as seen even when they turn out to be a conflict or do not compile, so
    // the same bad file is reported once and not at every read. Only a forced read judges the same
    // bytes again.
    switch (judgeScriptFile(studio.edits.script, text, atStart || dropEdits)) {
        case ScriptFileChange::none: return false;
        case ScriptFileChange::conflict:
            reportError(studio, "conflict", file, 0,
                        "the script changed on disk while the studio holds unsaved key edits; 'reload' takes "
                        "the file and drops the edits, 'save PATH' writes the studio's version to another file");
            return false;
        case ScriptFileChange::restored:
            // The file is back to the version the edits were made on: no conflict any more.
            clearError(studio, file);
            return false;
        case ScriptFileChange::take: break;
    }
    // A version that does not compile leaves `saved` as it was. The file on disk then differs from
    // `saved`, and save() refuses to write over it.
    if (!useScriptText(studio, text)) return false;
    // Comes after the compile so that only texts that read enter the history. The first read is
    // not undoable: the text before it is the empty one the studio began with.
    takeScriptFile(studio.edits.script, text, !atStart);
    clearError(studio, file);
    // Not at the start: the text then equals the saved version, and keepRecovery() would remove a
    // recovery file left by an earlier run before findRecovery() could find it.
    if (!atStart) keepRecovery(studio);
    return true;
}

bool scriptToEdit(Studio& studio)
{
    if (!studio.options.scriptPath.empty()) return true;
    commandError(studio, "key edits need a script (--script)");
    showHint(studio.hud,
             "no script to edit: start with --script SHOW.txt, or planetshow_studio --new DIR for a show "
             "of your own");
    return false;
}

// The one path of every new edit: `change` works on a copy, the result is compiled, and only then
// is it recorded and shown. If either step fails, the text, the history and the recovery file stay
// as they are. `since` is the text that the event's line is measured against, instead of the text
// before the edit; it is read after `change` has run, so `change` may fill it.
bool editScript(Studio& studio, const char* what, const nlohmann::json& fields, const ScriptChange& change,
                const std::string* since)
{
    if (!scriptToEdit(studio)) return false;
    std::string text = studio.edits.script.text;
    std::string error;
    if (!change(text, error)) {
        editError(studio, studio.options.scriptPath, error);
        return false;
    }
    if (!useScriptText(studio, text)) return false;
    // Copied here because recordScriptEdit() overwrites the script's text.
    const std::string before = since != nullptr ? *since : studio.edits.script.text;
    recordScriptEdit(studio.edits.script, text);
    showEdit(studio, what, before, fields);
    return true;
}

void editKey(Studio& studio, const StudioCommand& command)
{
    if (trackIndexNamed(studio.show.tracks, command.track) < 0) {
        commandError(studio,
                     "key: '" + command.track +
                         "' is not one of the show's tracks ('track add NAME' makes a track of its own)");
        return;
    }
    nlohmann::json fields = {{"track", command.track}, {"row", command.keyRow}};
    if (command.kind == StudioCommand::keyDelete) {
        editScript(studio, "key delete", fields, [&](std::string& text, std::string& error) {
            return deleteScriptKey(text, command.track, command.keyRow, error);
        });
        return;
    }
    TrackKey key{command.keyRow, command.value, command.interpolation < 0 ? Linear : command.interpolation};
    if (command.interpolation < 0) {
        // An existing key keeps its interpolation.
        const Track* track = getTrack(studio.show.trackSet, command.track.c_str());
        // The index found may be negative or name a key at another row, so only a key exactly at
        // the asked row hands on its interpolation. Otherwise the key is new and stays linear.
        const int32_t at = floorKeyIndex(track, command.keyRow);
        if (at >= 0 && track->keys[static_cast<size_t>(at)].row == command.keyRow)
            key.interpolation = track->keys[static_cast<size_t>(at)].interpolation;
    }
    fields["value"] = command.value;
    // The event carries the interpolation settled above, not the command's -1.
    fields["interpolation"] = formatInterpolation(key.interpolation);
    editScript(studio, "key set", fields,
               [&](std::string& text, std::string& error) { return setScriptKey(text, command.track, key, error); });
}

void editTrack(Studio& studio, const StudioCommand& command)
{
    const ShowTracks& tracks = studio.show.tracks;
    const std::string& name = command.track;
    const bool add = command.kind == StudioCommand::trackAdd;
    const bool rename = command.kind == StudioCommand::trackRename;
    const char* verb = add ? "track add" : rename ? "track rename" : "track remove";
    // The name a track of one's own is to have: not the show's, none that is there already.
    auto refuseName = [&](const std::string& wanted) {
        // The order decides which reason is told: a name of the show's tracks first, then a
        // malformed name, then one already taken. Renaming a track to the name it has is refused
        // by the last check.
        if (showTrackNamed(wanted) != nullptr) return "'" + wanted + "' is one of the show's tracks";
        if (const char* problem = ownTrackNameProblem(wanted))
            return "'" + wanted + "' cannot be a track of one's own: " + problem;
        if (ownTrackNamed(tracks, wanted) != nullptr) return "the show has a track '" + wanted + "' already";
        return std::string();
    };
    std::string refused;
    if (add) {
        refused = refuseName(name);
        // The limit is looked at only for a name that is good, and a show that already holds
        // exactly maxOwnTracks is refused one more.
        if (refused.empty() && static_cast<int>(tracks.own.size()) >= maxOwnTracks)
            refused = "the show has " + std::to_string(maxOwnTracks) + " tracks of its own, as many as it may";
    } else if (ownTrackNamed(tracks, name) == nullptr) {
        refused = showTrackNamed(name) != nullptr ? "'" + name + "' is one of the show's tracks, not of its own"
                                                  : "the show has no track of its own named '" + name + "'";
    } else if (rename) {
        refused = refuseName(command.newName);
    }
    if (!refused.empty()) {
        // Without a script, the hint that one is needed takes the place of the refusal.
        if (scriptToEdit(studio)) commandError(studio, std::string(verb) + ": " + refused);
        return;
    }
    nlohmann::json fields = {{"track", name}};
    if (rename) fields["to"] = command.newName;
    if (add) fields["value"] = command.value;
    // Asked before the edit, since after a rename the old name no longer stands for a track.
    const bool picked = selectedTrackName(studio) == name;
    const bool edited = editScript(studio, verb, fields, [&](std::string& text, std::string& error) {
        // A new track starts with a single linear key at row 0 that holds the given value.
        if (add) return addScriptTrack(text, name, TrackKey{0, command.value, Linear}, error);
        if (rename) return renameScriptTrack(text, name, command.newName, error);
        return removeScriptTrack(text, name, error);
    });
    // A renamed track stays picked under its new name.
    if (edited && rename && picked) selectTrack(studio.timeline, trackIndexNamed(studio.show.tracks, command.newName));
}

namespace {

// The rows whose scene differs between two sets of windows: from the first row where one of
// them clears or draws the logotype and the other does not, to the last. False when none do.
bool changedSceneRows(const SceneRows& a, const SceneRows& b, double& first, double& last)
{
    // The rows where either scene can change. Windows include both their ends, so one ends at
    // `last` + 1: a clear of rows 10 to 19 gives the bounds 10 and 20.
    std::vector<double> bounds;
    for (const SceneRows* scenes : {&a, &b}) {
        for (const RowWindow& clear : scenes->clears) bounds.insert(bounds.end(), {clear.first, clear.last + 1.0});
        if (scenes->logotype) bounds.insert(bounds.end(), {scenes->logotype->first, scenes->logotype->last + 1.0});
    }
    std::sort(bounds.begin(), bounds.end());
    bool any = false;
    // Every row between two bounds is one scene in each; rows are whole here.
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const double row = bounds[i];
        // Bounds shared by both sets of windows come up twice and enclose no row.
        if (bounds[i + 1] <= row) continue;
        const FrameScene x = frameSceneAt(a, row);
        const FrameScene y = frameSceneAt(b, row);
        if (x.clearsFeedback == y.clearsFeedback && x.logotype == y.logotype) continue;
        if (!any) first = row;
        // Moves on with each stretch that differs, so the answer is one span that may hold
        // unchanged rows. A clear grown from 10-19 to 10-29 gives 20 to 29; one moved from 10-19
        // to 50-59 gives 10 to 59.
        last = bounds[i + 1] - 1.0;
        any = true;
    }
    return any;
}

}  // namespace

void editScenes(Studio& studio, const StudioCommand& command)
{
    // A reference to the settings in use, while the changes below are made to a copy.
    const SceneRows& before = studio.show.settings.time.scenes;
    SceneRows scenes = before;
    const RowWindow given{static_cast<double>(command.fromRow), static_cast<double>(command.toRow)};
    const char* what = "clear add";
    std::string refused;
    const int holding = clearHolding(scenes, command.keyRow);
    switch (command.kind) {
        case StudioCommand::clearAdd: scenes.clears.push_back(given); break;
        case StudioCommand::clearRemove:
        case StudioCommand::clearMove:
            what = command.kind == StudioCommand::clearRemove ? "clear remove" : "clear move";
            if (holding < 0) {
                refused = "no clear holds row " + std::to_string(command.keyRow);
                break;
            }
            // The old window goes before the new one is added, so that a clear moved from rows
            // 10-19 to 15-24 is not checked against its own old place.
            scenes.clears.erase(scenes.clears.begin() + holding);
            if (command.kind == StudioCommand::clearMove) scenes.clears.push_back(given);
            break;
        case StudioCommand::logotype:
            what = "logotype";
            scenes.logotype = given;
            break;
        default:
            what = "logotype off";
            if (!scenes.logotype) refused = "the show has no logotype window";
            scenes.logotype.reset();
            break;
    }
    // A new window was put at the end; the order by first row is restored before the windows are
    // checked and written.
    std::sort(scenes.clears.begin(), scenes.clears.end(),
              [](const RowWindow& x, const RowWindow& y) { return x.first < y.first; });
    if (refused.empty()) refused = sceneRowsProblem(scenes);
    if (!refused.empty()) {
        if (scriptToEdit(studio)) commandError(studio, std::string(what) + ": " + refused);
        return;
    }
    nlohmann::json fields = nlohmann::json::object();
    if (command.kind != StudioCommand::logotypeOff && command.kind != StudioCommand::clearRemove) {
        fields["from"] = command.fromRow;
        fields["to"] = command.toRow;
    }
    if (command.kind == StudioCommand::clearRemove || command.kind == StudioCommand::clearMove)
        fields["row"] = command.keyRow;
    double first = 0.0;
    double last = 0.0;
    // Worked out before editScript(), which replaces the settings that `before` refers to;
    // afterwards both sides would be the new windows.
    fields["rows"] = changedSceneRows(before, scenes, first, last) ? nlohmann::json{first, last} : nullptr;
    editScript(studio, what, fields,
               [&](std::string& text, std::string& error) { return writeScriptScenes(text, scenes, error); });
}

void editTempo(Studio& studio, const StudioCommand& command)
{
    // The settings are given in a fixed order, so their count tells which ones they are: with two
    // given, beats per minute and rows per beat are new and beats per bar stays the show's.
    Tempo tempo = studio.show.settings.time.tempo;
    tempo.beatsPerMinute = command.newTempo.beatsPerMinute;
    if (command.tempoSettings >= 2) tempo.rowsPerBeat = command.newTempo.rowsPerBeat;
    if (command.tempoSettings >= 3) tempo.beatsPerBar = command.newTempo.beatsPerBar;
    const nlohmann::json fields = {{"bpm", tempo.beatsPerMinute},
                                   {"rowsPerBeat", tempo.rowsPerBeat},
                                   {"beatsPerBar", tempo.beatsPerBar},
                                   {"keepSeconds", command.keepSeconds}};
    editScript(studio, "tempo", fields, [&](std::string& text, std::string& error) {
        // Keeping seconds moves the keys to other rows. At 4 rows per beat, row 480 comes at 60
        // seconds with 120 beats per minute; at 60 beats per minute that moment is row 240.
        // Without it the key stays at row 480 and comes at 120 seconds.
        return command.keepSeconds ? retimeScript(text, tempo, error) : writeScriptTempo(text, tempo, error);
    });
}

void undoOrRedo(Studio& studio, bool undo)
{
    // Only looks at the text to step to. The history is stepped after that text has compiled, so a
    // failed undo or redo can leave both lists untouched.
    const std::optional<std::string> text = scriptHistoryText(studio.edits.script, undo);
    if (!text) {
        editError(studio, nullptr, undo ? "nothing to undo" : "nothing to redo");
        return;
    }
    if (!useScriptText(studio, *text)) return;
    // Copied before the step, which replaces the script's text.
    const std::string before = studio.edits.script.text;
    stepScriptHistory(studio.edits.script, undo);
    showEdit(studio, undo ? "undo" : "redo", before, nlohmann::json::object());
}

void save(Studio& studio, const std::string& requested)
{
    const std::string& script = studio.options.scriptPath;
    if (script.empty()) {
        commandError(studio, "save needs a script (--script)");
        return;
    }
    const std::string path = requested.empty() ? script : resolveFrom(studio.startDirectory, requested);
    if (path == script) {
        // Never over someone else's change: the file must still be the version the edits were
        // made on.
        std::string onDisk;
        // Compared with `saved`, not `seen`: `seen` also takes in the bytes of a conflicting
        // version, and a check against it would let that version be overwritten. A file that
        // cannot be read, such as a deleted one, is no conflict and is written anew.
        if (readWholeFile(script, onDisk) && onDisk != studio.edits.script.saved) {
            reportError(studio, "conflict", script, 0,
                        "the script changed on disk since the studio read it; not overwritten ('save PATH' writes "
                        "the studio's version to another file)");
            return;
        }
    }
    if (!writeFileThroughRename(path, studio.edits.script.text)) {
        reportError(studio, "save", path, 0, "cannot write the script");
        return;
    }
    // A copy written to another path leaves the edits unsaved: they are still measured against the
    // script's own file, and its recovery file stays.
    if (path == script) {
        // Also notes the text as seen, so the next read of the file finds no change in the
        // studio's own save. It must come before keepRecovery(), which then finds nothing unsaved
        // and removes the recovery file.
        scriptWasSaved(studio.edits.script);
        clearError(studio, script);
        keepRecovery(studio);
    }
    emit(studio, studioEvent("saved", {{"path", path}}));
}

// Deletes the key and sets it again within one edit, so that a single undo takes the whole move
// back.
void dropKey(Studio& studio, int32_t from, const TrackKey& moved)
{
    const std::string name = selectedTrackName(studio);
    const nlohmann::json fields = {{"track", name}, {"row", moved.row}, {"from", from}, {"value", moved.value}};
    // The event names the key's new line: the one that differs from the text without the key.
    std::string withoutKey;
    editScript(
        studio, "key move", fields,
        [&](std::string& text, std::string& error) {
            if (!deleteScriptKey(text, name, from, error)) return false;
            withoutKey = text;
            // If this fails, the text already without the key is only editScript()'s working copy
            // and is dropped, so a failed move never loses the key.
            return setScriptKey(text, name, moved, error);
        },
        &withoutKey);
}

void keepRecovery(Studio& studio)
{
    // While a recovery file found at the start waits for an answer, it holds an earlier run's
    // edits and must be neither overwritten nor removed. Edits made meanwhile have no recovery
    // file.
    if (studio.options.scriptPath.empty() || studio.edits.recoveryFound) return;
    const std::string path = recoveryPathFor(studio.options.scriptPath);
    if (!hasUnsavedEdits(studio.edits.script)) {
        std::remove(path.c_str());
        clearError(studio, path);
    } else if (writeFileThroughRename(path, studio.edits.script.text)) {
        clearError(studio, path);
    } else {
        // Reported under the recovery file's path, the same one that the clearError() calls above
        // use, so the next write that works takes the error away.
        reportError(studio, "recovery", path, 0,
                    "cannot write the recovery file: unsaved edits would not outlive a crash");
    }
}

// Needs the script's first read behind it, since it compares the file found with `saved`.
void findRecovery(Studio& studio)
{
    if (studio.options.scriptPath.empty()) return;
    const std::string path = recoveryPathFor(studio.options.scriptPath);
    std::error_code ec;
    // With `ec` given, a failed look-up does not throw and counts as no file.
    if (!std::filesystem::exists(path, ec)) return;
    std::string text;
    if (readWholeFile(path, text) && text == studio.edits.script.saved) {
        // Left by a crash between a save and the removal that follows it: nothing to recover.
        std::remove(path.c_str());
        return;
    }
    // Set for a file that cannot be read too. From here on keepRecovery() and endRecovery() leave
    // the file alone until it is taken in or discarded.
    studio.edits.recoveryFound = true;
    emit(studio, studioEvent("recovery", {{"file", path}, {"state", "found"}}));
}

void recover(Studio& studio)
{
    if (studio.options.scriptPath.empty()) {
        commandError(studio, "recover needs a script (--script)");
        return;
    }
    const std::string path = recoveryPathFor(studio.options.scriptPath);
    std::string recovered;
    // A failed read keeps the flag, so the file goes on waiting and can be tried again or
    // discarded.
    if (!studio.edits.recoveryFound || !readWholeFile(path, recovered)) {
        editError(studio, path, "no recovery file to take in");
        return;
    }
    // Taken in, the file is the studio's own again and is rewritten as edits follow; a text
    // that does not read leaves it waiting.
    studio.edits.recoveryFound = false;
    // The whole text is replaced as one edit, so an undo brings back what stood before, with any
    // edits made while the file waited. The change itself cannot fail; only the compile can.
    const bool taken = editScript(studio, "recover", {{"file", path}}, [&](std::string& text, std::string&) {
        text = recovered;
        return true;
    });
    // A failed edit returns before keepRecovery() is reached, so the file is still as it was
    // found.
    if (!taken) studio.edits.recoveryFound = true;
}

void discardRecovery(Studio& studio)
{
    if (studio.options.scriptPath.empty()) {
        commandError(studio, "recover needs a script (--script)");
        return;
    }
    const std::string path = recoveryPathFor(studio.options.scriptPath);
    if (!studio.edits.recoveryFound) {
        editError(studio, path, "no recovery file to discard");
        return;
    }
    std::remove(path.c_str());
    // Cleared before keepRecovery() below, which does nothing while the flag is set.
    studio.edits.recoveryFound = false;
    emit(studio, studioEvent("recovery", {{"file", path}, {"state", "discarded"}}));
    // Edits made while it waited are kept safe from now on.
    keepRecovery(studio);
}

// Removes the file without asking whether edits are unsaved, so it belongs where they are no
// longer wanted. A found file that was neither taken in nor discarded stays for the next start.
void endRecovery(Studio& studio)
{
    if (studio.options.scriptPath.empty() || studio.edits.recoveryFound) return;
    std::remove(recoveryPathFor(studio.options.scriptPath).c_str());
}

// Key edits of the show script: set, delete and move keys, undo and redo, and saving without
// ever writing over a change made on disk meanwhile.

#include "studio_app.h"

#include <cstdio>
#include <fstream>

#include "script_edit.h"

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
        if (endAfter != endBefore || after.compare(at, endAfter - at, before, at, endBefore - at) != 0) break;
        if (endAfter == std::string::npos) return nullptr;
        at = endAfter + 1;
        ++line;
    }
    if (at >= after.size()) return nullptr;
    const size_t end = after.find('\n', at);
    return {{"line", line}, {"text", after.substr(at, end == std::string::npos ? std::string::npos : end - at)}};
}

// A key edit, an undo or a redo: the new text becomes the tracks, the frame is warmed up again
// at the same row, and an `edited` event says what changed (the first line that differs from
// `since`, by default the text before the edit).
void applyEdit(Studio& studio, const char* what, const std::string& text, nlohmann::json fields,
               const std::string* since = nullptr)
{
    const std::string before = since != nullptr ? *since : studio.scriptText;
    if (!useScriptText(studio, text)) return;
    studio.scriptText = text;
    const nlohmann::json changed = changedLine(before, text);
    fields["what"] = what;
    fields["line"] = changed.is_null() ? nlohmann::json(nullptr) : changed["line"];
    fields["text"] = changed.is_null() ? nlohmann::json(nullptr) : changed["text"];
    fields["unsaved"] = unsavedEdits(studio);
    emit(studioEvent("edited", fields));
    seek(studio, studio.row);
}

// Writes through a temporary file renamed over the target, so that a crash never leaves half
// a script.
bool writeWholeFile(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".planetshow_studio.tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

void editScript(Studio& studio, const char* what, const nlohmann::json& fields, const ScriptChange& change,
                const std::string* since)
{
    if (studio.options.scriptPath.empty()) {
        commandError("key edits need a script (--script)");
        return;
    }
    std::string text = studio.scriptText;
    std::string error;
    if (!change(text, error)) {
        emit(studioEvent(
            "error", {{"what", "edit"}, {"file", studio.options.scriptPath}, {"line", nullptr}, {"message", error}}));
        return;
    }
    studio.undoTexts.push_back(studio.scriptText);
    studio.redoTexts.clear();
    applyEdit(studio, what, text, fields, since);
}

void editKey(Studio& studio, const StudioCommand& command)
{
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
        const int32_t at = floorKeyIndex(track, command.keyRow);
        if (at >= 0 && track->keys[static_cast<size_t>(at)].row == command.keyRow)
            key.interpolation = track->keys[static_cast<size_t>(at)].interpolation;
    }
    fields["value"] = command.value;
    fields["interpolation"] = formatInterpolation(key.interpolation);
    editScript(studio, "key set", fields,
               [&](std::string& text, std::string& error) { return setScriptKey(text, command.track, key, error); });
}

void undoOrRedo(Studio& studio, bool undo)
{
    std::vector<std::string>& from = undo ? studio.undoTexts : studio.redoTexts;
    std::vector<std::string>& to = undo ? studio.redoTexts : studio.undoTexts;
    if (from.empty()) {
        emit(studioEvent("error",
                         {{"what", "edit"},
                          {"file", nullptr},
                          {"line", nullptr},
                          {"message", undo ? "nothing to undo" : "nothing to redo"}}));
        return;
    }
    const std::string text = from.back();
    from.pop_back();
    to.push_back(studio.scriptText);
    applyEdit(studio, undo ? "undo" : "redo", text, nlohmann::json::object());
}

void save(Studio& studio, const std::string& requested)
{
    const std::string& script = studio.options.scriptPath;
    if (script.empty()) {
        emit(studioEvent("error",
                         {{"what", "command"},
                          {"file", nullptr},
                          {"line", nullptr},
                          {"message", "save needs a script (--script)"}}));
        return;
    }
    const std::string path = requested.empty() ? script : resolveFrom(studio.startDirectory, requested);
    if (path == script) {
        // Never over someone else's change: the file must still be what the studio last read.
        std::string onDisk;
        if (readWholeFile(script, onDisk) && onDisk != studio.scriptOnDisk) {
            reportError(studio, "conflict", script, 0,
                        "the script changed on disk since the studio read it; not overwritten ('save PATH' writes "
                        "the studio's version to another file)");
            return;
        }
    }
    if (!writeWholeFile(path, studio.scriptText)) {
        reportError(studio, "save", path, 0, "cannot write the script");
        return;
    }
    if (path == script) {
        studio.scriptOnDisk = studio.scriptText;
        clearError(studio, script);
    }
    emit(studioEvent("saved", {{"path", path}}));
}

void dropKey(Studio& studio)
{
    const std::string name = showTrackTable[studio.selected].name;
    const TrackKey moved{studio.dragRow, studio.dragValue, studio.dragInterpolation};
    const int32_t from = studio.dragKeyRow;
    const nlohmann::json fields = {{"track", name}, {"row", moved.row}, {"from", from}, {"value", moved.value}};
    // The event names the key's new line: the one that differs from the text without the key.
    std::string withoutKey;
    editScript(
        studio, "key move", fields,
        [&](std::string& text, std::string& error) {
            if (!deleteScriptKey(text, name, from, error)) return false;
            withoutKey = text;
            return setScriptKey(text, name, moved, error);
        },
        &withoutKey);
}

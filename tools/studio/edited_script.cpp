#include "edited_script.h"

#include <cstdio>
#include <fstream>

bool hasUnsavedEdits(const EditedScript& script)
{
    return script.text != script.saved;
}

ScriptFileChange judgeScriptFile(EditedScript& script, const std::string& bytes, bool force)
{
    if (force) {
        script.seen = bytes;
        return ScriptFileChange::take;
    }
    if (bytes == script.seen) return ScriptFileChange::none;
    script.seen = bytes;
    if (!hasUnsavedEdits(script)) return ScriptFileChange::take;
    return bytes == script.saved ? ScriptFileChange::restored : ScriptFileChange::conflict;
}

void takeScriptFile(EditedScript& script, const std::string& bytes, bool undoable)
{
    if (undoable && bytes != script.text)
        recordScriptEdit(script, bytes);
    else
        script.text = bytes;
    script.saved = bytes;
}

namespace {

size_t changeBytes(const TextChange& change)
{
    return sizeof(TextChange) + change.before.size() + change.after.size();
}

// `change` applied to `text` forward (before -> after) or back.
std::string applyChange(const std::string& text, const TextChange& change, bool forward)
{
    std::string result = text;
    result.replace(change.at, (forward ? change.before : change.after).size(), forward ? change.after : change.before);
    return result;
}

}  // namespace

TextChange textChange(const std::string& from, const std::string& to)
{
    size_t start = 0;
    while (start < from.size() && start < to.size() && from[start] == to[start]) ++start;
    size_t end = 0;
    while (end < from.size() - start && end < to.size() - start &&
           from[from.size() - 1 - end] == to[to.size() - 1 - end])
        ++end;
    return {start, from.substr(start, from.size() - start - end), to.substr(start, to.size() - start - end)};
}

void recordScriptEdit(EditedScript& script, const std::string& edited)
{
    for (const TextChange& undone : script.redo) script.historyBytes -= changeBytes(undone);
    script.redo.clear();
    script.undo.push_back(textChange(script.text, edited));
    script.historyBytes += changeBytes(script.undo.back());
    script.text = edited;
    // The oldest edits are forgotten past the bounds; the latest one always stays.
    while (script.undo.size() > 1 && (script.undo.size() > undoSteps || script.historyBytes > undoBytes)) {
        script.historyBytes -= changeBytes(script.undo.front());
        script.undo.pop_front();
    }
}

std::optional<std::string> scriptHistoryText(const EditedScript& script, bool undo)
{
    const std::deque<TextChange>& from = undo ? script.undo : script.redo;
    if (from.empty()) return std::nullopt;
    return applyChange(script.text, from.back(), !undo);
}

bool stepScriptHistory(EditedScript& script, bool undo)
{
    std::deque<TextChange>& from = undo ? script.undo : script.redo;
    std::deque<TextChange>& to = undo ? script.redo : script.undo;
    if (from.empty()) return false;
    script.text = applyChange(script.text, from.back(), !undo);
    to.push_back(std::move(from.back()));
    from.pop_back();
    return true;
}

void scriptWasSaved(EditedScript& script)
{
    script.saved = script.seen = script.text;
}

std::string recoveryPathFor(const std::string& scriptPath)
{
    return scriptPath + ".recover";
}

bool writeFileThroughRename(const std::string& path, const std::string& text)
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

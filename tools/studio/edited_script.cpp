/*
 * Compares and moves three whole texts, so every question about edits is a comparison of bytes.
 * judgeScriptFile notes what was read and decides; the caller calls takeScriptFile only after the
 * text has parsed, so an unreadable file leaves `text` and `saved` alone.
 */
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
    // Noted before the verdict, so the same conflict or broken file is reported once, not at every
    // read.
    script.seen = bytes;
    if (!hasUnsavedEdits(script)) return ScriptFileChange::take;
    return bytes == script.saved ? ScriptFileChange::restored : ScriptFileChange::conflict;
}

void takeScriptFile(EditedScript& script, const std::string& bytes, bool undoable)
{
    // Recording needs the old text, so it comes before any overwriting; equal bytes add no undo
    // step.
    if (undoable && bytes != script.text)
        recordScriptEdit(script, bytes);
    else
        script.text = bytes;
    script.saved = bytes;
}

void recordScriptEdit(EditedScript& script, const std::string& edited)
{
    script.undo.push_back(script.text);
    script.redo.clear();
    script.text = edited;
}

bool stepScriptHistory(EditedScript& script, bool undo)
{
    std::vector<std::string>& from = undo ? script.undo : script.redo;
    std::vector<std::string>& to = undo ? script.redo : script.undo;
    if (from.empty()) return false;
    // With undo [A, B] and text C, an undo leaves [A], text B and redo [C].
    to.push_back(script.text);
    script.text = from.back();
    from.pop_back();
    return true;
}

void scriptWasSaved(EditedScript& script)
{
    // Setting `seen` too makes the studio's own save read back as no change.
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
        // Buffered output may fail only when flushed, so the stream is tested afterwards; the
        // block's end closes it before the rename.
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

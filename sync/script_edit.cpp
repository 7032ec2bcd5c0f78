#include "script_edit.h"

#include <algorithm>
#include <vector>

#include "show_script.h"

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// One line of the script as the reader sees it: where it starts and ends in the text (its
// newline excluded), and, for a key, its row and where its three fields lie.
struct ScriptLine {
    size_t begin = 0;
    size_t end = 0;
    bool header = false;
    bool key = false;
    std::string section;  // the section the line lies in ("" before the first header)
    int32_t row = 0;
    size_t fieldBegin[3] = {};
    size_t fieldEnd[3] = {};
};

// Splits the text into lines with the reader's rules (fields split by blanks, '#' starts a
// comment). The text must already have been read without error.
std::vector<ScriptLine> scanLines(const std::string& text)
{
    std::vector<ScriptLine> lines;
    std::string section;
    for (size_t start = scriptTextStart(text); start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ScriptLine line;
        line.begin = start;
        line.end = end;
        const size_t hash = text.find('#', start);
        const size_t contentEnd = hash < end ? hash : end;
        std::vector<std::pair<size_t, size_t>> fields;
        for (size_t at = start; at < contentEnd;) {
            while (at < contentEnd && isBlank(text[at])) ++at;
            size_t fieldEnd = at;
            while (fieldEnd < contentEnd && !isBlank(text[fieldEnd])) ++fieldEnd;
            if (fieldEnd > at) fields.emplace_back(at, fieldEnd);
            at = fieldEnd;
        }
        if (fields.size() == 1 && text[fields[0].first] == '[') {
            line.header = true;
            section = text.substr(fields[0].first + 1, fields[0].second - fields[0].first - 2);
        } else if (fields.size() == 3) {
            line.key = true;
            parseScriptRow(text.substr(fields[0].first, fields[0].second - fields[0].first), line.row);
            for (int i = 0; i < 3; ++i) {
                line.fieldBegin[i] = fields[static_cast<size_t>(i)].first - start;
                line.fieldEnd[i] = fields[static_cast<size_t>(i)].second - start;
            }
        }
        line.section = section;
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The three fields of a key, each starting where the layout's fields start (with at least one
// blank between fields); the layout's own indentation is kept.
std::string formatKeyFields(const TrackKey& key, const ScriptLine* layout, const std::string& text)
{
    const std::string fields[3] = {std::to_string(key.row), formatKeyValue(key.value),
                                   formatInterpolation(key.interpolation)};
    if (layout == nullptr) return fields[0] + " " + fields[1] + " " + fields[2];
    std::string out = text.substr(layout->begin, layout->fieldBegin[0]);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            const size_t column = layout->fieldBegin[i];
            out += out.size() < column ? std::string(column - out.size(), ' ') : std::string(" ");
        }
        out += fields[i];
    }
    return out;
}

bool readable(const std::string& text, const std::string& track, std::string& error)
{
    std::vector<ScriptTrack> tracks;
    ScriptError problem;
    if (!parseShowScript(text, "sync", tracks, problem)) {
        error = "the script does not read: line " + std::to_string(problem.line) + ": " + problem.message;
        return false;
    }
    if (const char* nameProblem = trackNameProblem(track)) {
        error = nameProblem;
        return false;
    }
    return true;
}

}  // namespace

bool setScriptKey(std::string& text, const std::string& track, const TrackKey& key, std::string& error)
{
    if (!readable(text, track, error)) return false;
    const std::vector<ScriptLine> lines = scanLines(text);

    const ScriptLine* header = nullptr;
    const ScriptLine* before = nullptr;  // the section's last key above the new row
    const ScriptLine* after = nullptr;   // the section's first key below it
    for (const ScriptLine& line : lines) {
        if (line.section != track) continue;
        if (line.header) header = &line;
        if (!line.key) continue;
        if (line.row == key.row) {
            // Rewritten in place: the fields in their columns, the rest of the line as it was.
            const std::string fields = formatKeyFields(key, &line, text);
            text.replace(line.begin, line.fieldEnd[2], fields);
            return true;
        }
        if (line.row < key.row) before = &line;
        if (line.row > key.row && after == nullptr) after = &line;
    }

    if (header == nullptr) {
        // A new section at the end, its key in the layout of the script's first key.
        const auto first = std::find_if(lines.begin(), lines.end(), [](const ScriptLine& l) { return l.key; });
        const ScriptLine* layout = first == lines.end() ? nullptr : &*first;
        std::string section = "[" + track + "]\n" + formatKeyFields(key, layout, text) + "\n";
        if (!text.empty() && text.back() != '\n') text += "\n";
        if (!text.empty()) section = "\n" + section;
        text += section;
        return true;
    }
    const ScriptLine* layout = before != nullptr ? before : after;
    const std::string newLine = formatKeyFields(key, layout, text) + "\n";
    if (before != nullptr) {
        // After the line of the key before it (and after its newline; a last line without
        // one gets one).
        if (before->end >= text.size()) {
            text += "\n" + newLine.substr(0, newLine.size() - 1);
        } else {
            text.insert(before->end + 1, newLine);
        }
    } else if (after != nullptr) {
        text.insert(after->begin, newLine);
    } else if (header->end >= text.size()) {
        text += "\n" + newLine.substr(0, newLine.size() - 1);
    } else {
        text.insert(header->end + 1, newLine);
    }
    return true;
}

bool deleteScriptKey(std::string& text, const std::string& track, int32_t row, std::string& error)
{
    if (!readable(text, track, error)) return false;
    for (const ScriptLine& line : scanLines(text)) {
        if (line.section != track || !line.key || line.row != row) continue;
        const size_t end = line.end < text.size() ? line.end + 1 : line.end;
        text.erase(line.begin, end - line.begin);
        return true;
    }
    error = "track \"" + track + "\" has no key on row " + std::to_string(row);
    return false;
}

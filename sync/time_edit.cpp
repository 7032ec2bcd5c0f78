#include "time_edit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "script_edit.h"
#include "show_script.h"
#include "show_settings.h"

namespace {

// One line of a settings section: where it lies in the text (its newline excluded) and where
// its words lie (up to a comment).
struct SettingLine {
    size_t begin = 0;
    size_t end = 0;
    std::vector<std::pair<size_t, size_t>> words;  // [begin, end) in the text
    std::string word(const std::string& text, size_t i) const
    {
        return text.substr(words[i].first, words[i].second - words[i].first);
    }
};

// The lines of the section `name` (the line after its header up to the next header), and the
// end of its header line; false when the script has no such section. The script reads.
bool sectionLines(const std::string& text, const std::string& name, size_t& headerEnd, std::vector<SettingLine>& lines)
{
    lines.clear();
    bool inside = false;
    bool found = false;
    for (size_t start = scriptTextStart(text); start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        SettingLine line;
        line.begin = start;
        line.end = end;
        for (size_t at = start; at < end && text[at] != '#';) {
            while (at < end && isScriptBlank(text[at])) ++at;
            size_t wordEnd = at;
            while (wordEnd < end && !isScriptBlank(text[wordEnd]) && text[wordEnd] != '#') ++wordEnd;
            if (wordEnd > at) line.words.emplace_back(at, wordEnd);
            at = wordEnd;
        }
        if (!line.words.empty() && text[line.words[0].first] == '[') {
            inside = line.word(text, 0) == "[" + name + "]";
            if (inside) {
                found = true;
                headerEnd = end;
            }
        } else if (inside && !line.words.empty()) {
            lines.push_back(line);
        }
        start = end + 1;
    }
    return found;
}

// `line` with its words from the second on replaced by `values`, each starting in the column
// of the word it replaces (with at least one blank before it); the indentation, the first word
// and whatever follows the last word (its comment) stay.
std::string rewrittenLine(const std::string& text, const SettingLine& line, const std::vector<std::string>& values)
{
    std::string out = text.substr(line.begin, line.words[0].second - line.begin);
    for (size_t i = 0; i < values.size(); ++i) {
        const size_t column = i + 1 < line.words.size() ? line.words[i + 1].first - line.begin : 0;
        out += out.size() < column ? std::string(column - out.size(), ' ') : std::string(" ");
        out += values[i];
    }
    return out + text.substr(line.words.back().second, line.end - line.words.back().second);
}

// A change of the text's lines: each line of `lines` replaced (or removed when empty without
// `keep`), new lines inserted after a position.
struct LineChange {
    size_t begin = 0;  // the line's place in the text
    size_t end = 0;
    std::string text;  // its new text, or the lines to insert at `begin` (end == begin)
    bool remove = false;
};

// Applies changes given in the order of their places, last first.
void applyLineChanges(std::string& text, std::vector<LineChange> changes)
{
    std::stable_sort(changes.begin(), changes.end(),
                     [](const LineChange& a, const LineChange& b) { return a.begin > b.begin; });
    for (const LineChange& change : changes) {
        if (change.remove) {
            // The line and its newline (the last line of a text without one: the newline before it).
            size_t begin = change.begin;
            size_t end = change.end;
            if (end < text.size())
                ++end;
            else if (begin > 0)
                --begin;
            text.erase(begin, end - begin);
        } else if (change.end == change.begin && change.begin > 0 && text[change.begin - 1] != '\n') {
            // New lines after the last line of a text without a newline at its end.
            text.insert(change.begin, "\n" + change.text.substr(0, change.text.size() - 1));
        } else {
            text.replace(change.begin, change.end - change.begin, change.text);
        }
    }
}

// Where new lines go after the line that ends at `end`: past its newline.
size_t after(const std::string& text, size_t end)
{
    return end < text.size() ? end + 1 : end;
}

std::string appendedSection(const std::string& text, const std::string& section)
{
    std::string out = text;
    if (!out.empty() && out.back() != '\n') out += "\n";
    if (!out.empty()) out += "\n";
    return out + section;
}

bool checkReads(const std::string& text, ShowTime& time, std::string& error, const char* when)
{
    std::string problem;
    if (readScriptTime(text, time, problem)) return true;
    error = std::string(when) + problem;
    return false;
}

// The clears that stay on their lines: the longest run of clears in both lists in order.
std::vector<std::pair<size_t, size_t>> commonClears(const std::vector<RowWindow>& from,
                                                    const std::vector<RowWindow>& to)
{
    std::vector<std::vector<size_t>> length(from.size() + 1, std::vector<size_t>(to.size() + 1, 0));
    for (size_t i = from.size(); i-- > 0;)
        for (size_t j = to.size(); j-- > 0;)
            length[i][j] = from[i] == to[j] ? length[i + 1][j + 1] + 1 : std::max(length[i + 1][j], length[i][j + 1]);
    std::vector<std::pair<size_t, size_t>> common;
    for (size_t i = 0, j = 0; i < from.size() && j < to.size();) {
        if (from[i] == to[j]) {
            common.emplace_back(i++, j++);
        } else if (length[i + 1][j] >= length[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return common;
}

std::vector<std::string> windowValues(const RowWindow& window)
{
    return {formatTimeNumber(window.first), formatTimeNumber(window.last)};
}

}  // namespace

bool readScriptTime(const std::string& text, ShowTime& time, std::string& error)
{
    std::vector<ScriptTrack> tracks;
    ShowSettings settings;
    ScriptError problem;
    if (!parseShowScript(text, "sync", tracks, problem, &settings)) {
        error = "the script does not read: line " + std::to_string(problem.line) + ": " + problem.message;
        return false;
    }
    time = settings.time;
    return true;
}

bool writeScriptScenes(std::string& text, const SceneRows& scenes, std::string& error)
{
    ShowTime before;
    if (!checkReads(text, before, error, "")) return false;
    std::string out = text;
    size_t headerEnd = 0;
    std::vector<SettingLine> lines;
    if (!before.ownScenes) {
        out = appendedSection(out, scenesSection(scenes));
    } else if (sectionLines(out, "scenes", headerEnd, lines)) {
        std::vector<const SettingLine*> clearLines;
        const SettingLine* logotype = nullptr;
        for (const SettingLine& line : lines) {
            if (line.word(out, 0) == "clear")
                clearLines.push_back(&line);
            else
                logotype = &line;
        }
        std::vector<LineChange> changes;
        if (scenes.logotype && logotype == nullptr) {
            const size_t at = after(out, lines.empty() ? headerEnd : lines.back().end);
            changes.push_back({at, at, logotypeLine(*scenes.logotype) + "\n"});
        } else if (!scenes.logotype && logotype != nullptr) {
            changes.push_back({logotype->begin, logotype->end, "", true});
        } else if (scenes.logotype && !(*before.scenes.logotype == *scenes.logotype)) {
            changes.push_back(
                {logotype->begin, logotype->end, rewrittenLine(out, *logotype, windowValues(*scenes.logotype))});
        }
        // Between two clears kept on their lines, the old lines take the new clears in order;
        // old ones left over go, new ones left over go in after the last line there.
        const std::vector<RowWindow>& from = before.scenes.clears;
        const std::vector<RowWindow>& to = scenes.clears;
        std::vector<std::pair<size_t, size_t>> kept = commonClears(from, to);
        kept.emplace_back(from.size(), to.size());
        size_t i = 0;
        size_t j = 0;
        for (const auto& [keptFrom, keptTo] : kept) {
            size_t insertAt = i > 0   ? after(out, clearLines[i - 1]->end)
                : !clearLines.empty() ? clearLines[0]->begin
                                      : after(out, headerEnd);
            for (; i < keptFrom && j < keptTo; ++i, ++j) {
                changes.push_back({clearLines[i]->begin, clearLines[i]->end,
                                   rewrittenLine(out, *clearLines[i], windowValues(to[j]))});
                insertAt = after(out, clearLines[i]->end);
            }
            for (; i < keptFrom; ++i) changes.push_back({clearLines[i]->begin, clearLines[i]->end, "", true});
            std::string added;
            for (; j < keptTo; ++j) added += clearLine(to[j]) + "\n";
            if (!added.empty()) changes.push_back({insertAt, insertAt, added});
            i = keptFrom + 1;
            j = keptTo + 1;
        }
        applyLineChanges(out, changes);
    }
    ShowTime now;
    if (!checkReads(out, now, error, "the scenes would not read: ")) return false;
    if (!(now.scenes == scenes)) {
        error = "the scenes would not read as they were given";
        return false;
    }
    text = std::move(out);
    return true;
}

bool writeScriptTempo(std::string& text, const Tempo& tempo, std::string& error)
{
    if (const char* problem = tempoProblem(tempo)) {
        error = problem;
        return false;
    }
    ShowTime before;
    if (!checkReads(text, before, error, "")) return false;
    std::string out = text;
    size_t headerEnd = 0;
    std::vector<SettingLine> lines;
    if (!before.ownTempo) {
        out = appendedSection(out, tempoSection(tempo));
    } else if (sectionLines(out, "tempo", headerEnd, lines)) {
        const Tempo builtIn;
        struct Setting {
            const char* name;
            std::string value;
            bool differs;      // from the script's
            bool fromBuiltIn;  // from the built-in show's
        };
        const Setting settings[] = {
            {"bpm", formatTimeNumber(tempo.beatsPerMinute), tempo.beatsPerMinute != before.tempo.beatsPerMinute,
             tempo.beatsPerMinute != builtIn.beatsPerMinute},
            {"rows_per_beat", std::to_string(tempo.rowsPerBeat), tempo.rowsPerBeat != before.tempo.rowsPerBeat,
             tempo.rowsPerBeat != builtIn.rowsPerBeat},
            {"beats_per_bar", std::to_string(tempo.beatsPerBar), tempo.beatsPerBar != before.tempo.beatsPerBar,
             tempo.beatsPerBar != builtIn.beatsPerBar},
        };
        std::vector<LineChange> changes;
        std::string added;
        for (const Setting& setting : settings) {
            const auto line = std::find_if(lines.begin(), lines.end(),
                                           [&](const SettingLine& l) { return l.word(out, 0) == setting.name; });
            if (line != lines.end() && setting.differs)
                changes.push_back({line->begin, line->end, rewrittenLine(out, *line, {setting.value})});
            if (line == lines.end() && setting.fromBuiltIn) added += tempoLine(setting.name, setting.value) + "\n";
        }
        if (!added.empty()) {
            const size_t at = after(out, lines.empty() ? headerEnd : lines.back().end);
            changes.push_back({at, at, added});
        }
        applyLineChanges(out, changes);
    }
    ShowTime now;
    if (!checkReads(out, now, error, "the tempo would not read: ")) return false;
    if (!(now.tempo == tempo)) {
        error = "the tempo would not read as it was given";
        return false;
    }
    text = std::move(out);
    return true;
}

SceneRows scenesMovedByRows(const SceneRows& scenes, int32_t row, int64_t count, int& moved)
{
    moved = 0;
    const double at = row;
    const auto move = [&](RowWindow window) -> std::optional<RowWindow> {
        const RowWindow before = window;
        if (count > 0) {
            // A bound at or after the row moves later, as a key there does.
            if (window.first >= at) window.first += static_cast<double>(count);
            if (window.last >= at) window.last += static_cast<double>(count);
        } else {
            const double end = at - static_cast<double>(count);  // past the removed rows
            if (window.first >= at && window.last < end) {
                ++moved;
                return std::nullopt;
            }
            const auto bound = [&](double r, bool last) {
                if (r >= end) return r + static_cast<double>(count);
                if (r >= at) return last ? at - 1.0 : at;  // in the removed rows: where they were
                return r;
            };
            window = RowWindow{bound(window.first, false), bound(window.last, true)};
        }
        if (!(window == before)) ++moved;
        return window;
    };
    SceneRows out;
    out.clears.clear();
    for (const RowWindow& clear : scenes.clears)
        if (const auto kept = move(clear)) out.clears.push_back(*kept);
    out.logotype.reset();
    if (scenes.logotype) out.logotype = move(*scenes.logotype);
    return out;
}

bool retimeScript(std::string& text, const Tempo& tempo, std::string& error)
{
    ShowTime before;
    if (!checkReads(text, before, error, "")) return false;
    if (const char* problem = tempoProblem(tempo)) {
        error = problem;
        return false;
    }
    const double from = rowsPerSecondOf(before.tempo);
    const double to = rowsPerSecondOf(tempo);
    bool outside = false;
    const auto retimed = [&](double row) {
        const double scaled = std::round(row * to / from);
        outside = outside || !(scaled >= INT32_MIN && scaled <= INT32_MAX);
        return scaled;
    };
    std::string out = text;
    std::vector<ScriptTrack> tracks;
    ScriptError problem;
    parseShowScript(out, "sync", tracks, problem);
    KeySelection every;
    for (const ScriptTrack& track : tracks)
        for (const TrackKey& key : track.keys) every.insert({track.name, key.row});
    if (!every.empty()) {
        KeysEdited edited;
        const KeyEdit edit = [&](TrackKey& key, std::string& why) {
            const double row = retimed(key.row);
            if (outside) {
                why = "a key would leave the 32-bit rows";
                return false;
            }
            key.row = static_cast<int32_t>(row);
            return true;
        };
        if (!editScriptKeys(out, every, edit, edited, error)) return false;
    }
    SceneRows scenes = before.scenes;
    for (RowWindow& clear : scenes.clears) clear = {retimed(clear.first), retimed(clear.last)};
    if (scenes.logotype) scenes.logotype = RowWindow{retimed(scenes.logotype->first), retimed(scenes.logotype->last)};
    if (outside) {
        error = "a window would leave the 32-bit rows";
        return false;
    }
    if (!(scenes == before.scenes) && !writeScriptScenes(out, scenes, error)) return false;
    if (!writeScriptTempo(out, tempo, error)) return false;
    text = std::move(out);
    return true;
}

#include "script_edit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "show_script.h"
#include "show_settings.h"
#include "time_edit.h"

namespace {

std::string noKey(const std::string& track, int32_t row)
{
    return "track \"" + track + "\" has no key on row " + std::to_string(row);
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
        // Looked for within the line only: a script without comments would be searched to its
        // end from every line.
        const auto* hash = static_cast<const char*>(std::memchr(text.data() + start, '#', end - start));
        const size_t contentEnd = hash != nullptr ? static_cast<size_t>(hash - text.data()) : end;
        std::vector<std::pair<size_t, size_t>> fields;
        for (size_t at = start; at < contentEnd;) {
            while (at < contentEnd && isScriptBlank(text[at])) ++at;
            size_t fieldEnd = at;
            while (fieldEnd < contentEnd && !isScriptBlank(text[fieldEnd])) ++fieldEnd;
            if (fieldEnd > at) fields.emplace_back(at, fieldEnd);
            at = fieldEnd;
        }
        if (fields.size() == 1 && text[fields[0].first] == '[') {
            line.header = true;
            section = text.substr(fields[0].first + 1, fields[0].second - fields[0].first - 2);
        } else if (fields.size() == 3 && settingsSectionNamed(section) == nullptr) {
            // A settings section's lines are read by their own readers (show_settings.h), and no
            // key edit reaches them.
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
    error = noKey(track, row);
    return false;
}

namespace {

// The header line of `track`'s section, or nullptr.
const ScriptLine* headerOf(const std::vector<ScriptLine>& lines, const std::string& track)
{
    for (const ScriptLine& line : lines)
        if (line.header && line.section == track) return &line;
    return nullptr;
}

}  // namespace

bool addScriptTrack(std::string& text, const std::string& track, const TrackKey& key, std::string& error)
{
    if (!readable(text, track, error)) return false;
    if (headerOf(scanLines(text), track) != nullptr) {
        error = "track \"" + track + "\" is in the script already";
        return false;
    }
    return setScriptKey(text, track, key, error);
}

bool removeScriptTrack(std::string& text, const std::string& track, std::string& error)
{
    if (!readable(text, track, error)) return false;
    const std::vector<ScriptLine> lines = scanLines(text);
    const ScriptLine* header = headerOf(lines, track);
    if (header == nullptr) {
        error = "track \"" + track + "\" has no section in the script";
        return false;
    }
    size_t begin = header->begin;
    size_t end = header->end;
    for (const ScriptLine& line : lines)
        if (line.begin > header->begin && line.section == track && line.key) end = line.end;
    if (end < text.size()) {
        ++end;
    } else if (begin > 0) {
        // The last line of a text without a final newline: the newline before it goes instead.
        --begin;
    }
    // The blank line that set the section apart from the one before goes with it.
    const ScriptLine* previous = nullptr;
    for (const ScriptLine& line : lines)
        if (line.end < header->begin) previous = &line;
    if (previous != nullptr && previous->begin == previous->end && begin == header->begin) begin = previous->begin;
    text.erase(begin, end - begin);
    return true;
}

bool renameScriptTrack(std::string& text, const std::string& track, const std::string& name, std::string& error)
{
    if (!readable(text, track, error) || !readable(text, name, error)) return false;
    const std::vector<ScriptLine> lines = scanLines(text);
    const ScriptLine* header = headerOf(lines, track);
    if (header == nullptr) {
        error = "track \"" + track + "\" has no section in the script";
        return false;
    }
    if (headerOf(lines, name) != nullptr) {
        error = "track \"" + name + "\" is in the script already";
        return false;
    }
    const size_t at = text.find('[', header->begin);
    text.replace(at + 1, track.size(), name);
    return true;
}

namespace {

// What becomes of one key of a section: an old key (`from`) kept as `to` or deleted, or a new
// key `to`.
struct KeyFate {
    bool old = true;
    int32_t from = 0;
    bool kept = true;
    TrackKey to{};
};
using TrackFates = std::map<std::string, std::vector<KeyFate>>;

// A comment line of its own that names the next key: "# @ NAME".
bool isMarkerLine(const std::string& text, const ScriptLine& line)
{
    if (line.header || line.key) return false;
    size_t at = text.find_first_not_of(" \t\r\v\f", line.begin);
    if (at >= line.end || text[at] != '#') return false;
    at = text.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || at + 1 >= line.end || text[at] != '@' || !isScriptBlank(text[at + 1])) return false;
    return text.find_first_not_of(" \t\r\v\f", at + 1) < line.end;
}

// A key line of a section with the marker lines above it that name it (since the key line
// before), or a new key.
struct KeyUnit {
    std::vector<size_t> markers;  // line indexes
    size_t line = SIZE_MAX;       // SIZE_MAX: a new key
    TrackKey key{};               // where it ends
    bool kept = true;
    bool changed = false;
    bool moved = false;  // its row changed: it may have to be placed elsewhere
};

// The units of the section that `lines[header]` starts, up to its end.
std::vector<KeyUnit> sectionUnits(const std::string& text, const std::vector<ScriptLine>& lines, size_t header,
                                  size_t end, const std::vector<TrackKey>& keys)
{
    std::vector<KeyUnit> units;
    std::vector<size_t> markers;
    for (size_t i = header + 1; i < end; ++i) {
        if (isMarkerLine(text, lines[i])) markers.push_back(i);
        if (!lines[i].key) continue;
        KeyUnit unit;
        unit.markers = std::move(markers);
        markers.clear();
        unit.line = i;
        unit.key = keys[units.size()];
        units.push_back(std::move(unit));
    }
    return units;
}

// The units that keep their place: the heaviest run of units, in the text's order, whose rows
// ascend (a longest increasing subsequence, weighted so that every key that does not move
// stays where it is whenever it can). Fenwick tree over the ranks of the rows.
std::vector<bool> unitsInPlace(const std::vector<KeyUnit>& units)
{
    std::vector<size_t> order;
    for (size_t i = 0; i < units.size(); ++i)
        if (units[i].kept && units[i].line != SIZE_MAX) order.push_back(i);
    std::vector<size_t> byRow = order;
    std::sort(byRow.begin(), byRow.end(), [&](size_t a, size_t b) { return units[a].key.row < units[b].key.row; });
    std::vector<size_t> rank(units.size(), 0);
    for (size_t r = 0; r < byRow.size(); ++r) rank[byRow[r]] = r + 1;
    const int64_t still = static_cast<int64_t>(units.size()) + 1;
    std::vector<std::pair<int64_t, size_t>> tree(byRow.size() + 1, {0, SIZE_MAX});
    std::vector<int64_t> best(units.size(), 0);
    std::vector<size_t> previous(units.size(), SIZE_MAX);
    std::pair<int64_t, size_t> top{0, SIZE_MAX};
    for (const size_t i : order) {
        std::pair<int64_t, size_t> before{0, SIZE_MAX};
        for (size_t r = rank[i] - 1; r > 0; r -= r & (~r + 1)) before = std::max(before, tree[r]);
        best[i] = before.first + (units[i].moved ? 1 : still);
        previous[i] = before.second;
        for (size_t r = rank[i]; r < tree.size(); r += r & (~r + 1)) tree[r] = std::max(tree[r], {best[i], i});
        top = std::max(top, {best[i], i});
    }
    std::vector<bool> inPlace(units.size(), false);
    for (size_t i = top.second; i != SIZE_MAX; i = previous[i]) inPlace[i] = true;
    return inPlace;
}

std::string lineText(const std::string& text, const ScriptLine& line)
{
    return text.substr(line.begin, line.end - line.begin);
}

// A unit's key line as it ends: its own line rewritten (what follows the fields kept), or a
// new line in the layout of `layout`.
std::string unitKeyLine(const std::string& text, const std::vector<ScriptLine>& lines, const KeyUnit& unit,
                        const ScriptLine* layout)
{
    if (unit.line == SIZE_MAX) return formatKeyFields(unit.key, layout, text);
    const ScriptLine& line = lines[unit.line];
    if (!unit.changed) return lineText(text, line);
    return formatKeyFields(unit.key, &line, text) +
        text.substr(line.begin + line.fieldEnd[2], line.end - line.begin - line.fieldEnd[2]);
}

// The section's lines after its header, with the fates applied.
std::vector<std::string> rewriteSection(const std::string& text, const std::vector<ScriptLine>& lines, size_t header,
                                        size_t end, std::vector<KeyUnit>& units, const ScriptLine* scriptLayout)
{
    const std::vector<bool> inPlace = unitsInPlace(units);
    // Placed units go after the unit in place with the row before theirs, or before the first
    // unit in place when none has one.
    std::vector<size_t> placed;
    for (size_t i = 0; i < units.size(); ++i)
        if (units[i].kept && !inPlace[i]) placed.push_back(i);
    std::sort(placed.begin(), placed.end(), [&](size_t a, size_t b) { return units[a].key.row < units[b].key.row; });
    std::vector<size_t> staying;
    for (size_t i = 0; i < units.size(); ++i)
        if (inPlace[i]) staying.push_back(i);     // rows ascend along the text
    std::map<size_t, std::vector<size_t>> after;  // unit in place (SIZE_MAX: before the first) -> placed units
    for (const size_t p : placed) {
        const auto next = std::lower_bound(staying.begin(), staying.end(), units[p].key.row,
                                           [&](size_t s, int32_t row) { return units[s].key.row < row; });
        after[next == staying.begin() ? SIZE_MAX : *(next - 1)].push_back(p);
    }
    std::vector<int> role(end, -1);  // line -> unit whose line it is (markers included), if any
    for (size_t u = 0; u < units.size(); ++u) {
        if (units[u].line == SIZE_MAX) continue;
        role[units[u].line] = static_cast<int>(u);
        // A deleted key's markers stay where they are and name the key after it.
        if (units[u].kept)
            for (const size_t m : units[u].markers) role[m] = static_cast<int>(u);
    }
    const ScriptLine* nearLayout = staying.empty() ? scriptLayout : &lines[units[staying.front()].line];
    std::vector<std::string> out;
    auto emitUnit = [&](size_t u, const ScriptLine* layout) {
        for (const size_t m : units[u].markers) out.push_back(lineText(text, lines[m]));
        out.push_back(unitKeyLine(text, lines, units[u], layout));
    };
    auto emitPlaced = [&](size_t key, const ScriptLine* layout) {
        const auto found = after.find(key);
        if (found == after.end()) return;
        for (const size_t p : found->second) emitUnit(p, layout);
    };
    if (staying.empty()) emitPlaced(SIZE_MAX, nearLayout);
    bool leadingDone = staying.empty();
    for (size_t i = header + 1; i < end; ++i) {
        const int u = role[i];
        if (u < 0) {
            out.push_back(lineText(text, lines[i]));
            continue;
        }
        const auto unit = static_cast<size_t>(u);
        if (!inPlace[unit]) continue;  // deleted or placed elsewhere
        if (!leadingDone) {
            emitPlaced(SIZE_MAX, nearLayout);
            leadingDone = true;
        }
        if (i != units[unit].line) continue;  // its markers come with it
        emitUnit(unit, nullptr);
        emitPlaced(unit, &lines[units[unit].line]);
    }
    return out;
}

// Applies the fates to the text. Every track named must have a section unless all its fates
// are new keys, which then go into a new section at its end.
bool applyFates(std::string& text, const std::vector<ScriptTrack>& tracks, const TrackFates& fates, KeysEdited& edited,
                std::string& error)
{
    const std::vector<ScriptLine> lines = scanLines(text);
    const auto firstKey = std::find_if(lines.begin(), lines.end(), [](const ScriptLine& l) { return l.key; });
    const ScriptLine* scriptLayout = firstKey == lines.end() ? nullptr : &*firstKey;
    edited = KeysEdited{};
    bool anyRow = false;
    auto noteRow = [&](int32_t row) {
        edited.first = anyRow ? std::min(edited.first, row) : row;
        edited.last = anyRow ? std::max(edited.last, row) : row;
        anyRow = true;
    };
    std::map<size_t, std::vector<std::string>> rewritten;  // header line -> the section's new lines
    std::map<size_t, size_t> sectionEnd;
    std::vector<TrackedKey> newSections;
    for (const ScriptTrack& track : tracks) {
        const auto found = fates.find(track.name);
        if (found == fates.end()) continue;
        size_t header = 0;
        while (!(lines[header].header && lines[header].section == track.name)) ++header;
        size_t end = header + 1;
        while (end < lines.size() && !lines[end].header) ++end;
        std::vector<KeyUnit> units = sectionUnits(text, lines, header, end, track.keys);
        int64_t changes = 0;
        for (const KeyFate& fate : found->second) {
            if (!fate.old) {
                KeyUnit unit;
                unit.key = fate.to;
                unit.changed = unit.moved = true;
                units.push_back(unit);
                noteRow(fate.to.row);
                ++changes;
                edited.after.insert({track.name, fate.to.row});
                continue;
            }
            const auto at = std::lower_bound(track.keys.begin(), track.keys.end(), fate.from,
                                             [](const TrackKey& k, int32_t row) { return k.row < row; });
            KeyUnit& unit = units[static_cast<size_t>(at - track.keys.begin())];
            const TrackKey before = unit.key;
            unit.kept = fate.kept;
            if (fate.kept) {
                unit.key = fate.to;
                edited.after.insert({track.name, fate.to.row});
            }
            unit.moved = fate.kept && before.row != fate.to.row;
            unit.changed = fate.kept && std::memcmp(&before, &fate.to, sizeof before) != 0;
            if (unit.changed || !unit.kept) {
                noteRow(before.row);
                if (unit.kept) noteRow(unit.key.row);
                ++changes;
            }
        }
        std::vector<int32_t> rows;
        for (const KeyUnit& unit : units)
            if (unit.kept) rows.push_back(unit.key.row);
        std::sort(rows.begin(), rows.end());
        if (const auto twice = std::adjacent_find(rows.begin(), rows.end()); twice != rows.end()) {
            error = "two keys of track \"" + track.name + "\" would be on row " + std::to_string(*twice);
            return false;
        }
        if (changes == 0) continue;
        edited.keys += changes;
        edited.tracks.push_back(track.name);
        rewritten[header] = rewriteSection(text, lines, header, end, units, scriptLayout);
        sectionEnd[header] = end;
    }
    for (const auto& entry : fates) {
        const std::string& name = entry.first;
        if (std::any_of(tracks.begin(), tracks.end(), [&](const ScriptTrack& t) { return t.name == name; })) continue;
        for (const KeyFate& fate : entry.second) {
            if (fate.old) {
                error = noKey(name, fate.from);
                return false;
            }
            newSections.push_back({name, fate.to});
        }
    }
    const size_t start = scriptTextStart(text);
    std::string out = text.substr(0, start);
    out.reserve(text.size() + 64);
    bool first = true;
    auto put = [&](const std::string& line) {
        if (!first) out += '\n';
        out += line;
        first = false;
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        put(lineText(text, lines[i]));
        const auto section = rewritten.find(i);
        if (section == rewritten.end()) continue;
        for (const std::string& line : section->second) put(line);
        i = sectionEnd[i] - 1;
    }
    if (!lines.empty() && lines.back().end < text.size()) out += '\n';
    std::sort(newSections.begin(), newSections.end(),
              [](const TrackedKey& a, const TrackedKey& b) { return a.key.row < b.key.row; });
    for (const TrackedKey& key : newSections) {
        if (!setScriptKey(out, key.track, key.key, error)) return false;
        noteRow(key.key.row);
        ++edited.keys;
        edited.after.insert({key.track, key.key.row});
        if (std::find(edited.tracks.begin(), edited.tracks.end(), key.track) == edited.tracks.end())
            edited.tracks.push_back(key.track);
    }
    text = std::move(out);
    return true;
}

bool readTracks(const std::string& text, std::vector<ScriptTrack>& tracks, std::string& error)
{
    ScriptError problem;
    if (parseShowScript(text, "sync", tracks, problem)) return true;
    error = "the script does not read: line " + std::to_string(problem.line) + ": " + problem.message;
    return false;
}

const TrackKey* findKey(const std::vector<ScriptTrack>& tracks, const KeyRef& ref)
{
    for (const ScriptTrack& track : tracks) {
        if (track.name != ref.track) continue;
        const auto at = std::lower_bound(track.keys.begin(), track.keys.end(), ref.row,
                                         [](const TrackKey& k, int32_t row) { return k.row < row; });
        return at != track.keys.end() && at->row == ref.row ? &*at : nullptr;
    }
    return nullptr;
}

// Moved or pasted keys replace the keys not among them on their new rows.
void replaceKeysBelow(const std::vector<ScriptTrack>& tracks, TrackFates& fates)
{
    for (auto& [name, trackFates] : fates) {
        std::set<int32_t> from;
        std::set<int32_t> to;
        for (const KeyFate& fate : trackFates) {
            if (fate.old) from.insert(fate.from);
            if (fate.kept) to.insert(fate.to.row);
        }
        for (const int32_t row : to)
            if (!from.count(row) && findKey(tracks, {name, row}) != nullptr)
                trackFates.push_back(KeyFate{true, row, false, {}});
    }
}

bool shiftedRowRefused(double row, std::string& error)
{
    error = "a scene window would reach row " + formatTimeNumber(row) + ", outside the 32-bit range";
    return false;
}

bool shiftedRow(int64_t row, int32_t& shifted, std::string& error)
{
    if (row < INT32_MIN || row > INT32_MAX) {
        error = "a key would be on row " + std::to_string(row) + ", outside the 32-bit range";
        return false;
    }
    shifted = static_cast<int32_t>(row);
    return true;
}

// The scene windows moved as `count` rows inserted (or removed, below 0) at `row` move them.
bool moveScenes(std::string& text, int32_t row, int64_t count, KeysEdited& edited, std::string& error)
{
    ShowTime time;
    if (!readScriptTime(text, time, error)) return false;
    const SceneRows moved = scenesMovedByRows(time.scenes, row, count, edited.scenes);
    if (moved == time.scenes) return true;
    // A bound pushed past the 32-bit rows: refused as a key pushed there is.
    for (const RowWindow& window : moved.clears)
        if (window.last > INT32_MAX) return shiftedRowRefused(window.last, error);
    if (moved.logotype && moved.logotype->last > INT32_MAX) return shiftedRowRefused(moved.logotype->last, error);
    return writeScriptScenes(text, moved, error);
}

KeyEdit valueEdit(float operand, float (*apply)(float value, float operand))
{
    return [operand, apply](TrackKey& key, std::string& error) {
        const float value = apply(key.value, operand);
        if (std::isfinite(key.value) && !std::isfinite(value)) {
            error = "the value " + formatKeyValue(key.value) + " on row " + std::to_string(key.row) +
                " would not stay finite";
            return false;
        }
        key.value = value;
        return true;
    };
}

}  // namespace

KeyEdit moveKeyBy(int64_t rows)
{
    return [rows](TrackKey& key, std::string& error) { return shiftedRow(key.row + rows, key.row, error); };
}

KeyEdit setKeyValueTo(float value)
{
    return valueEdit(value, [](float, float operand) { return operand; });
}

KeyEdit addToKeyValue(float addend)
{
    return valueEdit(addend, [](float value, float operand) { return value + operand; });
}

KeyEdit scaleKeyValue(float factor)
{
    return valueEdit(factor, [](float value, float operand) { return value * operand; });
}

KeyEdit setKeyInterpolationTo(int32_t interpolation)
{
    return [interpolation](TrackKey& key, std::string&) {
        key.interpolation = interpolation;
        return true;
    };
}

bool editScriptKeys(std::string& text, const KeySelection& keys, const KeyEdit& edit, KeysEdited& edited,
                    std::string& error)
{
    std::vector<ScriptTrack> tracks;
    if (!readTracks(text, tracks, error)) return false;
    TrackFates fates;
    for (const KeyRef& ref : keys) {
        const TrackKey* key = findKey(tracks, ref);
        if (key == nullptr) {
            error = noKey(ref.track, ref.row);
            return false;
        }
        TrackKey to = *key;
        if (!edit(to, error)) return false;
        fates[ref.track].push_back(KeyFate{true, ref.row, true, to});
    }
    replaceKeysBelow(tracks, fates);
    return applyFates(text, tracks, fates, edited, error);
}

bool deleteScriptKeys(std::string& text, const KeySelection& keys, KeysEdited& edited, std::string& error)
{
    std::vector<ScriptTrack> tracks;
    if (!readTracks(text, tracks, error)) return false;
    TrackFates fates;
    for (const KeyRef& ref : keys) {
        if (findKey(tracks, ref) == nullptr) {
            error = noKey(ref.track, ref.row);
            return false;
        }
        fates[ref.track].push_back(KeyFate{true, ref.row, false, {}});
    }
    return applyFates(text, tracks, fates, edited, error);
}

bool pasteScriptKeys(std::string& text, const std::vector<TrackedKey>& copied, int32_t row, KeysEdited& edited,
                     std::string& error)
{
    std::vector<ScriptTrack> tracks;
    if (!readTracks(text, tracks, error)) return false;
    if (copied.empty()) {
        error = "nothing copied to paste";
        return false;
    }
    int32_t lowest = copied.front().key.row;
    for (const TrackedKey& key : copied) lowest = std::min(lowest, key.key.row);
    TrackFates fates;
    for (const TrackedKey& key : copied) {
        if (const char* problem = trackNameProblem(key.track)) {
            error = problem;
            return false;
        }
        TrackKey to = key.key;
        if (!shiftedRow(int64_t{key.key.row} - lowest + row, to.row, error)) return false;
        fates[key.track].push_back(KeyFate{false, 0, true, to});
    }
    replaceKeysBelow(tracks, fates);
    return applyFates(text, tracks, fates, edited, error);
}

bool insertScriptRows(std::string& text, int32_t row, int32_t count, KeysEdited& edited, std::string& error)
{
    std::vector<ScriptTrack> tracks;
    if (!readTracks(text, tracks, error)) return false;
    if (count < 1) {
        error = "the count of rows must be at least 1";
        return false;
    }
    TrackFates fates;
    for (const ScriptTrack& track : tracks)
        for (const TrackKey& key : track.keys) {
            if (key.row < row) continue;
            TrackKey to = key;
            if (!shiftedRow(int64_t{key.row} + count, to.row, error)) return false;
            fates[track.name].push_back(KeyFate{true, key.row, true, to});
        }
    std::string out = text;
    if (!applyFates(out, tracks, fates, edited, error) || !moveScenes(out, row, count, edited, error)) return false;
    text = std::move(out);
    return true;
}

bool removeScriptRows(std::string& text, int32_t row, int32_t count, KeysEdited& edited, std::string& error)
{
    std::vector<ScriptTrack> tracks;
    if (!readTracks(text, tracks, error)) return false;
    if (count < 1) {
        error = "the count of rows must be at least 1";
        return false;
    }
    const int64_t end = int64_t{row} + count;
    TrackFates fates;
    for (const ScriptTrack& track : tracks)
        for (const TrackKey& key : track.keys) {
            if (key.row < row) continue;
            TrackKey to = key;
            to.row = static_cast<int32_t>(key.row - int64_t{count});  // at or past the end: no lower than row
            fates[track.name].push_back(KeyFate{true, key.row, key.row >= end, to});
        }
    std::string out = text;
    if (!applyFates(out, tracks, fates, edited, error) || !moveScenes(out, row, -int64_t{count}, edited, error))
        return false;
    text = std::move(out);
    return true;
}

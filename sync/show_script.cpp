/*
 * Turns the text of a show script into settings and sections of keys, and turns keys back into
 * script text, into the bytes of a track file or into a track set in memory. parseShowScript goes
 * line by line, hands the fields to the small parse functions and stops at the first bad line with
 * its number and reason. readScriptNotes is a separate, lenient pass over the same text for what
 * the parser drops as comments: marker names and value steps. A value written by formatKeyValue
 * reads back through parseScriptValue with the same bits, so rewriting a key does not change it.
 */
#include "show_script.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "show_settings.h"

namespace {

// The index of a name is its interpolation number, so the order matters. parseInterpolation and
// formatInterpolation both use the literal bound 4, which has to change along with this table.
const char* const interpolationNames[] = {"step", "linear", "smooth", "ramp"};

// The longest file name the system accepts for one path component.
constexpr std::size_t maxFileNameLength = 255;

// Changes ASCII letters only, so the result does not depend on the locale and bytes of UTF-8 text
// pass through untouched.
std::string lowerCase(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Appends the lowest `bytes` bytes of the value, lowest first, whatever the byte order of the
// machine: 0x0102 with 4 bytes becomes 02 01 00 00. Higher bytes are dropped.
void putLittleEndian(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xffu);
}

// A set whose files never open: a track the script does not name reads 0, whatever files
// stand in the working directory.
std::FILE* openNothing(const char*, const char*)
{
    return nullptr;
}

}  // namespace

// Returns nullptr for a usable name, otherwise a fixed text with the reason. The name has to work
// both as a section header, where '[', ']', '#' and blanks have a meaning of their own, and as
// part of a file name, where '/' would start another directory.
const char* trackNameProblem(const std::string& name)
{
    if (name.empty()) return "empty track name";
    if (name == "." || name == "..") return "track name \".\" or \"..\" is not allowed";
    for (const char c : name) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters below 0x20; the cast keeps UTF-8 names allowed.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/') return "track name must not contain '/'";
        if (c == '[' || c == ']' || c == '#') return "track name must not contain '[', ']' or '#'";
        if (isScriptBlank(c) || u < 0x20 || u == 0x7f)
            return "track name must not contain blanks or control characters";
    }
    return nullptr;
}

// Reads a whole token as a decimal row and leaves `row` untouched on failure. "12x" fails because
// the number has to end where the token ends, and "2147483648" fails because it is one past the
// 32-bit range.
bool parseScriptRow(const std::string& token, int32_t& row)
{
    if (token.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(token.c_str(), &end, 10);
    if (end != token.c_str() + token.size() || errno == ERANGE) return false;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    row = static_cast<int32_t>(value);
    return true;
}

// Returns nullptr on success, otherwise the reason, with `value` left as it was. NaNs are taken
// apart here by hand because what strtof does with the text in the parentheses differs between C
// libraries, while a script has to give the same bits everywhere.
const char* parseScriptValue(const std::string& token, float& value)
{
    const std::string lower = lowerCase(token);
    std::size_t at = 0;
    bool negative = false;
    if (!lower.empty() && (lower[0] == '+' || lower[0] == '-')) {
        negative = lower[0] == '-';
        at = 1;
    }
    if (lower.compare(at, 3, "nan") == 0) {
        uint32_t payload = 0x400000;  // the quiet bit alone: the usual NaN
        const std::string rest = lower.substr(at + 3);
        if (!rest.empty()) {
            if (rest.size() < 5 || rest.compare(0, 3, "(0x") != 0 || rest.back() != ')')
                return "bad NaN payload (use nan(0xHHHHHH))";
            // Drops the leading "(0x" and the closing ')': for "(0x1)", 5 characters long, this
            // takes 1 character from position 3, which is "1". The size check above ensures there
            // is at least one.
            const std::string digits = rest.substr(3, rest.size() - 4);
            if (digits.empty() || digits.size() > 6 ||
                digits.find_first_not_of("0123456789abcdef") != std::string::npos) {
                return "bad NaN payload (use nan(0xHHHHHH))";
            }
            payload = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
            // A zero payload under a full exponent would be infinity, not NaN, and anything above
            // 23 bits would run into the exponent.
            if (payload == 0 || payload > 0x7fffff) return "NaN payload must be 0x000001 to 0x7fffff";
        }
        // Sign, full exponent and payload put together: "-nan(0x000001)" gives 0xff800001.
        const uint32_t bits = (negative ? 0x80000000u : 0u) | 0x7f800000u | payload;
        std::memcpy(&value, &bits, sizeof value);
        return nullptr;
    }
    if (token.empty()) return "missing value";
    errno = 0;
    char* end = nullptr;
    const float parsed = std::strtof(token.c_str(), &end);
    if (end != token.c_str() + token.size()) return "value is not a number";
    // ERANGE is also reported for numbers too small for a float; those are accepted as the tiny
    // value or zero strtof returns. So "1e50" is refused and "1e-50" is not, and a written "inf"
    // passes because it sets no error.
    if (errno == ERANGE && std::isinf(parsed)) return "value out of range for a float";
    value = parsed;
    return nullptr;
}

// Takes a name in any letter case or a plain number from 0 to 255, so "Linear" and "1" both give
// 1. Signs are refused.
bool parseInterpolation(const std::string& token, int32_t& interpolation)
{
    const std::string lower = lowerCase(token);
    for (int32_t i = 0; i < 4; ++i) {
        if (lower == interpolationNames[i]) {
            interpolation = i;
            return true;
        }
    }
    // At most three digits reach atoi, so it cannot overflow; 256 to 999 are turned away after it.
    if (token.empty() || token.size() > 3 || token.find_first_not_of("0123456789") != std::string::npos) return false;
    const int number = std::atoi(token.c_str());
    if (number > 255) return false;
    interpolation = number;
    return true;
}

// The sign is taken from the bits, not by comparing with zero, since a NaN compares false with
// everything and its sign would be lost.
std::string formatKeyValue(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const char* sign = (bits & 0x80000000u) != 0 ? "-" : "";
    char text[64];
    if (std::isnan(value)) {
        const uint32_t payload = bits & 0x7fffffu;
        if (payload == 0x400000) {
            std::snprintf(text, sizeof text, "%snan", sign);
        } else {
            std::snprintf(text, sizeof text, "%snan(0x%06x)", sign, static_cast<unsigned>(payload));
        }
        return text;
    }
    // Infinity is written out before the loop below, which is meant for finite numbers. 0.1f stops
    // there at one digit as "0.1", while 16777216 needs eight, as seven give 1.677722e+07, which
    // is another float.
    if (std::isinf(value)) return std::string(sign) + "inf";
    // The shortest decimal text that reads back as the same float; 9 digits always do.
    for (int precision = 1; precision <= 9; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, static_cast<double>(value));
        const float back = std::strtof(text, nullptr);
        if (std::memcmp(&back, &value, sizeof back) == 0) break;
    }
    return text;
}

// Numbers 0 to 3 come out as names even if the script had digits: 1 is written "linear", while 7
// stays "7". parseInterpolation reads both forms back to the same number.
std::string formatInterpolation(int32_t interpolation)
{
    if (interpolation >= 0 && interpolation < 4) return interpolationNames[interpolation];
    return std::to_string(interpolation);
}

// Writes a 4-byte key count, then 9 bytes for each key: row, the bits of the value and one byte of
// interpolation. One key thus makes 13 bytes. Only the low byte of the interpolation is kept,
// which is enough for the 0 to 255 that parseInterpolation lets through.
std::string encodeTrackFile(const std::vector<TrackKey>& keys)
{
    std::string bytes;
    putLittleEndian(bytes, static_cast<uint32_t>(keys.size()), 4);
    for (const TrackKey& key : keys) {
        uint32_t valueBits = 0;
        std::memcpy(&valueBits, &key.value, sizeof valueBits);
        putLittleEndian(bytes, static_cast<uint32_t>(key.row), 4);
        putLittleEndian(bytes, valueBits, 4);
        putLittleEndian(bytes, static_cast<uint32_t>(key.interpolation), 1);
    }
    return bytes;
}

// '\r' counts as a blank, so the lines of a file with CRLF endings read the same as those with
// '\n' alone. '\n' is not in the set because the callers split lines on it first.
bool isScriptBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Skips a UTF-8 byte order mark, which would otherwise become part of the first field and hide a
// '[' there.
std::size_t scriptTextStart(const std::string& text)
{
    return text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
}

bool parseShowScript(const std::string& text, const std::string& base, std::vector<ScriptTrack>& sections,
                     ScriptError& error, ShowSettings* settings)
{
    auto fail = [&](int line, const std::string& message) {
        error.line = line;
        error.message = message;
        return false;
    };
    // Stands in when the caller passes no settings. The settings lines are still read and checked,
    // so a mistake in them fails the script either way.
    ShowSettings ownSettings;
    ShowSettings& read = settings != nullptr ? *settings : ownSettings;
    read = ShowSettings{};
    // The settings section the lines stand in (nullptr in a track's), and the line of each one
    // the script has had, so that none comes twice.
    const SettingsSection* settingsSection = nullptr;
    // One slot for each settings section, holding the line of its header. Lines count from 1, so 0
    // means not met yet.
    int settingsLines[std::size(settingsSections)] = {};
    std::vector<SettingsField> fieldsOfSetting;
    std::string settingProblem;

    std::size_t start = scriptTextStart(text);
    int line = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string content = text.substr(start, end - start);
        // Steps over the '\n'. On a last line without one this lands past the end of the text,
        // which ends the loop.
        start = end + 1;
        line += 1;

        if (content.find('\0') != std::string::npos) return fail(line, "NUL byte in the script");
        const std::size_t first = content.find_first_not_of(" \t\r\v\f");
        // A '[' as the first character that is not blank ends a settings section, so such a line
        // goes on to the header code below.
        if (settingsSection != nullptr && first != std::string::npos && content[first] != '[') {
            // A settings line is read whole: its quoted texts may hold '#'.
            if (!splitSettingsLine(content, fieldsOfSetting, settingProblem)) return fail(line, settingProblem);
            if (fieldsOfSetting.empty()) continue;
            if (!settingsSection->readLine(read, fieldsOfSetting, line, settingProblem))
                return fail(line, settingProblem);
            continue;
        }
        // Outside settings there are no quoted texts, so the first '#' starts the comment wherever
        // it stands, even in the middle of a field.
        const std::size_t hash = content.find('#');
        if (hash != std::string::npos) content.resize(hash);
        std::vector<std::string> fields;
        std::size_t at = 0;
        while (at < content.size()) {
            while (at < content.size() && isScriptBlank(content[at])) ++at;
            std::size_t fieldEnd = at;
            while (fieldEnd < content.size() && !isScriptBlank(content[fieldEnd])) ++fieldEnd;
            if (fieldEnd > at) fields.push_back(content.substr(at, fieldEnd - at));
            at = fieldEnd;
        }
        if (fields.empty()) continue;

        // Fields are split at blanks, so "[a b]" arrives as two and is refused. "[]" gets through
        // this test with an empty name, which trackNameProblem then refuses.
        if (fields[0][0] == '[') {
            const std::string& header = fields[0];
            if (fields.size() != 1 || header.size() < 2 || header.back() != ']') {
                return fail(line, "malformed section header (expected [name])");
            }
            const std::string name = header.substr(1, header.size() - 2);
            // Set for each header, to nullptr for a track, so it also decides how the following
            // lines are read. Settings names are looked up first and therefore cannot be used for
            // tracks.
            settingsSection = settingsSectionNamed(name);
            if (settingsSection != nullptr) {
                // The index comes from pointer subtraction, which needs settingsSectionNamed to
                // return an element of settingsSections itself, not a copy.
                int& seen = settingsLines[settingsSection - settingsSections];
                if (seen != 0)
                    return fail(line, "section [" + name + "] already stands on line " + std::to_string(seen));
                seen = line;
                if (settingsSection->start != nullptr) settingsSection->start(read);
                continue;
            }
            if (const char* problem = trackNameProblem(name)) return fail(line, problem);
            // "_" and ".track" add 7 characters, so with a base of 10 characters a track name can
            // have up to 238.
            const std::string fileName = base + "_" + name + ".track";
            if (fileName.size() > maxFileNameLength) {
                return fail(line,
                            "track name too long: the file name " + base + "_<name>.track would exceed " +
                                std::to_string(maxFileNameLength) + " characters");
            }
            // `sections` is added to and not emptied at the start, so tracks the caller already
            // had in it count as duplicates too. After a failure it holds what was read up to the
            // bad line.
            for (const ScriptTrack& section : sections) {
                if (section.name == name) {
                    return fail(line, "track \"" + name + "\" already defined on line " + std::to_string(section.line));
                }
            }
            ScriptTrack section;
            section.name = name;
            section.line = line;
            sections.push_back(section);
            continue;
        }

        if (sections.empty()) return fail(line, "key before the first [track] header");
        if (fields.size() != 3) {
            return fail(line, "expected 3 fields (row value interpolation), found " + std::to_string(fields.size()));
        }
        TrackKey key;
        if (!parseScriptRow(fields[0], key.row)) return fail(line, "row \"" + fields[0] + "\" is not a 32-bit integer");
        if (const char* problem = parseScriptValue(fields[1], key.value))
            return fail(line, std::string(problem) + ": \"" + fields[1] + "\"");
        if (!parseInterpolation(fields[2], key.interpolation)) {
            return fail(line,
                        "interpolation \"" + fields[2] + "\" is not step, linear, smooth, ramp or a number 0..255");
        }
        std::vector<TrackKey>& keys = sections.back().keys;
        // Rows have to rise strictly within a section, which rules out two keys on one row as well
        // as keys out of order. The next section starts afresh.
        if (!keys.empty() && key.row <= keys.back().row) {
            return fail(line,
                        "row " + std::to_string(key.row) + " does not come after the previous row " +
                            std::to_string(keys.back().row));
        }
        keys.push_back(key);
    }
    return finishSettings(read, error);
}

// Never fails: lines it cannot make sense of are passed over. A marker in a key's own comment
// belongs to that key; one on a comment line waits for the next key line. Markers with no key
// after them are dropped.
ScriptNotes readScriptNotes(const std::string& text)
{
    ScriptNotes notes;
    std::vector<std::string> waiting;  // marker names of comment lines, for the next key line
    std::vector<int> waitingLines;
    std::string section;
    std::size_t start = scriptTextStart(text);
    int line = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string content = text.substr(start, end - start);
        start = end + 1;
        line += 1;

        const std::size_t hash = content.find('#');
        const std::string code = content.substr(0, hash);
        std::string comment = hash == std::string::npos ? std::string() : content.substr(hash + 1);
        while (!comment.empty() && isScriptBlank(comment.back())) comment.pop_back();
        const std::size_t first = comment.find_first_not_of(" \t");
        comment = first == std::string::npos ? std::string() : comment.substr(first);

        const std::size_t codeStart = code.find_first_not_of(" \t\r\v\f");
        const bool codeLine = codeStart != std::string::npos;
        if (codeLine && code[codeStart] == '[') {
            const std::size_t close = code.find(']', codeStart);
            // Kept even if the name would not do for a track, as this pass checks nothing. A
            // header without ']' leaves the section empty, and step comments under it are then
            // ignored.
            section = close == std::string::npos ? std::string() : code.substr(codeStart + 1, close - codeStart - 1);
            continue;
        }
        // Settings lines are no keys: a marker or a step names none of them.
        if (settingsSectionNamed(section) != nullptr) continue;
        std::string marker;
        // The blank after '@' is required, so "# @ Intro" is a marker named "Intro" and "# @Intro"
        // is an ordinary comment. Trailing blanks are already cut, so something is sure to follow
        // the blank and the search for it succeeds.
        if (comment.size() > 1 && comment[0] == '@' && isScriptBlank(comment[1])) {
            marker = comment.substr(comment.find_first_not_of(" \t", 1));
        }
        if (!codeLine) {
            if (!marker.empty()) {
                waiting.push_back(marker);
                waitingLines.push_back(line);
            } else if (comment.rfind("step", 0) == 0 && comment.size() > 4 && isScriptBlank(comment[4]) &&
                       !section.empty()) {
                const std::size_t valueStart = comment.find_first_not_of(" \t", 4);
                float step = 0.0f;
                // A step has to be finite and above zero, and the rest of the comment has to be
                // the number alone: "# step 0.25" counts, "# step 0.25 units" does not.
                if (parseScriptValue(comment.substr(valueStart), step) == nullptr && std::isfinite(step) && step > 0.0f)
                    notes.trackSteps.emplace_back(section, step);
            }
            continue;
        }
        int32_t row = 0;
        const std::size_t rowEnd = code.find_first_of(" \t\r\v\f", codeStart);
        // A line whose row does not read leaves the waiting markers for the next key line that
        // does.
        if (!parseScriptRow(code.substr(codeStart, rowEnd - codeStart), row)) continue;
        // Each waiting marker gets the row of this key but keeps the line it was written on. They
        // go in before the key's own marker, so markers stay in the order of the text.
        for (std::size_t i = 0; i < waiting.size(); ++i) notes.markers.push_back({waiting[i], row, waitingLines[i]});
        waiting.clear();
        waitingLines.clear();
        if (!marker.empty()) notes.markers.push_back({marker, row, line});
    }
    return notes;
}

// Opened in binary mode so that no line ending is converted. When a read fails partway this
// returns false, and `text` keeps the part read until then.
bool readWholeFile(const std::string& path, std::string& text)
{
    text.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

std::string formatScriptTrack(const std::string& name, const std::vector<TrackKey>& keys)
{
    std::string text = "[" + name + "]\n";
    char line[96];
    for (const TrackKey& key : keys) {
        // The column widths fit the longest row, "-2147483648" with 11 characters, and the longest
        // values, such as "-1.17549435e-38" with 15, so the columns stay aligned.
        std::snprintf(line, sizeof line, "%-11d %-16s %s\n", key.row, formatKeyValue(key.value).c_str(),
                      formatInterpolation(key.interpolation).c_str());
        text += line;
    }
    return text;
}

// Builds the set straight from the parsed keys. Returns nullptr when a set or track cannot be
// allocated; otherwise the caller owns the result.
TrackSet* trackSetFromScript(const std::vector<ScriptTrack>& tracks)
{
    TrackSet* set = new (std::nothrow) TrackSet;
    if (set == nullptr) return nullptr;
    set->fileIo = standardFileIo();
    // Only the open function is replaced; the rest stay the standard ones.
    set->fileIo.open = openNothing;
    for (const ScriptTrack& scripted : tracks) {
        Track* track = new (std::nothrow) Track;
        if (track == nullptr) {
            closeTrackSet(set);
            return nullptr;
        }
        track->name = scripted.name;
        track->keys = scripted.keys;
        track->keyCount = static_cast<int32_t>(track->keys.size());
        set->tracks.push_back(track);
        // Updated after each track, so that count and list agree if a later allocation fails and
        // the half-built set goes to closeTrackSet.
        set->trackCount = static_cast<int32_t>(set->tracks.size());
    }
    return set;
}

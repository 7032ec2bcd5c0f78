/*
 * Turns a SubRip file into numbered captions and the step keys that show them, in two stages.
 * readSubRip takes the bytes apart into subtitles with times in milliseconds and stops at the
 * first thing that does not read, giving its line. captionsOfSubtitles then rounds those times to
 * rows and writes a key wherever the caption on screen changes. A key's value is the caption's
 * place in the file, counted from 1, with 0 for no caption. Results count only when the function
 * returned true, since a failed read can leave the subtitles read so far.
 */
#include "subrip.h"

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>

#include "rows.h"
#include "show_script.h"

namespace {

bool allDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "HH:MM:SS,mmm" (hours of any length, minutes and seconds of one or two digits under 60,
// milliseconds of one to three digits, after ',' or '.') in milliseconds; -1 when it does not read.
int64_t readTime(const std::string& text)
{
    static const std::regex form(R"((\d{1,9}):(\d{1,2}):(\d{1,2})[,.](\d{1,3}))");
    std::smatch match;
    if (!std::regex_match(text, match, form)) return -1;
    const int64_t minutes = std::stoll(match[2].str());
    const int64_t seconds = std::stoll(match[3].str());
    // The pattern lets 60 to 99 through, so the range is checked here. The hours' limit of nine
    // digits keeps the sum far inside 64 bits.
    if (minutes >= 60 || seconds >= 60) return -1;
    std::string millis = match[4].str();
    // The digits are a decimal fraction, so they are filled up on the right: "00:01:02,5" is 62500
    // ms, not 62005.
    millis.resize(3, '0');
    return ((std::stoll(match[1].str()) * 60 + minutes) * 60 + seconds) * 1000 + std::stoll(millis);
}

// The styling tags subtitle editors write, which the captions' fonts do not draw.
std::string withoutTags(const std::string& text)
{
    // Only these four tags are taken out, in either case, with or without attributes; any other
    // "<" stays as text.
    static const std::regex tags(R"(</?(i|b|u|font)(\s[^>]*)?>)", std::regex::icase);
    return std::regex_replace(text, tags, "");
}

}  // namespace

bool readSubRip(const std::string& bytes, std::vector<Subtitle>& subtitles, int& errorLine, std::string& error)
{
    subtitles.clear();
    auto fail = [&](int line, const std::string& message) {
        errorLine = line;
        error = message;
        return false;
    };
    // A byte order mark would otherwise stick to the first subtitle's number and make it fail the
    // digit test.
    size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::vector<std::string> lines;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        // Lines may end in "\r\n" as well as "\n".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string& line = lines[i];
        for (size_t at = 0; at < line.size();) {
            char32_t code = 0;
            const size_t length = utf8CharacterAt(line, at, code);
            if (length == 0) return fail(static_cast<int>(i + 1), "the file is not UTF-8");
            at += length;
        }
        // From here on a space is the only blank to look for, which blank() and the trimming of
        // the number rely on.
        std::replace(line.begin(), line.end(), '\t', ' ');
    }
    auto blank = [&](size_t i) { return lines[i].find_first_not_of(' ') == std::string::npos; };
    size_t i = 0;
    while (i < lines.size()) {
        if (blank(i)) {
            ++i;
            continue;
        }
        const int numberLine = static_cast<int>(i + 1);
        std::string number = lines[i];
        number.erase(0, number.find_first_not_of(' '));
        number.erase(number.find_last_not_of(' ') + 1);
        // The number is checked for form only and used in messages; gaps, repeats and a wrong
        // order are accepted, because captions are numbered by their place in the file.
        if (!allDigits(number)) return fail(numberLine, "expected the number of a subtitle, not '" + lines[i] + "'");
        ++i;
        if (i >= lines.size() || blank(i)) return fail(numberLine + 1, "expected the timing of subtitle " + number);
        const std::string& timing = lines[i];
        // Anything after the second time, such as screen coordinates, is matched and ignored.
        static const std::regex form(R"(\s*(\S+)\s+-->\s+(\S+)(\s.*)?)");
        std::smatch match;
        const bool read = std::regex_match(timing, match, form);
        Subtitle subtitle;
        // A line that does not match gets the same -1 as an unreadable time, so one test below
        // covers both.
        subtitle.from = read ? readTime(match[1].str()) : -1;
        subtitle.to = read ? readTime(match[2].str()) : -1;
        if (subtitle.from < 0 || subtitle.to < 0)
            return fail(static_cast<int>(i + 1),
                        "expected a timing 'HH:MM:SS,mmm --> HH:MM:SS,mmm', not '" + timing + "'");
        // Equal times pass; such a subtitle becomes a caption but is never shown.
        if (subtitle.to < subtitle.from)
            return fail(static_cast<int>(i + 1), "subtitle " + number + " ends before it begins");
        ++i;
        std::vector<std::string> text;
        for (; i < lines.size() && !blank(i); ++i) {
            const std::string line = withoutTags(lines[i]);
            // Checked after the tags are gone, so the text judged is the text stored.
            if (const char* problem = captionTextProblem(line)) return fail(static_cast<int>(i + 1), problem);
            text.push_back(line);
        }
        for (size_t t = 0; t < text.size(); ++t) subtitle.text += (t > 0 ? "\n" : "") + text[t];
        subtitles.push_back(std::move(subtitle));
    }
    return true;
}

bool captionsOfSubtitles(const std::vector<Subtitle>& subtitles, double rowsPerSecond,
                         std::vector<StoryCaption>& captions, std::vector<TrackKey>& keys, std::string& error)
{
    captions.clear();
    keys.clear();
    if (subtitles.size() > static_cast<size_t>(captionIndexLimit)) {
        error = "the file holds " + std::to_string(subtitles.size()) + " subtitles; a show has at most " +
            std::to_string(captionIndexLimit) + " captions";
        return false;
    }
    // Rows as whole numbers within the keys' 32-bit range.
    auto rowOf = [rowsPerSecond](int64_t milliseconds) {
        const double row = std::round(static_cast<double>(milliseconds) * rowsPerSecond / 1000.0);
        // Clamped before the cast, since converting a double beyond the 32-bit range is undefined.
        return static_cast<int32_t>(std::min(row, 2147483647.0));
    };
    // Row 0 is always a bound, so the track has a key from its start. The set sorts the rows and
    // merges equal ones.
    std::set<int32_t> bounds = {0};
    for (size_t i = 0; i < subtitles.size(); ++i) {
        captions.push_back({static_cast<int>(i + 1), subtitles[i].text, CaptionPlace::bottom});
        bounds.insert(rowOf(subtitles[i].from));
        bounds.insert(rowOf(subtitles[i].to));
    }
    // At each row where a subtitle begins or ends, the one shown from there: of those whose
    // rows hold it, the one begun latest (the later one in the file of two begun together).
    float shown = -1.0f;
    for (const int32_t row : bounds) {
        float index = 0.0f;
        int32_t begun = -1;
        for (size_t i = 0; i < subtitles.size(); ++i) {
            const int32_t from = rowOf(subtitles[i].from);
            // The end row is excluded, so a subtitle that rounds to a single row shows nowhere.
            // With one subtitle over rows 10 to 30 and a second over 20 to 25, the keys are 0 at
            // row 0, 1 at 10, 2 at 20, 1 again at 25 and 0 at 30.
            if (from <= row && row < rowOf(subtitles[i].to) && from >= begun) {
                begun = from;
                index = static_cast<float>(i + 1);
            }
        }
        // A bound that changes nothing gets no key. `shown` starts at -1, which no index equals,
        // so the key at row 0 is always written.
        if (index != shown) keys.push_back(TrackKey{row, index, Step});
        shown = index;
    }
    return true;
}

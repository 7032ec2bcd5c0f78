/*
 * Holds the rules for a show's scene windows and tempo: it reads their script lines, answers which
 * windows a row lies in, converts tempo into rows, and writes both sections back as text. The line
 * readers check each value before storing it, while sceneRowsProblem and tempoProblem check a
 * complete set of values at once. Clears are kept in ascending order without overlap, so each new
 * one needs comparing only with the one before it.
 */
#include "show_time.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "show_settings.h"

namespace {

// The settings of [tempo]: each a line "NAME VALUE".
struct TempoSetting {
    const char* name;
    bool whole;      // a whole number (else any finite number)
    double highest;  // above 0 (a whole one from 1) and at most this
};
// The position in this table is also the case number in setTempo and the index into tempoLines, so
// all three must change together.
constexpr TempoSetting tempoSettings[] = {
    {"bpm", false, highestBeatsPerMinute},
    {"rows_per_beat", true, highestRowsPerBeat},
    {"beats_per_bar", true, highestBeatsPerBar},
};
// Catches a differing count only; a changed order would still compile and store values under the
// wrong setting.
static_assert(std::size(tempoSettings) == std::size(ShowTime{}.tempoLines));

// The casts lose nothing for values from readTempoLine, which has by then refused fractions and
// numbers beyond the setting's limit.
void setTempo(Tempo& tempo, size_t setting, double value)
{
    switch (setting) {
        case 0: tempo.beatsPerMinute = value; break;
        case 1: tempo.rowsPerBeat = static_cast<int>(value); break;
        default: tempo.beatsPerBar = static_cast<int>(value); break;
    }
}

// The whole text as a double, or false.
bool readDouble(const std::string& text, double& value)
{
    // std::from_chars ignores the locale, so the decimal sign is always a point. It also accepts
    // "inf" and "nan", which is why the caller tests for a finite value.
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end;
}

// A bound of a window: a whole number from 0 to 2^31 - 1.
bool readBound(const std::string& text, double& bound, std::string& error)
{
    // Read as a 32-bit integer first, which refuses fractions and larger numbers; a double then
    // holds the row exactly.
    int32_t row = 0;
    if (!parseScriptRow(text, row) || row < 0) {
        error = "'" + text + "' is not a row: a whole number from 0 to 2147483647";
        return false;
    }
    bound = row;
    return true;
}

std::string windowText(const RowWindow& window)
{
    return formatTimeNumber(window.first) + " " + formatTimeNumber(window.last);
}

}  // namespace

// Both ends belong to the window: 128 to 256 holds row 256 but not 256.5. A NaN row lies in no
// window.
bool inRowWindow(const RowWindow& window, double row)
{
    return row >= window.first && row <= window.last;
}

bool inFeedbackClear(const SceneRows& scenes, double row)
{
    return clearHolding(scenes, row) >= 0;
}

bool inLogotype(const SceneRows& scenes, double row)
{
    return scenes.logotype && inRowWindow(*scenes.logotype, row);
}

// Gives the index in `clears`, or -1. As clears do not overlap, at most one can hold the row.
int clearHolding(const SceneRows& scenes, double row)
{
    for (size_t i = 0; i < scenes.clears.size(); ++i)
        if (inRowWindow(scenes.clears[i], row)) return static_cast<int>(i);
    return -1;
}

// Applies the rules of readScenesLine to a whole set of windows and returns the first problem, or
// an empty string. It tests for whole numbers too, since the bounds are doubles and may hold
// fractions.
std::string sceneRowsProblem(const SceneRows& scenes)
{
    std::vector<std::pair<const char*, RowWindow>> windows;
    for (const RowWindow& clear : scenes.clears) windows.emplace_back("clear", clear);
    if (scenes.logotype) windows.emplace_back("logotype", *scenes.logotype);
    for (const auto& [what, window] : windows) {
        // Written as a negated condition so that NaN, which fails every comparison, is refused. A
        // negative last row passes here but falls to the next test, as first is at least 0.
        if (!(window.first >= 0.0 && window.last <= INT32_MAX && window.first == std::floor(window.first) &&
              window.last == std::floor(window.last)))
            return std::string(what) + " " + windowText(window) +
                ": its rows must be whole numbers from 0 to 2147483647";
        if (window.first > window.last)
            return std::string(what) + " " + windowText(window) + " is reversed: FROM must not lie after TO";
    }
    // Neighbours are enough: no window is reversed and each starts after the last one ends, so the
    // whole list ascends.
    for (size_t i = 1; i < scenes.clears.size(); ++i) {
        const RowWindow& before = scenes.clears[i - 1];
        const RowWindow& clear = scenes.clears[i];
        // Windows that share one row count as overlapping: 10 to 20 followed by 20 to 30 is
        // refused, followed by 21 to 30 is fine. After 10 to 20, the window 5 to 8 ends before row
        // 10 and so "lies before".
        if (clear.first <= before.last)
            return "clear " + windowText(clear) + (clear.last >= before.first ? " overlaps" : " lies before") +
                " the clear " + windowText(before);
    }
    return "";
}

FrameScene frameSceneAt(const SceneRows& scenes, double row)
{
    return FrameScene{inFeedbackClear(scenes, row), inLogotype(scenes, row)};
}

double rowsPerSecondOf(const Tempo& tempo)
{
    // Beats per second times rows per beat: 120 beats per minute at 8 rows per beat gives 2 * 8 =
    // 16 rows per second.
    return tempo.beatsPerMinute / 60.0 * tempo.rowsPerBeat;
}

int rowsPerBarOf(const Tempo& tempo)
{
    return tempo.rowsPerBeat * tempo.beatsPerBar;
}

const char* tempoProblem(const Tempo& tempo)
{
    // The negation also refuses NaN, which a plain test for too low or too high would let through.
    if (!(tempo.beatsPerMinute > 0.0 && tempo.beatsPerMinute <= highestBeatsPerMinute))
        return "beats per minute must be a number above 0 and at most 1000";
    if (tempo.rowsPerBeat < 1 || tempo.rowsPerBeat > highestRowsPerBeat)
        return "rows per beat must be a whole number from 1 to 64";
    if (tempo.beatsPerBar < 1 || tempo.beatsPerBar > highestBeatsPerBar)
        return "beats per bar must be a whole number from 1 to 64";
    return nullptr;
}

void startScenes(ShowSettings& settings)
{
    // The windows held so far are dropped, so the section's own lines are the full list and a
    // header without lines leaves no windows.
    settings.time.ownScenes = true;
    settings.time.scenes.clears.clear();
    settings.time.scenes.logotype.reset();
}

void startTempo(ShowSettings& settings)
{
    // The tempo's values stay, unlike the windows in startScenes, so a setting that the section
    // does not name keeps the value it had.
    settings.time.ownTempo = true;
}

bool readScenesLine(ShowSettings& settings, const std::vector<SettingsField>& fields, int, std::string& error)
{
    const std::string& what = fields[0].text;
    const bool clear = what == "clear";
    if ((!clear && what != "logotype") || fields[0].quoted) {
        error = "a line of [scenes] is 'clear FROM TO' or 'logotype FROM TO', not '" + what + "'";
        return false;
    }
    if (fields.size() != 3) {
        error = what + " takes FROM TO: two rows, both included";
        return false;
    }
    RowWindow window;
    if (!readBound(fields[1].text, window.first, error) || !readBound(fields[2].text, window.last, error)) {
        // readBound has put its own message in `error`; the window's kind goes in front of it, as
        // in "clear: '-1' is not a row".
        error = what + ": " + error;
        return false;
    }
    if (window.first > window.last) {
        error = what + " " + windowText(window) + " is reversed: FROM must not lie after TO";
        return false;
    }
    SceneRows& scenes = settings.time.scenes;
    // The logotype's window is not compared with the clears, so the two kinds may overlap.
    if (!clear) {
        if (scenes.logotype) {
            error = "the show has one logotype window, " + windowText(*scenes.logotype) + " already";
            return false;
        }
        scenes.logotype = window;
        return true;
    }
    if (!scenes.clears.empty()) {
        const RowWindow& before = scenes.clears.back();
        // Requires a start after the previous end, which keeps the order that sceneRowsProblem
        // also checks.
        if (window.first <= before.last) {
            error = window.last >= before.first
                ? "clear " + windowText(window) + " overlaps the clear " + windowText(before) + " before it"
                : "clear " + windowText(window) + " lies before the clear " + windowText(before) +
                    " above it: clears go in row order";
            return false;
        }
    }
    scenes.clears.push_back(window);
    return true;
}

bool readTempoLine(ShowSettings& settings, const std::vector<SettingsField>& fields, int line, std::string& error)
{
    ShowTime& time = settings.time;
    const std::string& name = fields[0].text;
    // Stops at the table's size when no name matches, and the next test takes that as an unknown
    // setting.
    size_t setting = 0;
    while (setting < std::size(tempoSettings) && name != tempoSettings[setting].name) ++setting;
    if (setting == std::size(tempoSettings) || fields[0].quoted) {
        error = "a line of [tempo] sets bpm, rows_per_beat or beats_per_bar, not '" + name + "'";
        return false;
    }
    const TempoSetting& form = tempoSettings[setting];
    if (fields.size() != 2) {
        error = name + " takes one number";
        return false;
    }
    // Script lines count from 1, so 0 can stand for a setting not yet given.
    if (time.tempoLines[setting] != 0) {
        error = name + " is set already on line " + std::to_string(time.tempoLines[setting]);
        return false;
    }
    double value = 0.0;
    const bool number = readDouble(fields[1].text, value) && std::isfinite(value);
    // Whole settings are read as doubles too, so "8.0" is accepted for rows_per_beat while 2.5
    // fails the floor test. For bpm any fraction above 0 will do.
    const bool inRange =
        number && (form.whole ? value >= 1.0 && value == std::floor(value) : value > 0.0) && value <= form.highest;
    if (!inRange) {
        char range[80];
        std::snprintf(range, sizeof range, form.whole ? "a whole number from 1 to %g" : "a number above 0, at most %g",
                      form.highest);
        error = name + " must be " + range + ", not '" + fields[1].text + "'";
        return false;
    }
    // Value and line are stored only after every check, so a refused line changes neither.
    setTempo(time.tempo, setting, value);
    time.tempoLines[setting] = line;
    return true;
}

bool finishTime(ShowTime&, ScriptError&)
{
    // Every check needs no more than the lines before: a window is checked against the clear
    // before it as it is read.
    return true;
}

// Without a precision std::to_chars writes the shortest digits that read back as the same double,
// so 127.5 stays "127.5".
std::string formatTimeNumber(double value)
{
    char text[40];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string("0");
}

// "FROM   TO": the rows in two columns, as a person lines them up.
std::string windowColumns(const RowWindow& window)
{
    // Pads FROM to seven characters, with at least one blank after a longer number: 128 gets four
    // blanks before TO.
    std::string from = formatTimeNumber(window.first);
    from += std::string(from.size() < 7 ? 7 - from.size() : 1, ' ');
    return from + formatTimeNumber(window.last);
}

// Five blanks here and two in logotypeLine bring both words to ten characters, so the rows of both
// kinds line up.
std::string clearLine(const RowWindow& clear)
{
    return "clear     " + windowColumns(clear);
}

std::string logotypeLine(const RowWindow& logotype)
{
    return "logotype  " + windowColumns(logotype);
}

// Without any window this is the header alone, which reads back as a show with no windows because
// startScenes empties them.
std::string scenesSection(const SceneRows& scenes)
{
    std::string section = "[scenes]\n";
    for (const RowWindow& clear : scenes.clears) section += clearLine(clear) + "\n";
    if (scenes.logotype) section += logotypeLine(*scenes.logotype) + "\n";
    return section;
}

std::string tempoLine(const std::string& name, const std::string& value)
{
    // The values in one column, after the longest name.
    constexpr size_t valueColumn = 15;
    // "bpm" gets twelve blanks and "rows_per_beat" two; a name of 15 characters or more still gets
    // one, which keeps name and value separate fields.
    return name + std::string(name.size() < valueColumn ? valueColumn - name.size() : 1, ' ') + value;
}

// Writes all three settings, so reading the section back depends on no earlier values.
std::string tempoSection(const Tempo& tempo)
{
    return "[tempo]\n" + tempoLine("bpm", formatTimeNumber(tempo.beatsPerMinute)) + "\n" +
        tempoLine("rows_per_beat", std::to_string(tempo.rowsPerBeat)) + "\n" +
        tempoLine("beats_per_bar", std::to_string(tempo.beatsPerBar)) + "\n";
}

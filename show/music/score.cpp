/*
 * Turns score text into checked records and then into a time-ordered list of notes. loadScoreFile
 * hands a file's text to parseScore, which goes line by line, keeps track of the open pattern or
 * section block, and stops at the first error with a message in `error`. Once the text is used up,
 * checkScore settles what depends on the whole score and fills in the sections' end rows.
 * expandScore and sectionAt rely on those end rows, so a score has to get through parseScore
 * before either is called.
 */
#include "score.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Bounds that keep every row sum far inside an int.
constexpr int maxRows = 1 << 20;
// The longest pattern is 4096 steps of 1024 rows, or 4,194,304 rows. Added to a start row of at
// most 1,048,576 it stays near 5.2 million, so the row arithmetic in expandScore cannot overflow.
constexpr int maxStepRows = 1024;
constexpr int maxSteps = 4096;

std::string lineError(int line, const std::string& what)
{
    return "line " + std::to_string(line) + ": " + what;
}

// Splits a line into words, dropping a comment: '#' at the start of a word (a '#' inside a
// word is a sharp, as in "C#3").
std::vector<std::string> splitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        // Blanks are skipped first, so '#' is tested only where a word would begin, and trailing
        // blanks end the loop instead of adding an empty word.
        if (i >= line.size() || line[i] == '#') break;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        words.push_back(line.substr(start, i - start));
    }
    return words;
}

// from_chars takes no leading blank or '+', and the end test turns down leftovers, so "12x" fails.
// By then `value` already holds 12, so callers must not use it after a false return.
bool parseInt(const std::string& text, int& value)
{
    const char* first = text.data();
    const char* last = first + text.size();
    auto result = std::from_chars(first, last, value);
    return result.ec == std::errc() && result.ptr == last;
}

bool parseDouble(const std::string& text, double& value)
{
    // On an empty text strtod stops where it starts, which the end test below would take for
    // success.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so a stale value would reject good
    // input. "1e999" fails through errno; "inf" and "nan" parse and are caught by isfinite.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

// The cell is reset first, so a rest is simply the default cell. Drum hits keep note -1 while
// pitched notes get 0 or more, which is how checkScore tells them apart. A velocity above 0 marks
// a hit; a hold leaves it at 0.
bool parseCell(const std::string& token, StepCell& cell)
{
    cell = StepCell{};
    if (token == ".") return true;
    if (token == "-") {
        cell.hold = true;
        return true;
    }
    if (token == "x") {
        cell.velocity = 0.8f;
        return true;
    }
    if (token == "X") {
        cell.velocity = 1.0f;
        return true;
    }
    if (token == "o") {
        cell.velocity = 0.45f;
        return true;
    }
    std::string name = token;
    bool accent = false;
    // The '!' comes off first because parseNoteName accepts nothing after the octave: "A2!"
    // becomes note 45 at velocity 1. "x!" is left as "x", which is no note name, and fails.
    if (!name.empty() && name.back() == '!') {
        accent = true;
        name.pop_back();
    }
    int note = parseNoteName(name);
    if (note < 0) return false;
    cell.note = note;
    cell.velocity = accent ? 1.0f : 0.8f;
    return true;
}

// The pointer reaches into score.patterns, so it is good only until that vector changes.
const Pattern* findPattern(const Score& score, const std::string& name)
{
    for (const Pattern& pattern : score.patterns) {
        if (pattern.name == name) return &pattern;
    }
    return nullptr;
}

// Checks what can only be checked once the whole text is read: section order, patterns and
// instruments named by plays, and play windows.
bool checkScore(Score& score, std::string& error)
{
    if (score.lengthRows <= 0) {
        error = "the score has no \"length\"";
        return false;
    }
    if (score.sections.empty()) {
        error = "the score has no section";
        return false;
    }
    if (score.sections.front().startRow != 0) {
        error = lineError(score.sections.front().line, "the first section must start at row 0");
        return false;
    }
    for (std::size_t i = 0; i < score.sections.size(); ++i) {
        Section& section = score.sections[i];
        // With length 3800 and sections at rows 0 and 640, the first ends at 640 and the last at
        // 3800. End rows are exclusive.
        section.endRow = i + 1 < score.sections.size() ? score.sections[i + 1].startRow : score.lengthRows;
        // parseScore has already made start rows rise, so this can fail only for the last section,
        // when it starts at or past the length.
        if (section.endRow <= section.startRow) {
            error = lineError(section.line,
                              "section \"" + section.name + "\" must start before the next section and the length");
            return false;
        }
        for (const Play& play : section.plays) {
            int instrument = findInstrument(play.instrument);
            if (instrument < 0) {
                error = lineError(play.line, "unknown instrument \"" + play.instrument + "\"");
                return false;
            }
            const Pattern* pattern = findPattern(score, play.pattern);
            if (pattern == nullptr) {
                error = lineError(play.line, "unknown pattern \"" + play.pattern + "\"");
                return false;
            }
            bool drum = instrumentKind(instrument) == InstrumentKind::Drum;
            for (const auto& lane : pattern->lanes) {
                for (const StepCell& cell : lane) {
                    // Rests and holds also carry note -1, so only cells with velocity count. A
                    // drum needs note -1 and a pitched instrument needs a real note; a mismatch
                    // either way is an error.
                    if (cell.velocity > 0.0f && drum != (cell.note < 0)) {
                        error = lineError(play.line,
                                          "pattern \"" + play.pattern + "\" has " + (drum ? "notes" : "drum hits") +
                                              " for " + play.instrument);
                        return false;
                    }
                }
            }
            // Play rows count from the start of the score, not of the section. Any negative value
            // means the option was not given. expandScore resolves the window the same way, so the
            // two must change together.
            int from = play.fromRow < 0 ? section.startRow : play.fromRow;
            int to = play.toRow < 0 ? section.endRow : play.toRow;
            if (from < section.startRow || to > section.endRow || from >= to) {
                error = lineError(play.line,
                                  "the rows of this play lie outside section \"" + section.name + "\" or are empty");
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// The octave belongs to the letter, and the accidental is added afterwards: "A2" is (2 + 1) * 12 +
// 9 = 45, and "Cb4" is 60 - 1 = 59.
int parseNoteName(const std::string& text)
{
    if (text.empty()) return -1;
    static const int letterPitches[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    char letter = text[0];
    if (letter < 'A' || letter > 'G') return -1;
    int pitch = letterPitches[letter - 'A'];
    std::size_t i = 1;
    if (i < text.size() && (text[i] == '#' || text[i] == 'b')) {
        pitch += text[i] == '#' ? 1 : -1;
        ++i;
    }
    int octave = 0;
    if (!parseInt(text.substr(i), octave) || octave < -1 || octave > 9) return -1;
    int note = (octave + 1) * 12 + pitch;
    // Octave limits alone are not enough: "Cb-1" gives -1 and "G#9" gives 128, while "G9" is the
    // highest note at 127.
    return note >= 0 && note <= 127 ? note : -1;
}

bool parseScore(const std::string& text, Score& score, std::string& error)
{
    score = Score{};
    enum class Block { None, Pattern, Section } block = Block::None;
    // Lives outside the line loop because a lane may span several lines. It is empty whenever no
    // lane is half read.
    std::vector<StepCell> lane;  // the pattern lane being read
    std::istringstream input(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(input, line)) {
        ++lineNumber;
        std::vector<std::string> words = splitWords(line);
        if (words.empty()) continue;
        const std::string& head = words[0];

        if (block == Block::Pattern) {
            Pattern& pattern = score.patterns.back();
            if (head == "end" && words.size() == 1) {
                // Cells are left over here only when the line before ended with '\', since a
                // finished lane is moved into the pattern at once.
                if (!lane.empty()) {
                    error = lineError(lineNumber, "the lane before \"end\" goes on with '\\'");
                    return false;
                }
                if (pattern.lanes.empty()) {
                    error = lineError(lineNumber, "pattern \"" + pattern.name + "\" has no steps");
                    return false;
                }
                block = Block::None;
                continue;
            }
            // A lane may go on over several lines: each but its last ends with '\'.
            bool continues = words.back() == "\\";
            // On a line holding just '\' this removes words[0], which `head` refers to, so `head`
            // must not be used below this point in the pattern block.
            if (continues) words.pop_back();
            for (const std::string& token : words) {
                if (token == "|") continue;
                StepCell cell;
                if (!parseCell(token, cell)) {
                    error = lineError(lineNumber, "\"" + token + "\" is not a step");
                    return false;
                }
                // A hold needs a hit or another hold before it, and a chain of holds can only
                // begin at a hit. As the lane survives a '\', a line may open with '-' to hold the
                // last note of the line before.
                if (cell.hold && (lane.empty() || (lane.back().velocity == 0.0f && !lane.back().hold))) {
                    error = lineError(lineNumber, "\"-\" holds nothing");
                    return false;
                }
                if (static_cast<int>(lane.size()) >= maxSteps) {
                    error = lineError(lineNumber, "a lane has at most " + std::to_string(maxSteps) + " steps");
                    return false;
                }
                lane.push_back(cell);
            }
            // A line of nothing but '|' leaves the lane empty and adds none to the pattern.
            if (continues || lane.empty()) continue;
            // The first lane sets the step count and later ones must match it, because expandScore
            // indexes each lane up to pattern.steps.
            if (!pattern.lanes.empty() && static_cast<int>(lane.size()) != pattern.steps) {
                error = lineError(lineNumber,
                                  "this lane has " + std::to_string(lane.size()) + " steps, the pattern " +
                                      std::to_string(pattern.steps));
                return false;
            }
            pattern.steps = static_cast<int>(lane.size());
            pattern.lanes.push_back(std::move(lane));
            // A moved-from vector has no promised content, so it is cleared to start the next lane
            // empty.
            lane.clear();
            continue;
        }

        if (block == Block::Section) {
            Section& section = score.sections.back();
            if (head == "end" && words.size() == 1) {
                block = Block::None;
                continue;
            }
            if (head == "fade") {
                if (words.size() != 3 || !parseDouble(words[1], section.fadeFrom) ||
                    !parseDouble(words[2], section.fadeTo) || section.fadeFrom < 0.0 || section.fadeTo < 0.0) {
                    error = lineError(lineNumber, "fade takes two gains of 0 or more");
                    return false;
                }
                continue;
            }
            if (head == "play") {
                if (words.size() < 3) {
                    error = lineError(lineNumber, "play takes an instrument and a pattern");
                    return false;
                }
                Play play;
                play.instrument = words[1];
                play.pattern = words[2];
                play.line = lineNumber;
                // Options may come in any order, and a repeated one overrides the earlier. Those
                // with a value step `i` past it, while `option` still refers to the option word
                // for the error message.
                for (std::size_t i = 3; i < words.size(); ++i) {
                    const std::string& option = words[i];
                    if (option == "once") {
                        play.once = true;
                        continue;
                    }
                    // False when the option is the last word, which stops words[++i] from reading
                    // past the end.
                    bool ok = i + 1 < words.size();
                    if (ok && option == "gain") {
                        ok = parseDouble(words[++i], play.gain) && play.gain >= 0.0;
                    } else if (ok && option == "pan") {
                        ok = parseDouble(words[++i], play.pan) && play.pan >= -1.0 && play.pan <= 1.0;
                    } else if (ok && option == "from") {
                        ok = parseInt(words[++i], play.fromRow) && play.fromRow >= 0 && play.fromRow <= maxRows;
                    } else if (ok && option == "to") {
                        ok = parseInt(words[++i], play.toRow) && play.toRow >= 0 && play.toRow <= maxRows;
                    } else {
                        ok = false;
                    }
                    if (!ok) {
                        error = lineError(lineNumber, "bad play option \"" + option + "\"");
                        return false;
                    }
                }
                section.plays.push_back(play);
                continue;
            }
            error = lineError(lineNumber, "\"" + head + "\" does not belong in a section");
            return false;
        }

        if (head == "length") {
            if (words.size() != 2 || !parseInt(words[1], score.lengthRows) || score.lengthRows <= 0 ||
                score.lengthRows > maxRows) {
                error = lineError(lineNumber, "length takes a row count from 1 to " + std::to_string(maxRows));
                return false;
            }
        } else if (head == "pattern") {
            Pattern pattern;
            pattern.line = lineNumber;
            bool ok = words.size() == 2 ||
                (words.size() == 4 && words[2] == "step" && parseInt(words[3], pattern.stepRows) &&
                 pattern.stepRows > 0 && pattern.stepRows <= maxStepRows);
            if (!ok) {
                error = lineError(lineNumber, "pattern takes a name and an optional \"step ROWS\"");
                return false;
            }
            pattern.name = words[1];
            // Plays find patterns by name and findPattern stops at the first match, so a second
            // one of the same name could not be reached.
            if (findPattern(score, pattern.name) != nullptr) {
                error = lineError(lineNumber, "pattern \"" + pattern.name + "\" is defined twice");
                return false;
            }
            score.patterns.push_back(std::move(pattern));
            block = Block::Pattern;
        } else if (head == "section") {
            Section section;
            section.line = lineNumber;
            if (words.size() != 3 || !parseInt(words[2], section.startRow) || section.startRow < 0 ||
                section.startRow > maxRows) {
                error = lineError(lineNumber, "section takes a name and a start row");
                return false;
            }
            section.name = words[1];
            // Equal rows are refused too, as the earlier section would be empty.
            if (!score.sections.empty() && section.startRow <= score.sections.back().startRow) {
                error =
                    lineError(lineNumber, "section \"" + section.name + "\" must start after the section before it");
                return false;
            }
            score.sections.push_back(std::move(section));
            block = Block::Section;
        } else {
            error = lineError(lineNumber, "unknown statement \"" + head + "\"");
            return false;
        }
    }
    // The text ended inside a block, so the line reported is the last one read.
    if (block != Block::None) {
        error = lineError(lineNumber, "missing \"end\"");
        return false;
    }
    // Names are looked up only now, so a section may play a pattern defined further down.
    return checkScore(score, error);
}

bool loadScoreFile(const std::string& path, Score& score, std::string& error)
{
    // Binary mode leaves line ends as they are; splitWords treats '\r' as a blank, so both "\n"
    // and "\r\n" files read alike.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return parseScore(text.str(), score, error);
}

// Lays each pattern end to end over its play window, cutting the last repeat at the window's end.
// With 8 steps of 2 rows in a window of 0 to 40, repeats start at 0, 16 and 32, and the last one
// plays only its first four steps.
std::vector<NoteEvent> expandScore(const Score& score)
{
    std::vector<NoteEvent> events;
    for (const Section& section : score.sections) {
        for (const Play& play : section.plays) {
            const Pattern* pattern = findPattern(score, play.pattern);
            int instrument = findInstrument(play.instrument);
            if (pattern == nullptr || instrument < 0) continue;
            int from = play.fromRow < 0 ? section.startRow : play.fromRow;
            int to = play.toRow < 0 ? section.endRow : play.toRow;
            // Must be above 0 or the loop below would not advance. parseScore ensures it: a
            // pattern needs at least one lane with a step, and stepRows is at least 1.
            int patternRows = pattern->steps * pattern->stepRows;
            for (int start = from; start < to; start += patternRows) {
                for (const auto& lane : pattern->lanes) {
                    for (int step = 0; step < pattern->steps; ++step) {
                        const StepCell& cell = lane[static_cast<std::size_t>(step)];
                        int row = start + step * pattern->stepRows;
                        // Rows only grow along a lane, so the rest of it lies outside the window
                        // as well.
                        if (row >= to) break;
                        if (cell.velocity <= 0.0f) continue;
                        // Counts the hit itself plus the holds right after it: "A2 - - ." at 2
                        // rows a step lasts 6 rows. The count stops at the end of the lane and
                        // does not run into the next repeat.
                        int held = 1;
                        while (step + held < pattern->steps && lane[static_cast<std::size_t>(step + held)].hold) {
                            ++held;
                        }
                        NoteEvent event;
                        event.instrument = instrument;
                        event.row = row;
                        // A held note is cut at the window's end: 6 rows starting at row 36 of a
                        // window ending at 40 become 4.
                        event.lengthRows = std::min(held * pattern->stepRows, to - row);
                        event.note = cell.note;
                        event.velocity = cell.velocity;
                        event.gain = static_cast<float>(play.gain);
                        event.pan = static_cast<float>(play.pan);
                        events.push_back(event);
                    }
                }
                if (play.once) break;
            }
        }
    }
    // Events were added lane by lane and play by play, so their rows jump back and forth. The
    // stable sort keeps that order among notes that start together.
    std::stable_sort(events.begin(), events.end(),
                     [](const NoteEvent& a, const NoteEvent& b) { return a.row < b.row; });
    return events;
}

// A row on a border belongs to the later section, as end rows are exclusive. Negative rows also
// give nullptr, and the pointer is into `score`.
const Section* sectionAt(const Score& score, int row)
{
    for (const Section& section : score.sections) {
        if (row >= section.startRow && row < section.endRow) return &section;
    }
    return nullptr;
}

/*
 * Turns one line of text into a StudioCommand, or into a message saying why it was refused, and
 * writes events as single lines of JSON. A line may open with a request id, which splitRequestId
 * takes off; parseStudioCommand then cuts the rest into words and goes by the first one, reading
 * short commands in place and handing longer ones to a parser of their own. These parsers share
 * one contract: they fill the command passed in and return true, or set `error` and return false,
 * after which the half-filled command is dropped. Checks here need only the text; whether a track
 * exists in the show is left to the code that runs the command. Nothing is kept between calls.
 */
#include "commands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>
#include <vector>

#include "number_option.h"
#include "quoted_text.h"
#include "show_script.h"
#include "show_tracks.h"

namespace {

// Rows given on the command line or in a command: finite and in the range the show's
// arithmetic steps through.
constexpr NumberRange rowRange{.lowest = -1e9, .highest = 1e9};

// Keeps only whether the row could be read: readStudioRow's reason, empty on success, is dropped
// because the callers word their own errors.
bool parseRowText(const std::string& text, double& row)
{
    return readStudioRow(text, row).empty();
}

// The cast matters: std::isspace is undefined for a negative int, which a plain char above 127
// (any byte of a UTF-8 letter) can become.
bool isBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The line's words, split at blanks; a word that starts with a double quote is a quoted text
// (readQuotedText), which may hold blanks and ends at a blank or the line's end. False with
// the reason in `error` for an unclosed quote or a word glued to a closing quote.
bool readWords(const std::string& line, std::vector<std::string>& words, std::string& error)
{
    // parseStudioCommand passes a list that already holds the words split at blanks, so it has to
    // be emptied first.
    words.clear();
    size_t at = 0;
    // Each pass skips blanks and takes one word, leaving `at` just behind it. The only good way
    // out is the line's end, so trailing blanks add no word.
    for (;;) {
        while (at < line.size() && isBlank(line[at])) ++at;
        if (at == line.size()) return true;
        std::string word;
        // A quote counts only at the start of a word: in ab"c it is an ordinary character.
        if (line[at] == '"') {
            const char* problem = readQuotedText(line, at, word);
            // Without this test, "a"b would fall apart into two words although no blank stands
            // between them.
            if (problem == nullptr && at < line.size() && !isBlank(line[at]))
                problem = "a quoted text is followed by a blank or the line's end";
            if (problem != nullptr) {
                // Once a first word has been read it is the command's name, and the message starts
                // with it.
                error = words.empty() ? std::string(problem) : words.front() + ": " + problem;
                return false;
            }
        } else {
            while (at < line.size() && !isBlank(line[at])) word += line[at++];
        }
        // An empty quoted text is still added as a word, so it counts as an argument; takePath is
        // what refuses it as a path.
        words.push_back(std::move(word));
    }
}

// The words of a line split at blanks alone, quotes and all.
std::vector<std::string> wordsAtBlanks(const std::string& line)
{
    std::vector<std::string> words;
    for (size_t at = 0; at < line.size();) {
        while (at < line.size() && isBlank(line[at])) ++at;
        const size_t start = at;
        while (at < line.size() && !isBlank(line[at])) ++at;
        // At trailing blanks the inner loops reach the end with nothing taken; this keeps an empty
        // word out.
        if (at > start) words.push_back(line.substr(start, at - start));
    }
    return words;
}

// A path given as a command's argument (quoted, it may be empty: no file can be named so).
bool takePath(const std::string& name, const std::string& word, StudioCommand& command, std::string& error)
{
    // The word arrives with its quotes already removed by readWords, so emptiness is all that is
    // left to check here.
    if (word.empty()) {
        error = name + ": the path is empty";
        return false;
    }
    command.path = word;
    return true;
}

// Whether `name` can name a track: one of the show's, or a name one of its own can have (the
// studio checks that the show has it when it runs the command).
bool possibleTrackName(const std::string& name)
{
    return showTrackNamed(name) != nullptr || ownTrackNameProblem(name) == nullptr;
}

// "track add NAME [VALUE]", "track remove NAME" or "track rename OLD NEW".
bool parseTrackCommand(const std::vector<std::string>& w, StudioCommand& command, std::string& error)
{
    // Each form is tied to its exact number of words, so the reads of w[2] and w[3] below stay
    // within the list.
    const std::string form = w.size() >= 2 ? w[1] : "";
    const bool add = form == "add" && (w.size() == 3 || w.size() == 4);
    const bool remove = form == "remove" && w.size() == 3;
    const bool rename = form == "rename" && w.size() == 4;
    if (!add && !remove && !rename) {
        error = "track takes: add NAME [VALUE], remove NAME, or rename OLD NEW";
        return false;
    }
    command.kind = add ? StudioCommand::trackAdd : remove ? StudioCommand::trackRemove : StudioCommand::trackRename;
    command.track = w[2];
    if (rename) command.newName = w[3];
    // The value of a track added without VALUE.
    command.value = 0.0f;
    // parseScriptValue returns nullptr on success and a reason otherwise; being finite is tested
    // on top of that.
    if (add && w.size() == 4 && (parseScriptValue(w[3], command.value) != nullptr || !std::isfinite(command.value))) {
        error = "track add: value '" + w[3] + "' is not a finite number";
        return false;
    }
    return true;
}

// "key set TRACK ROW VALUE [INTERPOLATION]" or "key delete TRACK ROW".
bool parseKeyCommand(const std::vector<std::string>& w, StudioCommand& command, std::string& error)
{
    // The size test comes first because `key` alone has no w[1].
    const bool set = w.size() >= 2 && w[1] == "set";
    const bool remove = w.size() >= 2 && w[1] == "delete";
    // The words counted include `key` itself: set has 5, or 6 with an interpolation, and delete
    // has exactly 4.
    if (!(set && (w.size() == 5 || w.size() == 6)) && !(remove && w.size() == 4)) {
        error = "key takes: set TRACK ROW VALUE [INTERPOLATION], or delete TRACK ROW";
        return false;
    }
    command.kind = set ? StudioCommand::keySet : StudioCommand::keyDelete;
    command.track = w[2];
    if (!possibleTrackName(command.track)) {
        error = "key: '" + command.track + "' is not one of the show's tracks";
        return false;
    }
    // A key's row is a whole number, unlike the rows of seek, loop and render, which are read as
    // doubles.
    if (!parseScriptRow(w[3], command.keyRow)) {
        error = "key: row '" + w[3] + "' is not a whole number in the 32-bit range";
        return false;
    }
    // A delete ends here: it has four words, so w[4] does not exist.
    if (!set) return true;
    if (parseScriptValue(w[4], command.value) != nullptr || !std::isfinite(command.value)) {
        error = "key: value '" + w[4] + "' is not a finite number";
        return false;
    }
    // Without a sixth word the interpolation keeps the value StudioCommand starts with.
    if (w.size() == 6 && !parseInterpolation(w[5], command.interpolation)) {
        error = "key: interpolation '" + w[5] + "' is not step, linear, smooth, ramp or 0 to 255";
        return false;
    }
    return true;
}

// Reads a signed 32-bit whole number and, on failure, starts the message with the command's name.
// Row counts and shifts go through it as well as rows.
bool parseRowWord(const std::string& name, const std::string& word, int32_t& row, std::string& error)
{
    if (parseScriptRow(word, row)) return true;
    error = name + ": '" + word + "' is not a whole number in the 32-bit range";
    return false;
}

// "select TRACKS FROM TO", "select add TRACKS FROM TO" or "select none".
bool parseSelectCommand(const std::vector<std::string>& w, StudioCommand& command, std::string& error)
{
    if (w.size() == 2 && w[1] == "none") {
        command.kind = StudioCommand::selectNone;
        return true;
    }
    // A second word `add` is taken as the form, whatever follows: `select add 0 16` is refused
    // because it then lacks one word.
    const bool add = w.size() >= 2 && w[1] == "add";
    if (w.size() != (add ? 5u : 4u)) {
        error = "select takes TRACKS FROM TO, add TRACKS FROM TO, or none";
        return false;
    }
    command.kind = add ? StudioCommand::selectAdd : StudioCommand::select;
    const std::string& names = w[add ? 2 : 1];
    // The star is passed on as it is, not spread into track names: the tracks are not known here.
    if (names == "*") {
        command.tracks.emplace_back("*");
    } else {
        std::istringstream in(names);
        std::string name;
        // Cuts the list at commas: `a,b` gives `a` and `b`. The names are kept in the order given,
        // and a name given twice is kept twice.
        while (std::getline(in, name, ',')) {
            if (!possibleTrackName(name)) {
                error = "select: '" + name + "' is not one of the show's tracks";
                return false;
            }
            command.tracks.push_back(name);
        }
        // std::getline yields no empty last field, so `a,` would pass as `a` without the look at
        // the last character. The test for an empty list has to stay first: TRACKS given as ""
        // leaves `names` empty, and back() on an empty string is undefined.
        if (command.tracks.empty() || names.back() == ',') {
            error = "select: TRACKS is * or the show's track names separated by commas";
            return false;
        }
    }
    // Counted from the end, FROM and TO are the last two words with and without `add`, so one read
    // serves both forms.
    if (!parseRowWord("select", w[w.size() - 2], command.fromRow, error) ||
        !parseRowWord("select", w.back(), command.toRow, error))
        return false;
    // Equal rows are allowed and select a single row.
    if (command.fromRow > command.toRow) {
        error = "select: FROM must not be after TO";
        return false;
    }
    return true;
}

// The edits of the selection: "keys move ROWS", "keys set|add|scale NUMBER", "keys
// interpolation NAME", "keys delete", "keys copy", "keys paste ROW".
bool parseKeysCommand(const std::vector<std::string>& w, StudioCommand& command, std::string& error)
{
    struct Form {
        const char* word;
        StudioCommand::Kind kind;
        const char* argument;  // nullptr: none
    };
    // One entry per form: its word, the kind it becomes and whether it takes an argument. A new
    // form needs an entry here, a case in the switch below if it has an argument, and a place in
    // the error text.
    static const Form forms[] = {
        {"move", StudioCommand::keysMove, "ROWS"},
        {"set", StudioCommand::keysSet, "VALUE"},
        {"add", StudioCommand::keysAdd, "VALUE"},
        {"scale", StudioCommand::keysScale, "FACTOR"},
        {"interpolation", StudioCommand::keysInterpolation, "NAME"},
        {"delete", StudioCommand::keysDelete, nullptr},
        {"copy", StudioCommand::keysCopy, nullptr},
        {"paste", StudioCommand::keysPaste, "ROW"},
    };
    const Form* form = nullptr;
    for (const Form& f : forms)
        if (w.size() >= 2 && w[1] == f.word) form = &f;
    // A form with an argument has three words, one without has two. Because the pointer is tested
    // first, an unknown word never reaches form->argument.
    if (form == nullptr || w.size() != (form->argument != nullptr ? 3u : 2u)) {
        error = "keys takes: move ROWS, set VALUE, add VALUE, scale FACTOR, interpolation NAME, delete, copy, or "
                "paste ROW";
        return false;
    }
    command.kind = form->kind;
    const std::string name = std::string("keys ") + form->word;
    // The argument lands in a different field for each form: `count` for a move, `keyRow` for a
    // paste, `interpolation`, or `value`. Code that runs the command has to read the field that
    // belongs to its kind.
    switch (form->kind) {
        case StudioCommand::keysMove: return parseRowWord(name, w[2], command.count, error);
        case StudioCommand::keysPaste: return parseRowWord(name, w[2], command.keyRow, error);
        case StudioCommand::keysInterpolation:
            if (parseInterpolation(w[2], command.interpolation)) return true;
            error = name + ": '" + w[2] + "' is not step, linear, smooth, ramp or 0 to 255";
            return false;
        case StudioCommand::keysSet:
        case StudioCommand::keysAdd:
        case StudioCommand::keysScale:
            if (parseScriptValue(w[2], command.value) == nullptr && std::isfinite(command.value)) return true;
            error = name + ": '" + w[2] + "' is not a finite number";
            return false;
        // Delete and copy come here; their number of words was checked above and nothing is left
        // to read.
        default: return true;
    }
}

// "rows insert ROW COUNT" or "rows remove ROW COUNT".
bool parseRowsCommand(const std::vector<std::string>& w, StudioCommand& command, std::string& error)
{
    // The size is tested first, so w[1] is read only when it exists.
    if (w.size() != 4 || (w[1] != "insert" && w[1] != "remove")) {
        error = "rows takes: insert ROW COUNT, or remove ROW COUNT";
        return false;
    }
    command.kind = w[1] == "insert" ? StudioCommand::rowsInsert : StudioCommand::rowsRemove;
    const std::string name = "rows " + w[1];
    // ROW goes to `keyRow` and COUNT to `count`. The || stops at the first word that fails, so the
    // message is about that one.
    if (!parseRowWord(name, w[2], command.keyRow, error) || !parseRowWord(name, w[3], command.count, error))
        return false;
    // The reader above accepts zero and negative numbers, so the lower limit is set here.
    if (command.count < 1) {
        error = name + ": COUNT must be at least 1";
        return false;
    }
    return true;
}

// Where a screenshot's path without quotes starts: such a path is the rest of the line, blanks
// and quotes and all. npos when the line is no screenshot, or its path is quoted or missing.
size_t unquotedScreenshotPath(const std::string& line)
{
    // Works on the raw line, before it is split, and returns an index into it: for `screenshot  my
    // shot.png`, with two blanks, that is 12, where `my` starts.
    size_t at = 0;
    while (at < line.size() && isBlank(line[at])) ++at;
    const std::string name = "screenshot";
    if (line.compare(at, name.size(), name) != 0) return std::string::npos;
    at += name.size();
    // The name must end here: `screenshots a` is another word, and `screenshot` alone has no path.
    // Both are left to the ordinary splitting, which leads to the fitting error.
    if (at == line.size() || !isBlank(line[at])) return std::string::npos;
    while (at < line.size() && isBlank(line[at])) ++at;
    // A path that starts with a quote is left to readWords, which removes the quotes.
    return at < line.size() && line[at] != '"' ? at : std::string::npos;
}

// Where the line goes on after its first `count` words and the blanks after them.
size_t afterWords(const std::string& line, size_t count)
{
    // The same six characters std::isspace accepts in the C locale, so the words counted here
    // match those of wordsAtBlanks.
    const char* const blanks = " \t\r\n\v\f";
    size_t at = line.find_first_not_of(blanks);
    // Each pass steps over one word and the blanks behind it. For `caption set 2 Hi` and a count
    // of 3, `at` goes from 0 to 8, to 12, to 14, where the text starts.
    for (size_t word = 0; word < count && at != std::string::npos; ++word) {
        at = line.find_first_of(blanks, at);
        if (at != std::string::npos) at = line.find_first_not_of(blanks, at);
    }
    // When the line ends too soon this is its length, which substr accepts and turns into an empty
    // string.
    return at == std::string::npos ? line.size() : at;
}

// Drops blanks at the end only, among them the \r of a line ended by \r\n. A text of nothing but
// blanks becomes empty.
std::string trimmedEnd(const std::string& text)
{
    const size_t last = text.find_last_not_of(" \t\r\n\v\f");
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

// The text of a caption from `rest`: texts in double quotes, each a line, or the rest as one
// line.
bool readCaptionText(const std::string& name, const std::string& rest, std::string& text, std::string& error)
{
    text.clear();
    if (rest.empty()) {
        error = name + " takes a TEXT: the rest of the line, or its lines each in double quotes";
        return false;
    }
    // The first character alone decides how the text is read: a quote further in, as in `Say
    // "hi"`, is part of the caption.
    if (rest[0] != '"') {
        text = trimmedEnd(rest);
    } else {
        size_t at = 0;
        // Each pass starts at an opening quote and reads one line of the caption. The newline goes
        // in front of every text but the first, so "One" "Two" becomes two lines with none at the
        // end.
        for (bool first = true; at < rest.size(); first = false) {
            std::string line;
            if (const char* problem = readQuotedText(rest, at, line)) {
                error = name + ": " + problem;
                return false;
            }
            text += (first ? "" : "\n") + line;
            at = rest.find_first_not_of(" \t\r", at);
            // Only blanks were left. This has to come before rest[at], which would be read out of
            // range at npos.
            if (at == std::string::npos) break;
            if (rest[at] != '"') {
                error = name + ": after a text in double quotes only another may follow";
                return false;
            }
        }
    }
    // Both ways of giving the text meet here, so the same rules hold for either.
    if (const char* problem = captionTextProblem(text)) {
        error = name + ": " + problem;
        return false;
    }
    return true;
}

// "caption set N TEXT", "caption place N centre|bottom" or "caption add TEXT".
bool parseCaptionCommand(const std::string& line, const std::vector<std::string>& w, StudioCommand& command,
                         std::string& error)
{
    const std::string form = w.size() >= 2 ? w[1] : "";
    const bool set = form == "set" && w.size() >= 3;
    const bool place = form == "place" && w.size() == 4;
    // `add` sets no number of words: a missing text shows up as an empty rest in readCaptionText,
    // which reports it.
    const bool add = form == "add";
    if (!set && !place && !add) {
        error = "caption takes: set N TEXT, place N centre|bottom, or add TEXT";
        return false;
    }
    command.kind = set ? StudioCommand::captionSet : place ? StudioCommand::captionPlace : StudioCommand::captionAdd;
    const std::string name = "caption " + form;
    // `set` and `place` name an existing caption by its number, counted from 1; `add` has none,
    // and `command.caption` is left alone.
    if (!add) {
        int32_t index = 0;
        // The limits are tested only after the word was read, so the message covers a word that is
        // no number as well as one out of range.
        if (!parseScriptRow(w[2], index) || index < 1 || index > captionIndexLimit) {
            error = name + ": '" + w[2] + "' is not a caption index from 1 to " + std::to_string(captionIndexLimit);
            return false;
        }
        command.caption = index;
    }
    if (place) {
        if (w[3] != "centre" && w[3] != "bottom") {
            error = name + ": '" + w[3] + "' is not centre or bottom";
            return false;
        }
        command.place = w[3] == "centre" ? CaptionPlace::centre : CaptionPlace::bottom;
        return true;
    }
    // The text is cut from the line itself rather than joined from the words, so runs of blanks
    // inside it survive. It follows two words for `caption add` and three for `caption set N`.
    return readCaptionText(name, line.substr(afterWords(line, add ? 2 : 3)), command.text, error);
}

// "captions import PATH": the path in double quotes, or the rest of the line.
bool parseCaptionsCommand(const std::string& line, const std::vector<std::string>& w, StudioCommand& command,
                          std::string& error)
{
    // With fewer than three words there is no path. That case and a second word other than
    // `import` both end in an empty `rest`, and so in one error.
    const std::string rest = w.size() >= 3 && w[1] == "import" ? line.substr(afterWords(line, 2)) : "";
    if (rest.empty()) {
        error = "captions takes: import FILE.srt";
        return false;
    }
    command.kind = StudioCommand::captionsImport;
    if (rest[0] != '"') {
        // Blanks within the path are kept, so a file name with blanks needs no quotes.
        command.path = trimmedEnd(rest);
        return true;
    }
    size_t at = 0;
    if (const char* problem = readQuotedText(rest, at, command.path)) {
        error = std::string("captions import: ") + problem;
        return false;
    }
    // readQuotedText has moved `at` behind the closing quote; anything but blanks from there on is
    // refused rather than ignored.
    if (rest.find_first_not_of(" \t\r", at) != std::string::npos) {
        error = "captions import: nothing may follow the path in double quotes";
        return false;
    }
    return true;
}

// A row of a scene window: a whole number from 0 to 2^31 - 1.
bool parseWindowRow(const std::string& name, const std::string& word, int32_t& row, std::string& error)
{
    // parseScriptRow may have stored a negative number in `row` before the sign is tested; that
    // does no harm, as the command is dropped when this returns false.
    if (parseScriptRow(word, row) && row >= 0) return true;
    error = name + ": '" + word + "' is not a row from 0 to 2147483647";
    return false;
}

// "FROM TO" of a scene window, FROM at or before TO.
bool parseWindowRows(const std::string& name, const std::string& from, const std::string& to, StudioCommand& command,
                     std::string& error)
{
    if (!parseWindowRow(name, from, command.fromRow, error) || !parseWindowRow(name, to, command.toRow, error))
        return false;
    // FROM equal to TO is accepted.
    if (command.fromRow > command.toRow) {
        error = name + ": FROM must not lie after TO";
        return false;
    }
    return true;
}

// "clear add FROM TO", "clear remove ROW", "clear move ROW FROM TO".
bool parseClearCommand(const std::vector<std::string>& w, StudioCommand& command, std::string& error)
{
    // An empty form, for `clear` alone, matches none of the three and falls through to the usage
    // message, as does a known form with the wrong number of words.
    const std::string form = w.size() >= 2 ? w[1] : "";
    if (form == "add" && w.size() == 4) {
        command.kind = StudioCommand::clearAdd;
        return parseWindowRows("clear add", w[2], w[3], command, error);
    }
    if (form == "remove" && w.size() == 3) {
        command.kind = StudioCommand::clearRemove;
        return parseWindowRow("clear remove", w[2], command.keyRow, error);
    }
    if (form == "move" && w.size() == 5) {
        command.kind = StudioCommand::clearMove;
        // ROW names the clear to move and goes to `keyRow`; its new rows go to `fromRow` and
        // `toRow`, so the two do not overwrite each other.
        return parseWindowRow("clear move", w[2], command.keyRow, error) &&
            parseWindowRows("clear move", w[3], w[4], command, error);
    }
    error = "clear takes: add FROM TO, remove ROW, or move ROW FROM TO";
    return false;
}

// "logotype FROM TO" or "logotype off".
bool parseLogotypeCommand(const std::vector<std::string>& w, StudioCommand& command, std::string& error)
{
    // Tested before the count, since `off` has one word fewer than FROM TO.
    if (w.size() == 2 && w[1] == "off") {
        command.kind = StudioCommand::logotypeOff;
        return true;
    }
    if (w.size() != 3) {
        error = "logotype takes FROM TO, or off";
        return false;
    }
    command.kind = StudioCommand::logotype;
    return parseWindowRows("logotype", w[1], w[2], command, error);
}

// "tempo BPM [ROWS_PER_BEAT [BEATS_PER_BAR]] [keep-seconds]".
bool parseTempoCommand(std::vector<std::string> w, StudioCommand& command, std::string& error)
{
    // The words are taken by value because the flag is removed from the list below, while the
    // caller still holds a reference to its first word.
    command.kind = StudioCommand::tempo;
    // The flag counts only after at least one other argument: `tempo keep-seconds` is read as a
    // BPM and refused as no number.
    command.keepSeconds = w.size() > 2 && w.back() == "keep-seconds";
    if (command.keepSeconds) w.pop_back();
    if (w.size() < 2 || w.size() > 4) {
        error = "tempo takes BPM [ROWS_PER_BEAT [BEATS_PER_BAR]] [keep-seconds]";
        return false;
    }
    // How many numbers were given, from 1 to 3, the flag not counted: `tempo 120 4 keep-seconds`
    // gives 2. It tells a setting that was left out from one that was given.
    command.tempoSettings = static_cast<int>(w.size()) - 1;
    double bpm = 0.0;
    // readNumberOption returns an empty string on success. `aboveLowest` shuts out 0 itself, while
    // the highest value is allowed.
    if (!readNumberOption(w[1], NumberRange{.lowest = 0.0, .highest = highestBeatsPerMinute, .aboveLowest = true}, bpm)
             .empty()) {
        error = "tempo: BPM '" + w[1] + "' is not a number above 0 and at most 1000";
        return false;
    }
    command.newTempo.beatsPerMinute = bpm;
    // Reads an optional whole number. A word that is not there counts as success and leaves
    // `value` untouched.
    const auto whole = [&](size_t at, int highest, int& value, const char* name) {
        if (at >= w.size()) return true;
        double number = 0.0;
        if (readNumberOption(w[at], NumberRange{.lowest = 1.0, .highest = static_cast<double>(highest), .whole = true},
                             number)
                .empty()) {
            // The cast loses nothing: the number is whole and lies between 1 and `highest`, itself
            // an int.
            value = static_cast<int>(number);
            return true;
        }
        error = std::string("tempo: ") + name + " '" + w[at] + "' is not a whole number from 1 to " +
            std::to_string(highest);
        return false;
    };
    // Read in the order typed, so that with two bad numbers the first is reported.
    return whole(2, highestRowsPerBeat, command.newTempo.rowsPerBeat, "ROWS_PER_BEAT") &&
        whole(3, highestBeatsPerBar, command.newTempo.beatsPerBar, "BEATS_PER_BAR");
}

}  // namespace

// On success the result is empty and `row` is set; otherwise it is the reason. Fractions are
// accepted, since the range does not ask for a whole number.
std::string readStudioRow(const std::string& text, double& row)
{
    return readNumberOption(text, rowRange, row);
}

// Returns the command, or nullopt with the reason in `error`. Fields that the command does not use
// keep their defaults, so `kind` decides which of them mean something.
std::optional<StudioCommand> parseStudioCommand(const std::string& line, std::string& error)
{
    // Found before readWords runs: a path without quotes may hold a quote, which readWords could
    // refuse as an unclosed text.
    const size_t restOfLine = unquotedScreenshotPath(line);
    // The caption commands read their texts and paths from the line themselves (a caption's text
    // given as the rest of the line may hold quotes of its own): their words are split at blanks.
    std::vector<std::string> w = wordsAtBlanks(line);
    const bool captionCommand = !w.empty() && (w[0] == "caption" || w[0] == "captions");
    if (restOfLine != std::string::npos)
        w = {"screenshot"};
    else if (!captionCommand && !readWords(line, w, error))
        return std::nullopt;
    // Reached by an empty line and by one of blanks only; without it w[0] below would not exist.
    if (w.empty()) {
        error = "empty command";
        return std::nullopt;
    }
    // A reference into `w`, used in messages to the very end, so `w` must not change from here on.
    const std::string& name = w[0];
    StudioCommand command;
    // Counts the arguments without the command's name: `seek 12` has two words and an arity of 1.
    auto arity = [&](size_t count) {
        if (w.size() == count + 1) return true;
        error = "'" + name + "' takes " + std::to_string(count) + (count == 1 ? " argument" : " arguments");
        return false;
    };
    if (name == "seek") {
        if (!arity(1)) return std::nullopt;
        command.kind = StudioCommand::seek;
        if (!parseRowText(w[1], command.row)) {
            error = "seek: '" + w[1] + "' is not a row";
            return std::nullopt;
        }
    } else if (name == "play" || name == "pause" || name == "reload" || name == "status" || name == "quit") {
        if (!arity(0)) return std::nullopt;
        command.kind = name == "play" ? StudioCommand::play
            : name == "pause"         ? StudioCommand::pause
            : name == "reload"        ? StudioCommand::reload
            : name == "status"        ? StudioCommand::status
                                      : StudioCommand::quit;
    } else if (name == "loop") {
        if (w.size() == 2 && w[1] == "off") {
            command.kind = StudioCommand::loopOff;
        } else {
            if (w.size() != 3) {
                error = "loop takes FROM TO, or off";
                return std::nullopt;
            }
            command.kind = StudioCommand::loop;
            // Written as !(from < to), this refuses an empty loop as well as a reversed one.
            if (!parseRowText(w[1], command.from) || !parseRowText(w[2], command.to) || !(command.from < command.to)) {
                error = "loop: FROM and TO must be rows with FROM before TO";
                return std::nullopt;
            }
        }
    } else if (name == "hud" || name == "timeline" || name == "graph" || name == "bake" || name == "help") {
        if (!arity(1)) return std::nullopt;
        if (w[1] != "on" && w[1] != "off") {
            error = name + " takes on or off";
            return std::nullopt;
        }
        // The last branch stands for `timeline`: a name added to the condition above needs a
        // branch here too, or it would switch the timeline.
        command.kind = name == "hud" ? StudioCommand::hud
            : name == "bake"         ? StudioCommand::bake
            : name == "help"         ? StudioCommand::help
            : name == "graph"        ? StudioCommand::graph
                                     : StudioCommand::timeline;
        command.on = w[1] == "on";
    } else if (name == "screenshot") {
        command.kind = StudioCommand::screenshot;
        // Takes everything from the path's start to the last character that is not blank. In
        // `screenshot a b.png` the path starts at 11 and ends at 17, which gives 7 characters.
        if (restOfLine != std::string::npos) {
            command.path = line.substr(restOfLine, line.find_last_not_of(" \t\r\n") - restOfLine + 1);
        } else if (w.size() != 2) {
            error = "screenshot takes a PATH";
            return std::nullopt;
        } else if (!takePath(name, w[1], command, error)) {
            return std::nullopt;
        }
    } else if (name == "key") {
        if (!parseKeyCommand(w, command, error)) return std::nullopt;
    } else if (name == "select") {
        if (!parseSelectCommand(w, command, error)) return std::nullopt;
    } else if (name == "keys") {
        if (!parseKeysCommand(w, command, error)) return std::nullopt;
    } else if (name == "rows") {
        if (!parseRowsCommand(w, command, error)) return std::nullopt;
    } else if (name == "track") {
        if (!parseTrackCommand(w, command, error)) return std::nullopt;
    } else if (name == "caption") {
        if (!parseCaptionCommand(line, w, command, error)) return std::nullopt;
    } else if (name == "captions") {
        if (!parseCaptionsCommand(line, w, command, error)) return std::nullopt;
    } else if (name == "clear") {
        if (!parseClearCommand(w, command, error)) return std::nullopt;
    } else if (name == "logotype") {
        if (!parseLogotypeCommand(w, command, error)) return std::nullopt;
    } else if (name == "tempo") {
        if (!parseTempoCommand(w, command, error)) return std::nullopt;
    } else if (name == "undo" || name == "redo") {
        if (!arity(0)) return std::nullopt;
        command.kind = name == "undo" ? StudioCommand::undo : StudioCommand::redo;
    } else if (name == "save") {
        // Without a PATH, `command.path` stays empty, which is how a plain save is told from one
        // to a given file; takePath refusing "" keeps the two apart.
        if (w.size() > 2) {
            error = "save takes at most a PATH";
            return std::nullopt;
        }
        command.kind = StudioCommand::save;
        if (w.size() == 2 && !takePath(name, w[1], command, error)) return std::nullopt;
    } else if (name == "render") {
        // "render cancel", or "render PATH [FROM TO]": the video of rows [FROM, TO), by default the show's.
        if (w.size() == 2 && w[1] == "cancel") {
            command.kind = StudioCommand::renderCancel;
        } else {
            if (w.size() != 2 && w.size() != 4) {
                error = "render takes PATH [FROM TO], or cancel";
                return std::nullopt;
            }
            command.kind = StudioCommand::render;
            if (!takePath(name, w[1], command, error)) return std::nullopt;
            // Tells a render of given rows from one of the whole show, where `from` and `to` are
            // left at their defaults.
            command.rowsGiven = w.size() == 4;
            if (command.rowsGiven &&
                (!parseRowText(w[2], command.from) || !parseRowText(w[3], command.to) || command.from < 0.0 ||
                 !(command.from < command.to))) {
                error = "render: FROM and TO must be rows with 0 <= FROM < TO";
                return std::nullopt;
            }
        }
    } else if (name == "recover") {
        if (w.size() > 2 || (w.size() == 2 && w[1] != "discard")) {
            error = "recover takes nothing, or discard";
            return std::nullopt;
        }
        command.kind = w.size() == 1 ? StudioCommand::recover : StudioCommand::recoverDiscard;
    } else {
        error = "unknown command '" + name + "'";
        return std::nullopt;
    }
    // The system takes a path only up to its first NUL: the file written would not be the one named.
    if (command.path.find('\0') != std::string::npos) {
        error = name + ": a path cannot hold a NUL byte";
        return std::nullopt;
    }
    return command;
}

// Separates an optional request id from the command behind it. Without an id, `id` is left empty
// and the line passes through unchanged; false means that something starting with # is not a valid
// id.
bool splitRequestId(const std::string& line, RequestId& id, std::string& command, std::string& error)
{
    id.reset();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] != '#') {
        command = line;
        return true;
    }
    const size_t digits = first + 1;
    const size_t end = line.find_first_not_of("0123456789", digits);
    // For `#42 play`, `digits` is 1 and `end` is 3, so the length is 2. When digits run to the
    // line's end, `end` is npos and the line's size takes its place.
    const size_t length = (end == std::string::npos ? line.size() : end) - digits;
    // A blank or the line's end must follow, so `#12abc` is refused instead of being read as id 12
    // and a command `abc`.
    const bool blankAfter = end == std::string::npos || line[end] == ' ' || line[end] == '\t' || line[end] == '\r';
    // 16 digits hold every id up to 2^53 - 1 without overflowing the sum below.
    if (length == 0 || length > 16 || !blankAfter) {
        error = "a request id is '#' and a whole number from 0 to " + std::to_string(largestRequestId) +
            ", then the command";
        return false;
    }
    int64_t value = 0;
    for (size_t i = digits; i < digits + length; ++i) value = value * 10 + (line[i] - '0');
    // Sixteen digits can still exceed the largest id, so the length test alone is not enough.
    if (value > largestRequestId) {
        error = "request id " + line.substr(digits, length) + " is larger than " + std::to_string(largestRequestId);
        return false;
    }
    id = value;
    // The blank behind the id stays in `command`, which parseStudioCommand skips. An id with
    // nothing behind it gives an empty command and still counts as success here.
    command = end == std::string::npos ? std::string() : line.substr(end);
    return true;
}

// Starts with the name and copies the fields in beside it, at the same level. A field called
// `event` would replace the name, so callers must not use that key.
nlohmann::json studioEvent(const char* name, nlohmann::json fields)
{
    nlohmann::json event = {{"event", name}};
    for (auto& [key, value] : fields.items()) event[key] = value;
    return event;
}

// An indent of -1 keeps the JSON on one line, and newlines inside strings are escaped, so one
// event is one line. Bytes that are not valid UTF-8, as a file's path may hold, are replaced; the
// default handler would throw.
std::string eventLine(const nlohmann::json& event)
{
    return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

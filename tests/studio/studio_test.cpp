// The studio's pieces without a window: commands, the transport's arithmetic, which reload
// a saved file asks for, where a shader log puts its error, and SubRip files read into
// captions and keys.

#include <gtest/gtest.h>

#include "show_script.h"
#include "commands.h"
#include "hud.h"
#include "studio.h"
#include "watcher.h"
#include "subrip.h"

namespace {

// One row of the table: a line and what should come of it. For hud, timeline and graph, a holds 1
// for on and 0 for off. When valid is false, kind, a and b are placeholders that are not compared.
struct CommandCase {
    const char* line;
    bool valid;
    StudioCommand::Kind kind;
    double a;  // seek row, or loop start
    double b;  // loop end
};

// Each line either yields a command whose kind and arguments match the row, or yields nothing and
// leaves a message in error. There is no third outcome, such as a command with defaults put in for
// bad arguments.
TEST(StudioCommands, ParseOrGiveAReason)
{
    // The refused rows mark the borders of the grammar. 1e300 is a finite number and still
    // refused, so being finite is not enough for a row. A loop must end after it starts, so 400
    // 400 fails as 464 400 does. Extra words are refused rather than ignored, and command words
    // are matched with their case, so SEEK is unknown. Blanks around words do not count, and a
    // seek may be negative.
    const CommandCase cases[] = {
        {"seek 300", true, StudioCommand::seek, 300, 0},
        {"  seek   -12.5  ", true, StudioCommand::seek, -12.5, 0},
        {"seek", false, StudioCommand::seek, 0, 0},
        {"seek 1 2", false, StudioCommand::seek, 0, 0},
        {"seek nan", false, StudioCommand::seek, 0, 0},
        {"seek inf", false, StudioCommand::seek, 0, 0},
        {"seek 1e300", false, StudioCommand::seek, 0, 0},
        {"seek 12abc", false, StudioCommand::seek, 0, 0},
        {"play", true, StudioCommand::play, 0, 0},
        {"play now", false, StudioCommand::play, 0, 0},
        {"pause", true, StudioCommand::pause, 0, 0},
        {"loop 400 464", true, StudioCommand::loop, 400, 464},
        {"loop 464 400", false, StudioCommand::loop, 0, 0},
        {"loop 400 400", false, StudioCommand::loop, 0, 0},
        {"loop 400", false, StudioCommand::loop, 0, 0},
        {"loop off", true, StudioCommand::loopOff, 0, 0},
        {"hud on", true, StudioCommand::hud, 1, 0},
        {"hud off", true, StudioCommand::hud, 0, 0},
        {"hud maybe", false, StudioCommand::hud, 0, 0},
        {"reload", true, StudioCommand::reload, 0, 0},
        {"timeline off", true, StudioCommand::timeline, 0, 0},
        {"timeline on", true, StudioCommand::timeline, 1, 0},
        {"timeline", false, StudioCommand::timeline, 0, 0},
        {"graph off", true, StudioCommand::graph, 0, 0},
        {"graph on", true, StudioCommand::graph, 1, 0},
        {"graph", false, StudioCommand::graph, 0, 0},
        {"graph hidden", false, StudioCommand::graph, 0, 0},
        {"status", true, StudioCommand::status, 0, 0},
        {"quit", true, StudioCommand::quit, 0, 0},
        {"recover", true, StudioCommand::recover, 0, 0},
        {"recover discard", true, StudioCommand::recoverDiscard, 0, 0},
        {"recover all", false, StudioCommand::recover, 0, 0},
        {"recover discard now", false, StudioCommand::recover, 0, 0},
        {"", false, StudioCommand::status, 0, 0},
        {"jump 3", false, StudioCommand::status, 0, 0},
        {"SEEK 3", false, StudioCommand::status, 0, 0},
    };
    for (const CommandCase& c : cases) {
        // Declared inside the loop so that each line starts with an empty message. One left over
        // from an earlier line would satisfy the check for a reason below.
        std::string error;
        const std::optional<StudioCommand> command = parseStudioCommand(c.line, error);
        // An assertion that ends the test, unlike the EXPECT lines, because the checks further
        // down read through command, which must then hold a value.
        ASSERT_EQ(command.has_value(), c.valid) << "'" << c.line << "'";
        if (!c.valid) {
            EXPECT_FALSE(error.empty()) << "'" << c.line << "'";
            continue;
        }
        EXPECT_EQ(command->kind, c.kind) << c.line;
        // The arguments are compared only for the kinds that carry them; for play, pause or quit
        // the zeros in the row say nothing about the command's fields.
        if (c.kind == StudioCommand::seek) {
            EXPECT_EQ(command->row, c.a) << c.line;
        }
        if (c.kind == StudioCommand::loop) {
            EXPECT_EQ(command->from, c.a);
            EXPECT_EQ(command->to, c.b);
        }
        if (c.kind == StudioCommand::hud || c.kind == StudioCommand::timeline || c.kind == StudioCommand::graph) {
            EXPECT_EQ(command->on, c.a == 1) << c.line;
        }
    }
}

// The path starts at the first character after the blanks and ends at the last one that is not a
// blank or a carriage return, so the blank inside "a b" survives. A line with nothing but blanks
// after the word has no path and is refused.
TEST(StudioCommands, ScreenshotTakesTheRestOfTheLineAsItsPath)
{
    std::string error;
    const std::optional<StudioCommand> command = parseStudioCommand("screenshot  /tmp/a b/shot.png \r", error);
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->kind, StudioCommand::screenshot);
    EXPECT_EQ(command->path, "/tmp/a b/shot.png");
    EXPECT_FALSE(parseStudioCommand("screenshot   ", error).has_value());
}

TEST(StudioCommands, APathMayBeQuotedInEveryCommandThatTakesOne)
{
    // Whether a line is valid has no field of its own: a path that is nullptr means the line must
    // be refused, and then kind is not compared.
    const struct {
        const char* line;
        StudioCommand::Kind kind;
        const char* path;  // nullptr: refused
        // Defaults to false, so that only the render rows that name a range need to give it.
        bool rowsGiven = false;
    } cases[] = {
        // Without quotes, as always: one word, a screenshot's the rest of the line.
        {"save /tmp/plain.txt", StudioCommand::save, "/tmp/plain.txt"},
        {"render /tmp/plain.mp4 0 10", StudioCommand::render, "/tmp/plain.mp4", true},
        {"screenshot /tmp/My show.png", StudioCommand::screenshot, "/tmp/My show.png"},
        {"screenshot a\"b c.png", StudioCommand::screenshot, "a\"b c.png"},
        {"save a\\b\"c.txt", StudioCommand::save, "a\\b\"c.txt"},
        {"save /tmp/My show.txt", StudioCommand::save, nullptr},
        // In quotes: blanks kept, \" and \\ escaped, any other backslash as it is.
        {"save \"/tmp/My show.txt\"", StudioCommand::save, "/tmp/My show.txt"},
        {"render \"/tmp/My show.mp4\"", StudioCommand::render, "/tmp/My show.mp4"},
        {"render  \"My show.mkv\"  860\t889 ", StudioCommand::render, "My show.mkv", true},
        {"screenshot \"My show.png\"\r", StudioCommand::screenshot, "My show.png"},
        {"screenshot \"say \\\"hi\\\".png\"", StudioCommand::screenshot, "say \"hi\".png"},
        {"save \"C:\\\\show\\n.txt\"", StudioCommand::save, "C:\\show\\n.txt"},
        {"save \"tab\tand  two blanks.txt\"", StudioCommand::save, "tab\tand  two blanks.txt"},
        // Malformed: unclosed, glued to what follows, empty, or followed by too much.
        {"save \"/tmp/My show.txt", StudioCommand::save, nullptr},
        {"render \"/tmp/My show.mp4 0 10", StudioCommand::render, nullptr},
        {"screenshot \"My show.png", StudioCommand::screenshot, nullptr},
        {"screenshot \"My show.png\\\"", StudioCommand::screenshot, nullptr},
        {"save \"a\"b", StudioCommand::save, nullptr},
        {"save \"\"", StudioCommand::save, nullptr},
        {"screenshot \"\"", StudioCommand::screenshot, nullptr},
        {"screenshot \"a.png\" b.png", StudioCommand::screenshot, nullptr},
        {"render \"a.mp4\" 10", StudioCommand::render, nullptr},
    };
    // Some rows worth tracing: in a"b c.png the quote is not the first character, so it is an
    // ordinary one. In "C:\\show\n.txt" the double backslash becomes one, while the backslash
    // before n stays, as it precedes neither a quote nor a backslash. In "My show.png\" the last
    // quote is escaped, which leaves the text unclosed.
    for (const auto& c : cases) {
        std::string error;
        const std::optional<StudioCommand> command = parseStudioCommand(c.line, error);
        ASSERT_EQ(command.has_value(), c.path != nullptr) << c.line << ": " << error;
        if (!command) {
            EXPECT_FALSE(error.empty()) << c.line;
            continue;
        }
        EXPECT_EQ(command->kind, c.kind) << c.line;
        // c.path is not null here: the assertion above ties a missing path to a missing command,
        // and those rows have left through continue.
        EXPECT_EQ(command->path, c.path) << c.line;
        EXPECT_EQ(command->rowsGiven, c.rowsGiven) << c.line;
    }
    // The wording is fixed for one case in full, with the command's name in front, where the table
    // only asks that some message be there.
    std::string error;
    EXPECT_FALSE(parseStudioCommand("save \"/tmp/My show.txt", error));
    EXPECT_EQ(error, "save: a quoted text has no closing double quote");
}

// The range is all or nothing: no rows or both of them, in rising order. Unlike a seek, it may not
// start below row 0, though 0 itself is accepted. The single word cancel is taken as a command of
// its own and not as the name of a file.
TEST(StudioCommands, RenderTakesAPathAndOptionallyItsRows)
{
    // The from and to of a row count only when rowsGiven is true. In the other rows they are zeros
    // that are not compared.
    struct RenderCase {
        const char* line;
        bool valid;
        StudioCommand::Kind kind;
        bool rowsGiven;
        double from, to;
    };
    const RenderCase cases[] = {
        {"render show.mp4", true, StudioCommand::render, false, 0, 0},
        {"render /tmp/out.mkv 860 889", true, StudioCommand::render, true, 860, 889},
        {"render a.mp4 0 0.5", true, StudioCommand::render, true, 0, 0.5},
        {"render cancel", true, StudioCommand::renderCancel, false, 0, 0},
        {"render", false, StudioCommand::render, false, 0, 0},
        {"render a.mp4 860", false, StudioCommand::render, false, 0, 0},
        {"render a.mp4 889 860", false, StudioCommand::render, false, 0, 0},
        {"render a.mp4 860 860", false, StudioCommand::render, false, 0, 0},
        {"render a.mp4 -1 10", false, StudioCommand::render, false, 0, 0},
        {"render a.mp4 nan 10", false, StudioCommand::render, false, 0, 0},
        {"render a.mp4 1 2 3", false, StudioCommand::render, false, 0, 0},
    };
    for (const RenderCase& c : cases) {
        std::string error;
        const std::optional<StudioCommand> command = parseStudioCommand(c.line, error);
        ASSERT_EQ(command.has_value(), c.valid) << c.line;
        if (!c.valid) {
            // The message must name the command it is about, so a bare "not a number" would not
            // pass here.
            EXPECT_NE(error.find("render"), std::string::npos) << c.line << ": " << error;
            continue;
        }
        EXPECT_EQ(command->kind, c.kind) << c.line;
        EXPECT_EQ(command->rowsGiven, c.rowsGiven) << c.line;
        // Without a range the command's from and to are left unchecked; rowsGiven is what tells a
        // reader of the command whether they mean anything.
        if (c.rowsGiven) {
            EXPECT_EQ(command->from, c.from) << c.line;
            EXPECT_EQ(command->to, c.to) << c.line;
        }
    }
}

TEST(StudioCommands, APathWithANulByteIsRefused)
{
    // The system would write the file named by the bytes before the NUL.
    using namespace std::string_literals;
    // The s suffix matters: it makes a std::string with the length of the whole literal, so the
    // bytes after the NUL reach the parser. A plain literal turned into a string would end at the
    // NUL and the line would look valid. The b after \0 is not an octal digit, so the escape is
    // one zero byte.
    for (const std::string& line : {"screenshot /tmp/a\0b.png"s, "save /tmp/a\0b.txt"s, "render /tmp/a\0b.mp4"s}) {
        std::string error;
        EXPECT_FALSE(parseStudioCommand(line, error).has_value()) << line;
        EXPECT_NE(error.find("NUL"), std::string::npos) << error;
    }
}

// Text that reaches an event may come in any encoding, yet what is written must stay one line that
// a JSON parser accepts. Bytes that are not UTF-8 are replaced, control characters and quotes are
// escaped, and valid UTF-8 passes through unchanged.
TEST(StudioEvents, AnyBytesMakeOneLineOfValidJson)
{
    const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD
    // The row with \x00 gives its length of 4 explicitly, since building a string from the bare
    // literal would stop at the first byte. The sequence E2 82 followed by z lacks its third byte:
    // the two bytes together give one replacement character, not two, and z is kept.
    const struct {
        std::string text;
        std::string written;  // between the quotes
    } cases[] = {
        {"plain", "plain"},
        {"10 \xE9t\xE9 linear", "10 " + replacement + "t" + replacement + " linear"},  // Latin-1
        {std::string("\x00\x01\x02\xFF", 4), "\\u0000\\u0001\\u0002" + replacement},
        {"\x80", replacement},                                                       // a lone continuation byte
        {"a\xE2\x82z", "a" + replacement + "z"},                                     // a sequence cut short
        {"\xC2\xA3 \xEF\xBB\xBF\xE2\x82\xAC", "\xC2\xA3 \xEF\xBB\xBF\xE2\x82\xAC"},  // valid UTF-8 stays
        {"line\r\nnext \"quoted\"", "line\\r\\nnext \\\"quoted\\\""},
    };
    for (const auto& c : cases) {
        const std::string line = eventLine(studioEvent("error", {{"message", c.text}}));
        // The whole line is compared, so this also fixes the order of the fields and the absence
        // of blanks between them.
        EXPECT_EQ(line, "{\"event\":\"error\",\"message\":\"" + c.written + "\"}");
        // A raw line break inside the text would split the event in two for a reader that takes
        // one event per line; it has to appear as the two characters \n.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        // A second check that does not lean on the expected strings above: the library's own
        // parser also rejects text that is not valid UTF-8.
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    }
}

// What can be judged from the line alone is judged at parsing: the form of the name, the range of
// the row, a finite value and a known interpolation. A refused line gives no command, so there is
// nothing that could be carried out in part.
TEST(StudioCommands, KeyEditsAreCheckedBeforeAnythingChanges)
{
    // Limits in the table: 2147483648 is one more than an int32_t holds. 1e39 fits a double but
    // not a float, whose largest value is about 3.4e38. An interpolation may be a number, where
    // 200 is accepted and 256 refused, or a name whose case does not matter, as linear and SMOOTH
    // show.
    const struct {
        const char* line;
        bool valid;
        StudioCommand::Kind kind;
        int32_t row;
        float value;
        // Here -1 means that the line named no interpolation. It cannot be confused with one that
        // was given, and a delete carries it too.
        int32_t interpolation;
    } cases[] = {
        {"key set contrast 100 0.5 linear", true, StudioCommand::keySet, 100, 0.5f, Linear},
        {"key set cam.rot -7 2e3 SMOOTH", true, StudioCommand::keySet, -7, 2000.0f, Smooth},
        {"key set pic 4 3", true, StudioCommand::keySet, 4, 3.0f, -1},
        {"key set pic 4 3 200", true, StudioCommand::keySet, 4, 3.0f, 200},
        {"key delete contrast 128", true, StudioCommand::keyDelete, 128, 0.0f, -1},
        // A name a track of one's own may have: the studio checks at the edit that the show has it.
        {"key set glow 100 0.5", true, StudioCommand::keySet, 100, 0.5f, -1},
        {"key set no.such 100 0.5", false, StudioCommand::keySet, 0, 0, 0},
        {"key set gl_x 100 0.5", false, StudioCommand::keySet, 0, 0, 0},
        {"key set contrast 2147483648 1", false, StudioCommand::keySet, 0, 0, 0},
        {"key set contrast 1.5 1", false, StudioCommand::keySet, 0, 0, 0},
        {"key set contrast 1 nan", false, StudioCommand::keySet, 0, 0, 0},
        {"key set contrast 1 -inf", false, StudioCommand::keySet, 0, 0, 0},
        {"key set contrast 1 1e39", false, StudioCommand::keySet, 0, 0, 0},
        {"key set contrast 1 1 wobbly", false, StudioCommand::keySet, 0, 0, 0},
        {"key set contrast 1 1 256", false, StudioCommand::keySet, 0, 0, 0},
        {"key set contrast 1", false, StudioCommand::keySet, 0, 0, 0},
        {"key delete contrast", false, StudioCommand::keyDelete, 0, 0, 0},
        {"key move contrast 1 2", false, StudioCommand::keyDelete, 0, 0, 0},
    };
    for (const auto& c : cases) {
        std::string error;
        const std::optional<StudioCommand> command = parseStudioCommand(c.line, error);
        ASSERT_EQ(command.has_value(), c.valid) << c.line << ": " << error;
        if (!c.valid) {
            EXPECT_FALSE(error.empty()) << c.line;
            continue;
        }
        EXPECT_EQ(command->kind, c.kind) << c.line;
        EXPECT_EQ(command->keyRow, c.row) << c.line;
        // Exact comparison of floats is sound because 0.5, 2000, 3 and 0 are all represented
        // exactly; a value such as 0.1 would need the same rounding on both sides.
        EXPECT_EQ(command->value, c.value) << c.line;
        EXPECT_EQ(command->interpolation, c.interpolation) << c.line;
    }
    std::string error;
    // A save is complete without a path, while the screenshot and render commands are refused
    // without one.
    for (const char* line : {"undo", "redo", "save", "save /tmp/other.txt"})
        EXPECT_TRUE(parseStudioCommand(line, error));
    EXPECT_EQ(parseStudioCommand("save /tmp/other.txt", error)->path, "/tmp/other.txt");
    // Undo goes one step at a time: a count after it is refused, not ignored.
    EXPECT_FALSE(parseStudioCommand("undo 2", error));
}

// The parser only sorts the words into track, newName and value. Fields a command has no use for
// keep their defaults, an empty name and 0, and the table checks that as well.
TEST(StudioCommands, TrackCommandsNameTheTrackAndItsNewNameOrValue)
{
    // The value after "track add" may be left out and is then 0. In the refused rows the kind is a
    // placeholder, which is why "track remove" without a name still shows trackAdd there.
    const struct {
        const char* line;
        bool valid;
        StudioCommand::Kind kind;
        const char* track;
        const char* newName;
        float value;
    } cases[] = {
        {"track add glow", true, StudioCommand::trackAdd, "glow", "", 0.0f},
        {"track add glow 0.75", true, StudioCommand::trackAdd, "glow", "", 0.75f},
        {"track remove glow", true, StudioCommand::trackRemove, "glow", "", 0.0f},
        {"track rename glow shine", true, StudioCommand::trackRename, "glow", "shine", 0.0f},
        // The names are judged when the command runs, against the show's tracks.
        {"track add 9lives", true, StudioCommand::trackAdd, "9lives", "", 0.0f},
        {"track add glow nan", false, StudioCommand::trackAdd, "", "", 0.0f},
        {"track add glow 1 2", false, StudioCommand::trackAdd, "", "", 0.0f},
        {"track add", false, StudioCommand::trackAdd, "", "", 0.0f},
        {"track remove", false, StudioCommand::trackAdd, "", "", 0.0f},
        {"track rename glow", false, StudioCommand::trackAdd, "", "", 0.0f},
        {"track move glow 3", false, StudioCommand::trackAdd, "", "", 0.0f},
    };
    for (const auto& c : cases) {
        std::string error;
        const std::optional<StudioCommand> command = parseStudioCommand(c.line, error);
        ASSERT_EQ(command.has_value(), c.valid) << c.line << ": " << error;
        if (!c.valid) {
            EXPECT_FALSE(error.empty()) << c.line;
            continue;
        }
        EXPECT_EQ(command->kind, c.kind) << c.line;
        EXPECT_EQ(command->track, c.track) << c.line;
        EXPECT_EQ(command->newName, c.newName) << c.line;
        EXPECT_EQ(command->value, c.value) << c.line;
    }
}

// The text comes in two forms. Unquoted, it is the rest of the line with its outer blanks removed
// and the inner ones kept. Quoted, each pair of quotes is one line of the caption, so "examine"
// "the \"latest\"" becomes two lines joined by a line break.
TEST(StudioCommands, CaptionCommandsTakeAnIndexAndATextOfLinesInQuotesOrTheRestOfTheLine)
{
    const struct {
        const char* line;
        bool valid;
        StudioCommand::Kind kind;
        // Indexes run from 1 to 63, so 0 and 64 are refused. An add names no index and leaves this
        // at 0, which is not a valid one.
        int32_t caption;
        const char* text;
        CaptionPlace place;
    } cases[] = {
        {"caption set 6 examine  essential features ", true, StudioCommand::captionSet, 6,
         "examine  essential features", CaptionPlace::bottom},
        {"caption set 6 \"examine\" \"the \\\"latest\\\"\"", true, StudioCommand::captionSet, 6,
         "examine\nthe \"latest\"", CaptionPlace::bottom},
        {"caption set 63 \"\"", true, StudioCommand::captionSet, 63, "", CaptionPlace::bottom},
        {"caption set 1 \xC2\xA3 \xE4\xB8\xAD", true, StudioCommand::captionSet, 1, "\xC2\xA3 \xE4\xB8\xAD",
         CaptionPlace::bottom},
        {"caption add one more # not a comment", true, StudioCommand::captionAdd, 0, "one more # not a comment",
         CaptionPlace::bottom},
        {"caption place 15 centre", true, StudioCommand::captionPlace, 15, "", CaptionPlace::centre},
        {"caption place 15 bottom", true, StudioCommand::captionPlace, 15, "", CaptionPlace::bottom},
        {"caption set 0 x", false, StudioCommand::captionSet, 0, "", CaptionPlace::bottom},
        {"caption set 64 x", false, StudioCommand::captionSet, 0, "", CaptionPlace::bottom},
        {"caption set 6", false, StudioCommand::captionSet, 0, "", CaptionPlace::bottom},
        {"caption set 6 \"unclosed", false, StudioCommand::captionSet, 0, "", CaptionPlace::bottom},
        {"caption set 6 \"a\" b", false, StudioCommand::captionSet, 0, "", CaptionPlace::bottom},
        {"caption set 6 caf\xE9", false, StudioCommand::captionSet, 0, "", CaptionPlace::bottom},
        {"caption add", false, StudioCommand::captionAdd, 0, "", CaptionPlace::bottom},
        {"caption place 15 left", false, StudioCommand::captionPlace, 0, "", CaptionPlace::bottom},
        {"caption place 15", false, StudioCommand::captionPlace, 0, "", CaptionPlace::bottom},
        {"caption remove 3", false, StudioCommand::captionSet, 0, "", CaptionPlace::bottom},
    };
    // An empty caption has to be asked for: "caption set 63" with a pair of empty quotes gives an
    // empty text, while "caption set 6" with nothing after it is refused. The lone byte E9 is
    // refused because it is not valid UTF-8; here it is not replaced, as it would be in an event.
    for (const auto& c : cases) {
        std::string error;
        const std::optional<StudioCommand> command = parseStudioCommand(c.line, error);
        ASSERT_EQ(command.has_value(), c.valid) << c.line << ": " << error;
        if (!c.valid) {
            EXPECT_FALSE(error.empty()) << c.line;
            continue;
        }
        EXPECT_EQ(command->kind, c.kind) << c.line;
        EXPECT_EQ(command->caption, c.caption) << c.line;
        EXPECT_EQ(command->text, c.text) << c.line;
        EXPECT_EQ(command->place, c.place) << c.line;
    }
    // The path of an import: in double quotes, or the rest of the line.
    for (const auto& [line, path] : std::vector<std::pair<std::string, std::string>>{
             {"captions import subs/my show.srt ", "subs/my show.srt"},
             {"captions import \"my \\\"best\\\" show.srt\"  ", "my \"best\" show.srt"}}) {
        std::string error;
        const std::optional<StudioCommand> command = parseStudioCommand(line, error);
        ASSERT_TRUE(command.has_value()) << line << ": " << error;
        EXPECT_EQ(command->kind, StudioCommand::captionsImport);
        EXPECT_EQ(command->path, path);
    }
    // The same rules as for a caption's text: something must be given, and nothing may follow the
    // closing quote. The last line fails on its second word.
    for (const char* line : {"captions import", "captions import \"a.srt\" b", "captions export a.srt"}) {
        std::string error;
        EXPECT_FALSE(parseStudioCommand(line, error).has_value()) << line;
    }
}

// An id is a # directly followed by digits, at the start of the line after any blanks, and it must
// be followed by a blank or the end of the line. A # further on belongs to the command, as in
// "seek #17".
TEST(StudioCommands, RequestIdsAreSplitFromTheCommand)
{
    const struct {
        const char* line;
        bool valid;
        // The largest id accepted is 9007199254740991, or 2^53 - 1; one more is refused. The row
        // with twenty nines would not even fit an unsigned 64-bit integer, so it checks that a
        // long number is refused instead of wrapping round to a small one.
        RequestId id;
        // What follows the id is handed on as it stands, with its leading blank and a trailing
        // carriage return. It may be empty: "#42" alone is a valid split.
        const char* command;
    } cases[] = {
        {"seek 300", true, std::nullopt, "seek 300"},
        {"#17 seek 300", true, 17, " seek 300"},
        {"  #0\tstatus", true, 0, "\tstatus"},
        {"#9007199254740991 status", true, largestRequestId, " status"},
        {"#42", true, 42, ""},
        {"#42 status\r", true, 42, " status\r"},
        {"#42\r", true, 42, "\r"},
        {"#9007199254740992 status", false, std::nullopt, ""},
        {"#99999999999999999999 status", false, std::nullopt, ""},
        {"# 17 seek 300", false, std::nullopt, ""},
        {"#17seek 300", false, std::nullopt, ""},
        {"#-3 status", false, std::nullopt, ""},
        {"#1e3 status", false, std::nullopt, ""},
        {"#x status", false, std::nullopt, ""},
        {"seek #17", true, std::nullopt, "seek #17"},
    };
    for (const auto& c : cases) {
        // Starts with a value that no row expects, so a line without an id passes only if
        // splitRequestId clears it. Otherwise an id from an earlier request could stick to the
        // next one.
        RequestId id = 5;
        std::string command;
        std::string error;
        ASSERT_EQ(splitRequestId(c.line, id, command, error), c.valid) << c.line;
        if (!c.valid) {
            EXPECT_FALSE(error.empty()) << c.line;
            continue;
        }
        EXPECT_EQ(id, c.id) << c.line;
        EXPECT_EQ(command, c.command) << c.line;
    }
}

TEST(StudioEvents, CarryTheirNameAndFields)
{
    // The JSON library keeps an object's keys sorted, so frames is written before row whatever the
    // order given here. The row stays 300.0 because it is a double, and frames is written as 25
    // because it is an integer.
    const nlohmann::json event = studioEvent("warmed", {{"row", 300.0}, {"frames", 25}});
    EXPECT_EQ(event.dump(), R"({"event":"warmed","frames":25,"row":300.0})");
    EXPECT_EQ(studioEvent("bye").dump(), R"({"event":"bye"})");
}

TEST(StudioTransport, BarsBeatsAndTime)
{
    // 8 rows a beat, 32 a bar, 20 rows a second.
    const struct {
        // Rows may be fractional or negative. Row 860 is 26 whole bars of 32 and 28 rows more,
        // which is bar 27, beat 4, and 860 / 20 gives 43 seconds. Row 7.9 is still in beat 1,
        // though its 0.395 seconds already round to 00.40. Before the start the bars are rounded
        // down and not towards zero: row -1 is the last row of bar 0, so beat 4.
        double row;
        const char* barBeat;
        const char* time;
    } cases[] = {
        {0, "1.1", "00:00.00"},    {7.9, "1.1", "00:00.40"},   {8, "1.2", "00:00.40"},      {31, "1.4", "00:01.55"},
        {32, "2.1", "00:01.60"},   {860, "27.4", "00:43.00"},  {3800, "119.4", "03:10.00"}, {-1, "0.4", "-00:00.05"},
        {-32, "0.1", "-00:01.60"}, {-33, "-1.4", "-00:01.65"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(barBeatText(c.row, Tempo{}), c.barBeat) << c.row;
        EXPECT_EQ(timeText(c.row, builtInRowsPerSecond), c.time) << c.row;
    }
    // A tempo of the show's own: 128 beats a minute, 6 rows a beat, 3 beats a bar, so 12.8 rows a
    // second.
    const Tempo own{128.0, 6, 3};
    // Computed as 128 / 60 * 6. The division by 60 is not exact in binary, so the comparison
    // allows for the last few bits.
    EXPECT_DOUBLE_EQ(rowsPerSecondOf(own), 12.8);
    // A bar has 6 * 3 = 18 rows here, so row 17 is the last row of bar 1, in its third beat, and
    // row 18 opens bar 2. This fails if the built-in 8 and 32 are used anywhere in the division.
    EXPECT_EQ(barBeatText(17.0, own), "1.3");
    EXPECT_EQ(barBeatText(18.0, own), "2.1");
    EXPECT_EQ(barBeatText(-1.0, own), "0.3");
    EXPECT_EQ(timeText(128.0, rowsPerSecondOf(own)), "00:10.00");
}

TEST(StudioTransport, LoopWraps)
{
    EXPECT_EQ(wrapIntoLoop(420, 400, 464), 420);
    // The end of the loop does not belong to it: row 464 is already row 400 of the next pass.
    EXPECT_EQ(wrapIntoLoop(464, 400, 464), 400);
    EXPECT_EQ(wrapIntoLoop(470.5, 400, 464), 406.5);
    EXPECT_EQ(wrapIntoLoop(600, 400, 464), 408);  // several loop lengths behind
    EXPECT_EQ(wrapIntoLoop(10, 400, 464), 10);    // before the loop: untouched
}

TEST(StudioReload, SavedFilesAskForTheirReload)
{
    // The three places differ on purpose, so that a rule which mixes up the data directory, the
    // script's and the shaders' shows up in the table.
    StudioOptions options;
    options.dataDirectory = "/show";
    options.scriptPath = "/src/show.txt";
    options.shaderDirectory = "/src/shaders";
    // Directory and name are judged together: title.png asks for a reload in /show/gfx but not in
    // /elsewhere. The name must match in full, so an editor's show.txt.swp beside the script does
    // nothing, and a picture the show does not use, such as unused.png, does nothing either.
    const struct {
        const char* directory;
        const char* file;
        Reload reload;
    } cases[] = {
        {"/src", "show.txt", Reload::script},
        {"/src", "show.txt.swp", Reload::none},
        {"/src", "other.txt", Reload::none},
        {"/src/shaders", "fs_post.frag", Reload::shaders},
        {"/src/shaders", "vs_fullscreen.vert", Reload::shaders},
        {"/src/shaders", "notes.md", Reload::none},
        {"/show/gfx", "title.png", Reload::pictures},
        {"/show/gfx", "unused.png", Reload::none},
        {"/show/gfx", "CAMCORDER_REG.ttf", Reload::fonts},
        {"/show", "logo_draft1.obj", Reload::mesh},
        {"/show", "halcyn-logo.mp3", Reload::music},
        // With a script, the track files are not what the studio reads.
        {"/show", "sync_contrast.track", Reload::none},
        {"/elsewhere", "title.png", Reload::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reloadFor(c.directory, c.file, options), c.reload) << c.directory << "/" << c.file;
    // With an empty script path the tracks come from the track files, so the name refused in the
    // table now asks for a reload.
    options.scriptPath.clear();
    EXPECT_EQ(reloadFor("/show", "sync_contrast.track", options), Reload::tracks);
}

TEST(StudioReload, AShowsOwnPicturesAskForThePicturesReloadWhereverTheyLie)
{
    StudioOptions options;
    options.dataDirectory = "/show";
    // Given as full paths, which is why the pictures may lie in any directory, the data directory
    // itself included. A file next to one of them, such as other.png, is still not a match.
    const std::vector<std::string> own = {"/show/art/mine.png", "/show/top.png"};
    EXPECT_EQ(reloadFor("/show/art", "mine.png", options, own), Reload::pictures);
    EXPECT_EQ(reloadFor("/show", "top.png", options, own), Reload::pictures);
    // The built-in ones are no longer the show's; the fonts still are.
    EXPECT_EQ(reloadFor("/show/gfx", "title.png", options, own), Reload::none);
    EXPECT_EQ(reloadFor("/show/gfx", "CAMCORDER_INV.ttf", options, own), Reload::fonts);
    EXPECT_EQ(reloadFor("/show/art", "other.png", options, own), Reload::none);
}

// Two forms of log are understood, 0:12(3) and ERROR: 0:7:, and the number wanted is the one after
// the first number and its colon. A result of 0 means no line was found, so it must not be used as
// a place in the file.
TEST(StudioReload, ShaderLogsGiveTheirLine)
{
    EXPECT_EQ(shaderLogLine("0:12(3): error: syntax error, unexpected IDENTIFIER"), 12);
    EXPECT_EQ(shaderLogLine("ERROR: 0:7: 'x' : undeclared identifier"), 7);
    EXPECT_EQ(shaderLogLine("error: linking failed"), 0);
    EXPECT_EQ(shaderLogLine(""), 0);
    // The number does not fit a 32-bit int. It is reported as no line instead of as some wrapped
    // value.
    EXPECT_EQ(shaderLogLine("0:99999999999(3): error: line number too large"), 0);
}

TEST(StudioHud, SaysWhatTheRowShowsAndFitsTheWindow)
{
    // The three tracks hold a single step key at row 0, so caption, picture and blend stay the
    // same at each row tried. What differs between the cases comes from the row and the width
    // alone.
    std::vector<ScriptTrack> script;
    ScriptError error;
    ASSERT_TRUE(
        parseShowScript("[textindex]\n0 11 step\n[pic]\n0 3 step\n[picalpha]\n0 700 step\n", "sync", script, error));
    TrackSet* set = trackSetFromScript(script);
    const ShowTracks tracks = fetchShowTracks(set);
    HudState state;
    // The state keeps only a pointer, so tracks has to live as long as hudLines is called with it.
    state.tracks = &tracks;
    state.errors = {"/show/show.txt: value is not a number (line 4)\nmore"};
    const struct {
        double row;
        int width;
        const char* scene;
        // This is 22 divided by the columns, rounded up: four columns give 6 lines, three give 8,
        // and one gives 22. At a width of 100 there is still one column, so no values are dropped
        // for lack of room.
        size_t valueLines;  // 22 tracks in columns that fit the width
    } cases[] = {
        {1250, 1280, "scene logotype  caption 11  picture 3 (not drawn)", 6},
        {100, 1280, "scene tower  caption 11  picture 3 add", 6},
        {870, 640, "scene tower + feedback clear  caption 11  picture 3 add", 8},
        {100, 100, "scene tower  caption 11  picture 3 add", 22},
    };
    for (const auto& c : cases) {
        state.row = c.row;
        state.width = c.width;
        const std::vector<std::string> lines = hudLines(state);
        // Three lines come first, then the values, then one for the error. The scene is the third
        // of them at index 2, and the values begin at index 3.
        ASSERT_EQ(lines.size(), 3 + c.valueLines + 1) << c.row << " at " << c.width;
        EXPECT_EQ(lines[2], c.scene);
        EXPECT_NE(lines[3].find("cam.rot"), std::string::npos);
        // Only the first line of an error is shown.
        EXPECT_EQ(lines.back(), "ERROR /show/show.txt: value is not a number (line 4)");
    }
    // While the timeline lists the values, the HUD leaves them out.
    state.trackValues = false;
    const std::vector<std::string> lines = hudLines(state);
    ASSERT_EQ(lines.size(), 4u);
    // Searching backwards from position 0 can only find a match at the very start, so this asks
    // whether the line begins with ERROR.
    EXPECT_EQ(lines[3].rfind("ERROR", 0), 0u);
    // A recovery file waiting is shown after the errors, with the commands that settle it.
    state.recovery = "/show/show.txt.recover";
    const std::vector<std::string> withRecovery = hudLines(state);
    ASSERT_EQ(withRecovery.size(), 5u);
    EXPECT_EQ(withRecovery[4].rfind("RECOVERY /show/show.txt.recover: ", 0), 0u);
    EXPECT_NE(withRecovery[4].find("'recover discard'"), std::string::npos);
    // Closed after the last call of hudLines, as the tracks in the state were fetched from this
    // set.
    closeTrackSet(set);
}

TEST(SubRip, SubtitlesAreReadWithTheirTimesAndLines)
{
    // The byte order mark stands in a literal of its own for a reason: a hex escape takes in all
    // the hex digits after it, so \xBF followed directly by 1 would no longer be the byte BF. The
    // text mixes both line endings, a comma and a dot before the fraction, and hours of one or two
    // digits.
    const std::string file = "\xEF\xBB\xBF"
                             "1\r\n"
                             "00:00:01,600 --> 00:00:04,000\r\n"
                             "<i>first</i> line\r\n"
                             "second\tline\r\n"
                             "\r\n"
                             "\r\n"
                             "2\n"
                             "00:00:04.000 --> 01:02:03,45 X1:10 X2:20\n"
                             "<font color=\"#ff0000\">\xE4\xB8\xAD</font>\n"
                             "\n"
                             "3\n"
                             "0:00:09,000 --> 0:00:09,000\n";
    std::vector<Subtitle> subtitles;
    int line = 0;
    std::string error;
    ASSERT_TRUE(readSubRip(file, subtitles, line, error)) << line << ": " << error;
    ASSERT_EQ(subtitles.size(), 3u);
    // Times are whole milliseconds from the start, so 00:00:01,600 is 1600.
    EXPECT_EQ(subtitles[0].from, 1600);
    EXPECT_EQ(subtitles[0].to, 4000);
    // The tags are gone but their content stays, the tab has become a blank, and the carriage
    // returns are not part of the text.
    EXPECT_EQ(subtitles[0].text, "first line\nsecond line");
    EXPECT_EQ(subtitles[1].from, 4000);
    // The fraction is read as decimal places: 45 after the comma means 450 milliseconds, not 45.
    // The positions that follow the second time on that line are ignored.
    EXPECT_EQ(subtitles[1].to, ((1 * 60 + 2) * 60 + 3) * 1000 + 450);
    EXPECT_EQ(subtitles[1].text, "\xE4\xB8\xAD");
    // A subtitle without text or length is still read and counted. The file may also end right
    // after its timing, without an empty line.
    EXPECT_EQ(subtitles[2].text, "");
}

TEST(SubRip, MalformedFilesAreRefusedWithTheLine)
{
    const struct {
        const char* name;
        std::string file;
        int line;
        const char* message;
    } cases[] = {
        {"not UTF-8", "1\n00:00:01,000 --> 00:00:02,000\ncaf\xE9\n", 3, "not UTF-8"},
        {"no number", "1\n00:00:01,000 --> 00:00:02,000\na\n\nnext\n00:00:03,000 --> 00:00:04,000\n", 5,
         "number of a subtitle"},
        {"no timing", "1\n\n", 2, "timing of subtitle 1"},
        {"timing that does not read", "1\n00:00:01 --> 00:00:02\ntext\n", 2, "HH:MM:SS,mmm"},
        {"sixty seconds", "1\n00:00:60,000 --> 00:01:02,000\ntext\n", 2, "HH:MM:SS,mmm"},
        {"end before start", "1\n00:00:05,000 --> 00:00:02,000\ntext\n", 2, "ends before it begins"},
        {"control character", "1\n00:00:01,000 --> 00:00:02,000\na\x01\n", 3, "control character"},
    };
    for (const auto& c : cases) {
        std::vector<Subtitle> subtitles;
        int line = 0;
        std::string error;
        EXPECT_FALSE(readSubRip(c.file, subtitles, line, error)) << c.name;
        EXPECT_EQ(line, c.line) << c.name << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

// Overlapping subtitles have to be flattened, because the track shows one caption at a time: a
// key's value is the index of the caption from that row on, and 0 is none.
TEST(SubRip, SubtitlesBecomeCaptionsAndTheKeysThatShowThem)
{
    // Rows are 20 a second: 1.6 s is row 32; 2.475 s rounds to row 50 (49.5 up).
    const std::vector<Subtitle> subtitles = {
        {1600, 4000, "one"},    // rows 32 to 80
        {4000, 6000, "two"},    // 80 to 120, straight after
        {5000, 5500, "three"},  // 100 to 110, over two: three shows, then two again
        {8000, 9000, "four"},   // 160 to 180, after a gap
        {2475, 2475, "never"},  // begins and ends on row 50: shown on no row
    };
    std::vector<StoryCaption> captions;
    std::vector<TrackKey> keys;
    std::string error;
    ASSERT_TRUE(captionsOfSubtitles(subtitles, 20.0, captions, keys, error)) << error;
    // The subtitle that is never shown still becomes a caption, so the indexes match the
    // subtitles' order, counted from 1.
    ASSERT_EQ(captions.size(), 5u);
    EXPECT_EQ(captions[2].index, 3);
    EXPECT_EQ(captions[2].text, "three");
    EXPECT_EQ(captions[2].place, CaptionPlace::bottom);
    std::vector<std::pair<int32_t, float>> got;
    for (const TrackKey& key : keys) {
        // Values between two keys would name other captions on the way, so each key has to hold
        // its value until the next.
        EXPECT_EQ(key.interpolation, Step);
        got.emplace_back(key.row, key.value);
    }
    // At row 80 the value goes straight from 1 to 2, with no 0 between, since one ends where the
    // other begins. At 110 it returns to 2, which runs on to 120. The 0 at 120 opens the gap and
    // the one at 180 ends the last caption. No key stands at row 50.
    EXPECT_EQ(got,
              (std::vector<std::pair<int32_t, float>>{
                  {0, 0.0f}, {32, 1.0f}, {80, 2.0f}, {100, 3.0f}, {110, 2.0f}, {120, 0.0f}, {160, 4.0f}, {180, 0.0f}}));
    // At 128 beats a minute and 8 rows a beat, 17.0666... rows a second: 1.6 s is row 27.3.
    ASSERT_TRUE(captionsOfSubtitles({subtitles[0]}, 128.0 / 60.0 * 8.0, captions, keys, error)) << error;
    // The earlier call left eight keys in the same vector, so this also shows that the results are
    // replaced and not appended to. The three are 0 at the start, the caption, and 0 at its end.
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[1].row, 27);
    // 4 seconds at 17.0666 rows a second is 68.27, rounded to 68.
    EXPECT_EQ(keys[2].row, 68);
    // One subtitle more than captionIndexLimit. The whole list is refused, rather than cut to the
    // number that fits.
    std::vector<Subtitle> tooMany(captionIndexLimit + 1, Subtitle{0, 1000, "x"});
    EXPECT_FALSE(captionsOfSubtitles(tooMany, 20.0, captions, keys, error));
    EXPECT_NE(error.find("at most 63 captions"), std::string::npos) << error;
}

}  // namespace

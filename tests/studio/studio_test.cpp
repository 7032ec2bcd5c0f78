// The studio's pieces without a window: commands, the transport's arithmetic, which reload
// a saved file asks for, and where a shader log puts its error.

#include <gtest/gtest.h>

#include "show_script.h"
#include "studio.h"

namespace {

struct CommandCase {
    const char* line;
    bool valid;
    StudioCommand::Kind kind;
    double a;  // seek row, or loop start
    double b;  // loop end
};

TEST(StudioCommands, ParseOrGiveAReason)
{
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
        std::string error;
        const std::optional<StudioCommand> command = parseStudioCommand(c.line, error);
        ASSERT_EQ(command.has_value(), c.valid) << "'" << c.line << "'";
        if (!c.valid) {
            EXPECT_FALSE(error.empty()) << "'" << c.line << "'";
            continue;
        }
        EXPECT_EQ(command->kind, c.kind) << c.line;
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

TEST(StudioCommands, ScreenshotTakesTheRestOfTheLineAsItsPath)
{
    std::string error;
    const std::optional<StudioCommand> command = parseStudioCommand("screenshot  /tmp/a b/shot.png \r", error);
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->kind, StudioCommand::screenshot);
    EXPECT_EQ(command->path, "/tmp/a b/shot.png");
    EXPECT_FALSE(parseStudioCommand("screenshot   ", error).has_value());
}

TEST(StudioCommands, RenderTakesAPathAndOptionallyItsRows)
{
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
            EXPECT_NE(error.find("render"), std::string::npos) << c.line << ": " << error;
            continue;
        }
        EXPECT_EQ(command->kind, c.kind) << c.line;
        EXPECT_EQ(command->rowsGiven, c.rowsGiven) << c.line;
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
    for (const std::string& line : {"screenshot /tmp/a\0b.png"s, "save /tmp/a\0b.txt"s, "render /tmp/a\0b.mp4"s}) {
        std::string error;
        EXPECT_FALSE(parseStudioCommand(line, error).has_value()) << line;
        EXPECT_NE(error.find("NUL"), std::string::npos) << error;
    }
}

TEST(StudioEvents, AnyBytesMakeOneLineOfValidJson)
{
    const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD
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
        EXPECT_EQ(line, "{\"event\":\"error\",\"message\":\"" + c.written + "\"}");
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    }
}

TEST(StudioCommands, KeyEditsAreCheckedBeforeAnythingChanges)
{
    const struct {
        const char* line;
        bool valid;
        StudioCommand::Kind kind;
        int32_t row;
        float value;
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
        EXPECT_EQ(command->value, c.value) << c.line;
        EXPECT_EQ(command->interpolation, c.interpolation) << c.line;
    }
    std::string error;
    for (const char* line : {"undo", "redo", "save", "save /tmp/other.txt"})
        EXPECT_TRUE(parseStudioCommand(line, error));
    EXPECT_EQ(parseStudioCommand("save /tmp/other.txt", error)->path, "/tmp/other.txt");
    EXPECT_FALSE(parseStudioCommand("undo 2", error));
}

TEST(StudioCommands, TrackCommandsNameTheTrackAndItsNewNameOrValue)
{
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

TEST(StudioCommands, RequestIdsAreSplitFromTheCommand)
{
    const struct {
        const char* line;
        bool valid;
        RequestId id;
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
    const nlohmann::json event = studioEvent("warmed", {{"row", 300.0}, {"frames", 25}});
    EXPECT_EQ(event.dump(), R"({"event":"warmed","frames":25,"row":300.0})");
    EXPECT_EQ(studioEvent("bye").dump(), R"({"event":"bye"})");
}

TEST(StudioTransport, BarsBeatsAndTime)
{
    // 8 rows a beat, 32 a bar, 20 rows a second.
    const struct {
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
    EXPECT_DOUBLE_EQ(rowsPerSecondOf(own), 12.8);
    EXPECT_EQ(barBeatText(17.0, own), "1.3");
    EXPECT_EQ(barBeatText(18.0, own), "2.1");
    EXPECT_EQ(barBeatText(-1.0, own), "0.3");
    EXPECT_EQ(timeText(128.0, rowsPerSecondOf(own)), "00:10.00");
}

TEST(StudioTransport, LoopWraps)
{
    EXPECT_EQ(wrapIntoLoop(420, 400, 464), 420);
    EXPECT_EQ(wrapIntoLoop(464, 400, 464), 400);
    EXPECT_EQ(wrapIntoLoop(470.5, 400, 464), 406.5);
    EXPECT_EQ(wrapIntoLoop(600, 400, 464), 408);  // several loop lengths behind
    EXPECT_EQ(wrapIntoLoop(10, 400, 464), 10);    // before the loop: untouched
}

TEST(StudioReload, SavedFilesAskForTheirReload)
{
    StudioOptions options;
    options.dataDirectory = "/show";
    options.scriptPath = "/src/show.txt";
    options.shaderDirectory = "/src/shaders";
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
    options.scriptPath.clear();
    EXPECT_EQ(reloadFor("/show", "sync_contrast.track", options), Reload::tracks);
}

TEST(StudioReload, ShaderLogsGiveTheirLine)
{
    EXPECT_EQ(shaderLogLine("0:12(3): error: syntax error, unexpected IDENTIFIER"), 12);
    EXPECT_EQ(shaderLogLine("ERROR: 0:7: 'x' : undeclared identifier"), 7);
    EXPECT_EQ(shaderLogLine("error: linking failed"), 0);
    EXPECT_EQ(shaderLogLine(""), 0);
    EXPECT_EQ(shaderLogLine("0:99999999999(3): error: line number too large"), 0);
}

TEST(StudioHud, SaysWhatTheRowShowsAndFitsTheWindow)
{
    std::vector<ScriptTrack> script;
    ScriptError error;
    ASSERT_TRUE(
        parseShowScript("[textindex]\n0 11 step\n[pic]\n0 3 step\n[picalpha]\n0 700 step\n", "sync", script, error));
    TrackSet* set = trackSetFromScript(script);
    const ShowTracks tracks = fetchShowTracks(set);
    HudState state;
    state.tracks = &tracks;
    state.errors = {"/show/show.txt: value is not a number (line 4)\nmore"};
    const struct {
        double row;
        int width;
        const char* scene;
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
    EXPECT_EQ(lines[3].rfind("ERROR", 0), 0u);
    // A recovery file waiting is shown after the errors, with the commands that settle it.
    state.recovery = "/show/show.txt.recover";
    const std::vector<std::string> withRecovery = hudLines(state);
    ASSERT_EQ(withRecovery.size(), 5u);
    EXPECT_EQ(withRecovery[4].rfind("RECOVERY /show/show.txt.recover: ", 0), 0u);
    EXPECT_NE(withRecovery[4].find("'recover discard'"), std::string::npos);
    closeTrackSet(set);
}

}  // namespace

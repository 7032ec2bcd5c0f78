// The show's time in its script: the [scenes] and [tempo] sections read, refused with their
// line, and edited line by line.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "script_edit.h"
#include "show_settings.h"
#include "show_time.h"
#include "time_edit.h"

namespace {

// Reads `text` as a whole show script and hands back its time; the tracks are parsed as well but
// dropped. A refusal is reported as a test failure with the reader's line and message, yet the
// function still returns, so the caller's checks go on with whatever settings.time then holds.
ShowTime timeOf(const std::string& text)
{
    std::vector<ScriptTrack> tracks;
    ScriptError error;
    ShowSettings settings;
    // EXPECT and not ASSERT: gtest's fatal assertions return without a value, which does not
    // compile in a function that returns one.
    EXPECT_TRUE(parseShowScript(text, "sync", tracks, error, &settings)) << error.line << ": " << error.message;
    return settings.time;
}

TEST(ShowTime, WithoutItsSectionsAScriptKeepsTheBuiltInShowsTime)
{
    // A track alone makes a whole script. Both flags must stay false here, as they tell a script
    // that leaves a section out from one that writes the same values itself.
    const ShowTime time = timeOf("[cam.rot]\n0 1 step\n");
    EXPECT_FALSE(time.ownScenes);
    EXPECT_FALSE(time.ownTempo);
    EXPECT_EQ(time.scenes.clears, (std::vector<RowWindow>{{0, 0}, {860, 889}, {3560, 3589}}));
    EXPECT_EQ(time.scenes.logotype, (RowWindow{1200, 1360}));
    // Exactly the built-in show's 20.0 rows a second: 150 (a float) / 60.0 x 8.
    EXPECT_EQ(rowsPerSecondOf(time.tempo), 150.0f / 60.0 * 8.0);
    // 8 rows a beat x 4 beats a bar.
    EXPECT_EQ(rowsPerBarOf(time.tempo), 32);
}

TEST(ShowTime, ScenesAndTempoOfTheShowsOwn)
{
    // The sections stand before the track here and after it in the other tests' scripts: both
    // orders read.
    const ShowTime time = timeOf("[scenes]\n"
                                 "# what    from  to\n"
                                 "clear     0     0      # row 0.0 exactly\n"
                                 "clear     400   431\n"
                                 "logotype  300   500    # a clear may fall in it\n"
                                 "[tempo]\n"
                                 "bpm 128\n"
                                 "beats_per_bar 3\n"
                                 "[cam.rot]\n"
                                 "0 1 step\n");
    EXPECT_TRUE(time.ownScenes);
    EXPECT_EQ(time.scenes.clears, (std::vector<RowWindow>{{0, 0}, {400, 431}}));
    EXPECT_EQ(time.scenes.logotype, (RowWindow{300, 500}));
    // The script sets no rows_per_beat, so that field keeps the 8 it has by default while the two
    // given ones change.
    EXPECT_EQ(time.tempo, (Tempo{128.0, 8, 3}));
    // Bounds included, compared in double precision; 0 0 is row 0.0 and nothing after it.
    const struct {
        // Rows are fractional, as frames fall between whole rows: 431.0 still clears and 431.01
        // does not. The two flags are independent, so at 400.0 both hold.
        double row;
        bool clears;
        bool logotype;
    } rows[] = {{0.0, true, false},   {1e-9, false, false},   {399.99, false, true}, {400.0, true, true},
                {431.0, true, true},  {431.01, false, true},  {500.0, false, true},  {500.01, false, false},
                {-0.5, false, false}, {299.999, false, false}};
    for (const auto& c : rows) {
        const FrameScene scene = frameSceneAt(time.scenes, c.row);
        EXPECT_EQ(scene.clearsFeedback, c.clears) << c.row;
        EXPECT_EQ(scene.logotype, c.logotype) << c.row;
    }
    // A [scenes] section without lines names no window at all.
    const ShowTime none = timeOf("[scenes]\n# nothing\n[tempo]\n");
    // An empty section is not the same as a missing one: its presence drops the built-in windows,
    // whereas a [tempo] without lines leaves the default values standing.
    EXPECT_TRUE(none.scenes.clears.empty());
    EXPECT_FALSE(none.scenes.logotype);
    EXPECT_EQ(none.tempo, Tempo{});
}

// Every refused entry names its line, and the script gives no settings and no tracks.
TEST(ShowTime, RefusedEntriesNameTheirLine)
{
    // The cases lean on a few rules. Bounds belong to their window, so 860 to 889 and 889 to 900
    // share row 889 and overlap. Clears must come in row order even when they are apart. A number
    // must be the whole word, so "12O" with a letter at its end is refused, and 3000000000 does
    // not fit a signed 32-bit row.
    const struct {
        const char* lines;  // after "[cam.rot]\n0 1 step\n[scenes]\n" (lines 1 to 3); [tempo] lines name their own
        int line;
        const char* message;  // a part of it
    } cases[] = {
        {"clear 889 860\n", 4, "reversed"},
        {"clear 860 889\nclear 880 900\n", 5, "overlaps the clear 860 889"},
        {"clear 860 889\nclear 889 900\n", 5, "overlaps"},
        {"clear 860 889\nclear 100 200\n", 5, "row order"},
        {"clear -1 4\n", 4, "not a row"},
        {"clear 1.5 4\n", 4, "not a row"},
        {"clear 0 3000000000\n", 4, "not a row"},
        {"clear 10\n", 4, "takes FROM TO"},
        {"clear 10 20 30\n", 4, "takes FROM TO"},
        {"logotype 1 2\nlogotype 3 4\n", 5, "one logotype window"},
        {"logotype 9 2\n", 4, "reversed"},
        {"fade 1 2\n", 4, "'clear FROM TO' or 'logotype FROM TO'"},
        {"\"clear\" 1 2\n", 4, "not 'clear'"},
        {"[tempo]\nbpm 0\n", 5, "bpm must be a number above 0"},
        {"[tempo]\nbpm -120\n", 5, "bpm must be"},
        {"[tempo]\nbpm nan\n", 5, "bpm must be"},
        {"[tempo]\nbpm inf\n", 5, "bpm must be"},
        {"[tempo]\nbpm 1e400\n", 5, "bpm must be"},
        {"[tempo]\nbpm 1001\n", 5, "at most 1000"},
        {"[tempo]\nbpm 12O\n", 5, "bpm must be"},
        {"[tempo]\nbpm\n", 5, "takes one number"},
        {"[tempo]\nrows_per_beat 0\n", 5, "rows_per_beat must be a whole number from 1 to 64"},
        {"[tempo]\nrows_per_beat 2.5\n", 5, "rows_per_beat must be a whole number"},
        {"[tempo]\nrows_per_beat 65\n", 5, "rows_per_beat must be"},
        {"[tempo]\nbeats_per_bar -4\n", 5, "beats_per_bar must be"},
        {"[tempo]\nbpm 120\n\nbpm 130\n", 7, "set already on line 5"},
        {"[tempo]\nswing 50\n", 5, "sets bpm, rows_per_beat or beats_per_bar"},
        {"clear 1 2\n[scenes]\n", 5, "already stands on line 3"},
    };
    for (const auto& c : cases) {
        // The track in front is well formed, so a refusal can come from the case's own lines
        // alone. Tracks, error and settings are made anew in each turn, so nothing carries over
        // from the case before.
        const std::string text = std::string("[cam.rot]\n0 1 step\n[scenes]\n") + c.lines;
        std::vector<ScriptTrack> tracks;
        ScriptError error;
        ShowSettings settings;
        EXPECT_FALSE(parseShowScript(text, "sync", tracks, error, &settings)) << c.lines;
        EXPECT_EQ(error.line, c.line) << c.lines << ": " << error.message;
        EXPECT_NE(error.message.find(c.message), std::string::npos) << c.lines << ": " << error.message;
    }
}

// The same rules without a script around them, as an edit needs them before it writes.
// sceneRowsProblem answers with a text that is empty when the windows fit, tempoProblem with a
// pointer that is null when the tempo fits.
TEST(ShowTime, TheWholeScenesAreCheckedAsTheReaderChecksThem)
{
    SceneRows scenes;
    EXPECT_EQ(sceneRowsProblem(scenes), "");
    // The first two clears fit; the last one shares rows 15 to 20 with its neighbour, and the
    // message must name that neighbour.
    scenes.clears = {{0, 0}, {10, 20}, {15, 30}};
    EXPECT_NE(sceneRowsProblem(scenes).find("overlaps the clear 10 20"), std::string::npos);
    // These two share no row, so the order alone is at fault.
    scenes.clears = {{10, 20}, {0, 5}};
    EXPECT_NE(sceneRowsProblem(scenes).find("lies before"), std::string::npos);
    // The clears are emptied first, so that the logotype is what the check finds.
    scenes.clears = {};
    scenes.logotype = RowWindow{9, 8};
    EXPECT_NE(sceneRowsProblem(scenes).find("reversed"), std::string::npos);
    EXPECT_NE(tempoProblem(Tempo{0.0, 8, 4}), nullptr);
    // NaN compares false with everything, so a plain test for "at or below 0" would let it
    // through.
    EXPECT_NE(tempoProblem(Tempo{NAN, 8, 4}), nullptr);
    EXPECT_NE(tempoProblem(Tempo{120.0, 0, 4}), nullptr);
    EXPECT_EQ(tempoProblem(Tempo{128.0, 6, 3}), nullptr);
}

// The script that most of the edit tests start from. Its indents, uneven gaps and trailing
// comments are there to be kept, and the expected texts below repeat them to the byte. It sets bpm
// alone, leaving rows_per_beat and beats_per_bar to their defaults; the tempo edit depends on
// that. A changed row or gap here changes the expected results of several tests.
const std::string script = "# a show\n"
                           "[cam.rot]\n"
                           "0 1 step\n"
                           "900 2 linear\n"
                           "\n"
                           "[scenes]\n"
                           "  clear   0      0\n"
                           "  clear   860    889     # the break\n"
                           "  logotype 1200  1360\n"
                           "[tempo]\n"
                           "bpm   150   # as built in\n";

// Each edit rewrites only the lines of what it changes: the layout of a rewritten line and its
// comment stay, a new clear goes in row order, and every other byte stays.
TEST(TimeEdit, ScenesAndTempoAreWrittenLineByLine)
{
    const struct {
        const char* name;
        SceneRows scenes;
        // A piece of the edited text, long enough to show the changed line with its neighbour
        // where the place matters. An added clear gets the standard columns without an indent; it
        // does not copy the lines around it.
        std::string expected;
    } cases[] = {
        {"a clear moved", SceneRows{{{0, 0}, {900, 929}}, RowWindow{1200, 1360}},
         "  clear   900    929     # the break\n"},
        {"a clear added between", SceneRows{{{0, 0}, {400, 407}, {860, 889}}, RowWindow{1200, 1360}},
         "  clear   0      0\nclear     400    407\n  clear   860    889     # the break\n"},
        {"a clear added after", SceneRows{{{0, 0}, {860, 889}, {3000, 3007}}, RowWindow{1200, 1360}},
         "  clear   860    889     # the break\nclear     3000   3007\n"},
        {"a clear removed", SceneRows{{{860, 889}}, RowWindow{1200, 1360}}, "[scenes]\n  clear   860"},
        {"the logotype moved", SceneRows{{{0, 0}, {860, 889}}, RowWindow{1232, 1400}}, "  logotype 1232  1400\n"},
        {"the logotype gone", SceneRows{{{0, 0}, {860, 889}}, std::nullopt}, "# the break\n[tempo]"},
    };
    for (const auto& c : cases) {
        std::string text = script;
        std::string error;
        // Fatal: a refused edit ends the test here, and the cases after it and the tempo edit
        // below do not run.
        ASSERT_TRUE(writeScriptScenes(text, c.scenes, error)) << c.name << ": " << error;
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.name << ":\n" << text;
        // Read back through the parser, so the whole set of windows is compared and not just the
        // piece looked for above.
        EXPECT_EQ(timeOf(text).scenes, c.scenes) << c.name;
        // Only the lines of the scenes changed.
        EXPECT_EQ(text.substr(0, text.find("[scenes]")), script.substr(0, script.find("[scenes]"))) << c.name;
        // [tempo] is the script's last section, so this compares everything from its header to the
        // end of the text.
        EXPECT_EQ(text.substr(text.find("[tempo]")), script.substr(script.find("[tempo]"))) << c.name;
    }

    std::string text = script;
    std::string error;
    // bpm has a line, which is rewritten in place. 6 rows a beat differs from the 8 in force and
    // gets a new line. 4 beats a bar is what the script already means, so no line is added for it.
    ASSERT_TRUE(writeScriptTempo(text, Tempo{128.0, 6, 4}, error)) << error;
    EXPECT_EQ(text.substr(text.find("[tempo]")), "[tempo]\nbpm   128   # as built in\nrows_per_beat  6\n");
    EXPECT_EQ(timeOf(text).tempo, (Tempo{128.0, 6, 4}));
    EXPECT_EQ(text.substr(0, text.find("[tempo]")), script.substr(0, script.find("[tempo]")));
}

TEST(TimeEdit, AScriptWithoutTheSectionsGetsThemWithTheBuiltInShowsRest)
{
    // There is no newline at the end: the edit must close the last key's line before it can add a
    // section.
    std::string text = "[cam.rot]\n0 1 step";
    std::string error;
    // The clears are the built-in ones and just the logotype differs, yet all four windows are
    // written, since a [scenes] section replaces the built-in windows as a whole.
    ASSERT_TRUE(writeScriptScenes(text, SceneRows{{{0, 0}, {860, 889}, {3560, 3589}}, RowWindow{1220, 1380}}, error))
        << error;
    // A new [tempo] section gets its three values written out, even the 8 and 4 that equal the
    // defaults.
    ASSERT_TRUE(writeScriptTempo(text, Tempo{128.0, 8, 4}, error)) << error;
    EXPECT_EQ(text,
              "[cam.rot]\n0 1 step\n\n[scenes]\nclear     0      0\nclear     860    889\n"
              "clear     3560   3589\nlogotype  1220   1380\n\n[tempo]\nbpm            128\n"
              "rows_per_beat  8\nbeats_per_bar  4\n");
    EXPECT_TRUE(timeOf(text).ownTempo);
}

// A refused edit leaves the text as it was.
TEST(TimeEdit, RefusedEditsLeaveTheScriptUnchanged)
{
    // One text goes through all the refused edits, so the single comparison after them covers
    // each.
    std::string text = script;
    std::string error;
    EXPECT_FALSE(writeScriptScenes(text, SceneRows{{{0, 0}, {10, 20}, {15, 30}}, std::nullopt}, error));
    EXPECT_NE(error.find("overlaps"), std::string::npos) << error;
    EXPECT_FALSE(writeScriptScenes(text, SceneRows{{{20, 10}}, std::nullopt}, error));
    EXPECT_FALSE(writeScriptTempo(text, Tempo{0.0, 8, 4}, error));
    EXPECT_FALSE(writeScriptTempo(text, Tempo{-5.0, 8, 4}, error));
    EXPECT_FALSE(writeScriptTempo(text, Tempo{INFINITY, 8, 4}, error));
    EXPECT_FALSE(writeScriptTempo(text, Tempo{NAN, 8, 4}, error));
    EXPECT_EQ(text, script);
    // The value "x" is no number, so the script itself does not read. The tempo passed is the
    // default one, which leaves the text as the reason for the refusal.
    std::string broken = "[cam.rot]\n0 x step\n";
    EXPECT_FALSE(writeScriptTempo(broken, Tempo{}, error));
    EXPECT_EQ(broken, "[cam.rot]\n0 x step\n");
}

// Rows inserted or removed move the windows' bounds as they move keys.
TEST(TimeEdit, WindowsMoveWithRowsInsertedAndRemoved)
{
    // Two clears to move, one at row 0 that mostly stays, and a logotype between them, so that a
    // case can hit a window's start, inside or end.
    const SceneRows scenes{{{0, 0}, {100, 131}, {300, 307}}, RowWindow{200, 260}};
    const struct {
        const char* name;
        int32_t row;
        int64_t count;  // below 0: rows removed
        SceneRows expected;
        // Counts the windows that changed, one that vanished included. Removing 50 rows from 90
        // takes rows 90 to 139 and with them the clear 100 to 131; the last clear and the logotype
        // shift, which makes 3.
        int moved;
    } cases[] = {
        {"inserted before a clear: it moves, the one before stays",
         50,
         8,
         {{{0, 0}, {108, 139}, {308, 315}}, RowWindow{208, 268}},
         3},
        {"inserted at row 0: every bound moves, the clear at 0 too",
         0,
         8,
         {{{8, 8}, {108, 139}, {308, 315}}, RowWindow{208, 268}},
         4},
        {"inserted inside a window: it stretches over the rows",
         120,
         10,
         {{{0, 0}, {100, 141}, {310, 317}}, RowWindow{210, 270}},
         3},
        {"removed over a whole clear: it goes", 90, -50, {{{0, 0}, {250, 257}}, RowWindow{150, 210}}, 3},
        {"removed across a window's end: it keeps its rows before",
         250,
         -20,
         {{{0, 0}, {100, 131}, {280, 287}}, RowWindow{200, 249}},
         2},
        {"removed across a window's start: it keeps its rows after",
         90,
         -20,
         {{{0, 0}, {90, 111}, {280, 287}}, RowWindow{180, 240}},
         3},
        {"removed inside a window: it shrinks", 210, -10, {{{0, 0}, {100, 131}, {290, 297}}, RowWindow{200, 250}}, 2},
        {"removed after everything: nothing moves", 400, -8, scenes, 0},
    };
    for (const auto& c : cases) {
        // Starts at a value no case expects, so a function that leaves it unset fails even where 0
        // is right.
        int moved = -1;
        EXPECT_EQ(scenesMovedByRows(scenes, c.row, c.count, moved), c.expected) << c.name;
        EXPECT_EQ(moved, c.moved) << c.name;
    }
}

TEST(TimeEdit, RowsInsertedMoveTheScriptsClears)
{
    std::string text = script;
    KeysEdited edited;
    std::string error;
    ASSERT_TRUE(insertScriptRows(text, 500, 64, edited, error)) << error;
    // The key at 900 moves and the one at 0 stays. Of the windows, the clear at 860 and the
    // logotype move.
    EXPECT_EQ(edited.keys, 1);
    EXPECT_EQ(edited.scenes, 2);
    EXPECT_NE(text.find("964 2 linear"), std::string::npos) << text;
    EXPECT_NE(text.find("  clear   924    953     # the break\n"), std::string::npos) << text;
    EXPECT_EQ(timeOf(text).scenes, (SceneRows{{{0, 0}, {924, 953}}, RowWindow{1264, 1424}}));
    // Rows 500 to 563 hold no key and no window after the insertion, so removing them undoes it
    // exactly, gaps and comments included.
    ASSERT_TRUE(removeScriptRows(text, 500, 64, edited, error)) << error;
    EXPECT_EQ(text, script);
}

// A tempo edit that keeps keys and windows at their seconds: rows scale by the new rate over
// the old, to the nearest whole row.
TEST(TimeEdit, RetimedKeysAndWindowsKeepTheirSeconds)
{
    std::string text = script;
    std::string error;
    // 150 to 120 bpm: rows a second from 20 to 16, every row x 0.8.
    ASSERT_TRUE(retimeScript(text, Tempo{120.0, 8, 4}, error)) << error;
    const ShowTime time = timeOf(text);
    EXPECT_EQ(time.tempo.beatsPerMinute, 120.0);
    // 860 x 0.8 = 688 and 889 x 0.8 = 711.2, which rounds to 711; the logotype's 1200 and 1360
    // become 960 and 1088 without rounding.
    EXPECT_EQ(time.scenes, (SceneRows{{{0, 0}, {688, 711}}, RowWindow{960, 1088}}));
    // The key at 900 stood at 900 / 20 = 45 seconds, and 720 / 16 is 45 again.
    EXPECT_NE(text.find("720 2 linear"), std::string::npos) << text;
    // Keys that would fall on one row are refused, and the text stays.
    std::string dense = "[cam.rot]\n0 1 step\n1 2 step\n";
    const std::string before = dense;
    // With no [tempo] the old rate is the built-in 20 rows a second and the new one is 4. Row 1 x
    // 0.2 = 0.2 rounds to 0, where the first key already is.
    EXPECT_FALSE(retimeScript(dense, Tempo{30.0, 8, 4}, error));
    EXPECT_EQ(dense, before);
}

}  // namespace

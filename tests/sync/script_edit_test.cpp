// Keys set and deleted in a script's text: only the lines of those keys change, and the result
// compiles to the tracks the edits describe.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "script_edit.h"
#include "show_script.h"

namespace {

// Each key line has a layout of its own (runs of blanks, an indent, tabs, a trailing comment), so
// an edit that reformatted a line it should leave alone would show in a comparison of the whole
// text.
const std::string original = "# a small show\n"
                             "[alpha]            # the first\n"
                             "0    1.0   step\n"
                             "16   2.5   linear   # a note\n"
                             "  32 -1    smooth\n"
                             "\n"
                             "[beta]\n"
                             "8\t0.25\tramp\n"
                             "# the end\n";

TrackKey key(int32_t row, float value, int32_t interpolation)
{
    return TrackKey{row, value, interpolation};
}

struct SetCase {
    const char* name;
    const char* track;
    TrackKey key;
    // The whole script after the edit, not just the changed line.
    std::string expected;
};

TEST(ScriptEdit, SettingAKeyChangesOnlyItsLine)
{
    // Columns are kept where the new text fits. In the first case "2.5" and three blanks become
    // "3" and five, six characters either way, so the type stays in place. In the third, "-4 7"
    // and three blanks take seven characters, as many as stand before "ramp" in the line below.
    // Interpolation 7 has no name and is written as a number.
    const SetCase cases[] = {
        {"existing key, comment kept", "alpha", key(16, 3.0f, Linear),
         "# a small show\n[alpha]            # the first\n0    1.0   step\n16   3     linear   # a note\n"
         "  32 -1    smooth\n\n[beta]\n8\t0.25\tramp\n# the end\n"},
        {"new key between, in the layout of the one before", "alpha", key(24, 0.125f, Ramp),
         "# a small show\n[alpha]            # the first\n0    1.0   step\n16   2.5   linear   # a note\n"
         "24   0.125 ramp\n  32 -1    smooth\n\n[beta]\n8\t0.25\tramp\n# the end\n"},
        {"new first key, in the layout of the one after", "beta", key(-4, 7.0f, Step),
         "# a small show\n[alpha]            # the first\n0    1.0   step\n16   2.5   linear   # a note\n"
         "  32 -1    smooth\n\n[beta]\n-4 7   step\n8\t0.25\tramp\n# the end\n"},
        {"new last key", "alpha", key(40, 1.5f, Smooth),
         "# a small show\n[alpha]            # the first\n0    1.0   step\n16   2.5   linear   # a note\n"
         "  32 -1    smooth\n  40 1.5   smooth\n\n[beta]\n8\t0.25\tramp\n# the end\n"},
        {"new track, new section at the end", "gamma", key(100, 0.5f, 7), original + "\n[gamma]\n100  0.5   7\n"},
    };
    for (const SetCase& c : cases) {
        // Each case edits a fresh copy, so no case sees the edits of an earlier one.
        std::string text = original;
        std::string error;
        ASSERT_TRUE(setScriptKey(text, c.track, c.key, error)) << c.name << ": " << error;
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

TEST(ScriptEdit, DeletingAKeyRemovesOnlyItsLine)
{
    std::string text = original;
    std::string error;
    // Row 8 is the only key of beta; its section header stays behind with no keys under it.
    ASSERT_TRUE(deleteScriptKey(text, "beta", 8, error)) << error;
    EXPECT_EQ(text,
              "# a small show\n[alpha]            # the first\n0    1.0   step\n16   2.5   linear   # a note\n"
              "  32 -1    smooth\n\n[beta]\n# the end\n");
    // The same deletion again now finds nothing, and the message has to name the row.
    EXPECT_FALSE(deleteScriptKey(text, "beta", 8, error));
    EXPECT_NE(error.find("no key on row 8"), std::string::npos);
}

// A sequence of edits, then the script compiled: exactly the keys the edits describe.
TEST(ScriptEdit, EditedScriptCompilesToTheEditedTracks)
{
    std::string text = original;
    std::string error;
    // Replaces the value 2.5 on row 16 with negative zero, whose sign has to survive being written
    // as text and read again.
    ASSERT_TRUE(setScriptKey(text, "alpha", key(16, -0.0f, Smooth), error));
    // Row 8 is new in alpha and falls between the keys on 0 and 16.
    ASSERT_TRUE(setScriptKey(text, "alpha", key(8, 1e-7f, Step), error));
    ASSERT_TRUE(deleteScriptKey(text, "alpha", 0, error));
    // The largest row and the largest finite float, to show that neither is lost or rounded in the
    // text.
    ASSERT_TRUE(setScriptKey(text, "beta", key(2147483647, 3.4028235e38f, Linear), error));
    // The lowest 32-bit row is spelled as a subtraction because 2147483648 does not fit an int
    // before the minus is applied. The track is new too, so this edit also adds a section.
    ASSERT_TRUE(setScriptKey(text, "new.one", key(-2147483647 - 1, 2.0f, Ramp), error));

    std::vector<ScriptTrack> tracks;
    ScriptError problem;
    ASSERT_TRUE(parseShowScript(text, "sync", tracks, problem)) << problem.line << ": " << problem.message << "\n"
                                                                << text;
    ASSERT_EQ(tracks.size(), 3u);
    // Negative zero equals zero under !=, so the sign bit is compared separately; otherwise losing
    // the sign on row 16 would pass.
    const auto same = [](const std::vector<TrackKey>& keys, const std::vector<TrackKey>& expected) {
        if (keys.size() != expected.size()) return false;
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i].row != expected[i].row || std::signbit(keys[i].value) != std::signbit(expected[i].value) ||
                keys[i].value != expected[i].value || keys[i].interpolation != expected[i].interpolation)
                return false;
        return true;
    };
    EXPECT_EQ(tracks[0].name, "alpha");
    // Row 0 was deleted, 8 added and 16 replaced, while 32 comes through from the original text.
    EXPECT_TRUE(same(tracks[0].keys, {key(8, 1e-7f, Step), key(16, -0.0f, Smooth), key(32, -1.0f, Smooth)}));
    EXPECT_TRUE(same(tracks[1].keys, {key(8, 0.25f, Ramp), key(2147483647, 3.4028235e38f, Linear)}));
    EXPECT_EQ(tracks[2].name, "new.one");
    EXPECT_TRUE(same(tracks[2].keys, {key(-2147483647 - 1, 2.0f, Ramp)}));
}

TEST(ScriptEdit, RefusesABrokenScriptOrABadTrackName)
{
    std::string text = "[a]\n0 1 step\n5 x step\n";
    std::string error;
    EXPECT_FALSE(setScriptKey(text, "a", key(1, 1.0f, Step), error));
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
    EXPECT_EQ(text, "[a]\n0 1 step\n5 x step\n");

    text = original;
    // The script itself reads here, so the refusal comes from the name alone.
    EXPECT_FALSE(setScriptKey(text, "no/slash", key(1, 1.0f, Step), error));
    EXPECT_FALSE(setScriptKey(text, "", key(1, 1.0f, Step), error));
    EXPECT_EQ(text, original);
}

TEST(ScriptEdit, LastLineWithoutNewline)
{
    std::string text = "[a]\n0 1 step";
    std::string error;
    // The new line needs a line break before it, but the text still ends without one afterwards.
    ASSERT_TRUE(setScriptKey(text, "a", key(4, 2.0f, Linear), error));
    EXPECT_EQ(text, "[a]\n0 1 step\n4 2 linear");
    // A new section first completes the unfinished last line, then leaves a blank line before its
    // header; this time the text ends with a newline.
    ASSERT_TRUE(setScriptKey(text, "b", key(0, 0.0f, Step), error));
    EXPECT_EQ(text, "[a]\n0 1 step\n4 2 linear\n\n[b]\n0 0 step\n");
}

TEST(ScriptEdit, AByteOrderMarkIsSkippedAndKept)
{
    // A header right after the mark: read as a header, edited in place, the mark kept.
    const std::string bom = "\xEF\xBB\xBF";
    std::string text = bom + "[a]\n# @ start\n0 1 step\n";
    std::vector<ScriptTrack> tracks;
    ScriptError readError;
    ASSERT_TRUE(parseShowScript(text, "sync", tracks, readError)) << readError.message;
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].name, "a");
    const ScriptNotes notes = readScriptNotes(text);
    // The marker is found behind the mark and the header, so the notes reader copes with the mark
    // as the script reader does.
    ASSERT_EQ(notes.markers.size(), 1u);
    EXPECT_EQ(notes.markers[0].name, "start");
    std::string error;
    ASSERT_TRUE(setScriptKey(text, "a", key(0, 2.0f, Step), error)) << error;
    EXPECT_EQ(text, bom + "[a]\n# @ start\n0 2 step\n");
    // Only at the very start: elsewhere the same bytes are a fault.
    EXPECT_FALSE(parseShowScript("[a]\n" + bom + "0 1 step\n", "sync", tracks, readError));
}

TEST(ScriptNotes, MarkersAndStepsFromComments)
{
    const std::string text = "# @ overture\n"
                             "# step 5\n"  // before any section: no track to belong to
                             "[alpha]\n"
                             "# step 0.25\n"
                             "# @ intro\n"
                             "#   @   two words  \n"
                             "0    1.0   step\n"
                             "16   2.5   linear   # @ drop\n"
                             "24   2.5   linear   # @\n"  // no name: an ordinary comment
                             "# @glued\n"                 // no blank after '@': an ordinary comment
                             "[beta]\n"
                             "# step -1\n"  // not above 0: ignored
                             "# stepping out\n"
                             "# @ end\n"
                             "  -8 0 ramp\n"
                             "[gamma]\n"
                             "# step nan\n";
    const ScriptNotes notes = readScriptNotes(text);
    // A marker names the row of the next key line, past a section header if need be.
    const std::vector<std::tuple<std::string, int32_t, int>> expected = {
        {"overture", 0, 1}, {"intro", 0, 5}, {"two words", 0, 6}, {"drop", 16, 8}, {"end", -8, 14},
    };
    // Stops here on a wrong count, since the loop below indexes the markers by the expected table.
    ASSERT_EQ(notes.markers.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(notes.markers[i].name, std::get<0>(expected[i]));
        EXPECT_EQ(notes.markers[i].row, std::get<1>(expected[i]));
        EXPECT_EQ(notes.markers[i].line, std::get<2>(expected[i]));
    }
    // One step of the five similar comments counts: 5 comes before any section, -1 and nan are not
    // above 0, and "stepping" is another word.
    ASSERT_EQ(notes.trackSteps.size(), 1u);
    EXPECT_EQ(notes.trackSteps[0].first, "alpha");
    EXPECT_EQ(notes.trackSteps[0].second, 0.25f);
    // The notes are comments: the script still reads, with the same keys.
    std::vector<ScriptTrack> tracks;
    ScriptError error;
    EXPECT_TRUE(parseShowScript(text, "sync", tracks, error)) << error.message;
}

}  // namespace

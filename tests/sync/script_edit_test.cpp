// Keys set and deleted in a script's text: only the lines of those keys change, and the result
// compiles to the tracks the edits describe.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "script_edit.h"
#include "show_script.h"

namespace {

// The lines differ in layout on purpose: padded columns, an indented row, tabs, a comment behind a
// header and one behind a key. The expected texts below are compared byte for byte, so a changed
// blank here has to be repeated in each of them. Tests edit a copy of it.
const std::string original = "# a small show\n"
                             "[alpha]            # the first\n"
                             "0    1.0   step\n"
                             "16   2.5   linear   # a note\n"
                             "  32 -1    smooth\n"
                             "\n"
                             "[beta]\n"
                             "8\t0.25\tramp\n"
                             "# the end\n";

// Interpolation is a plain integer here, so a case can also pass a number without a name, such as
// 7, which the script then shows as the digit.
TrackKey key(int32_t row, float value, int32_t interpolation)
{
    return TrackKey{row, value, interpolation};
}

// One key set into a fresh copy of `original`, with the whole text that must come out rather than
// the changed line alone.
struct SetCase {
    const char* name;
    const char* track;
    TrackKey key;
    std::string expected;
};

// Comparing the whole text catches a change to any other line, such as a comment lost or blanks
// tidied up.
TEST(ScriptEdit, SettingAKeyChangesOnlyItsLine)
{
    // A new line takes its columns from a neighbour, counted in characters with a tab as one. The
    // line for row 24 puts its interpolation at offset 11, as the line for row 16 does. Before the
    // tabbed line of [beta], "-4" needs one character more than "8", so the value starts at 3
    // instead of 2, yet the interpolation still starts at 7 in both lines.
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
        std::string text = original;
        std::string error;
        ASSERT_TRUE(setScriptKey(text, c.track, c.key, error)) << c.name << ": " << error;
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

// A deleted key takes its line feed along, so no blank line is left behind. Its section header
// stays even when that was the last key of the track.
TEST(ScriptEdit, DeletingAKeyRemovesOnlyItsLine)
{
    std::string text = original;
    std::string error;
    ASSERT_TRUE(deleteScriptKey(text, "beta", 8, error)) << error;
    EXPECT_EQ(text,
              "# a small show\n[alpha]            # the first\n0    1.0   step\n16   2.5   linear   # a note\n"
              "  32 -1    smooth\n\n[beta]\n# the end\n");
    // The first call took the key away, so the same request now fails, and its reason names the
    // row.
    EXPECT_FALSE(deleteScriptKey(text, "beta", 8, error));
    EXPECT_NE(error.find("no key on row 8"), std::string::npos);
}

// A sequence of edits, then the script compiled: exactly the keys the edits describe.
TEST(ScriptEdit, EditedScriptCompilesToTheEditedTracks)
{
    // The edits build on each other in one text, so each call has to read correctly what the calls
    // before it wrote.
    std::string text = original;
    std::string error;
    // Negative zero replaces the 2.5 on row 16. Its sign has to survive being written as text and
    // read again.
    ASSERT_TRUE(setScriptKey(text, "alpha", key(16, -0.0f, Smooth), error));
    ASSERT_TRUE(setScriptKey(text, "alpha", key(8, 1e-7f, Step), error));
    ASSERT_TRUE(deleteScriptKey(text, "alpha", 0, error));
    // The highest 32-bit row with a value at the top of the float range: neither may be rounded or
    // overflow on its way through the text.
    ASSERT_TRUE(setScriptKey(text, "beta", key(2147483647, 3.4028235e38f, Linear), error));
    // The lowest 32-bit row is written as a difference because 2147483648 does not fit an int
    // before the minus is applied. The dot shows that a track name may hold one.
    ASSERT_TRUE(setScriptKey(text, "new.one", key(-2147483647 - 1, 2.0f, Ramp), error));

    std::vector<ScriptTrack> tracks;
    ScriptError problem;
    ASSERT_TRUE(parseShowScript(text, "sync", tracks, problem)) << problem.line << ": " << problem.message << "\n"
                                                                << text;
    // A fatal check, since the lines below index the tracks 0 to 2.
    ASSERT_EQ(tracks.size(), 3u);
    // Values are compared exactly, so the written decimals must read back as the same float. The
    // sign bit is compared as well because -0.0 == 0.0 holds. Lists of different length are
    // refused first, which keeps the index inside both.
    const auto same = [](const std::vector<TrackKey>& keys, const std::vector<TrackKey>& expected) {
        if (keys.size() != expected.size()) return false;
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i].row != expected[i].row || std::signbit(keys[i].value) != std::signbit(expected[i].value) ||
                keys[i].value != expected[i].value || keys[i].interpolation != expected[i].interpolation)
                return false;
        return true;
    };
    EXPECT_EQ(tracks[0].name, "alpha");
    // Row 0 was deleted, 8 is new, 16 was replaced and 32 is untouched. The key for row 8 was set
    // after the one for 16 and still stands before it.
    EXPECT_TRUE(same(tracks[0].keys, {key(8, 1e-7f, Step), key(16, -0.0f, Smooth), key(32, -1.0f, Smooth)}));
    EXPECT_TRUE(same(tracks[1].keys, {key(8, 0.25f, Ramp), key(2147483647, 3.4028235e38f, Linear)}));
    EXPECT_EQ(tracks[2].name, "new.one");
    EXPECT_TRUE(same(tracks[2].keys, {key(-2147483647 - 1, 2.0f, Ramp)}));
}

// A refusal has to leave the caller's text as it was, so each group of refused calls ends by
// comparing the text with its starting value.
TEST(ScriptEdit, RefusesABrokenScriptOrABadTrackName)
{
    std::string text = "[a]\n0 1 step\n5 x step\n";
    std::string error;
    EXPECT_FALSE(setScriptKey(text, "a", key(1, 1.0f, Step), error));
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
    EXPECT_EQ(text, "[a]\n0 1 step\n5 x step\n");

    // The script is good this time, so the refusals come from the names: one with a slash and an
    // empty one.
    text = original;
    EXPECT_FALSE(setScriptKey(text, "no/slash", key(1, 1.0f, Step), error));
    EXPECT_FALSE(setScriptKey(text, "", key(1, 1.0f, Step), error));
    EXPECT_EQ(text, original);
}

// The script's last line has no line feed. A key put after it gets one in front and none behind,
// so the text still ends the way it did. A new section also adds the missing line feed, then a
// blank line, and ends its own key line with one.
TEST(ScriptEdit, LastLineWithoutNewline)
{
    std::string text = "[a]\n0 1 step";
    std::string error;
    ASSERT_TRUE(setScriptKey(text, "a", key(4, 2.0f, Linear), error));
    EXPECT_EQ(text, "[a]\n0 1 step\n4 2 linear");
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
    ASSERT_EQ(notes.markers.size(), 1u);
    EXPECT_EQ(notes.markers[0].name, "start");
    std::string error;
    // The edit finds section [a] behind the mark and rewrites the key line, which must not cost
    // the mark or the marker comment in between.
    ASSERT_TRUE(setScriptKey(text, "a", key(0, 2.0f, Step), error)) << error;
    EXPECT_EQ(text, bom + "[a]\n# @ start\n0 2 step\n");
    // Only at the very start: elsewhere the same bytes are a fault.
    EXPECT_FALSE(parseShowScript("[a]\n" + bom + "0 1 step\n", "sync", tracks, readError));
}

// The script mixes comments that count as notes with ones that look close to them. Line numbers in
// the expected list count from 1, so adding a line to the text shifts those after it.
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
    // Fatal, because the loop indexes the markers by the expected count. The count also shows that
    // the bare "# @" and "# @glued" gave no marker.
    ASSERT_EQ(notes.markers.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(notes.markers[i].name, std::get<0>(expected[i]));
        EXPECT_EQ(notes.markers[i].row, std::get<1>(expected[i]));
        EXPECT_EQ(notes.markers[i].line, std::get<2>(expected[i]));
    }
    // Of the five comments beginning with "step", one is left. The 5 comes before any section, -1
    // and nan are no steps above 0, and "stepping" is a different word.
    ASSERT_EQ(notes.trackSteps.size(), 1u);
    EXPECT_EQ(notes.trackSteps[0].first, "alpha");
    EXPECT_EQ(notes.trackSteps[0].second, 0.25f);
    // The notes are comments: the script still reads, with the same keys.
    std::vector<ScriptTrack> tracks;
    ScriptError error;
    // The section [gamma] holds no key at all, and the script is still accepted.
    EXPECT_TRUE(parseShowScript(text, "sync", tracks, error)) << error.message;
}

}  // namespace

namespace {

// The script for the edits of many keys. Track a has a marker above row 8, a comment behind it and
// a blank line before row 24, which show what travels with a key and what stays. Track b shares
// row 0 with a, so an edit that ignored the track would hit the wrong key.
const std::string keys = "# show\n"
                         "[a]\n"
                         "0 1 step\n"
                         "# @ drop\n"
                         "8 2 linear   # eight\n"
                         "16 3 smooth\n"
                         "\n"
                         "24 4 step\n"
                         "[b]\n"
                         "# @ start\n"
                         "0 5 step\n"
                         "32 6 linear\n";

using Edit = std::function<bool(std::string& text, KeysEdited& edited, std::string& error)>;

// Wraps a selection and an edit as a function that can run later. The lambda captures by value, so
// it holds its own copies; with references it would outlive the temporaries that the case tables
// pass in.
Edit onKeys(const KeySelection& selection, const KeyEdit& edit)
{
    return [=](std::string& text, KeysEdited& edited, std::string& error) {
        return editScriptKeys(text, selection, edit, edited, error);
    };
}

// One edit run on a fresh copy of `keys`, with the whole text expected and the figures that the
// edit must report about itself.
struct ManyCase {
    const char* name;
    Edit edit;
    std::string expected;
    int64_t keys;  // how many keys the edit reports changed
    // Lowest and highest row the edit touched, counting both the old and the new place of a moved
    // key: from row 8 to 20 gives 8 and 20.
    int32_t first;
    int32_t last;
};

// The edits of many keys: script in, edit, script out byte for byte.
TEST(ScriptEdit, EditsOfManyKeysRewriteOnlyTheirLines)
{
    // A replaced key counts as changed too. Moving rows 0 and 8 of track a by 16 puts them on 16
    // and 24, where two keys give way, so 4 are reported. A key that already has the wanted value
    // does not count: setting rows 0 and 16 to 3 changes row 0 alone, which gives 1 key and the
    // rows 0 to 0.
    const ManyCase cases[] = {
        {"a key moved past another takes its marker and comment along", onKeys({{"a", 8}}, moveKeyBy(12)),
         "# show\n[a]\n0 1 step\n16 3 smooth\n# @ drop\n20 2 linear   # eight\n\n24 4 step\n"
         "[b]\n# @ start\n0 5 step\n32 6 linear\n",
         1, 8, 20},
        {"keys landing on other keys' rows replace them", onKeys({{"a", 0}, {"a", 8}}, moveKeyBy(16)),
         "# show\n[a]\n16 1 step\n# @ drop\n24 2 linear   # eight\n\n[b]\n# @ start\n0 5 step\n32 6 linear\n", 4, 0,
         24},
        {"a key moved back before the others goes before the first one's marker", onKeys({{"a", 16}}, moveKeyBy(-16)),
         "# show\n[a]\n0  3 smooth\n# @ drop\n8 2 linear   # eight\n\n24 4 step\n"
         "[b]\n# @ start\n0 5 step\n32 6 linear\n",
         2, 0, 16},
        {"keys of two tracks crossing each other keep the rows ascending", onKeys({{"b", 0}, {"b", 32}}, moveKeyBy(-8)),
         "# show\n[a]\n0 1 step\n# @ drop\n8 2 linear   # eight\n16 3 smooth\n\n24 4 step\n"
         "[b]\n# @ start\n-8 5 step\n24 6 linear\n",
         2, -8, 32},
        {"values scaled in place", onKeys({{"a", 8}, {"b", 32}}, scaleKeyValue(2.0f)),
         "# show\n[a]\n0 1 step\n# @ drop\n8 4 linear   # eight\n16 3 smooth\n\n24 4 step\n"
         "[b]\n# @ start\n0 5 step\n32 12 linear\n",
         2, 8, 32},
        {"values set, one already so", onKeys({{"a", 0}, {"a", 16}}, setKeyValueTo(3.0f)),
         "# show\n[a]\n0 3 step\n# @ drop\n8 2 linear   # eight\n16 3 smooth\n\n24 4 step\n"
         "[b]\n# @ start\n0 5 step\n32 6 linear\n",
         1, 0, 0},
        {"values added to and interpolation set", onKeys({{"a", 24}}, addToKeyValue(-0.5f)),
         "# show\n[a]\n0 1 step\n# @ drop\n8 2 linear   # eight\n16 3 smooth\n\n24 3.5 step\n"
         "[b]\n# @ start\n0 5 step\n32 6 linear\n",
         1, 24, 24},
        {"interpolation set", onKeys({{"a", 8}, {"b", 0}}, setKeyInterpolationTo(Ramp)),
         "# show\n[a]\n0 1 step\n# @ drop\n8 2 ramp   # eight\n16 3 smooth\n\n24 4 step\n"
         "[b]\n# @ start\n0 5 ramp\n32 6 linear\n",
         2, 0, 8},
        {"deleted: the line goes, its marker names the next key",
         [](std::string& text, KeysEdited& edited, std::string& error) {
             // Unlike a move, a deletion leaves the marker line above the key in place, so "drop"
             // now stands before row 16. The comment behind the key goes with its line.
             return deleteScriptKeys(text, {{"a", 8}, {"b", 32}}, edited, error);
         },
         "# show\n[a]\n0 1 step\n# @ drop\n16 3 smooth\n\n24 4 step\n[b]\n# @ start\n0 5 step\n", 2, 8, 32},
        {"pasted onto the same tracks, the lowest row at the row given, over a key there",
         [](std::string& text, KeysEdited& edited, std::string& error) {
             // The lowest pasted row, 8, goes to 24, so both keys shift by 16 and the one for b
             // lands on 48. The key that stood on row 24 of track a is replaced and counted, which
             // makes 3.
             return pasteScriptKeys(text, {{"a", TrackKey{8, 2, Linear}}, {"b", TrackKey{32, 6, Linear}}}, 24, edited,
                                    error);
         },
         "# show\n[a]\n0 1 step\n# @ drop\n8 2 linear   # eight\n16 3 smooth\n24 2 linear\n\n"
         "[b]\n# @ start\n0 5 step\n32 6 linear\n48 6 linear\n",
         3, 24, 48},
        {"pasted onto a track without a section",
         [](std::string& text, KeysEdited& edited, std::string& error) {
             // The single key is the lowest one, so its row 4 becomes the given row 0. Track c has
             // no section yet and gets one at the end, after a blank line.
             return pasteScriptKeys(text, {{"c", TrackKey{4, 1, Step}}}, 0, edited, error);
         },
         keys + "\n[c]\n0 1 step\n", 1, 0, 0},
        {"rows inserted: every later key on every track",
         [](std::string& text, KeysEdited& edited, std::string& error) {
             // Sixteen rows go in at row 8. The keys on 8, 16 and 24 of track a and on 32 of track
             // b move, which makes 4; both keys on row 0 lie before the gap and stay.
             return insertScriptRows(text, 8, 16, edited, error);
         },
         "# show\n[a]\n0 1 step\n# @ drop\n24 2 linear   # eight\n32 3 smooth\n\n40 4 step\n"
         "[b]\n# @ start\n0 5 step\n48 6 linear\n"
         // The built-in show's windows after row 8 move too: the script gets them as its own.
         "\n[scenes]\nclear     0      0\nclear     876    905\nclear     3576   3605\nlogotype  1216   1376\n",
         4, 8, 48},
        {"rows removed, emptying a section",
         [](std::string& text, KeysEdited& edited, std::string& error) {
             // Rows 0 to 31 go, and five keys with them. The key on row 32 of track b moves back
             // to 0 and is counted as well, which makes 6. The header and marker of track a stay
             // although no key is left there.
             return removeScriptRows(text, 0, 32, edited, error);
         },
         "# show\n[a]\n# @ drop\n\n[b]\n# @ start\n0  6 linear\n"
         // The clear at row 0 lies in the removed rows and goes; the others move back.
         "\n[scenes]\nclear     828    857\nclear     3528   3557\nlogotype  1168   1328\n",
         6, 0, 32},
    };
    for (const ManyCase& c : cases) {
        std::string text = keys;
        KeysEdited edited;
        std::string error;
        // Fatal, so a refused edit reports its reason and ends the test before the comparisons
        // below.
        ASSERT_TRUE(c.edit(text, edited, error)) << c.name << ": " << error;
        EXPECT_EQ(text, c.expected) << c.name;
        EXPECT_EQ(edited.keys, c.keys) << c.name;
        // The row range is compared where the edit reports at least one changed key.
        if (edited.keys > 0) {
            EXPECT_EQ(edited.first, c.first) << c.name;
            EXPECT_EQ(edited.last, c.last) << c.name;
        }
        // The comparison above shows that the text is the expected one; reading it shows that the
        // expected text is itself a valid script, with its rows ascending.
        std::vector<ScriptTrack> tracks;
        ScriptError problem;
        EXPECT_TRUE(parseShowScript(text, "sync", tracks, problem)) << c.name << ": " << problem.message;
    }
}

// After a move the old selection no longer names the moved keys, so the edit hands back one with
// their new rows, which can select them again.
TEST(ScriptEdit, MovedKeysAreWhereTheSelectionFindsThem)
{
    std::string text = keys;
    KeysEdited edited;
    std::string error;
    // Row 0 of track a lands on row 8, where a key already stands. The selection afterwards names
    // row 8 once, for the key that moved there.
    ASSERT_TRUE(editScriptKeys(text, {{"a", 0}, {"b", 32}}, moveKeyBy(8), edited, error)) << error;
    EXPECT_EQ(edited.after, (KeySelection{{"a", 8}, {"b", 40}}));
    EXPECT_EQ(edited.tracks, (std::vector<std::string>{"a", "b"}));
}

// Each edit starts from a fresh script and must fail, give a reason and leave the text byte for
// byte. This matters most where some of the keys could have been changed before the fault showed.
TEST(ScriptEdit, RefusedEditsOfManyKeysChangeNothing)
{
    // Several cases turn on a limit. Row 32 moved by INT32_MAX ends 32 past the last row, and the
    // value 2 scaled by 3e38 gives 6e38, beyond the largest float of about 3.4e38.
    const Edit refused[] = {
        onKeys({{"a", 9}}, moveKeyBy(1)),                    // no such key
        onKeys({{"b", 32}}, moveKeyBy(int64_t{INT32_MAX})),  // past the 32-bit rows
        onKeys({{"a", 0}, {"a", 8}},
               [](TrackKey& key, std::string&) {  // two keys onto one row
                   // The callback sends both selected keys to row 100 and reports success, so the
                   // clash has to be found by the code that applies the edits, not by the
                   // callback.
                   key.row = 100;
                   return true;
               }),
        onKeys({{"a", 8}}, scaleKeyValue(3e38f)),  // no longer finite
        [](std::string& text, KeysEdited& edited, std::string& error) {
            // Without keys there is no lowest row to place at the given one.
            return pasteScriptKeys(text, {}, 0, edited, error);
        },
        [](std::string& text, KeysEdited& edited, std::string& error) {
            // The lowest row, -1, would land exactly on INT32_MAX, which still fits; the key on
            // row 1 would then stand two rows past the limit. Checking the first key alone would
            // miss it.
            return pasteScriptKeys(text, {{"a", TrackKey{-1, 1, Step}}, {"a", TrackKey{1, 1, Step}}}, INT32_MAX, edited,
                                   error);
        },
        [](std::string& text, KeysEdited& edited, std::string& error) {
            // The keys on row 0 would just fit, but the next one, on row 8, would be pushed past
            // the 32-bit rows.
            return insertScriptRows(text, 0, INT32_MAX, edited, error);
        },
        [](std::string& text, KeysEdited& edited, std::string& error) {
            // Removing no rows at all is refused rather than accepted as an edit without effect.
            return removeScriptRows(text, 0, 0, edited, error);
        },
    };
    for (const Edit& edit : refused) {
        std::string text = keys;
        KeysEdited edited;
        std::string error;
        EXPECT_FALSE(edit(text, edited, error)) << text;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(text, keys);
    }
}

// Whole sections: a track added goes at the end and goes again without a trace; a removed
// section takes its keys and the lines between them, not the comment after its last key; a
// renamed one changes in its header alone.
TEST(ScriptEdit, SectionsAreAddedRemovedAndRenamed)
{
    // The three starts are a script with a final line feed, the same one without it, and an empty
    // text. Each needs something different in front of the new section.
    for (const std::string& start : {original, original.substr(0, original.size() - 1), std::string()}) {
        SCOPED_TRACE(start);
        std::string text = start;
        std::string error;
        ASSERT_TRUE(addScriptTrack(text, "glow", key(0, 0.5f, Linear), error)) << error;
        std::vector<ScriptTrack> tracks;
        ScriptError problem;
        ASSERT_TRUE(parseShowScript(text, "sync", tracks, problem)) << problem.message;
        EXPECT_EQ(tracks.back().name, "glow");
        ASSERT_EQ(tracks.back().keys.size(), 1u);
        EXPECT_EQ(tracks.back().keys[0].value, 0.5f);
        // The section exists by now, so adding it again must fail even though the key given has
        // another value and interpolation.
        EXPECT_FALSE(addScriptTrack(text, "glow", key(0, 1.0f, Step), error)) << "a second [glow]";
        ASSERT_TRUE(removeScriptTrack(text, "glow", error)) << error;
        // Where the start lacked its final line feed, adding the section supplied it and removing
        // the section leaves it there. The other two starts come back unchanged.
        EXPECT_EQ(text, start.empty() || start.back() == '\n' ? start : start + "\n") << "the added section went";
    }

    std::string text = original;
    std::string error;
    ASSERT_TRUE(renameScriptTrack(text, "alpha", "gamma", error)) << error;
    // The blanks and the comment behind the header keep their place, and everything from the first
    // key line on is taken over from the original.
    EXPECT_EQ(text, "# a small show\n[gamma]            # the first\n" + original.substr(original.find("0    1.0")));
    // The three refused renames leave the section named gamma, which the removal below relies on.
    EXPECT_FALSE(renameScriptTrack(text, "gamma", "beta", error)) << "renamed onto another section";
    EXPECT_FALSE(renameScriptTrack(text, "alpha", "delta", error)) << "a section that is not there";
    EXPECT_FALSE(renameScriptTrack(text, "gamma", "a/b", error)) << "a name that cannot be a track's";

    // The section goes from its header through its last key. The blank line after that key stays
    // and now separates the opening comment from [beta].
    ASSERT_TRUE(removeScriptTrack(text, "gamma", error)) << error;
    EXPECT_EQ(text, "# a small show\n\n[beta]\n8\t0.25\tramp\n# the end\n");
    // Here the blank line above the header goes too, while the comment after the last key stays.
    ASSERT_TRUE(removeScriptTrack(text, "beta", error)) << error;
    EXPECT_EQ(text, "# a small show\n# the end\n");
    EXPECT_FALSE(removeScriptTrack(text, "beta", error));
    EXPECT_FALSE(error.empty());
}

}  // namespace

// The script the studio edits, against its file on disk: a save keeps the undo history, the
// studio's own save seen by the file watcher is no change, and outside changes are taken,
// kept apart or undone as an editor does. The watcher here is the studio's own, on a real
// folder, and the test drives its look itself.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "edited_script.h"
#include "studio.h"
#include "watcher.h"

namespace fs = std::filesystem;

namespace {

const std::string original = "[contrast]\n0 0 linear\n128 1 linear\n";
const std::string withKey = "[contrast]\n0 0 linear\n100 0.5 linear\n128 1 linear\n";
const std::string withTwoKeys = "[contrast]\n0 0 linear\n50 0.2 linear\n100 0.5 linear\n128 1 linear\n";

class EditedScriptFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/planetshow-edited-script-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        options.dataDirectory = folder + "/data";
        options.scriptPath = folder + "/show.txt";
        ASSERT_TRUE(writeFileThroughRename(options.scriptPath, original));
        ASSERT_TRUE(openWatcher(watcher));
        watchDirectory(watcher, folder);
        // The studio's start: the file read and taken, with no history.
        ASSERT_EQ(judgeScriptFile(script, fileBytes(), true), ScriptFileChange::take);
        takeScriptFile(script, fileBytes(), false);
    }

    void TearDown() override
    {
        closeWatcher(watcher);
        fs::remove_all(folder);
    }

    std::string fileBytes() const
    {
        std::ifstream in(options.scriptPath, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // What the studio does when its watcher reports the script: the watcher must have noted the
    // change (inotify queues it before the rename returns), then the file is read and judged.
    ScriptFileChange watcherLooks()
    {
        pollWatcher(watcher, options);
        EXPECT_EQ(watcher.firstChange.count(Reload::script), 1u) << "the watcher did not note the change";
        watcher.firstChange.clear();
        watcher.lastChange.clear();
        return judgeScriptFile(script, fileBytes(), false);
    }

    void save()
    {
        ASSERT_TRUE(writeFileThroughRename(options.scriptPath, script.text));
        scriptWasSaved(script);
    }

    std::string folder;
    StudioOptions options;
    Watcher watcher;
    EditedScript script;
};

TEST_F(EditedScriptFile, ASaveKeepsTheHistoryAndItsOwnFileIsNoChange)
{
    EXPECT_FALSE(stepScriptHistory(script, true)) << "the first read is not an edit";
    recordScriptEdit(script, withKey);
    recordScriptEdit(script, withTwoKeys);
    save();
    EXPECT_FALSE(hasUnsavedEdits(script));
    EXPECT_EQ(watcherLooks(), ScriptFileChange::none);

    ASSERT_TRUE(stepScriptHistory(script, true));
    EXPECT_EQ(script.text, withKey);
    EXPECT_TRUE(hasUnsavedEdits(script));
    ASSERT_TRUE(stepScriptHistory(script, false));
    EXPECT_EQ(script.text, withTwoKeys);
    EXPECT_FALSE(hasUnsavedEdits(script));
    ASSERT_TRUE(stepScriptHistory(script, true));
    ASSERT_TRUE(stepScriptHistory(script, true));
    EXPECT_EQ(script.text, original);
    EXPECT_FALSE(stepScriptHistory(script, true));

    save();
    EXPECT_EQ(fileBytes(), original) << "undone edits saved are the original's bytes";
    EXPECT_EQ(watcherLooks(), ScriptFileChange::none);
    EXPECT_TRUE(stepScriptHistory(script, false)) << "the redo list survives the save too";
}

TEST_F(EditedScriptFile, AnOutsideChangeIsTakenAsAStepThatCanBeUndone)
{
    const std::string theirs = original + "# their note\n";
    ASSERT_TRUE(writeFileThroughRename(options.scriptPath, theirs));
    ASSERT_EQ(watcherLooks(), ScriptFileChange::take);
    takeScriptFile(script, theirs, true);
    EXPECT_FALSE(hasUnsavedEdits(script));

    ASSERT_TRUE(stepScriptHistory(script, true));
    EXPECT_EQ(script.text, original);
    EXPECT_TRUE(hasUnsavedEdits(script)) << "the file holds their version";
    ASSERT_TRUE(stepScriptHistory(script, false));
    EXPECT_EQ(script.text, theirs);
}

TEST_F(EditedScriptFile, AnOutsideChangeBesideUnsavedEditsIsKeptApart)
{
    recordScriptEdit(script, withKey);
    const std::string theirs = original + "# their note\n";
    ASSERT_TRUE(writeFileThroughRename(options.scriptPath, theirs));
    EXPECT_EQ(watcherLooks(), ScriptFileChange::conflict);
    EXPECT_EQ(script.text, withKey);
    // The same bytes seen again are no new conflict; the file put back as the edits' base is
    // no conflict at all.
    ASSERT_TRUE(writeFileThroughRename(options.scriptPath, theirs));
    EXPECT_EQ(watcherLooks(), ScriptFileChange::none);
    ASSERT_TRUE(writeFileThroughRename(options.scriptPath, original));
    EXPECT_EQ(watcherLooks(), ScriptFileChange::restored);
    EXPECT_EQ(script.text, withKey);

    // The reload command takes the file whatever it holds; the dropped edit can be undone.
    ASSERT_TRUE(writeFileThroughRename(options.scriptPath, theirs));
    EXPECT_EQ(watcherLooks(), ScriptFileChange::conflict);
    ASSERT_EQ(judgeScriptFile(script, fileBytes(), true), ScriptFileChange::take);
    takeScriptFile(script, theirs, true);
    ASSERT_TRUE(stepScriptHistory(script, true));
    EXPECT_EQ(script.text, withKey);
}

TEST_F(EditedScriptFile, AFileThatDidNotReadIsSeenAndItsRepairIsTaken)
{
    const std::string broken = "[contrast]\n0 x linear\n";
    ASSERT_TRUE(writeFileThroughRename(options.scriptPath, broken));
    // Taken, but it does not read: the studio keeps its text and shows the error.
    EXPECT_EQ(watcherLooks(), ScriptFileChange::take);
    ASSERT_TRUE(writeFileThroughRename(options.scriptPath, broken));
    EXPECT_EQ(watcherLooks(), ScriptFileChange::none);
    // The good version saved again is read again (which clears the error), though the studio
    // already holds its text.
    ASSERT_TRUE(writeFileThroughRename(options.scriptPath, original));
    EXPECT_EQ(watcherLooks(), ScriptFileChange::take);
    takeScriptFile(script, original, true);
    EXPECT_FALSE(stepScriptHistory(script, true)) << "the same text again is no step of undo";
}

}  // namespace

namespace {

// An edit kept as the stretches it changed: undone and redone, the texts come back whole, at
// the text's start, its end, in its middle, where the change is all of it, where lines change
// far apart, are added, removed and moved, with and without a last newline, and where more
// lines change than the line diff follows.
TEST(EditedScriptHistory, UndoAndRedoGiveTheTextsBack)
{
    std::string manyLines;
    std::string manyChanged;
    for (int i = 0; i < 1000; ++i) {
        manyLines += std::to_string(i) + " 0 linear\n";
        manyChanged += std::to_string(i) + (i % 2 == 0 ? " 1 step\n" : " 0 linear\n");
    }
    const std::string twoTracks = original + "[zoomx]\n0 1 linear\n";
    const struct {
        std::string from;
        std::string to;
    } cases[] = {
        {original, withKey},
        {withKey, original},
        {original, "x" + original},
        {original, original + "x"},
        {original, ""},
        {"", original},
        {"aaaa", "aa"},
        {"abcabc", "abc"},
        {withKey, withTwoKeys},
        {"12", "21"},
        {twoTracks, "[contrast]\n0 0.5 linear\n128 1 linear\n[zoomx]\n0 2 linear\n"},
        {"a\nb\nc\nd\n", "b\na\nd\nc\n"},
        {"a\nb\nc", "a\nc\nb"},
        {"a\nb\n", "a\nb"},
        {"\n\n\n", "\nx\n\n\n"},
        {manyLines, manyChanged},
        {manyChanged, manyLines + manyChanged},
    };
    for (const auto& c : cases) {
        EditedScript script;
        takeScriptFile(script, c.from, false);
        recordScriptEdit(script, c.to);
        EXPECT_EQ(scriptHistoryText(script, true), c.from) << c.from << " -> " << c.to;
        ASSERT_TRUE(stepScriptHistory(script, true));
        EXPECT_EQ(script.text, c.from) << c.from << " -> " << c.to;
        EXPECT_EQ(scriptHistoryText(script, false), c.to);
        ASSERT_TRUE(stepScriptHistory(script, false));
        EXPECT_EQ(script.text, c.to) << c.from << " -> " << c.to;
        EXPECT_FALSE(scriptHistoryText(script, false));
    }
}

// Key edits keep the line they change, not the script: a thousand of them on a script of
// 200 KB hold far less than one copy of it.
TEST(EditedScriptHistory, AnEditKeepsOnlyWhatItChanged)
{
    EditedScript script;
    std::string text = original + std::string(200 * 1024, '#') + "\n";
    takeScriptFile(script, text, false);
    for (int i = 0; i < 1000; ++i) {
        text.replace(original.find("128 1"), 5, "128 " + std::to_string(i % 10));
        recordScriptEdit(script, text);
    }
    EXPECT_EQ(script.undo.size(), 1000u);
    EXPECT_LT(script.historyBytes, 200u * 1024u);
}

// Texts of a few kinds of lines, each edited at random (lines changed, added, removed): every
// change found turns the one into the other and back, also where more lines change than the
// search for the fewest follows.
TEST(EditedScriptHistory, RandomLineEditsComeBackWhole)
{
    std::mt19937 random(7);
    const auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    for (int round = 0; round < 520; ++round) {
        const bool large = round >= 500;
        std::vector<std::string> lines;
        for (int i = large ? 2000 : pick(40); i > 0; --i)
            lines.push_back(std::to_string(pick(large ? 1500 : 4)) + "\n");
        std::string from;
        for (const std::string& line : lines) from += line;
        for (int i = large ? 300 + pick(300) : pick(8); i > 0; --i) {
            const auto at = lines.begin() + pick(static_cast<int>(lines.size()) + 1);
            if (pick(3) == 0 || at == lines.end())
                lines.insert(at, std::to_string(pick(6)) + "\n");
            else if (pick(2) == 0)
                lines.erase(at);
            else
                *at = std::to_string(pick(6)) + "\n";
        }
        std::string to;
        for (const std::string& line : lines) to += line;
        if (pick(4) == 0 && !to.empty()) to.pop_back();
        const TextChange change = textChange(from, to);
        ASSERT_EQ(applyChange(from, change, true), to) << from << "->\n" << to;
        ASSERT_EQ(applyChange(to, change, false), from) << from << "->\n" << to;
    }
}

// An edit of keys in tracks far apart in the script (a selection across tracks) keeps each
// changed line, not the script between them.
TEST(EditedScriptHistory, AnEditOfLinesFarApartKeepsEachOfThem)
{
    const std::string between(200 * 1024, '#');
    const std::string from = original + between + "\n[zoomx]\n0 1 linear\n" + between + "\n[waves]\n0 0 linear\n";
    const std::string to =
        "[contrast]\n0 0 linear\n136 1 linear\n" + between + "\n[zoomx]\n8 1 linear\n" + between + "\n[waves]\n";
    const TextChange change = textChange(from, to);
    ASSERT_EQ(change.stretches.size(), 3u);
    size_t kept = 0;
    for (const TextStretch& stretch : change.stretches) kept += stretch.before.size() + stretch.after.size();
    EXPECT_LT(kept, 40u);
    EXPECT_EQ(applyChange(from, change, true), to);
    EXPECT_EQ(applyChange(to, change, false), from);

    // Past maxChangedLines: every key of two tracks far apart moved, the other tracks between
    // them as they were. The stretches hold the two tracks' keys, not what stands between.
    const auto keys = [](const std::string& name, int shift) {
        std::string section = "[" + name + "]\n";
        for (int row = 0; row < 300; ++row) section += std::to_string(row * 4 + shift) + " 0.5 linear\n";
        return section;
    };
    std::string others;
    for (int track = 0; track < 50; ++track) others += keys("other" + std::to_string(track), 1);
    const std::string wide = keys("cam.rot", 0) + others + keys("zoomx", 0);
    const std::string moved = keys("cam.rot", 2) + others + keys("zoomx", 2);
    const TextChange large = textChange(wide, moved);
    size_t largeKept = 0;
    for (const TextStretch& stretch : large.stretches) largeKept += stretch.before.size() + stretch.after.size();
    EXPECT_GE(large.stretches.size(), 2u);
    EXPECT_LT(largeKept, 2 * 2 * keys("zoomx", 0).size());
    EXPECT_EQ(applyChange(wide, large, true), moved);
    EXPECT_EQ(applyChange(moved, large, false), wide);
}

// Past the bounds the oldest edits are forgotten: undo goes back `undoSteps` edits, and the
// edits it keeps (the latest always) hold at most `undoBytes`; what it keeps still undoes right.
TEST(EditedScriptHistory, TheHistoryIsBounded)
{
    EditedScript script;
    takeScriptFile(script, "0", false);
    for (size_t i = 1; i <= undoSteps + 200; ++i) recordScriptEdit(script, std::to_string(i));
    EXPECT_EQ(script.undo.size(), undoSteps);
    size_t steps = 0;
    while (stepScriptHistory(script, true)) ++steps;
    EXPECT_EQ(steps, undoSteps);
    EXPECT_EQ(script.text, "200");

    // Whole texts of 3 MiB of noise (which packing does not shrink) replaced each time: each
    // edit keeps 6 MiB.
    std::mt19937 random(11);
    const auto noise = [&random](size_t bytes) {
        std::string text(bytes, '\0');
        for (size_t at = 0; at + 4 <= bytes; at += 4) {
            const uint32_t word = random();
            std::memcpy(text.data() + at, &word, 4);
        }
        return text;
    };
    std::vector<std::string> texts;
    for (int i = 0; i < 10; ++i) texts.push_back(noise(3 << 20));
    EditedScript big;
    takeScriptFile(big, texts[0], false);
    for (size_t i = 1; i < texts.size(); ++i) recordScriptEdit(big, texts[i]);
    EXPECT_LE(big.historyBytes, undoBytes);
    EXPECT_EQ(big.undo.size(), undoBytes / (6u << 20));
    ASSERT_TRUE(stepScriptHistory(big, true));
    EXPECT_EQ(big.text, texts[8]);
    // A single edit larger than the bound is kept: the latest edit can always be undone.
    EditedScript huge;
    const std::string hugeText = noise(undoBytes);
    takeScriptFile(huge, hugeText, false);
    recordScriptEdit(huge, noise(undoBytes));
    ASSERT_TRUE(stepScriptHistory(huge, true));
    EXPECT_EQ(huge.text, hugeText);
}

// An edit of every key line after a row (as a rows insert makes) is kept packed, in a fraction
// of the bytes it changed; undone and redone, the texts come back whole, also after the edits
// around it. A small edit is kept as it is.
TEST(EditedScriptHistory, ALargeEditIsKeptPacked)
{
    std::string from;
    std::string to;
    for (int track = 0; track < 8; ++track) {
        from += "[track" + std::to_string(track) + "]\n";
        to += "[track" + std::to_string(track) + "]\n";
        for (int row = 0; row < 400; ++row) {
            const std::string value = " " + std::to_string((row * 37 + track * 11) % 1000 / 100.0) + " linear\n";
            from += std::to_string(row * 8) + value;
            to += std::to_string(row < 100 ? row * 8 : row * 8 + 64) + value;
        }
    }
    const TextChange change = textChange(from, to);
    size_t changed = 0;
    for (const TextStretch& stretch : change.stretches) changed += stretch.before.size() + stretch.after.size();
    ASSERT_GE(changed, 40u * 1024u);

    EditedScript script;
    takeScriptFile(script, from, false);
    recordScriptEdit(script, to);
    recordScriptEdit(script, to + "[waves]\n");
    ASSERT_EQ(script.undo.size(), 2u);
    EXPECT_FALSE(script.undo.front().packed.empty());
    EXPECT_TRUE(script.undo.front().stretches.empty());
    EXPECT_TRUE(script.undo.back().packed.empty()) << "a small edit is kept as it is";
    EXPECT_LT(script.historyBytes, changed / 4);
    ASSERT_TRUE(stepScriptHistory(script, true));
    ASSERT_TRUE(stepScriptHistory(script, true));
    EXPECT_EQ(script.text, from);
    ASSERT_TRUE(stepScriptHistory(script, false));
    EXPECT_EQ(script.text, to);
    EXPECT_EQ(applyChange(to, packedChange(change), false), from);
}

}  // namespace

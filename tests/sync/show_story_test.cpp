// The story sections of a show script: [captions] and [pictures] read into the story, bad
// entries refused with their line, the written sections read back as they were written, and
// caption edits that change only their own lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caption_edit.h"
#include "show_script.h"
#include "show_settings.h"
#include "show_story.h"

namespace {

// Reads a whole script and hands out just its story. The settings are new for each call, so
// nothing carries over from an earlier read, and `story` is overwritten whether the read succeeds
// or not. A test that expects a refusal looks at the result and the error instead.
bool readStory(const std::string& text, ShowStory& story, ScriptError& error)
{
    std::vector<ScriptTrack> tracks;
    ShowSettings settings;
    const bool read = parseShowScript(text, "sync", tracks, error, &settings);
    story = settings.story;
    return read;
}

TEST(ShowStory, CaptionsAndPicturesAreReadWithTheirLines)
{
    const std::string text = "[textindex]\n0 1 step\n"
                             "[captions]\n"
                             "# index place text\n"
                             "1   bottom  \"one # not a comment\"   # a comment\n"
                             "6   centre  \"first line\"\n"
                             "\n"
                             "            \"second \\\"quoted\\\" line\"\n"
                             "63  bottom  \"\xC2\xA3 \xC2\xA5 \xE4\xB8\xAD\"\n"
                             "[pictures]\n"
                             "1   gfx/a.png\n"
                             "2   \"my pictures/b c.png\"  nearest\n"
                             "3   ./x/y.png smooth\n";
    ShowStory story;
    ScriptError error;
    // Fatal, since the checks below index into the captions and pictures.
    ASSERT_TRUE(readStory(text, story, error)) << error.line << ": " << error.message;
    EXPECT_TRUE(story.ownCaptions);
    EXPECT_TRUE(story.ownPictures);
    ASSERT_EQ(story.captions.size(), 3u);
    // A '#' inside the quotes belongs to the text; the one after the closing quote starts a
    // comment.
    EXPECT_EQ(story.captions[0].text, "one # not a comment");
    EXPECT_EQ(story.captions[0].line, 5);
    EXPECT_EQ(story.captions[1].index, 6);
    EXPECT_EQ(story.captions[1].place, CaptionPlace::centre);
    // The quoted line without an index continues the caption above it and is joined on with a line
    // feed. The escaped quotes come back without their backslashes.
    EXPECT_EQ(story.captions[1].text, "first line\nsecond \"quoted\" line");
    EXPECT_EQ(story.captions[1].line, 6);
    EXPECT_EQ(story.captions[1].lastLine, 8);
    EXPECT_EQ(story.captions[2].text, "\xC2\xA3 \xC2\xA5 \xE4\xB8\xAD");
    // The lookup goes by the caption's index, not by its position in the list: 63 is the third
    // entry here. An index without a caption gives null.
    ASSERT_NE(storyCaption(story, 63), nullptr);
    EXPECT_EQ(storyCaption(story, 2), nullptr);
    ASSERT_EQ(story.pictures.size(), 3u);
    EXPECT_EQ(story.pictures[0].file, "gfx/a.png");
    // No filter is written for this picture, so smooth is the default.
    EXPECT_TRUE(story.pictures[0].smooth);
    EXPECT_EQ(story.pictures[1].file, "my pictures/b c.png");
    EXPECT_FALSE(story.pictures[1].smooth);
    // ".." inside a name is no ".." part.
    EXPECT_TRUE(readStory("[pictures]\n1 ./x/..y.png\n", story, error)) << error.message;
}

// An empty list of captions can mean two things, so the own flags tell them apart: false where the
// script has no such section, true where it has one without entries.
TEST(ShowStory, AScriptWithoutTheSectionsKeepsTheBuiltInStoryAndAnEmptySectionSaysNone)
{
    ShowStory story;
    ScriptError error;
    ASSERT_TRUE(readStory("[pic]\n0 1 step\n", story, error));
    EXPECT_FALSE(story.ownCaptions);
    EXPECT_FALSE(story.ownPictures);
    ASSERT_TRUE(readStory("[captions]\n# none\n[pictures]\n", story, error));
    EXPECT_TRUE(story.ownCaptions);
    EXPECT_TRUE(story.ownPictures);
    EXPECT_TRUE(story.captions.empty());
    EXPECT_TRUE(story.pictures.empty());
}

TEST(ShowStory, BadEntriesAreRefusedWithTheirLine)
{
    std::string manyPictures = "[pictures]\n";
    for (int i = 1; i <= maxPictures + 1; ++i) manyPictures += std::to_string(i) + " p.png\n";
    const struct Case {
        const char* name;
        std::string text;
        int line;
        // A part of the message, looked up with find, so the wording around it may change.
        const char* message;
    } cases[] = {
        {"index 0", "[captions]\n0 bottom \"x\"\n", 2, "not a whole number from 1 to 63"},
        {"index 64", "[captions]\n64 bottom \"x\"\n", 2, "not a whole number from 1 to 63"},
        {"index not a number", "[captions]\n1.5 bottom \"x\"\n", 2, "not a whole number"},
        {"index twice", "[captions]\n3 bottom \"x\"\n\n3 centre \"y\"\n", 4, "caption 3 already stands on line 2"},
        {"unknown place", "[captions]\n3 left \"x\"\n", 2, "'left' is not bottom or centre"},
        {"text not quoted", "[captions]\n3 bottom x\n", 2, "INDEX PLACE \"TEXT\""},
        {"too many fields", "[captions]\n3 bottom \"x\" \"y\"\n", 2, "INDEX PLACE \"TEXT\""},
        {"text not UTF-8", "[captions]\n3 bottom \"caf\xE9\"\n", 2, "not UTF-8"},
        {"continuation not UTF-8", "[captions]\n3 bottom \"x\"\n \"\xC3\"\n", 3, "not UTF-8"},
        {"overlong UTF-8", "[captions]\n3 bottom \"\xC0\xAF\"\n", 2, "not UTF-8"},
        {"control character", "[captions]\n3 bottom \"a\tb\"\n", 2, "control character"},
        {"continuation first", "[captions]\n\"alone\"\n", 2, "no caption above it"},
        {"unclosed quote", "[captions]\n3 bottom \"x\n", 2, "no closing double quote"},
        {"picture out of order", "[pictures]\n1 a.png\n3 b.png\n", 3, "picture 2 comes here"},
        {"picture absolute", "[pictures]\n1 /etc/passwd\n", 2, "not an absolute one"},
        {"picture above the folder", "[pictures]\n1 gfx/../../x.png\n", 2, "inside the show's folder"},
        {"picture dot dot", "[pictures]\n1 ..\n", 2, "inside the show's folder"},
        {"picture filter", "[pictures]\n1 a.png blurry\n", 2, "'blurry' is not smooth or nearest"},
        {"picture control character", "[pictures]\n1 \"a\vb.png\"\n", 2, "control character"},
        {"picture without a file", "[pictures]\n1\n", 2, "NUMBER FILE"},
        {"too many pictures", manyPictures, maxPictures + 2, "at most 64 pictures"},
        {"section twice", "[captions]\n[pic]\n0 1 step\n[captions]\n", 4, "already stands on line 1"},
    };
    for (const Case& c : cases) {
        ShowStory story;
        ScriptError error;
        EXPECT_FALSE(readStory(c.text, story, error)) << c.name;
        EXPECT_EQ(error.line, c.line) << c.name << ": " << error.message;
        EXPECT_NE(error.message.find(c.message), std::string::npos) << c.name << ": " << error.message;
    }
}

// Writes both sections from lists, reads them back through the script reader and compares field by
// field. Writer and reader must agree on the quoting for this to hold.
TEST(ShowStory, WrittenSectionsReadBackAsTheyWere)
{
    // The texts hold what quoting could break: double quotes, a backslash, a '#', a line break, a
    // blank before a line break and no characters at all.
    const std::vector<StoryCaption> captions = {
        {1, "plain", CaptionPlace::bottom},
        {6, "two\nlines", CaptionPlace::centre},
        {7, "haven't you always wished: \"Oh, if I just -", CaptionPlace::bottom},
        {16, "if you order the \nkorvidal planet reconfigurator -", CaptionPlace::bottom},
        {20, "a \\ backslash # and a hash", CaptionPlace::bottom},
        {63, "", CaptionPlace::bottom},
    };
    // The second name has a blank and the third a quote, so neither would survive being written
    // bare. The position in the list gives the picture its number.
    const std::vector<StoryPicture> pictures = {{"gfx/a.png", true}, {"with blank.png", false}, {"q\"uote.png", true}};
    const std::string text = "# a show\n\n" + captionsSectionText(captions) + "\n" + picturesSectionText(pictures);
    ShowStory story;
    ScriptError error;
    ASSERT_TRUE(readStory(text, story, error)) << error.line << ": " << error.message << "\n" << text;
    // The counts are checked first because the loop indexes the captions read by the size of the
    // list written.
    ASSERT_EQ(story.captions.size(), captions.size());
    for (size_t i = 0; i < captions.size(); ++i) {
        EXPECT_EQ(story.captions[i].index, captions[i].index);
        EXPECT_EQ(story.captions[i].text, captions[i].text);
        EXPECT_EQ(story.captions[i].place, captions[i].place);
    }
    ASSERT_EQ(story.pictures.size(), pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(story.pictures[i].file, pictures[i].file);
        EXPECT_EQ(story.pictures[i].smooth, pictures[i].smooth);
    }
    // A caption of two lines is written as a person reads it: the second under the first.
    EXPECT_NE(text.find("6        centre  \"two\"\n                 \"lines\"\n"), std::string::npos) << text;
}

// Caption 2 has a comment behind it and a second line, and a comment line stands between the two
// captions. Sections on both sides show whether an edit strays out of [captions].
const std::string script = "# my show\n"
                           "# by me\n"
                           "\n"
                           "[textindex]\n"
                           "0  1  step\n"
                           "[captions]\n"
                           "# the captions\n"
                           "2        bottom  \"two\"   # keep me\n"
                           "                 \"second\"\n"
                           "# between\n"
                           "5        centre  \"five\"\n"
                           "[pic]\n"
                           "0  1  step\n";

// A new caption goes in by its index: 3 lands directly above caption 5, below the comment line
// between them, and 9 goes after the last one, still ahead of [pic]. Each result is then read
// again to show that it is a valid script holding the new text.
TEST(CaptionEdit, ACaptionEditChangesOnlyItsLines)
{
    const struct Case {
        const char* name;
        StoryCaption caption;
        std::string expected;
    } cases[] = {
        {"existing, its comment kept, its second line gone",
         {2, "new", CaptionPlace::centre},
         "# my show\n# by me\n\n[textindex]\n0  1  step\n[captions]\n# the captions\n"
         "2        centre  \"new\"   # keep me\n# between\n5        centre  \"five\"\n[pic]\n0  1  step\n"},
        {"existing, now two lines",
         {5, "a\nb", CaptionPlace::centre},
         "# my show\n# by me\n\n[textindex]\n0  1  step\n[captions]\n# the captions\n"
         "2        bottom  \"two\"   # keep me\n                 \"second\"\n# between\n"
         "5        centre  \"a\"\n                 \"b\"\n[pic]\n0  1  step\n"},
        {"new, between",
         {3, "three", CaptionPlace::bottom},
         "# my show\n# by me\n\n[textindex]\n0  1  step\n[captions]\n# the captions\n"
         "2        bottom  \"two\"   # keep me\n                 \"second\"\n# between\n"
         "3        bottom  \"three\"\n5        centre  \"five\"\n[pic]\n0  1  step\n"},
        {"new, first",
         {1, "one", CaptionPlace::bottom},
         "# my show\n# by me\n\n[textindex]\n0  1  step\n[captions]\n# the captions\n"
         "1        bottom  \"one\"\n2        bottom  \"two\"   # keep me\n                 \"second\"\n# between\n"
         "5        centre  \"five\"\n[pic]\n0  1  step\n"},
        {"new, last",
         {9, "nine", CaptionPlace::bottom},
         "# my show\n# by me\n\n[textindex]\n0  1  step\n[captions]\n# the captions\n"
         "2        bottom  \"two\"   # keep me\n                 \"second\"\n# between\n"
         "5        centre  \"five\"\n9        bottom  \"nine\"\n[pic]\n0  1  step\n"},
    };
    for (const Case& c : cases) {
        std::string text = script;
        std::string error;
        ASSERT_TRUE(setScriptCaption(text, c.caption, error)) << c.name << ": " << error;
        EXPECT_EQ(text, c.expected) << c.name;
        ShowStory story;
        ScriptError read;
        EXPECT_TRUE(readStory(text, story, read)) << c.name << ": " << read.line << ": " << read.message;
        const StoryCaption* written = storyCaption(story, c.caption.index);
        // Fatal, because the next line reads through the pointer.
        ASSERT_NE(written, nullptr) << c.name;
        EXPECT_EQ(written->text, c.caption.text) << c.name;
    }
}

// The new list has 1 and 2, so caption 1 is added, 2 is rewritten and 5 disappears. The comment
// lines inside the section stay. The comment behind the old caption 2 goes with its line, whereas
// setting that single caption keeps it.
TEST(CaptionEdit, ReplacingEveryCaptionKeepsTheCommentsAndTheOtherSections)
{
    std::string text = script;
    std::string error;
    ASSERT_TRUE(replaceScriptCaptions(text, {{1, "x", CaptionPlace::bottom}, {2, "y\nz", CaptionPlace::bottom}}, error))
        << error;
    EXPECT_EQ(text,
              "# my show\n# by me\n\n[textindex]\n0  1  step\n[captions]\n# the captions\n"
              "1        bottom  \"x\"\n2        bottom  \"y\"\n                 \"z\"\n# between\n"
              "[pic]\n0  1  step\n");
}

TEST(CaptionEdit, RefusedWithTheTextUnchanged)
{
    std::string text = "[pic]\n0 1 step\n";
    std::string error;
    // Setting a caption does not create a missing section, unlike setting a key on a new track;
    // the caller has to put [captions] there first.
    EXPECT_FALSE(setScriptCaption(text, {1, "x", CaptionPlace::bottom}, error));
    EXPECT_NE(error.find("no [captions] section"), std::string::npos) << error;
    text = script;
    // The last byte, E9, opens a UTF-8 sequence of three bytes and nothing follows it. The script
    // reader would refuse such a text, so the edit refuses it before it changes anything.
    EXPECT_FALSE(setScriptCaption(text, {1, "caf\xE9", CaptionPlace::bottom}, error));
    EXPECT_NE(error.find("not UTF-8"), std::string::npos) << error;
    EXPECT_EQ(text, script);
}

// The sections go below the opening comments and the blank line after them, ahead of the first
// section, with a blank line behind. Without opening comments they come first.
TEST(CaptionEdit, StorySectionsGoAfterTheOpeningComments)
{
    EXPECT_EQ(withStorySections("# a\n# b\n\n[pic]\n0 1 step\n", "[captions]\n"),
              "# a\n# b\n\n[captions]\n\n[pic]\n0 1 step\n");
    EXPECT_EQ(withStorySections("[pic]\n0 1 step\n", "[captions]\n"), "[captions]\n\n[pic]\n0 1 step\n");
    // The comment has no line feed of its own, so one is added before the blank line; otherwise
    // the header would become part of the comment.
    EXPECT_EQ(withStorySections("# only a comment", "[captions]\n"), "# only a comment\n\n[captions]\n");
    // A script that ends without a line feed keeps its last line as it was.
    std::string text = "[captions]\n1 bottom \"a\"\n# end";
    std::string error;
    // The edited line is written in the usual columns, index padded to 9 characters and place to
    // 8, although the old line had single blanks.
    ASSERT_TRUE(setScriptCaption(text, {1, "b", CaptionPlace::bottom}, error)) << error;
    EXPECT_EQ(text, "[captions]\n1        bottom  \"b\"\n# end");
}

}  // namespace

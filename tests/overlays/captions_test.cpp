// Captions: the built-in texts, the caption state machine over sequences of "textindex"
// values, and where the drawn caption lands.

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/RenderTexture.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <string>
#include <vector>

#include "captions.h"
#include "gl_test_support.h"
#include "overlay_test_support.h"

namespace {

// The caption texts as UTF-8, line breaks as "\n".
const char* const expectedTexts[24] = {
    "*** accessing kpr instructional presentation archive ***",
    "a once-in-a-lifetime-of-a-star opportunity.",
    "did you know: you could already be a planet-owner!",
    "in this short demonstration, we'll take a look -",
    "at planet reconfiguration options and",
    "examine essential features of\nthe latest must-have home kit.",
    "haven't you always wished: \"Oh, if I just -",
    "had the perfect kit ready for\nmy intelligent life experiments!\"",
    "and don't you hate when your\nfledgling proto-star collapses on itself",
    "before you even get solid continents\nforming on the outer crust?",
    "this is why the\nkorvidal planet reconfigurator was dreamed up.",
    "our tireless hordes of\ninsectspawn drones tap away in -",
    "hive-centralized programming pods\nto bring you the latest -",
    "in planet-grooming technology.",
    "* $$ ££ ¥¥ > we accept most stardard units of currency < ¥¥ ££ $$ *",
    "if you order the \nkorvidal planet reconfigurator -",
    "during the next five\nstandard sixth moon orbits -",
    "we'll throw in this eye-catching\nhomestead for your brood -",
    "no extra charge!",
    "this program is brought to you by\nthe eternally gnawing insect in your brain -",
    "in co-operation with uncle rand(51223) corporation\nand the <attempting translation>zutmkkr3wwe91 group.",
    "subtitles made possible by a grant\nfrom the unending hivemother.",
    "blessed be the hivemother.\nsweet flow her nectar.",
    "it is now safe to turn off your neural implant.",
};

// Copies code point by code point into a standard type, so that results compare directly with U""
// literals and with fromUtf8.
std::u32string codes(const sf::String& text)
{
    const std::basic_string<sf::Uint32> utf32 = text.toUtf32();
    return std::u32string(utf32.begin(), utf32.end());
}

// Gives one element per code point, not per byte: a pound sign, two bytes in UTF-8, becomes the
// single code U+00A3.
std::u32string fromUtf8(const char* text)
{
    const std::string bytes(text);
    std::u32string out;
    sf::Utf8::toUtf32(bytes.begin(), bytes.end(), std::back_inserter(out));
    return out;
}

TEST(CaptionTable, EntriesHoldTheTextsByteForByteAsLatin1)
{
    for (int entry = 0; entry < 24; ++entry) {
        SCOPED_TRACE("entry " + std::to_string(entry));
        const std::u32string expected = fromUtf8(expectedTexts[entry]);
        const std::string bytes(subtitleLines[entry]);
        // Latin-1 has one byte per character, so the byte count must equal the code point count. A
        // table saved as UTF-8 would fail here at entry 14, and the loop below relies on equal
        // lengths to index both strings.
        ASSERT_EQ(bytes.size(), expected.size());
        // Where plain char is signed, byte 0xA3 reads as -93; going through unsigned char gives
        // 163, which is the code point to compare with.
        for (size_t i = 0; i < bytes.size(); ++i)
            EXPECT_EQ(static_cast<unsigned char>(bytes[i]), static_cast<char32_t>(expected[i])) << "at byte " << i;
        EXPECT_EQ(codes(latin1ToString(subtitleLines[entry])), expected);
    }
    // The rest of the table must hold empty strings and not null pointers: indices 25 to 63 select
    // these entries and show nothing.
    for (int entry = 24; entry < subtitleLineCount; ++entry) EXPECT_STREQ(subtitleLines[entry], "") << entry;
}

TEST(CaptionTable, ConversionKeepsTheHighLatin1Codes)
{
    // Entry 14 holds the pound and yen signs; they must come out as U+00A3 and U+00A5 and
    // not as replacement or locale-dependent characters.
    const std::u32string converted = codes(latin1ToString(subtitleLines[14]));
    ASSERT_GE(converted.size(), 10u);
    EXPECT_EQ(converted.substr(0, 10), U"* $$ \u00A3\u00A3 \u00A5\u00A5");
    // Codes from both ends of the range and around 0x80 to 0xA0, where code pages that resemble
    // Latin-1 differ from it. Each byte must come out as the code point of the same number.
    const std::u32string all = codes(latin1ToString("\x01\x7F\x80\xA0\xA3\xA5\xE9\xFF"));
    EXPECT_EQ(all, U"\u0001\u007F\u0080\u00A0\u00A3\u00A5\u00E9\u00FF");
}

TEST(CaptionTable, TwoLineEntriesSplitAtTheLineFeed)
{
    struct Case {
        int entry;
        const char* first;
        const char* second;
    };
    // Entry 15 keeps the space before its line feed, so the first part is "if you order the " with
    // the blank at its end.
    const Case cases[] = {
        {5, "examine essential features of", "the latest must-have home kit."},
        {7, "had the perfect kit ready for", "my intelligent life experiments!\""},
        {15, "if you order the ", "korvidal planet reconfigurator -"},
        {22, "blessed be the hivemother.", "sweet flow her nectar."},
    };
    for (const Case& c : cases) {
        const std::string text = subtitleLines[c.entry];
        const size_t split = text.find('\n');
        // Stops the test when there is no line feed, since the substr calls below need a real
        // position.
        ASSERT_NE(split, std::string::npos) << c.entry;
        EXPECT_EQ(text.substr(0, split), c.first);
        EXPECT_EQ(text.substr(split + 1), c.second);
        // A second line feed would make a third line, so none may follow the first.
        EXPECT_EQ(text.find('\n', split + 1), std::string::npos);
    }
    for (int oneLine : {0, 1, 6, 13, 14, 18, 23})
        EXPECT_EQ(std::string(subtitleLines[oneLine]).find('\n'), std::string::npos);
}

// Fixture for the tests that need fonts and OpenGL. The directory is entered once for the whole
// suite, because initCaptions loads its fonts from a path relative to it, and the string
// enterFontDirectory returned is handed back when the suite ends.
class CaptionStep : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        directory = enterFontDirectory();
        // A context that lives as long as the test program keeps the GL driver loaded while
        // render textures come and go.
        testWindow();
    }
    static void TearDownTestSuite() { leaveFontDirectory(directory); }
    static inline std::string directory;
};

// One frame of a sequence: the track value, the screen size, the entry the two texts
// should hold afterwards (-1: empty), and where the two objects stand after the frame.
struct Frame {
    // Cut toward zero to give the index. Index 0 means no caption and index n selects table entry
    // n - 1, so 14.7 becomes index 14 and shows entry 13.
    float value;
    int width;
    int height;
    // Counts from 0 like expectedTexts, one less than the index in `value`. It names the text
    // still held, which an out-of-range value leaves as it was.
    int entry;
    sf::Vector2f black;
    sf::Vector2f white;
};

struct Sequence {
    const char* name;
    std::vector<Frame> frames;
};

constexpr int W = 1280;
constexpr int H = 720;
// Half the width and 50 above the lower edge: 1280 / 2 = 640 and 720 - 50 = 670. The white text
// ends each frame 2 to the left of and 2 above this point.
const sf::Vector2f bottomBlack{640, 670};
const sf::Vector2f bottomWhite{638, 668};
// Indices 15 and 24 use the middle of the screen instead: 1280 / 2 = 640 and 720 / 2 = 360, again
// with white 2 to the left and 2 up.
const sf::Vector2f centreBlack{640, 360};
const sf::Vector2f centreWhite{638, 358};

// The sequences pin down when each text moves. White is placed in every frame, at the centre for
// indices 15 and 24 and at the bottom for other values. Black moves when a new entry is set, and
// in each frame while a centred index is active. Index 0 empties both texts but leaves black where
// it was. Values outside 0 to 63 keep the text, yet still count as the previous index: after 3,
// 64, 3 the last step is a change, so black moves from (640, 670) to (500, 550).
const std::vector<Sequence> sequences = {
    {"index 0 from the first frame",
     {{0.0f, W, H, -1, bottomBlack, bottomWhite}, {0.0f, W, H, -1, bottomBlack, bottomWhite}}},
    {"a caption then 0.99 removes it in place",
     {{5.0f, W, H, 4, bottomBlack, bottomWhite}, {0.99f, W, H, -1, bottomBlack, bottomWhite}}},
    {"-0.99 truncates to 0", {{2.5f, W, H, 1, bottomBlack, bottomWhite}, {-0.99f, W, H, -1, bottomBlack, bottomWhite}}},
    {"14.7 selects index 14", {{14.7f, W, H, 13, bottomBlack, bottomWhite}}},
    {"15.2 selects index 15 in the centre", {{15.2f, W, H, 14, centreBlack, centreWhite}}},
    {"24 is centred too, 23 is not",
     {{24.0f, W, H, 23, centreBlack, centreWhite}, {23.0f, W, H, 22, bottomBlack, bottomWhite}}},
    {"a caption survives -1, 64 and 1000 in the bottom placement",
     {{3.0f, W, H, 2, bottomBlack, bottomWhite},
      {-1.0f, W, H, 2, bottomBlack, bottomWhite},
      {64.0f, W, H, 2, bottomBlack, bottomWhite},
      {1000.0f, W, H, 2, bottomBlack, bottomWhite}}},
    {"returning to the earlier index sets and places the text again",
     {{3.0f, W, H, 2, bottomBlack, bottomWhite},
      {64.0f, 1000, 600, 2, bottomBlack, {498, 548}},
      {3.0f, 1000, 600, 2, {500, 550}, {498, 548}}}},
    {"indices 25 to 63 select empty entries and place them",
     {{5.0f, W, H, 4, bottomBlack, bottomWhite},
      {25.0f, 800, 600, -1, {400, 550}, {398, 548}},
      {63.0f, 1000, 700, -1, {500, 650}, {498, 648}},
      {2.0f, 1000, 700, 1, {500, 650}, {498, 648}}}},
    {"64 does not select entry 63",
     {{7.0f, W, H, 6, bottomBlack, bottomWhite}, {64.0f, W, H, 6, bottomBlack, bottomWhite}}},
    {"from 15 to out of range: white goes down, black stays centred",
     {{15.0f, W, H, 14, centreBlack, centreWhite},
      {-1.0f, W, H, 14, centreBlack, bottomWhite},
      {1000.0f, W, H, 14, centreBlack, bottomWhite}}},
    {"from 24 to 64: the caption stays",
     {{24.0f, W, H, 23, centreBlack, centreWhite}, {64.0f, W, H, 23, centreBlack, bottomWhite}}},
    {"from 15 to another caption: black returns to the bottom",
     {{15.0f, W, H, 14, centreBlack, centreWhite}, {3.0f, W, H, 2, bottomBlack, bottomWhite}}},
    {"the centre caption after 0 is placed again",
     {{15.0f, W, H, 14, centreBlack, centreWhite},
      {0.0f, W, H, -1, centreBlack, bottomWhite},
      {15.0f, 1000, 600, 14, {500, 300}, {498, 298}}}},
    {"a resize in the bottom placement moves only white until the next update",
     {{5.0f, W, H, 4, bottomBlack, bottomWhite},
      {5.0f, 1000, 600, 4, bottomBlack, {498, 548}},
      {6.0f, 1000, 600, 5, {500, 550}, {498, 548}}}},
    {"a resize in the centre placement moves both at once, halves rounded down",
     {{24.0f, W, H, 23, centreBlack, centreWhite},
      {24.0f, 1281, 721, 23, {640, 360}, {638, 358}},
      {24.0f, 1001, 601, 23, {500, 300}, {498, 298}}}},
};

TEST_F(CaptionStep, SequencesOfTrackValues)
{
    sf::RenderTexture target;
    // The target's size plays no part in the expected positions; they follow from the width and
    // height passed to captionStep.
    ASSERT_TRUE(target.create(32, 32));
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        // A new object for each sequence, so that the previous index starts at 0 and no text or
        // position carries over from the sequence before.
        Captions captions;
        initCaptions(captions, W, H);
        std::vector<float> values;
        for (const Frame& frame : sequence.frames) values.push_back(frame.value);
        const Track textindex = stepTrack("textindex", values);
        for (size_t i = 0; i < sequence.frames.size(); ++i) {
            const Frame& frame = sequence.frames[i];
            SCOPED_TRACE("frame " + std::to_string(i) + ", value " + std::to_string(frame.value));
            // Frame i reads the track halfway between times i and i + 1 and must still get value
            // i, so the track has to hold its value and not blend toward the next one.
            captionStep(captions, target, &textindex, static_cast<double>(i) + 0.5, frame.width, frame.height);

            const std::u32string expected = frame.entry < 0 ? U"" : fromUtf8(expectedTexts[frame.entry]);
            EXPECT_EQ(codes(captions.blackCaption.getString()), expected);
            EXPECT_EQ(codes(captions.whiteCaption.getString()), expected);
            EXPECT_EQ(captions.blackCaption.getPosition(), frame.black);
            EXPECT_EQ(captions.whiteCaption.getPosition(), frame.white);

            // Origins name the centre of the size of the local bounds (not of the box with its
            // offsets). White is placed every frame; black whenever its text is set.
            const sf::FloatRect whiteBounds = captions.whiteCaption.getLocalBounds();
            // The origin leaves out the bounds' left and top offsets, so the glyphs sit off the
            // nominal centre by those offsets; glyphRows adds the top one back. An empty text has
            // empty bounds and its origin is (0, 0).
            EXPECT_EQ(captions.whiteCaption.getOrigin(), sf::Vector2f(whiteBounds.width / 2, whiteBounds.height / 2));
            // Black's origin goes unchecked when the text is empty, because index 0 clears the
            // text without placing it again and the origin can still belong to the earlier
            // caption.
            if (frame.entry >= 0) {
                const sf::FloatRect blackBounds = captions.blackCaption.getLocalBounds();
                EXPECT_EQ(captions.blackCaption.getOrigin(),
                          sf::Vector2f(blackBounds.width / 2, blackBounds.height / 2));
            }
        }
    }
}

TEST_F(CaptionStep, InitialStateIsEmptyAndPlacedAtTheBottom)
{
    Captions captions;
    // Odd sizes show the rounding: 1001 / 2 gives 500, and 601 - 50 gives 551. White starts at 500
    // - 2 = 498 and 551 - 6 = 545, the place of its upper copy; after a captionStep it stands at
    // the lower one, 2 above black.
    initCaptions(captions, 1001, 601);
    EXPECT_TRUE(captions.blackCaption.getString().isEmpty());
    EXPECT_TRUE(captions.whiteCaption.getString().isEmpty());
    // Starting from 0 means that a first frame with index 0 is no change, so the empty texts stay
    // where initCaptions put them.
    EXPECT_EQ(captions.previousTextIndex, 0);
    EXPECT_EQ(captions.blackCaption.getPosition(), sf::Vector2f(500, 551));
    EXPECT_EQ(captions.whiteCaption.getPosition(), sf::Vector2f(498, 545));
    EXPECT_EQ(captions.blackCaption.getCharacterSize(), 36u);
    EXPECT_EQ(captions.whiteCaption.getCharacterSize(), 36u);
    EXPECT_EQ(captions.blackCaption.getFillColor(), sf::Color(0, 0, 0, 255));
    EXPECT_EQ(captions.whiteCaption.getFillColor(), sf::Color(255, 255, 255, 255));
    // sf::Text keeps a pointer to its font, here to a member of the same Captions object. Copying
    // or moving an initialised Captions would leave the new texts pointing at the old object's
    // fonts.
    EXPECT_EQ(captions.blackCaption.getFont(), &captions.invFont);
    EXPECT_EQ(captions.whiteCaption.getFont(), &captions.regFont);
    // The fonts really loaded from gfx/: a glyph of the inverse font has a size.
    EXPECT_GT(captions.invFont.getGlyph(U'A', 36, false).bounds.width, 0.0f);
    EXPECT_GT(captions.regFont.getGlyph(U'A', 36, false).bounds.width, 0.0f);
}

TEST_F(CaptionStep, AMissingTrackShowsNothing)
{
    sf::RenderTexture target;
    ASSERT_TRUE(target.create(32, 32));
    Captions captions;
    initCaptions(captions, W, H);
    // A track without any values and a null track pointer must both act like index 0: no text, and
    // the previous index stays 0.
    const Track empty = stepTrack("textindex", {});
    captionStep(captions, target, &empty, 100.0, W, H);
    captionStep(captions, target, nullptr, 100.0, W, H);
    EXPECT_TRUE(captions.blackCaption.getString().isEmpty());
    EXPECT_EQ(captions.previousTextIndex, 0);
}

// Where black and white pixels of the drawn caption lie on a grey background.
struct InkRows {
    // Rows count from the top of the picture, and -1 means that no such pixel was found.
    int firstBlack = -1, lastBlack = -1, firstWhite = -1, lastWhite = -1;
    // The left edge starts far beyond any picture width so that the first black pixel replaces it
    // through min; the right edge starts at -1 for max.
    int leftBlack = 1 << 30, rightBlack = -1;
    long blackCount = 0;
};

// Sorts pixels into black, white and neither. The limits 40 and 215 lie well away from the grey
// 128 of the background, so blended glyph edges near the grey count as neither.
InkRows findInk(const sf::Image& image)
{
    InkRows ink;
    const sf::Vector2u size = image.getSize();
    // Rows are visited from top to bottom, so the first hit fixes the first row and each later hit
    // moves the last row down.
    for (unsigned y = 0; y < size.y; ++y)
        for (unsigned x = 0; x < size.x; ++x) {
            const sf::Color c = image.getPixel(x, y);
            const int row = static_cast<int>(y);
            if (c.r < 40 && c.g < 40 && c.b < 40) {
                if (ink.firstBlack < 0) ink.firstBlack = row;
                ink.lastBlack = row;
                ink.leftBlack = std::min(ink.leftBlack, static_cast<int>(x));
                ink.rightBlack = std::max(ink.rightBlack, static_cast<int>(x));
                ++ink.blackCount;
            } else if (c.r > 215 && c.g > 215 && c.b > 215) {
                if (ink.firstWhite < 0) ink.firstWhite = row;
                ink.lastWhite = row;
            }
        }
    return ink;
}

// The rows a drawn text's glyphs cover when its centre row is `y`: the origin is half the
// bounds' size, and the glyphs start `top` below the text's own origin line.
std::pair<float, float> glyphRows(const sf::Text& text, float y)
{
    const sf::FloatRect bounds = text.getLocalBounds();
    const float first = y - bounds.height / 2 + bounds.top;
    // The last row is inclusive, hence the - 1: a height of 30 starting at row 100 ends at row
    // 129.
    return {first, first + bounds.height - 1};
}

TEST_F(CaptionStep, DrawnCaptionLiesWhereItsPlacementSays)
{
    // A 1500 x 240 picture, wide enough for the longest one-line caption: the bottom
    // placement centres black at y = 190, the centre one at y = 120; the white copies stand
    // 6 and 2 rows higher. Index 19 is "no extra charge!", 24 and 15 are centred.
    struct Case {
        float value;
        float centreY;
    };
    // With a height of 240 the bottom placement is 240 - 50 = 190 and the centre one 240 / 2 =
    // 120.
    const Case cases[] = {{19.0f, 190}, {24.0f, 120}, {15.0f, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        sf::RenderTexture target;
        ASSERT_TRUE(target.create(1500, 240));
        // Mid-grey, so that black and white ink can both be told from the background.
        target.clear(sf::Color(128, 128, 128));
        Captions captions;
        initCaptions(captions, 1500, 240);
        const Track textindex = constantTrack("textindex", c.value);
        captionStep(captions, target, &textindex, 0.0, 1500, 240);
        // SFML brings the texture up to date in display(), so the picture must not be read before
        // this call.
        target.display();
        const sf::Image image = target.getTexture().copyToImage();
        // When the variable names a directory, each picture is kept there for viewing, such as
        // caption_19.png; the checks do not depend on it.
        if (const char* dir = std::getenv("PLANETSHOW_TEST_OUTPUT"))
            image.saveToFile(std::string(dir) + "/caption_" + std::to_string(static_cast<int>(c.value)) + ".png");

        const InkRows ink = findInk(image);
        // These two checks end the test when ink is missing, because the comparisons below would
        // otherwise work on the starting values -1 and 1 << 30.
        ASSERT_GE(ink.blackCount, 50) << "no black text drawn";
        ASSERT_GE(ink.firstWhite, 0) << "no white copy drawn";
        const auto [blackFirst, blackLast] = glyphRows(captions.blackCaption, c.centreY);
        // Takes the white text's own bounds, since the two texts use different fonts. The centre
        // given is that of the upper copy, 6 rows above black.
        const auto [whiteFirst, whiteLast] = glyphRows(captions.whiteCaption, c.centreY - 6);
        EXPECT_NEAR(ink.firstBlack, blackFirst, 2.0);
        EXPECT_NEAR(ink.lastBlack, blackLast, 2.0);
        // The upper white copy shows above the black text; the lower one ends 2 rows above
        // the black text's end, so white never reaches below the black glyphs.
        EXPECT_NEAR(ink.firstWhite, whiteFirst, 2.0);
        // The lower white copy stands 6 - 2 = 4 rows below the upper one, so its last row is
        // whiteLast + 4; the other 2 rows are tolerance for glyph edges.
        EXPECT_LE(ink.lastWhite, whiteLast + 4 + 2);
        EXPECT_LT(ink.firstWhite, ink.firstBlack);
        // Horizontally centred on x = 750.
        const sf::FloatRect bounds = captions.blackCaption.getLocalBounds();
        // Half the width to the left of the middle is where the origin puts the text, and
        // bounds.left is the gap before the first glyph's ink.
        const float blackLeft = 750 - bounds.width / 2 + bounds.left;
        EXPECT_NEAR(ink.leftBlack, blackLeft, 2.0);
        EXPECT_NEAR(ink.rightBlack, blackLeft + bounds.width - 1, 2.0);
    }
}

TEST_F(CaptionStep, IndexZeroDrawsNothingVisible)
{
    sf::RenderTexture target;
    ASSERT_TRUE(target.create(320, 240));
    target.clear(sf::Color(128, 128, 128));
    Captions captions;
    initCaptions(captions, 320, 240);
    // The first frame shows a real caption, so the second has something to remove; starting at 0
    // would pass even if index 0 did not clear the text.
    const Track textindex = stepTrack("textindex", {19.0f, 0.0f});
    captionStep(captions, target, &textindex, 0.0, 320, 240);
    // Wipes the first frame's caption, leaving the ink of the second call as the only ink that can
    // be found.
    target.clear(sf::Color(128, 128, 128));
    captionStep(captions, target, &textindex, 1.0, 320, 240);
    target.display();
    const InkRows ink = findInk(target.getTexture().copyToImage());
    EXPECT_EQ(ink.blackCount, 0);
    EXPECT_EQ(ink.firstWhite, -1);
}

TEST_F(CaptionStep, AWindowTargetDrawsIntoTheBoundFramebuffer)
{
    // The show passes its window while its composite image's framebuffer is bound: the
    // caption must land there, and that framebuffer must still be bound afterwards. A window
    // that has not drawn yet is what the show's first frame has; the windowing library
    // unbinds framebuffers when it first makes such a window its drawing target.
    sf::RenderWindow window(sf::VideoMode(64, 64, 32), "caption test", sf::Style::None);
    window.setVisible(false);
    const int width = 64;
    const int height = 64;
    // OpenGL does not share framebuffer objects between contexts, so the composite is made after
    // the window, with the window's context current. Its grey of 0.5 lies between the two limits
    // used below.
    OffscreenTarget composite = makeOffscreenTarget(width, height, {0.5f, 0.5f, 0.5f, 1.0f});
    Captions captions;
    initCaptions(captions, width, height);
    const Track textindex = constantTrack("textindex", 19.0f);
    // Bound after the window and the captions are made, so that captionStep is the single call
    // between this bind and the query that follows.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, composite.framebuffer);
    captionStep(captions, window, &textindex, 0.0, width, height);
    // If the query fails, the -1 stays and cannot match a framebuffer's number.
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(composite.framebuffer));
    glFinish();
    // Reads from the composite by its number, so a caption that went to the window instead leaves
    // plain grey here and both counts at 0.
    const std::vector<uint8_t> rgba = readPixels(composite.framebuffer, width, height);
    int black = 0, white = 0;
    // Four bytes make one pixel; alpha is left out of the test.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        if (rgba[i] < 40 && rgba[i + 1] < 40 && rgba[i + 2] < 40) ++black;
        if (rgba[i] > 215 && rgba[i + 1] > 215 && rgba[i + 2] > 215) ++white;
    }
    // The picture is much narrower than the caption, which is cut off at both sides, so the test
    // asks for a small number of pixels and not for a position.
    EXPECT_GT(black, 20) << "no black caption pixels in the bound framebuffer";
    EXPECT_GT(white, 5) << "no white caption pixels in the bound framebuffer";
    // The checks above are EXPECTs, so this is reached even when one of them fails.
    destroyOffscreenTarget(composite);
}

// The built-in texts as a script of one's own writes them (UTF-8, 15 and 24 in the centre) give
// the very strings and places of the built-in table, the pound and yen signs included.
TEST(CaptionTable, TheBuiltInTextsWrittenAsUtf8GiveTheSameTable)
{
    ShowStory story;
    story.ownCaptions = true;
    for (int entry = 0; entry < 24; ++entry)
        story.captions.push_back({entry + 1, expectedTexts[entry],
                                  entry == 14 || entry == 23 ? CaptionPlace::centre : CaptionPlace::bottom});
    const CaptionTable own = captionTableOf(story);
    const CaptionTable builtIn = builtInCaptionTable();
    ASSERT_EQ(own.size(), static_cast<size_t>(captionIndexLimit));
    ASSERT_EQ(builtIn.size(), own.size());
    for (size_t i = 0; i < own.size(); ++i) {
        EXPECT_EQ(codes(own[i].text), codes(builtIn[i].text)) << "index " << i + 1;
        EXPECT_EQ(own[i].centre, builtIn[i].centre) << "index " << i + 1;
    }
    // Without a section of its own, a story tells the built-in captions.
    const CaptionTable none = captionTableOf(ShowStory{});
    EXPECT_EQ(codes(none[14].text), codes(builtIn[14].text));
    EXPECT_TRUE(none[23].centre);
}

// A story of its own: its places choose the centre (15 is no longer special), an index it does
// not list is empty at the bottom.
TEST_F(CaptionStep, ACaptionsTableOfOnesOwnPlacesByItsEntries)
{
    ShowStory story;
    story.ownCaptions = true;
    story.captions = {{2, "two\nlines", CaptionPlace::centre}, {15, "fifteen \xE2\x82\xAC", CaptionPlace::bottom}};
    sf::RenderTexture target;
    ASSERT_TRUE(target.create(32, 32));
    Captions captions;
    initCaptions(captions, W, H, captionTableOf(story));
    const Track textindex = stepTrack("textindex", {2.0f, 64.0f, 15.0f, 24.0f, 2.0f});
    const struct {
        const char32_t* text;
        sf::Vector2f black;
        sf::Vector2f white;
    } expected[] = {
        {U"two\nlines", centreBlack, centreWhite},     {U"two\nlines", centreBlack, bottomWhite},
        {U"fifteen \u20AC", bottomBlack, bottomWhite}, {U"", bottomBlack, bottomWhite},
        {U"two\nlines", centreBlack, centreWhite},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        captionStep(captions, target, &textindex, static_cast<double>(i) + 0.5, W, H);
        EXPECT_EQ(codes(captions.blackCaption.getString()), expected[i].text);
        EXPECT_EQ(captions.blackCaption.getPosition(), expected[i].black);
        EXPECT_EQ(captions.whiteCaption.getPosition(), expected[i].white);
    }
}

// The caption state holds no text: taken while the captions tell some texts and restored under
// others, the captions stand exactly as they would had the others been told from the start
// (texts, origins, places), at every frame of a sequence through every kind of change.
TEST_F(CaptionStep, AStateRestoredUnderOtherTextsStandsAsIfDrawnWithThem)
{
    ShowStory first;
    first.ownCaptions = true;
    first.captions = {
        {1, "a", CaptionPlace::bottom}, {2, "bb\nbbbb", CaptionPlace::centre}, {3, "", CaptionPlace::bottom}};
    ShowStory second;
    second.ownCaptions = true;
    second.captions = {{1, "a much longer first caption", CaptionPlace::centre},
                       {2, "x", CaptionPlace::bottom},
                       {3, "three\nof\nthem", CaptionPlace::bottom},
                       {9, "nine", CaptionPlace::centre}};
    const std::vector<float> values = {0, 1, 1, 2, 2, -1, 64, 2, 0, 0, 3, 9, 70, 9, 1, 0, 2, 5, 9, 9, 1};
    const Track textindex = stepTrack("textindex", values);
    Captions underFirst;
    Captions underSecond;
    Captions restored;
    initCaptions(underFirst, W, H, captionTableOf(first));
    initCaptions(underSecond, W, H, captionTableOf(second));
    initCaptions(restored, W, H, captionTableOf(second));
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i) + ", value " + std::to_string(values[i]));
        restoreCaptionState(restored, captionState(underFirst));
        for (Captions* captions : {&underSecond, &restored}) {
            SCOPED_TRACE(captions == &restored ? "restored" : "stepped");
            EXPECT_EQ(captions->previousTextIndex, underSecond.previousTextIndex);
            EXPECT_EQ(codes(captions->blackCaption.getString()), codes(underSecond.blackCaption.getString()));
            // Where the black text is drawn; an empty one draws nothing wherever it stands.
            if (!underSecond.blackCaption.getString().isEmpty()) {
                EXPECT_EQ(captions->blackCaption.getPosition(), underSecond.blackCaption.getPosition());
                EXPECT_EQ(captions->blackCaption.getOrigin(), underSecond.blackCaption.getOrigin());
            }
        }
        const double row = static_cast<double>(i) + 0.5;
        stepCaptions(underFirst, &textindex, row, W, H);
        stepCaptions(underSecond, &textindex, row, W, H);
        // The restored captions step on as the others do, and stand where they stand.
        stepCaptions(restored, &textindex, row, W, H);
        EXPECT_EQ(codes(restored.whiteCaption.getString()), codes(underSecond.whiteCaption.getString()));
        EXPECT_EQ(restored.whiteCaption.getPosition(), underSecond.whiteCaption.getPosition());
        EXPECT_EQ(restored.whiteCaption.getOrigin(), underSecond.whiteCaption.getOrigin());
        if (!underSecond.blackCaption.getString().isEmpty()) {
            EXPECT_EQ(restored.blackCaption.getPosition(), underSecond.blackCaption.getPosition());
            EXPECT_EQ(restored.blackCaption.getOrigin(), underSecond.blackCaption.getOrigin());
        }
    }
}

// A table taken while a caption shows changes the caption at once: its new text, its new place.
TEST_F(CaptionStep, ANewTableChangesTheCaptionShownAtOnce)
{
    ShowStory story;
    story.ownCaptions = true;
    story.captions = {{4, "four", CaptionPlace::bottom}};
    Captions captions;
    initCaptions(captions, W, H, captionTableOf(story));
    const Track textindex = constantTrack("textindex", 4.0f);
    stepCaptions(captions, &textindex, 0.0, W, H);
    EXPECT_EQ(captions.blackCaption.getPosition(), bottomBlack);
    story.captions = {{4, "four, now in the middle", CaptionPlace::centre}};
    useCaptionTable(captions, captionTableOf(story));
    EXPECT_EQ(codes(captions.blackCaption.getString()), U"four, now in the middle");
    EXPECT_EQ(captions.blackCaption.getPosition(), centreBlack);
    const sf::FloatRect bounds = captions.blackCaption.getLocalBounds();
    EXPECT_EQ(captions.blackCaption.getOrigin(), sf::Vector2f(bounds.width / 2, bounds.height / 2));
}

TEST_F(CaptionStep, TheCharactersTheFontsLackAreFoundOnceEach)
{
    const std::string plain = "plain \xC2\xA3\xC2\xA5 text\nand a second line";
    const std::string lacks = "\xE4\xB8\xAD x \xE4\xB8\xAD \xF0\x9F\x98\x80";
    const std::vector<std::vector<char32_t>> lacking = charactersCaptionFontsLack(
        {sf::String::fromUtf8(plain.begin(), plain.end()), sf::String::fromUtf8(lacks.begin(), lacks.end())});
    ASSERT_EQ(lacking.size(), 2u);
    EXPECT_TRUE(lacking[0].empty());
    EXPECT_EQ(lacking[1], (std::vector<char32_t>{U'\u4E2D', U'\U0001F600'}));
}

}  // namespace

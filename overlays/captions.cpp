#include "captions.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SFML/Graphics/RenderStates.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/System/String.hpp>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>

// The built-in texts are ISO 8859-1: "\xA3" is the pound sign, "\xA5" the yen sign, and a
// line feed splits a caption into two lines.
const char* const subtitleLines[subtitleLineCount] = {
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
    "* $$ \xA3\xA3 \xA5\xA5 > we accept most stardard units of currency < \xA5\xA5 \xA3\xA3 $$ *",
    "if you order the \nkorvidal planet reconfigurator -",
    "during the next five\nstandard sixth moon orbits -",
    "we'll throw in this eye-catching\nhomestead for your brood -",
    "no extra charge!",
    "this program is brought to you by\nthe eternally gnawing insect in your brain -",
    "in co-operation with uncle rand(51223) corporation\nand the <attempting translation>zutmkkr3wwe91 group.",
    "subtitles made possible by a grant\nfrom the unending hivemother.",
    "blessed be the hivemother.\nsweet flow her nectar.",
    "it is now safe to turn off your neural implant.",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
};

sf::String latin1ToString(const char* text)
{
    // Every byte becomes the character with the same code, whatever the current locale.
    std::basic_string<sf::Uint32> characters;
    for (const unsigned char* byte = reinterpret_cast<const unsigned char*>(text); *byte != 0; ++byte)
        characters.push_back(*byte);
    return sf::String(characters);
}

CaptionTable builtInCaptionTable()
{
    CaptionTable table(captionIndexLimit);
    for (int index = 1; index <= captionIndexLimit; ++index)
        table[static_cast<size_t>(index - 1)] = {latin1ToString(subtitleLines[index - 1]), index == 15 || index == 24};
    return table;
}

CaptionTable captionTableOf(const ShowStory& story)
{
    if (!story.ownCaptions) return builtInCaptionTable();
    CaptionTable table(captionIndexLimit);
    for (const StoryCaption& caption : story.captions) {
        if (caption.index < 1 || caption.index > captionIndexLimit) continue;
        CaptionEntry& entry = table[static_cast<size_t>(caption.index - 1)];
        entry.text = sf::String::fromUtf8(caption.text.begin(), caption.text.end());
        entry.centre = caption.place == CaptionPlace::centre;
    }
    return table;
}

std::vector<std::vector<char32_t>> charactersCaptionFontsLack(const std::vector<sf::String>& texts)
{
    std::vector<std::vector<char32_t>> lacking(texts.size());
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return lacking;
    FT_Face faces[2] = {nullptr, nullptr};
    bool read = true;
    for (int i = 0; i < 2; ++i) read = read && FT_New_Face(library, captionFontFiles[i], 0, &faces[i]) == 0;
    for (size_t t = 0; read && t < texts.size(); ++t)
        for (const sf::Uint32 code : texts[t]) {
            std::vector<char32_t>& lacks = lacking[t];
            if (code == '\n' || std::find(lacks.begin(), lacks.end(), code) != lacks.end()) continue;
            for (FT_Face face : faces)
                if (FT_Get_Char_Index(face, code) == 0) {
                    lacks.push_back(code);
                    break;
                }
        }
    for (FT_Face face : faces)
        if (face != nullptr) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return lacking;
}

namespace {

// The origin goes to the centre of the local bounds' size (their left/top offsets are not
// used), so that the position names the centre of the text block.
void placeText(sf::Text& text, long long x, long long y)
{
    const sf::FloatRect bounds = text.getLocalBounds();
    text.setOrigin(bounds.width / 2.0f, bounds.height / 2.0f);
    text.setPosition(static_cast<float>(x), static_cast<float>(y));
}

// Where a new caption goes: black at the bottom centre, white 2 left and 6 up from it.
// Coordinates are taken on (wide) integers, halves rounded toward zero.
void placeForUpdate(Captions& captions, long long width, long long height)
{
    placeText(captions.blackCaption, width / 2, height - 50);
    placeText(captions.whiteCaption, width / 2 - 2, height - 56);
    captions.placedWidth = static_cast<int32_t>(width);
    captions.placedHeight = static_cast<int32_t>(height);
}

// The black caption in the centre, as a frame of a centred caption places it.
void placeBlackInCentre(Captions& captions, long long width, long long height)
{
    placeText(captions.blackCaption, width / 2, height / 2);
    captions.placedWidth = static_cast<int32_t>(width);
    captions.placedHeight = static_cast<int32_t>(height);
}

// The entry index `index` chooses, or nullptr for an index outside 1 to captionIndexLimit.
const CaptionEntry* entryOf(const Captions& captions, int32_t index)
{
    if (index < 1 || index > static_cast<int32_t>(captions.table.size())) return nullptr;
    return &captions.table[static_cast<size_t>(index - 1)];
}

bool isCentreIndex(const Captions& captions, int32_t index)
{
    const CaptionEntry* entry = entryOf(captions, index);
    return entry != nullptr && entry->centre;
}

}  // namespace

void initCaptions(Captions& captions, int width, int height, CaptionTable table)
{
    captions.invFont.loadFromFile(captionFontFiles[0]);
    captions.regFont.loadFromFile(captionFontFiles[1]);
    captions.blackCaption = sf::Text(sf::String(), captions.invFont);
    captions.whiteCaption = sf::Text(sf::String(), captions.regFont);
    captions.blackCaption.setCharacterSize(36);
    captions.blackCaption.setFillColor(sf::Color::Black);
    captions.whiteCaption.setCharacterSize(36);
    captions.whiteCaption.setFillColor(sf::Color::White);
    captions.table = std::move(table);
    captions.previousTextIndex = 0;
    captions.shownTextIndex = 0;
    placeForUpdate(captions, width, height);
}

CaptionState captionState(const Captions& captions)
{
    return CaptionState{captions.previousTextIndex, captions.shownTextIndex, captions.placedWidth,
                        captions.placedHeight};
}

void restoreCaptionState(Captions& captions, const CaptionState& state)
{
    // Between two updates the captions hold one text, so the black caption was last placed
    // from that text's bounds, where its index's place puts it: at the update, or by a frame
    // in the centre (a centred index is the one shown then). After an index 0 the texts are
    // empty and the place drawn nowhere.
    const CaptionEntry* entry = entryOf(captions, state.shownTextIndex);
    const sf::String text = entry != nullptr ? entry->text : sf::String();
    captions.blackCaption.setString(text);
    captions.whiteCaption.setString(text);
    placeForUpdate(captions, state.width, state.height);
    if (entry != nullptr && entry->centre) placeBlackInCentre(captions, state.width, state.height);
    captions.previousTextIndex = state.previousTextIndex;
    captions.shownTextIndex = state.shownTextIndex;
}

void useCaptionTable(Captions& captions, CaptionTable table)
{
    const CaptionState state = captionState(captions);
    captions.table = std::move(table);
    restoreCaptionState(captions, state);
}

namespace {

// The caption step of one frame: the index at the row chooses the text, the texts are placed,
// and (with a target) the three copies drawn. Without a target the texts and places it leaves
// are the same: drawing a text takes its bounds as placing it does and changes nothing else.
void runCaptionStep(Captions& captions, sf::RenderTarget* target, const Track* textindex, double row, int width,
                    int height)
{
    const long long w = width;
    const long long h = height;
    sf::Text& black = captions.blackCaption;
    sf::Text& white = captions.whiteCaption;
    const auto draw = [target](const sf::Text& text) {
        if (target != nullptr) target->draw(text, sf::RenderStates::Default);
    };

    const double value = textindex != nullptr ? trackValue(textindex, row) : 0.0;
    const int32_t index = truncateToInt32(value);

    if (index != captions.previousTextIndex && index >= 1 && index <= 63) {
        const CaptionEntry* entry = entryOf(captions, index);
        const sf::String text = entry != nullptr ? entry->text : sf::String();
        black.setString(text);
        white.setString(text);
        captions.shownTextIndex = index;
        placeForUpdate(captions, w, h);
    } else if (index != captions.previousTextIndex && index == 0) {
        black.setString(sf::String());
        white.setString(sf::String());
        captions.shownTextIndex = 0;
    }

    if (isCentreIndex(captions, index)) {
        placeBlackInCentre(captions, w, h);
        placeText(white, w / 2 - 2, h / 2 - 6);
        draw(white);
        white.setPosition(static_cast<float>(w / 2 - 2), static_cast<float>(h / 2 - 2));
        draw(white);
        draw(black);
    } else {
        placeText(white, w / 2 - 2, h - 56);
        draw(white);
        white.setPosition(static_cast<float>(w / 2 - 2), static_cast<float>(h - 52));
        draw(white);
        draw(black);
    }

    captions.previousTextIndex = index;
}

}  // namespace

void captionStep(Captions& captions, sf::RenderTarget& target, const Track* textindex, double row, int width,
                 int height)
{
    // The captions go into whatever framebuffer the caller has bound (the show binds its
    // composite image). When pushGLStates has to make a window the library's drawing target
    // (its first use, or after another target was drawn to), this version of the windowing
    // library unbinds every framebuffer object; so for a window target the caller's binding
    // is put back. A render texture binds and draws into its own.
    GLint boundFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &boundFramebuffer);
    const bool isWindow = dynamic_cast<sf::RenderWindow*>(&target) != nullptr;
    target.pushGLStates();
    if (isWindow) glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(boundFramebuffer));
    runCaptionStep(captions, &target, textindex, row, width, height);
    target.popGLStates();
    if (isWindow) glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(boundFramebuffer));
}

void stepCaptions(Captions& captions, const Track* textindex, double row, int width, int height)
{
    runCaptionStep(captions, nullptr, textindex, row, width, height);
}

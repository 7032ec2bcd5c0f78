#pragma once

// Captions: the subtitle line chosen by the "textindex" track, drawn as black text over two
// white copies, near the bottom of the picture or in its centre: the built-in show's texts
// (indices 15 and 24 in the centre), or the show's own (show_story.h).

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/Graphics/Text.hpp>
#include <SFML/System/String.hpp>
#include <cstdint>
#include <vector>

#include "show_story.h"
#include "sync.h"

constexpr int subtitleLineCount = 64;
// ISO 8859-1 texts; entries 24 to 63 are empty. Index n (1 to 63) selects entry n - 1.
extern const char* const subtitleLines[subtitleLineCount];

// An ISO 8859-1 text as a text-library string: each byte becomes the character of that code.
sf::String latin1ToString(const char* text);

// One caption "textindex" can choose: its text and whether it stands in the centre of the
// picture rather than near its bottom.
struct CaptionEntry {
    sf::String text;
    bool centre = false;
};
// Index n (1 to captionIndexLimit) chooses entry n - 1.
using CaptionTable = std::vector<CaptionEntry>;
// The built-in captions: subtitleLines, indices 15 and 24 in the centre.
CaptionTable builtInCaptionTable();
// The captions of a story: its own (UTF-8 texts; an index it does not list is empty, at the
// bottom) when it has a [captions] section, else the built-in ones.
CaptionTable captionTableOf(const ShowStory& story);

// The caption fonts, relative to the working directory: the black text's and the white copies'.
inline constexpr const char* captionFontFiles[2] = {"gfx/CAMCORDER_INV.ttf", "gfx/CAMCORDER_REG.ttf"};
// For each of `texts`, the characters (other than line feeds) that a caption font in the
// working directory has no glyph for, each once, in the order they come; none when a font
// cannot be read.
std::vector<std::vector<char32_t>> charactersCaptionFontsLack(const std::vector<sf::String>& texts);

// Members are destroyed in reverse order: whiteCaption, blackCaption, regFont, invFont.
struct Captions {
    sf::Font invFont;
    sf::Font regFont;
    sf::Text blackCaption;
    sf::Text whiteCaption;
    CaptionTable table;
    int32_t previousTextIndex = 0;
    int32_t shownTextIndex = 0;  // the index whose text the two captions hold (0: none)
    // The screen size the black caption was last placed for.
    int32_t placedWidth = 0;
    int32_t placedHeight = 0;
};

// What a caption step hands to the next: the index it read, the index whose text the captions
// hold (an index outside 0 to 63 keeps the text and places of the steps before) and the screen
// they were placed for. It holds no text and no place: those follow from the table, so that a
// state taken under some texts is restored under others as the captions would stand had the
// show been drawn with those all along (the black caption stands where its index's place puts
// it, its origin at the middle of the text's bounds).
struct CaptionState {
    int32_t previousTextIndex = 0;
    int32_t shownTextIndex = 0;
    int32_t width = 0;
    int32_t height = 0;
};
CaptionState captionState(const Captions& captions);
// Puts the captions back as they were when `state` was taken, with the texts and places of
// their table (the fonts are the captions' own).
void restoreCaptionState(Captions& captions, const CaptionState& state);
// The captions take `table`; the caption shown (if any) takes its new text and place at once.
void useCaptionTable(Captions& captions, CaptionTable table);

// Loads the caption fonts, sets up both texts empty and places them for a width x height
// screen; the captions take the built-in table, or `table` when given.
void initCaptions(Captions& captions, int width, int height, CaptionTable table = builtInCaptionTable());

// One frame's caption step: choose the text from "textindex" at the row, place and draw it
// into whatever framebuffer is bound, inside the target's pushGLStates / popGLStates.
void captionStep(Captions& captions, sf::RenderTarget& target, const Track* textindex, double row, int width,
                 int height);
// The same step without drawing: the captions are left with the texts and places captionStep
// leaves them with, so that the caption state of any frame can be had by stepping over the
// frames before it. Needs no framebuffer; the fonts' glyphs it measures need the GL context.
void stepCaptions(Captions& captions, const Track* textindex, double row, int width, int height);

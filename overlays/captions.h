#pragma once

// Captions: the subtitle line chosen by the "textindex" track, drawn as black text over two
// white copies, near the bottom of the picture or (indices 15 and 24) in its centre.

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/Graphics/Text.hpp>
#include <SFML/System/String.hpp>
#include <cstdint>

#include "sync.h"

constexpr int subtitleLineCount = 64;
// ISO 8859-1 texts; entries 24 to 63 are empty. Index n (1 to 63) selects entry n - 1.
extern const char* const subtitleLines[subtitleLineCount];

// An ISO 8859-1 text as a text-library string: each byte becomes the character of that code.
sf::String latin1ToString(const char* text);

// Members are destroyed in reverse order: whiteCaption, blackCaption, regFont, invFont.
struct Captions {
    sf::Font invFont;
    sf::Font regFont;
    sf::Text blackCaption;
    sf::Text whiteCaption;
    int32_t previousTextIndex = 0;
    int32_t shownTextIndex = 0;  // the index whose text the two captions hold (0: none)
};

// What a caption step hands to the next: the index it read, the text the captions hold and
// where they stand (an index outside 0 to 63 keeps the text and places of the steps before).
struct CaptionState {
    int32_t previousTextIndex = 0;
    int32_t shownTextIndex = 0;
    sf::Vector2f blackOrigin, blackPosition, whiteOrigin, whitePosition;
};
CaptionState captionState(const Captions& captions);
// Puts the captions back as they were when `state` was taken (the fonts are the captions' own).
void restoreCaptionState(Captions& captions, const CaptionState& state);

// Loads "gfx/CAMCORDER_INV.ttf" and "gfx/CAMCORDER_REG.ttf" (relative to the working
// directory), sets up both texts empty and places them for a width x height screen.
void initCaptions(Captions& captions, int width, int height);

// One frame's caption step: choose the text from "textindex" at the row, place and draw it
// into whatever framebuffer is bound, inside the target's pushGLStates / popGLStates.
void captionStep(Captions& captions, sf::RenderTarget& target, const Track* textindex, double row, int width,
                 int height);
// The same step without drawing: the captions are left with the texts and places captionStep
// leaves them with, so that the caption state of any frame can be had by stepping over the
// frames before it. Needs no framebuffer; the fonts' glyphs it measures need the GL context.
void stepCaptions(Captions& captions, const Track* textindex, double row, int width, int height);

#include "captions.h"

// Not yet written: lands with the captions.
const char* const subtitleLines[subtitleLineCount] = {};
void initCaptions(Captions&, int, int) {}
void captionStep(Captions&, sf::RenderTarget&, const Track*, double, int, int) {}

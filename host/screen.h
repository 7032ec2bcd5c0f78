#pragma once

#include <cstdint>

// The window size the show draws for: 1280 x 720 at start, changed only by the frame
// loop's resize handling.
extern int32_t screenWidth;
extern int32_t screenHeight;

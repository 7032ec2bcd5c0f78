/*
 * Defines the two window-size globals that every includer of screen.h shares.
 */
#include "screen.h"

int32_t screenWidth = 1280;
int32_t screenHeight = 720;

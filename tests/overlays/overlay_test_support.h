#pragma once

// Helpers shared by the overlay tests: a scratch working directory holding the two caption
// fonts, and tracks built in memory.

#include <string>
#include <vector>

#include "sync.h"

// Creates a fresh temporary directory with gfx/CAMCORDER_INV.ttf and gfx/CAMCORDER_REG.ttf
// (copies of system fonts) and makes it the working directory. Returns its path.
std::string enterFontDirectory();
// Leaves and removes a directory made by enterFontDirectory.
void leaveFontDirectory(const std::string& directory);

// A track that holds `value` at every row: one step key at row 0.
Track constantTrack(const char* name, float value);

// A track of step keys, key i at row i with values[i].
Track stepTrack(const char* name, const std::vector<float>& values);

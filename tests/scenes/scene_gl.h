#pragma once

// Drawing the scene programs in tests, benchmarks and the picture tool: one full-screen
// rectangle into an offscreen target, with named uniforms.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "gl_test_support.h"

struct UniformValue {
    const char* name;
    std::vector<float> values;  // 1, 2 or 4 floats
};

// Selects `program`, sets the uniforms, and draws the rectangle from (1, 1) to (-1, -1) with
// identity matrices into `target` over its whole size.
void drawScene(GLuint program, const OffscreenTarget& target, const std::vector<UniformValue>& uniforms);

// The show's tower program (fs_tower) made ready for drawScene as the tower pass would draw it
// at these values of "y" and "rot": the form that reads the terrain table, with the table
// drawn for `y` and bound on texture unit 1 and "terrainReach" set, when the table can hold the march;
// otherwise (or when `form` asks for it) the form that computes the terrain's sines in place.
// The bound table is drawn from the table and bound on texture unit 2. `definitions`, when
// given, go before the shader's text (both forms are built once for each text).
enum class TowerForm { asTheShow, inlineSines };
GLuint prepareTower(float y, float rot, TowerForm form = TowerForm::asTheShow, const char* definitions = nullptr);

// The source with its `void main()` renamed, so that a test can append a main of its own that
// calls the source's functions. Empty when the source has no such main.
std::string withoutMain(const std::string& source);

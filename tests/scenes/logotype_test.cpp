// The letter logotype against the CPU reference: each glyph alone, and the whole picture.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scene_gl.h"
#include "scene_reference.h"
#include "shader_sources.h"

namespace {

int toByte(float v)
{
    return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

GLuint logotypeProgram()
{
    static GLuint program = 0;
    if (program == 0) {
        testWindow();
        program = buildTestProgram(nullptr, fs_letters_a);
    }
    return program;
}

std::vector<uint8_t> renderLogotype(float y, float rot, float kx, float ky, int width, int height)
{
    const GLuint program = logotypeProgram();  // makes the context current first
    OffscreenTarget target = makeOffscreenTarget(width, height, {0.5f, 0.0f, 0.5f, 0.0f});
    drawScene(program, target, {{"y", {y}}, {"rot", {rot}}, {"k", {kx, ky}}});
    std::vector<uint8_t> pixels = readPixels(target.framebuffer, width, height);
    destroyOffscreenTarget(target);
    return pixels;
}

// Each glyph of the shader evaluated alone over its box by a small main that calls the
// glyph's own function, against the reference's segment list: a wrong coordinate in either
// table moves a stroke by at least 0.25 glyph units, which changes the distance by up to
// 0.0175 plane units (18 levels in the green channel below).
TEST(LogotypeGlyphs, EveryGlyphMatchesItsSegmentList)
{
    testWindow();
    const std::string base = withoutMain(fs_letters_a);
    ASSERT_FALSE(base.empty());
    constexpr int gridWidth = 60, gridHeight = 85;
    // Plane window around a glyph's box (x 0.07..0.35, y -0.56..-0.105).
    constexpr float gridLeft = -0.1f, gridBottom = -0.75f, gridStep = 0.01f;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        SCOPED_TRACE(std::string("glyph ") + letter);
        const std::string source = base +
            "\nvoid main()\n{\n    lineWidth = -0.25;\n"
            "    vec2 p = vec2(-0.1, -0.75) + gl_FragCoord.xy * 0.01;\n"
            "    float d = letter" +
            std::string(1, letter) + "(p);\n    gl_FragColor = vec4(d, clamp(d * 4.0, 0.0, 1.0), 0.0, 1.0);\n}\n";
        const GLuint program = buildTestProgram(nullptr, source.c_str());
        OffscreenTarget target = makeOffscreenTarget(gridWidth, gridHeight);
        drawScene(program, target, {{"y", {0.0f}}});
        const std::vector<uint8_t> gpu = readPixels(target.framebuffer, gridWidth, gridHeight);
        destroyOffscreenTarget(target);
        glDeleteProgram(program);

        int bad = 0;
        for (int j = 0; j < gridHeight && bad < 3; ++j)
            for (int i = 0; i < gridWidth && bad < 3; ++i) {
                const float px = gridLeft + (static_cast<float>(i) + 0.5f) * gridStep;
                const float py = gridBottom + (static_cast<float>(j) + 0.5f) * gridStep;
                const float d = glyphDistance(letterSegments(letter), px, py, -0.25f);
                const uint8_t* got = &gpu[static_cast<size_t>((j * gridWidth + i) * 4)];
                if (std::abs(got[0] - toByte(d)) > 1 || std::abs(got[1] - toByte(d * 4)) > 2) {
                    ++bad;
                    ADD_FAILURE() << "at plane point (" << px << ", " << py << "): shader distance about "
                                  << got[1] / 1020.0 << ", reference " << d;
                }
            }
    }
}

struct LogotypeCase {
    float y;
    float kx, ky;
};

void PrintTo(const LogotypeCase& c, std::ostream* os)
{
    *os << "y " << c.y << ", k (" << c.kx << ", " << c.ky << ")";
}

class LogotypePicture : public ::testing::TestWithParam<LogotypeCase> {};

// The whole picture, drawn at the size k, against the reference: grey within 2 of 255 at
// every pixel (the formula has no thresholds, so no pixel is left out).
TEST_P(LogotypePicture, MatchesReference)
{
    const LogotypeCase c = GetParam();
    const int w = static_cast<int>(c.kx), h = static_cast<int>(c.ky);
    const std::vector<uint8_t> gpu = renderLogotype(c.y, 0.0f, c.kx, c.ky, w, h);
    int bad = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const float g = logotypeGrey(c.y, c.kx, c.ky, static_cast<float>(i) + 0.5f, static_cast<float>(j) + 0.5f);
            const int want = toByte(g);
            const uint8_t* got = &gpu[static_cast<size_t>((j * w + i) * 4)];
            const bool ok = std::abs(got[0] - want) <= 2 && got[1] == got[0] && got[2] == got[0] && got[3] == 255;
            if (!ok && ++bad <= 5)
                ADD_FAILURE() << "y " << c.y << " pixel (" << i << ", " << j << ") is " << int(got[0]) << "/"
                              << int(got[3]) << ", reference g " << g;
        }
    EXPECT_EQ(bad, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LogotypePicture,
                         ::testing::Values(LogotypeCase{0.0f, 128, 64}, LogotypeCase{0.0f, 64, 96},
                                           LogotypeCase{0.35f, 128, 64}, LogotypeCase{1.1f, 128, 72},
                                           LogotypeCase{-2.4f, 128, 64}, LogotypeCase{1.5707f, 64, 64}));

// At y = 0 the ground is white and the strokes are grey: g = |7.1 d + 0.1|.
TEST(LogotypePicture, RestingPictureIsGreyStrokesOnWhite)
{
    const std::vector<uint8_t> gpu = renderLogotype(0.0f, 0.0f, 128, 64, 128, 64);
    // Top-left corner: far from every letter, d = 1, g = 7.2.
    const size_t corner = static_cast<size_t>((63 * 128 + 0) * 4);
    EXPECT_EQ(gpu[corner], 255);
    int darkest = 255;
    for (size_t i = 0; i < gpu.size(); i += 4) darkest = std::min<int>(darkest, gpu[i]);
    // The stroke centre lies 0.075 from the distance field's zero: g = 7.1 * 0.075 + 0.1.
    EXPECT_NEAR(darkest, toByte(7.1f * 0.075f + 0.1f), 3);
}

// A wider target shows more of the plane to the sides; the letters keep their size, which
// follows the height. At y = 0 nothing else depends on the pixel's column, so the middle of
// the wide picture is the narrow picture.
TEST(LogotypePicture, WiderTargetWidensTheViewNotTheLetters)
{
    const std::vector<uint8_t> narrow = renderLogotype(0.0f, 0.0f, 64, 64, 64, 64);
    const std::vector<uint8_t> wide = renderLogotype(0.0f, 0.0f, 128, 64, 128, 64);
    int differ = 0;
    for (int j = 0; j < 64; ++j)
        for (int i = 0; i < 64; ++i)
            differ += std::abs(narrow[static_cast<size_t>((j * 64 + i) * 4)] -
                               wide[static_cast<size_t>((j * 128 + i + 32) * 4)]) > 1;
    EXPECT_EQ(differ, 0);
    EXPECT_NE(narrow, std::vector<uint8_t>(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(narrow.size())));
}

TEST(LogotypePicture, RotHasNoEffect)
{
    for (float y : {0.0f, 0.8f}) {
        const std::vector<uint8_t> a = renderLogotype(y, 0.0f, 96, 64, 96, 64);
        const std::vector<uint8_t> b = renderLogotype(y, 37.5f, 96, 64, 96, 64);
        EXPECT_EQ(a, b) << "y " << y;
    }
}

}  // namespace

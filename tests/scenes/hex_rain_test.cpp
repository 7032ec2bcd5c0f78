// The hex-digit rain against the CPU reference: each digit alone, the grid at rest, and the
// moving grid where the jitter hash (tan of large arguments) cannot be reproduced on the CPU.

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

GLuint hexProgram()
{
    static GLuint program = 0;
    if (program == 0) {
        testWindow();
        program = buildTestProgram(nullptr, fs_letters_b);
    }
    return program;
}

std::vector<uint8_t> renderHex(float y, float kx, float ky, int width, int height)
{
    const GLuint program = hexProgram();  // makes the context current first
    OffscreenTarget target = makeOffscreenTarget(width, height, {0.5f, 0.5f, 0.5f, 0.5f});
    drawScene(program, target, {{"y", {y}}, {"rot", {3.0f}}, {"k", {kx, ky}}});
    std::vector<uint8_t> pixels = readPixels(target.framebuffer, width, height);
    destroyOffscreenTarget(target);
    return pixels;
}

// Each digit number drawn alone over one cell (64 x 64 pixels) by a small main that calls
// the shader's `digit`, with y = 0 so that there is no jitter, against the reference's
// segment list. Numbers outside 0..15 cover nothing.
TEST(HexDigits, EveryDigitMatchesItsSegmentList)
{
    testWindow();
    const std::string base = withoutMain(fs_letters_b);
    ASSERT_FALSE(base.empty());
    const std::string source = base +
        "\nuniform float which;\nvoid main()\n{\n"
        "    bool on = digit(int(which), gl_FragCoord.xy / 64.0, 0.1);\n"
        "    gl_FragColor = on ? vec4(1.0) : vec4(0.0, 0.0, 0.0, 1.0);\n}\n";
    const GLuint program = buildTestProgram(nullptr, source.c_str());
    OffscreenTarget target = makeOffscreenTarget(64, 64);
    for (int n = -1; n <= 16; ++n) {
        SCOPED_TRACE("digit " + std::to_string(n));
        drawScene(program, target, {{"y", {0.0f}}, {"which", {static_cast<float>(n)}}});
        const std::vector<uint8_t> gpu = readPixels(target.framebuffer, 64, 64);
        int bad = 0, covered = 0;
        for (int j = 0; j < 64; ++j)
            for (int i = 0; i < 64; ++i) {
                const float px = (static_cast<float>(i) + 0.5f) / 64, py = (static_cast<float>(j) + 0.5f) / 64;
                const float d = digitDistance(n, px, py);
                if (std::fabs(d - 0.1f) < 1e-4f) continue;  // on the stroke's edge
                const bool want = d < 0.1f;
                const bool got = gpu[static_cast<size_t>((j * 64 + i) * 4)] == 255;
                covered += got;
                if (want != got && ++bad <= 3)
                    ADD_FAILURE() << "cell point (" << px << ", " << py << "): shader " << got << ", reference "
                                  << want;
            }
        if (n < 0 || n > 15) {
            EXPECT_EQ(covered, 0);
        }
    }
    destroyOffscreenTarget(target);
    glDeleteProgram(program);
}

struct HexCase {
    float y;
    float kx, ky;
};

void PrintTo(const HexCase& c, std::ostream* os)
{
    *os << "y " << c.y << ", k (" << c.kx << ", " << c.ky << ")";
}

class HexRain : public ::testing::TestWithParam<HexCase> {};

// The whole shader at 128 x 96 against the reference. Alpha carries the row halving and band
// darkening alone (0.5 and 0.65 factors) and must match everywhere that is well-conditioned;
// green must be either 0 or the alpha; where the reference knows the coverage (always at
// y = 0, where the jitter is exactly 0; elsewhere only far from every stroke) green must
// agree with it.
TEST_P(HexRain, MatchesReference)
{
    const HexCase c = GetParam();
    constexpr int w = 128, h = 96;
    const std::vector<uint8_t> gpu = renderHex(c.y, c.kx, c.ky, w, h);
    int bad = 0, ambiguous = 0, known = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const HexPixel ref = hexPixel(c.y, c.kx, c.ky, static_cast<float>(i) + 0.5f, static_cast<float>(j) + 0.5f);
            if (ref.ambiguous) {
                ++ambiguous;
                continue;
            }
            const uint8_t* got = &gpu[static_cast<size_t>((j * w + i) * 4)];
            const int alpha = toByte(ref.factor);
            bool ok = got[0] == 0 && got[2] == 0 && std::abs(got[3] - alpha) <= 1 &&
                (got[1] == 0 || std::abs(got[1] - alpha) <= 1);
            if (ref.cover != Cover::Unknown) {
                ++known;
                ok = ok && (got[1] != 0) == (ref.cover == Cover::Covered);
            }
            if (!ok && ++bad <= 5)
                ADD_FAILURE() << "y " << c.y << " pixel (" << i << ", " << j << ") is (" << int(got[0]) << ", "
                              << int(got[1]) << ", " << int(got[2]) << ", " << int(got[3]) << "), reference digit "
                              << ref.digit << " cover " << static_cast<int>(ref.cover) << " factor " << ref.factor;
        }
    EXPECT_EQ(bad, 0);
    EXPECT_LT(ambiguous, w * h / 10);
    // Away from y = 0 only cell points far from every stroke are known: about one in eight.
    EXPECT_GT(known, w * h / 20);
}

INSTANTIATE_TEST_SUITE_P(Cases, HexRain,
                         ::testing::Values(HexCase{0.0f, 128, 96}, HexCase{0.0f, 96, 128}, HexCase{0.37f, 128, 96},
                                           HexCase{2.5f, 128, 96}, HexCase{-1.3f, 128, 96}, HexCase{17.0f, 128, 96}));

// At y = 0 the grid stands still with 30.5 cells across k.x and cell (i, j) shows digit
// (i * j) mod 16. A k of 1280 x 720 on a 128 x 128 target makes cells 42 pixels wide, so the
// digits of the first 3 x 3 cells can be checked pixel by pixel.
TEST(HexRain, RestingGridShowsProductOfCellIndices)
{
    const std::vector<uint8_t> gpu = renderHex(0.0f, 1280, 720, 128, 128);
    const float cellsPerPixel = 30.5f / 1280.0f;
    int bad = 0;
    for (int j = 0; j < 128; ++j)
        for (int i = 0; i < 128; ++i) {
            const float u = (static_cast<float>(i) + 0.5f) * cellsPerPixel;
            const float v = (static_cast<float>(j) + 0.5f) * cellsPerPixel;
            const int ci = static_cast<int>(u), cj = static_cast<int>(v);
            const float d = digitDistance((ci * cj) % 16, u - static_cast<float>(ci), v - static_cast<float>(cj));
            if (std::fabs(d - 0.1f) < 1e-3f) continue;
            const bool got = gpu[static_cast<size_t>((j * 128 + i) * 4 + 1)] != 0;
            if (got != (d < 0.1f) && ++bad <= 3)
                ADD_FAILURE() << "pixel (" << i << ", " << j << ") in cell (" << ci << ", " << cj << ")";
        }
    EXPECT_EQ(bad, 0);
}

// A covered pixel of the bottom row inside a darkened band: (0, 1, 0, 1) * 0.5 * 0.65.
TEST(HexRain, BottomRowCoveredAndDarkened)
{
    const std::vector<uint8_t> gpu = renderHex(0.0f, 128, 96, 128, 96);
    int checked = 0;
    for (int i = 0; i < 128; ++i) {
        const HexPixel ref = hexPixel(0.0f, 128, 96, static_cast<float>(i) + 0.5f, 0.5f);
        if (ref.ambiguous || ref.cover != Cover::Covered || ref.factor != 0.5f * 0.65f) continue;
        ++checked;
        const uint8_t* got = &gpu[static_cast<size_t>(i * 4)];
        EXPECT_EQ(got[0], 0);
        EXPECT_EQ(got[1], 83);  // 0.325 * 255 = 82.9
        EXPECT_EQ(got[2], 0);
        EXPECT_EQ(got[3], 83);
    }
    EXPECT_GT(checked, 0) << "no covered, darkened pixel in the bottom row";
}

// Away from y = 0 the jitter moves the ends of the strokes by up to about 0.07 of a cell:
// some pixels near a stroke's edge must differ from the unjittered digit. Without the
// jitter every well-conditioned pixel would agree with it.
TEST(HexRain, JitterMovesTheStrokes)
{
    constexpr int w = 128, h = 96;
    for (const float y : {2.5f, 17.0f}) {
        SCOPED_TRACE("y " + std::to_string(y));
        const std::vector<uint8_t> gpu = renderHex(y, w, h, w, h);
        int compared = 0, moved = 0;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const HexPixel ref = hexPixel(y, w, h, static_cast<float>(i) + 0.5f, static_cast<float>(j) + 0.5f);
                if (ref.ambiguous || ref.digit < 0 || ref.digit > 15) continue;
                if (std::fabs(ref.exactDistance - 0.1f) < 2e-3f) continue;
                ++compared;
                const bool covered = gpu[static_cast<size_t>((j * w + i) * 4 + 1)] != 0;
                moved += covered != (ref.exactDistance < 0.1f);
            }
        EXPECT_GT(compared, w * h / 2);
        EXPECT_GT(moved, compared / 200) << "the strokes lie where they would without jitter";
    }
}

}  // namespace

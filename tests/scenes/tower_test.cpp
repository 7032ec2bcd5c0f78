// The tower landscape drawn by the GPU against the CPU reference of its march, pixel by pixel.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "scene_gl.h"
#include "scene_reference.h"
#include "shader_sources.h"

namespace {

// Renders each parameter set once to an offscreen target, reads the bytes back and compares them
// with a reference that works out the same pixels on the CPU. Pixels the reference calls ambiguous
// are skipped and only counted. The others are tallied by what the ray hit and whether the pixel
// was discarded, and then compared channel by channel. A case passes when no pixel differs, few
// were skipped and the outcomes it lists really occurred, so parameters that no longer show their
// feature fail even if every pixel matches.
constexpr int sceneSize = 64;
// Discarded pixels must keep this exactly.
constexpr std::array<float, 4> clearColour = {0.2f, 0.4f, 0.6f, 0.8f};
// clearColour times 255, which comes out whole in each channel (0.2 * 255 = 51), so no rounding is
// involved. The two must be changed together.
constexpr int clearBytes[4] = {51, 102, 153, 204};
// float32 GPU maths against the CPU: colours agree to 3 levels of 255.
constexpr int colourTolerance = 3;

// One outcome a case must produce; the two fields together form the key looked up in the test's
// tally.
struct Expect {
    TowerHit hit;
    bool discarded;
};

struct TowerCase {
    const char* name;
    TowerInputs in;
    // Outcomes the parameters are chosen to show; each must cover some comparable pixels.
    std::vector<Expect> shows;
};

const char* hitName(TowerHit h)
{
    switch (h) {
        case TowerHit::None: return "nothing";
        case TowerHit::Origin: return "origin";
        case TowerHit::Tower: return "tower";
        case TowerHit::Terrain: return "terrain";
        case TowerHit::Cylinder: return "cylinder";
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers that
    // check enum switches can point out a newly added one.
    return "?";
}

std::vector<uint8_t> renderTower(const TowerInputs& in, int width, int height)
{
    const GLuint program = prepareTower(in.y, in.rot);  // makes the context current first
    OffscreenTarget target = makeOffscreenTarget(width, height, clearColour);
    // k comes from the inputs, not from width and height, so the caller must keep them equal.
    drawScene(program, target,
              {{"y", {in.y}},
               {"rot", {in.rot}},
               {"warpfactor", {in.warpfactor}},
               {"tower", {in.tower[0], in.tower[1], in.tower[2], in.tower[3]}},
               {"k", {in.kx, in.ky}}});
    std::vector<uint8_t> pixels = readPixels(target.framebuffer, width, height);
    destroyOffscreenTarget(target);
    return pixels;
}

int toByte(float v)
{
    return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TowerCase.
void PrintTo(const TowerCase& c, std::ostream* os)
{
    *os << c.name;
}

class TowerScene : public ::testing::TestWithParam<TowerCase> {};

TEST_P(TowerScene, MatchesReferenceAtEveryWellConditionedPixel)
{
    const TowerCase& c = GetParam();
    TowerInputs in = c.in;
    // The case table leaves the image size out; it is filled in here on a copy, as the parameter
    // itself is const.
    in.kx = sceneSize;
    in.ky = sceneSize;
    const std::vector<uint8_t> gpu = renderTower(in, sceneSize, sceneSize);

    // The limit below is 4096 / 10 = 409 in integers, so at most 408 skipped pixels pass.
    int ambiguous = 0;
    int mismatches = 0;
    std::map<std::pair<TowerHit, bool>, int> seen;
    for (int j = 0; j < sceneSize; ++j)
        for (int i = 0; i < sceneSize; ++i) {
            // The half offset samples the pixel centre, where OpenGL evaluates a fragment.
            const TowerPixel ref = towerPixel(in, static_cast<float>(i) + 0.5f, static_cast<float>(j) + 0.5f);
            if (ref.ambiguous) {
                ++ambiguous;
                continue;
            }
            // Tallied before the comparison, so a mismatching pixel still counts as showing its
            // outcome.
            ++seen[{ref.hit, ref.discarded}];
            // Four bytes per pixel in unpadded rows: pixel (3, 2) starts at (2 * 64 + 3) * 4 =
            // 524.
            const uint8_t* px = &gpu[static_cast<size_t>((j * sceneSize + i) * 4)];
            for (int ch = 0; ch < 4; ++ch) {
                const int want = ref.discarded ? clearBytes[ch] : toByte(ref.colour[ch]);
                const int tolerance = ref.discarded ? 0 : colourTolerance;
                if (std::abs(px[ch] - want) > tolerance) {
                    // All mismatches are counted but only the first five are reported in detail.
                    if (++mismatches <= 5)
                        ADD_FAILURE() << c.name << ": pixel (" << i << ", " << j << ") channel " << ch << " is "
                                      << int(px[ch]) << ", reference " << want << " (" << hitName(ref.hit)
                                      << (ref.discarded ? ", discarded" : "") << ", step " << ref.steps << ")";
                    // One bad channel settles the pixel, so the count is of pixels, not channels.
                    break;
                }
            }
        }
    EXPECT_EQ(mismatches, 0) << c.name;
    // Only pixels near a cell boundary or a threshold are left out; they must stay few.
    EXPECT_LT(ambiguous, sceneSize * sceneSize / 10) << c.name;
    // Looking up an outcome that never occurred inserts 0, which then fails the minimum of 4. A
    // case with an empty list is held only to the pixel comparison and the limit on skipped
    // pixels.
    for (const Expect& e : c.shows)
        EXPECT_GE((seen[{e.hit, e.discarded}]), 4) << c.name << ": the parameters should show " << hitName(e.hit)
                                                   << (e.discarded ? " (discarded)" : " (drawn)");
}

// Tower at (1000, 1000) lies beyond reach: D >= 300 everywhere the rays go.
const TowerCase towerCases[] = {
    {"origin cell white, terrain high cells discarded",
     {27.4f, 10.0f, 0.0f, {1000, 1000, 0, 0}},
     {{TowerHit::Origin, false}, {TowerHit::Terrain, false}, {TowerHit::Terrain, true}, {TowerHit::None, true}}},
    {"tower shaded by height, low cells discarded; grey cylinder",
     {10.0f, 0.0f, 0.0f, {-240, -240, 0, 0}},
     {{TowerHit::Tower, false}, {TowerHit::Tower, true}, {TowerHit::Cylinder, false}}},
    {"cylinder white from y 30", {35.0f, 0.0f, 0.0f, {1000, 1000, 0, 0}}, {{TowerHit::Cylinder, false}}},
    {"cylinder with negative level hidden and hiding",
     {11.574f, 0.0f, 0.0f, {1000, 1000, 0, 0}},
     {{TowerHit::Cylinder, true}}},
    {"no cylinder while its level is small; pitch varies across the image",
     {10.75f, 8.0f, 1.5f, {1000, 1000, 0, 0}},
     {{TowerHit::Terrain, false}, {TowerHit::Terrain, true}, {TowerHit::None, true}}},
    {"radial wave on the terrain",
     {12.0f, 0.0f, 0.0f, {1000, 1000, 0.3f, 0.2f}},
     {{TowerHit::Terrain, false}, {TowerHit::Terrain, true}, {TowerHit::Cylinder, true}}},
    // The cylinder shows while |cos(1.9 y)| > 0.6: level 0.62 shows, level 0.58 does not.
    {"cylinder just above its threshold level",
     {7.0886f, 0.0f, 0.0f, {1000, 1000, 0, 0}},
     {{TowerHit::Cylinder, false}, {TowerHit::Terrain, false}}},
    {"cylinder just below its threshold level",
     {7.1150f, 0.0f, 0.0f, {1000, 1000, 0, 0}},
     {{TowerHit::Terrain, false}, {TowerHit::Terrain, true}}},
    {"camera sway with the dolly and warp", {21.3f, -6.0f, 0.7f, {40, 120, 0.1f, 0.05f}}, {}},
    // A y between 0 and 1 makes the tower profile a narrow spike.
    {"thin spike beside the camera",
     {0.5f, 0.0f, 0.7f, {60, 260, 0.05f, 0.1f}},
     {{TowerHit::Tower, false}, {TowerHit::Tower, true}, {TowerHit::Terrain, false}}},
    {"spike ahead of the camera",
     {0.6f, 0.0f, 0.0f, {0, 260, 0, 0}},
     {{TowerHit::Tower, false}, {TowerHit::Terrain, false}}},
    {"spike with the dolly and warp",
     {0.8f, 2.0f, 0.3f, {-40, 200, 0, 0}},
     {{TowerHit::Tower, false}, {TowerHit::Terrain, false}}},
    // A negative y makes the cell size negative: the grid is mirrored through the origin.
    {"negative cell size: terrain and cylinder mirrored",
     {-10.0f, 0.0f, 0.0f, {1000, 1000, 0, 0}},
     {{TowerHit::Terrain, false}, {TowerHit::Cylinder, false}}},
    {"negative cell size with the radial wave",
     {-8.0f, 10.0f, 0.2f, {1000, 1000, 0.2f, 0.1f}},
     {{TowerHit::Terrain, false}}},
    {"negative cell size, cylinder of negative level",
     {-12.0f, 20.0f, 0.0f, {-30, -200, 0, 0}},
     {{TowerHit::Cylinder, true}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TowerScene, ::testing::ValuesIn(towerCases),
                         [](const ::testing::TestParamInfo<TowerCase>& info) {
                             // Test names may not hold the spaces and punctuation of the case
                             // names, so the index is used; inserting a case renumbers those after
                             // it.
                             return "case" + std::to_string(info.index);
                         });

}  // namespace

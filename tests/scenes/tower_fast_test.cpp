// The show's tower shader skips work in its march; it must still give the very bytes of the
// straightforward march (kept as fs_tower_reference.frag), drawn by the same driver over the
// same background. Tolerance: none.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scene_gl.h"
#include "scene_reference.h"
#include "render_passes.h"
#include "shader_sources.h"

namespace {

// Discarded pixels keep this background in both pictures.
constexpr std::array<float, 4> clearColour = {0.2f, 0.4f, 0.6f, 0.8f};

std::string referenceText()
{
    std::ifstream in(TOWER_REFERENCE_SHADER, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The forms compared: the straightforward march, and the show's tower as the tower pass
// draws it (terrain sines from the table where it can hold the march) or with the sines
// computed in place (the show's form where it cannot).
enum class Form { reference, asTheShow, inlineSines };

GLuint referenceProgram()
{
    static GLuint p = 0;
    if (p == 0) {
        testWindow();
        const std::string text = referenceText();
        EXPECT_FALSE(text.empty()) << "cannot read " << TOWER_REFERENCE_SHADER;
        p = buildTestProgram(vs_fullscreen, text.c_str());
    }
    return p;
}

// `definitions` go before the show's tower text (not the reference's).
std::vector<uint8_t> render(Form form, const TowerInputs& in, int size, const char* definitions = nullptr)
{
    const GLuint p = form == Form::reference ? referenceProgram()
        : form == Form::asTheShow            ? prepareTower(in.y, in.rot, TowerForm::asTheShow, definitions)
                                             : prepareTower(in.y, in.rot, TowerForm::inlineSines, definitions);
    OffscreenTarget target = makeOffscreenTarget(size, size, clearColour);
    drawScene(p, target,
              {{"y", {in.y}},
               {"rot", {in.rot}},
               {"warpfactor", {in.warpfactor}},
               {"tower", {in.tower[0], in.tower[1], in.tower[2], in.tower[3]}},
               {"k", {in.kx, in.ky}}});
    glBindTexture(GL_TEXTURE_2D, 0);
    std::vector<uint8_t> pixels = readPixels(target.framebuffer, size, size);
    destroyOffscreenTarget(target);
    return pixels;
}

GLuint terrainProgram()
{
    static GLuint p = 0;
    if (p == 0) p = buildTestProgram(nullptr, fs_terrain);
    return p;
}

// The table must hold, texel for texel, the very bits of the plain march's sine sum: a probe
// with the march's expression draws the sum of every cell column into a second table, and
// both are read back as floats.
std::vector<float> readTable(const TerrainTable& table, int side)
{
    std::vector<float> values(static_cast<size_t>(side * side));
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, table.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, side, side, GL_RED, GL_FLOAT, values.data());
    return values;
}

TEST(TerrainTable, HoldsThePlainMarchsSineSumBitForBit)
{
    const char* probe = R"(uniform float y;
uniform float reach;
void main()
{
    vec3 q = vec3(floor(gl_FragCoord.x) - reach, 0.0, floor(gl_FragCoord.y) - reach);
    float b = sin(q.x * 0.5523) + sin(q.x * 0.23 + y * 5.0) + sin(q.x * 0.0152 + y * 3.1)
                     + sin(q.z * 0.7632) + sin(q.z * 0.25234) + sin(q.z * 0.45234);
    gl_FragColor = vec4(b, 0.0, 0.0, 1.0);
})";
    testWindow();
    TerrainTable table;
    ASSERT_TRUE(makeTerrainTable(table)) << "the terrain table cannot be drawn into";
    TerrainTable probeTable;
    ASSERT_TRUE(makeTerrainTable(probeTable));
    const GLuint probeProgram = buildTestProgram(nullptr, probe);
    std::mt19937 random(77);
    int checked = 0;
    for (int n = 0; n < 40; ++n) {
        const float y = n < 4 ? std::array<float, 4>{7.0210600f, 7.3509522f, 1.1618027f, -6.0f}[n]
                              : (random() % 2 ? 1.0f : -1.0f) * (0.5f + static_cast<float>(random() % 30000) * 0.001f);
        const float rot = static_cast<float>(static_cast<int>(random() % 6000) - 3000) * 0.01f;
        const int reach = terrainTableReach(y, rot);
        if (reach < 0) continue;
        drawTerrainTable(table, terrainProgram(), y, reach);
        drawTerrainTable(probeTable, probeProgram, y, reach);
        const int side = 2 * reach + 1;
        const std::vector<float> got = readTable(table, side);
        const std::vector<float> want = readTable(probeTable, side);
        int differing = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0 && ++differing <= 3)
                ADD_FAILURE() << "y " << y << ", cell (" << static_cast<int>(i) % side - reach << ", "
                              << static_cast<int>(i) / side - reach << "): table " << got[i] << ", march " << want[i];
        EXPECT_EQ(differing, 0) << "y " << y << ", rot " << rot;
        ++checked;
    }
    EXPECT_GE(checked, 20);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    for (const TerrainTable* t : {&table, &probeTable}) {
        glDeleteFramebuffersEXT(1, &t->framebuffer);
        glDeleteTextures(1, &t->texture);
    }
    glDeleteProgram(probeProgram);
}

GLuint terrainMaxProgram()
{
    static GLuint p = 0;
    if (p == 0) p = buildTestProgram(nullptr, (std::string(terrainMaxDefinitions) + fs_terrain).c_str());
    return p;
}

// What the march takes from the bound table: for every cell column of the table and every
// window of the bound table on x and on z that holds it (each width from 1 to the widest), the
// column's sum in the table is at most the two windows' parts plus the march's margin (1e-3).
// Read back as floats.
TEST(TerrainTable, BoundCoversEveryColumnOfItsWindows)
{
    testWindow();
    TerrainTable table;
    ASSERT_TRUE(makeTerrainTable(table));
    ASSERT_TRUE(table.bounded) << "the bound table cannot be drawn into";
    const std::pair<float, float> scenes[] = {
        {7.0210600f, 4.2106004f}, {7.3509522f, 7.2642822f}, {-6.0f, 28.0f}, {29.0f, -30.0f}, {4.61f, 0.0f}};
    for (const auto& [y, rot] : scenes) {
        const int reach = terrainTableReach(y, rot);
        ASSERT_GE(reach, 0) << "y " << y;
        drawTerrainTable(table, terrainProgram(), y, reach, terrainMaxProgram());
        const int side = 2 * reach + 1;
        const std::vector<float> sums = readTable(table, side);
        std::vector<float> parts(static_cast<size_t>(terrainBoundRows * side));
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, table.boundFramebuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, side, terrainBoundRows, GL_RED, GL_FLOAT, parts.data());
        int over = 0;
        for (int window = 1, level = 0; window <= terrainBoundWidest; window *= 2, ++level) {
            // The smallest part of the windows of this width that hold each column, on x and on z.
            std::vector<float> least(static_cast<size_t>(2 * side), 1e30f);
            for (int axis = 0; axis < 2; ++axis) {
                const int row = axis * terrainBoundRows / 2 + level;
                for (int start = 0; start < side; ++start)
                    for (int c = start; c < std::min(side, start + window); ++c) {
                        float& l = least[static_cast<size_t>(axis * side + c)];
                        l = std::min(l, parts[static_cast<size_t>(row * side + start)]);
                    }
            }
            for (int z = 0; z < side; ++z)
                for (int x = 0; x < side; ++x) {
                    const float sum = sums[static_cast<size_t>(z * side + x)];
                    const float bound = least[static_cast<size_t>(x)] + least[static_cast<size_t>(side + z)] + 1e-3f;
                    if (!(sum <= bound) && ++over <= 3)
                        ADD_FAILURE() << "y " << y << ", window " << window << ", cell (" << x - reach << ", "
                                      << z - reach << "): sum " << sum << ", bound " << bound;
                }
        }
        EXPECT_EQ(over, 0) << "y " << y << ", rot " << rot;
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    deleteTerrainTable(table);
}

struct FastCase {
    const char* name;
    TowerInputs in;  // k is set to the picture size
    int size;
    // The CPU march of the same inputs must show these somewhere in the picture, so that the
    // comparison covers what the case is named for.
    std::vector<TowerHit> shows;
    bool longMarch = false;  // some ray meets a solid within the last 10 of its 200 steps
};

void PrintTo(const FastCase& c, std::ostream* os)
{
    *os << c.name;
}

class TowerFast : public ::testing::TestWithParam<FastCase> {};

TEST_P(TowerFast, SameBytesAsTheStraightforwardMarch)
{
    const FastCase& c = GetParam();
    TowerInputs in = c.in;
    in.kx = static_cast<float>(c.size);
    in.ky = static_cast<float>(c.size);
    const std::vector<uint8_t> reference = render(Form::reference, in, c.size);
    for (Form form : {Form::asTheShow, Form::inlineSines}) {
        const char* formName = form == Form::asTheShow ? "as the show" : "inline";
        const std::vector<uint8_t> fast = render(form, in, c.size);
        ASSERT_EQ(fast.size(), reference.size());
        int differing = 0;
        for (size_t i = 0; i < fast.size(); i += 4) {
            const bool same = std::equal(&fast[i], &fast[i + 4], &reference[i]);
            if (!same && ++differing <= 5) {
                const int pixel = static_cast<int>(i / 4);
                ADD_FAILURE() << c.name << " (" << formName << "): pixel (" << pixel % c.size << ", " << pixel / c.size
                              << ") is " << int(fast[i]) << " " << int(fast[i + 1]) << " " << int(fast[i + 2]) << " "
                              << int(fast[i + 3]) << ", reference " << int(reference[i]) << " " << int(reference[i + 1])
                              << " " << int(reference[i + 2]) << " " << int(reference[i + 3]);
            }
        }
        EXPECT_EQ(differing, 0) << c.name << " (" << formName << ")";
    }

    // What the parameters are chosen to show, found by the CPU march at pixel centres.
    std::vector<bool> seen(5, false);
    bool longHit = false;
    for (int j = 0; j < c.size; j += 2)
        for (int i = 0; i < c.size; i += 2) {
            const TowerPixel px = towerPixel(in, static_cast<float>(i) + 0.5f, static_cast<float>(j) + 0.5f);
            seen[static_cast<size_t>(px.hit)] = true;
            longHit = longHit || (px.hit != TowerHit::None && px.steps > 190);
        }
    for (TowerHit h : c.shows)
        EXPECT_TRUE(seen[static_cast<size_t>(h)]) << c.name << ": solid " << static_cast<int>(h) << " not in view";
    if (c.longMarch) {
        EXPECT_TRUE(longHit) << c.name << ": no ray meets a solid late in its march";
    }
}

// Values of the default show's tracks at the rows the frame benchmark draws, then edge cases.
const FastCase fastCases[] = {
    {"show row 200: small cells, cone tower in reach",
     {1.1618027f, 2.4065552f, 0.0f, {0, 450, 0.090245824f, 0.08f}},
     128,
     {TowerHit::Tower, TowerHit::Terrain, TowerHit::None}},
    {"show row 300",
     {1.5350755f, 3.7639110f, 0.0f, {0, 450, 0.14114667f, 0.08f}},
     128,
     {TowerHit::Tower, TowerHit::Terrain}},
    {"show row 1700: large cells, camera below the terrain's top",
     {7.0210600f, 4.2106004f, 0.35789752f, {42.106004f, 420, 0.18746465f, 0.087505050f}},
     128,
     {TowerHit::Terrain}},
    {"show row 1800",
     {7.1963822f, 5.9638219f, 0.42364333f, {59.638219f, 420, 0.23464943f, 0.080764367f}},
     128,
     {TowerHit::Terrain}},
    {"show row 2100",
     {7.3509522f, 7.2642822f, 0.43869018f, {62.833251f, 420, 0.37931176f, 0.060098319f}},
     128,
     {TowerHit::Terrain}},
    {"show row 2150",
     {7.2878684f, 6.3180253f, 0.35983544f, {40.753925f, 420, 0.39896064f, 0.057291336f}},
     128,
     {TowerHit::Terrain}},
    {"show row 3650: strong radial wave",
     {1.2966308f, 0.15283203f, 0.61010742f, {0, 450, 0.36269531f, 0.12f}},
     128,
     {TowerHit::Tower, TowerHit::Terrain, TowerHit::Cylinder}},
    {"origin cell", {27.4f, 10.0f, 0.0f, {1000, 1000, 0, 0}}, 64, {TowerHit::Origin, TowerHit::Terrain}},
    {"tower shaded by height, grey cylinder",
     {10.0f, 0.0f, 0.0f, {-240, -240, 0, 0}},
     64,
     {TowerHit::Tower, TowerHit::Cylinder}},
    {"white cylinder from y 30, camera inside it", {35.0f, 0.0f, 0.0f, {1000, 1000, 0, 0}}, 64, {TowerHit::Cylinder}},
    {"cylinder of negative level", {11.574f, 0.0f, 0.0f, {1000, 1000, 0, 0}}, 64, {TowerHit::Cylinder}},
    {"cylinder just above its threshold level",
     {7.0886f, 0.0f, 0.0f, {1000, 1000, 0, 0}},
     64,
     {TowerHit::Cylinder, TowerHit::Terrain}},
    {"no cylinder below its threshold, warped pitch",
     {10.75f, 8.0f, 1.5f, {1000, 1000, 0, 0}},
     64,
     {TowerHit::Terrain, TowerHit::None}},
    // Terrain cells far above the wave-free terrain's top, dark and discarded, hide the tower.
    {"high radial wave in front of the tower",
     {2.0f, 0.0f, 0.0f, {0, 450, 1.0f, 0.05f}},
     128,
     {TowerHit::Terrain, TowerHit::None}},
    {"small cells, most rays march all 200 steps",
     {3.5f, 10.0f, 0.0f, {1000, 1000, 0, 0}},
     128,
     {TowerHit::Terrain, TowerHit::None},
     true},
    {"thin spike beside the camera",
     {0.5f, 0.0f, 0.7f, {60, 260, 0.05f, 0.1f}},
     128,
     {TowerHit::Tower, TowerHit::Terrain, TowerHit::None}},
    // Rays pass high over the spike's wide, low skirt and come down on its far side.
    {"narrow spike below the camera", {0.3f, 5.0f, 0.5f, {-50, 100, 0, 0}}, 128, {TowerHit::Tower, TowerHit::None}},
    {"tower in reach of rays that climb over it",
     {1.9f, 4.0f, 0.0f, {200, 300, 0, 0}},
     128,
     {TowerHit::Tower, TowerHit::Terrain, TowerHit::Cylinder, TowerHit::None}},
    {"negative cell size mirrors the grid",
     {-6.0f, 28.0f, 0.0f, {1000, 1000, 0, 0}},
     128,
     {TowerHit::Terrain, TowerHit::None}},
    // The tower is in reach up to the very last step: no ray may take a 201st.
    {"tower in reach at the last step", {5.89f, 0.0f, 0.0f, {321.2f, 377.1f, 0, 0}}, 96, {TowerHit::None}},
    // Scenes where the bound the march skips by is tight: rays pass just over the terrain's
    // highest columns, near the cylinder, or near the tower at the end of their reach.
    {"camera low over the terrain, grazing rays",
     {9.4f, -4.0f, 0.2f, {1000, 1000, 0.05f, 0.08f}},
     128,
     {TowerHit::Terrain, TowerHit::None}},
    {"large waves over large cells",
     {7.1963822f, 5.9638219f, 0.42364333f, {59.638219f, 420, 1.0f, 0.11f}},
     128,
     {TowerHit::Terrain}},
    {"cylinder just below the camera",
     {7.0210600f, 14.5f, 0.0f, {1000, 1000, 0.1f, 0.08f}},
     128,
     {TowerHit::Cylinder, TowerHit::Terrain}},
    {"tower at the edge of its reach over large cells",
     {7.0210600f, 4.2106004f, 0.35789752f, {-368.7f, 337.7f, 0.18746465f, 0.087505050f}},
     128,
     {TowerHit::Tower, TowerHit::Terrain}},
    // Climbing rays skip some 150 steps in chunks, by the bound table's windows of every width,
    // and meet the tower in their last 50 steps. Under a renderer that drew the bound table
    // wrong, 10 of these pixels missed the tower.
    {"tower met late, after chunks bounded by every window width",
     {28.8091869f, -6.40828705f, 0.0f, {319.067322f, -134.323364f, 0.0652005449f, 0.0755014718f}},
     40,
     {TowerHit::Tower, TowerHit::Terrain}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TowerFast, ::testing::ValuesIn(fastCases),
                         [](const ::testing::TestParamInfo<FastCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

// Random scenes over the whole range the show's tracks can take, each seed giving a fixed
// series, compared byte for byte at a small size. The generator's raw output is fixed by the
// standard, and each value is made from it here, so every seed gives the same scenes on
// every machine.
struct SceneSeries {
    uint32_t seed;
    int scenes;
};

void PrintTo(const SceneSeries& s, std::ostream* os)
{
    *os << "seed " << s.seed;
}

class TowerFastRandom : public ::testing::TestWithParam<SceneSeries> {};

// Uniform in [lo, hi), from 24 bits of the generator.
float uniform(std::mt19937& random, float lo, float hi)
{
    const float unit = static_cast<float>(random() >> 8) * (1.0f / 16777216.0f);
    return lo + (hi - lo) * unit;
}

TowerInputs randomScene(std::mt19937& random, int size)
{
    TowerInputs in;
    in.y = uniform(random, 0.05f, 30.0f);
    in.rot = uniform(random, -30.0f, 30.0f);
    in.warpfactor = random() % 2 == 0 ? 0.0f : uniform(random, -3.0f, 3.0f);
    in.tower[0] = uniform(random, -700.0f, 700.0f);
    in.tower[1] = uniform(random, -700.0f, 700.0f);
    in.tower[2] = random() % 2 == 0 ? 0.0f : uniform(random, 0.0f, 0.4f);
    in.tower[3] = uniform(random, 0.0f, 0.12f);
    in.kx = static_cast<float>(size);
    in.ky = static_cast<float>(size);
    return in;
}

TEST_P(TowerFastRandom, SameBytesAsTheStraightforwardMarch)
{
    constexpr int size = 40;
    const SceneSeries& series = GetParam();
    std::mt19937 random(series.seed);
    const int scenes = sampledScenes(series.scenes);
    int differingScenes = 0;
    for (int n = 0; n < scenes; ++n) {
        const TowerInputs in = randomScene(random, size);
        const std::vector<uint8_t> reference = render(Form::reference, in, size);
        // The show's form for every scene, the inline form for every third.
        int differing = 0;
        for (Form form : {Form::asTheShow, Form::inlineSines}) {
            if (form == Form::inlineSines && n % 3 != 0) continue;
            const std::vector<uint8_t> fast = render(form, in, size);
            ASSERT_EQ(fast.size(), reference.size());
            for (size_t i = 0; i < fast.size(); i += 4)
                differing += std::equal(&fast[i], &fast[i + 4], &reference[i]) ? 0 : 1;
        }
        if (differing > 0 && ++differingScenes <= 5)
            ADD_FAILURE() << std::setprecision(9) << "seed " << series.seed << " scene " << n << ": " << differing
                          << " pixels differ; y " << in.y << ", rot " << in.rot << ", warpfactor " << in.warpfactor
                          << ", tower (" << in.tower[0] << ", " << in.tower[1] << ", " << in.tower[2] << ", "
                          << in.tower[3] << ")";
    }
    EXPECT_EQ(differingScenes, 0) << "of " << scenes << " scenes";
}

const SceneSeries kSeries[] = {{1, 300}, {2, 300}, {3, 300}, {4, 300}, {5, 300}, {6, 300}, {7, 300}, {8, 300}};

INSTANTIATE_TEST_SUITE_P(Seeds, TowerFastRandom, ::testing::ValuesIn(kSeries),
                         [](const ::testing::TestParamInfo<SceneSeries>& info) {
                             return "seed" + std::to_string(info.param.seed);
                         });

// Random scenes where the march's bounds are tight: large cells (the table and its bound in
// use), the camera near the terrain's top, waves up to their largest, the cylinder in view
// (its level above its threshold), the tower placed about where the march's reach ends.
TowerInputs tightScene(std::mt19937& random, int size)
{
    TowerInputs in;
    in.y = (random() % 8 == 0 ? -1.0f : 1.0f) * uniform(random, 4.6f, 12.0f);
    in.rot = uniform(random, -8.0f, 20.0f);
    in.warpfactor = random() % 2 == 0 ? 0.0f : uniform(random, -1.0f, 1.0f);
    in.tower[2] = random() % 3 == 0 ? uniform(random, 0.5f, 1.0f) : uniform(random, 0.0f, 0.4f);
    in.tower[3] = uniform(random, 0.0f, 0.12f);
    // From the camera's cell, 300 (the tower's radius) plus about the march's length away.
    const float reach = 300.0f + 200.0f / (std::fabs(in.y) * 0.1f) * uniform(random, 0.6f, 1.05f);
    const float angle = uniform(random, 0.0f, 6.2831853f);
    in.tower[0] = reach * std::cos(angle);
    in.tower[1] = reach * std::sin(angle);
    in.kx = static_cast<float>(size);
    in.ky = static_cast<float>(size);
    return in;
}

class TowerFastTight : public ::testing::TestWithParam<SceneSeries> {};

TEST_P(TowerFastTight, SameBytesAsTheStraightforwardMarch)
{
    constexpr int size = 48;
    const SceneSeries& series = GetParam();
    std::mt19937 random(series.seed);
    const int scenes = sampledScenes(series.scenes);
    int differingScenes = 0;
    for (int n = 0; n < scenes; ++n) {
        const TowerInputs in = tightScene(random, size);
        const std::vector<uint8_t> reference = render(Form::reference, in, size);
        const std::vector<uint8_t> fast = render(Form::asTheShow, in, size);
        ASSERT_EQ(fast.size(), reference.size());
        int differing = 0;
        for (size_t i = 0; i < fast.size(); i += 4)
            differing += std::equal(&fast[i], &fast[i + 4], &reference[i]) ? 0 : 1;
        if (differing > 0 && ++differingScenes <= 5)
            ADD_FAILURE() << std::setprecision(9) << "seed " << series.seed << " scene " << n << ": " << differing
                          << " pixels differ; y " << in.y << ", rot " << in.rot << ", warpfactor " << in.warpfactor
                          << ", tower (" << in.tower[0] << ", " << in.tower[1] << ", " << in.tower[2] << ", "
                          << in.tower[3] << ")";
    }
    EXPECT_EQ(differingScenes, 0) << "of " << scenes << " scenes";
}

const SceneSeries tightSeries[] = {{11, 150}, {12, 150}, {13, 150}, {14, 150}};

INSTANTIATE_TEST_SUITE_P(Seeds, TowerFastTight, ::testing::ValuesIn(tightSeries),
                         [](const ::testing::TestParamInfo<SceneSeries>& info) {
                             return "seed" + std::to_string(info.param.seed);
                         });

// Each bound the march skips by is tight: lowered by one cell (the high steps' bound by six, see
// below), it lets the march skip a cell of a solid that the straightforward march meets, and
// some byte differs in the named scenes.
struct LoweredBound {
    const char* name;
    const char* definitions;
    std::vector<const char*> scenes;  // names in fastCases
};

void PrintTo(const LoweredBound& b, std::ostream* os)
{
    *os << b.name;
}

class TowerFastBound : public ::testing::TestWithParam<LoweredBound> {};

TEST_P(TowerFastBound, LoweredChangesThePicture)
{
    constexpr int size = 128;
    const LoweredBound& bound = GetParam();
    int differing = 0;
    for (const FastCase& c : fastCases) {
        TowerInputs in = c.in;
        const bool named = std::any_of(bound.scenes.begin(), bound.scenes.end(),
                                       [&](const char* name) { return std::strcmp(name, c.name) == 0; });
        // The bounds are used with the table only.
        if (!named || terrainTableReach(in.y, in.rot) < 0) continue;
        in.kx = static_cast<float>(size);
        in.ky = static_cast<float>(size);
        const std::vector<uint8_t> reference = render(Form::reference, in, size);
        const std::vector<uint8_t> fast = render(Form::asTheShow, in, size, bound.definitions);
        for (size_t i = 0; i < fast.size(); i += 4)
            differing += std::equal(&fast[i], &fast[i + 4], &reference[i]) ? 0 : 1;
    }
    EXPECT_GT(differing, 0) << bound.name << ": no pixel depends on the bound's last cell";
}

const LoweredBound loweredBounds[] = {
    {"terrain height",
     "#define TERRAIN_BOUND_SHIFT -1.0\n#line 0\n",
     {"show row 1700: large cells, camera below the terrain's top", "show row 1800", "show row 2100", "show row 2150"}},
    {"distances the wave's bound takes in",
     "#define WAVE_BOUND_SHIFT -1.0\n#line 0\n",
     {"large waves over large cells", "show row 2100", "show row 2150"}},
    {"cylinder radius", "#define CYLINDER_BOUND_SHIFT -1.0\n#line 0\n", {"cylinder just below the camera"}},
    // The untested high steps end at the first cell below top, which lies some cells above
    // every solid (top's margin): one cell lower changes no byte, six cells lower skip cells of
    // the terrain, the cylinder and the tower.
    {"height of the untested high steps",
     "#define HIGH_BOUND_SHIFT -6.0\n#line 0\n",
     {"show row 1700: large cells, camera below the terrain's top", "cylinder just below the camera",
      "tower at the edge of its reach over large cells"}},
};

INSTANTIATE_TEST_SUITE_P(Bounds, TowerFastBound, ::testing::ValuesIn(loweredBounds),
                         [](const ::testing::TestParamInfo<LoweredBound>& info) {
                             return "bound" + std::to_string(info.index);
                         });

}  // namespace

// The logo mesh: loading an OBJ file, and the drawn silhouette and grey level of its shapes
// compared with a CPU projection of the same triangles.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "gl_test_support.h"
#include "logo_mesh.h"
#include "overlay_test_support.h"

namespace {

constexpr int size = 64;
const Rgba8 background{0, 0, 255, 255};

using Vec3 = std::array<double, 3>;
using Triangle = std::array<Vec3, 3>;

// The test mesh: shape 0 two asymmetric flat triangles, shape 1 one triangle tilted
// steeply in z, shape 2 a small flat triangle.
const std::vector<std::vector<Triangle>> meshShapes = {
    {{{{-10, -10, 0}, {10, -10, 0}, {-10, 10, 0}}}, {{{4, 6, 0}, {12, 6, 0}, {12, 14, 0}}}},
    {{{{-20, -12, -40}, {20, -12, 40}, {0, 14, 0}}}},
    {{{{-5, -5, 0}, {6, -5, 0}, {0, 7, 0}}}},
};

std::string objText()
{
    std::string text;
    int next = 1;
    for (size_t s = 0; s < meshShapes.size(); ++s) {
        text += "o shape" + std::to_string(s) + "\n";
        for (const Triangle& t : meshShapes[s]) {
            for (const Vec3& v : t)
                text += "v " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + "\n";
            text +=
                "f " + std::to_string(next) + " " + std::to_string(next + 1) + " " + std::to_string(next + 2) + "\n";
            next += 3;
        }
    }
    return text;
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

struct Pose {
    float logox = 0, logoy = 0, logoz = 0;
    float rotatex = 0, rotatey = 0, rotatez = 0;
    float logocolor = 1;
};

// The logo tracks, held as constant in-memory tracks for one pose.
struct PoseTracks {
    Track x, y, z, rx, ry, rz, color;
    explicit PoseTracks(const Pose& p)
        : x(constantTrack("logox", p.logox)), y(constantTrack("logoy", p.logoy)), z(constantTrack("logoz", p.logoz)),
          rx(constantTrack("rotatex", p.rotatex)), ry(constantTrack("rotatey", p.rotatey)),
          rz(constantTrack("rotatez", p.rotatez)), color(constantTrack("logocolor", p.logocolor))
    {
        logoTracks = {&rx, &ry, &rz, &x, &y, &z, &color};
    }
    ~PoseTracks() { logoTracks = {}; }
    PoseTracks(const PoseTracks&) = delete;
    PoseTracks& operator=(const PoseTracks&) = delete;
};

// Where a mesh point ends up in clip space: turned about x, then y, then z (degrees,
// counter-clockwise looking down the axis), scaled by 0.04 / 0.06 / 0.04, then moved.
Vec3 transform(const Vec3& v, const Pose& p)
{
    const double deg = std::acos(-1.0) / 180.0;
    double x = 0.4 * v[0], y = 0.4 * v[1], z = 0.4 * v[2];
    const double ax = p.rotatex * deg, ay = p.rotatey * deg, az = p.rotatez * deg;
    double t = y * std::cos(ax) - z * std::sin(ax);
    z = y * std::sin(ax) + z * std::cos(ax);
    y = t;
    t = x * std::cos(ay) + z * std::sin(ay);
    z = -x * std::sin(ay) + z * std::cos(ay);
    x = t;
    t = x * std::cos(az) - y * std::sin(az);
    y = x * std::sin(az) + y * std::cos(az);
    x = t;
    return {0.1 * x + p.logox, 0.15 * y + p.logoy, 0.1 * z + p.logoz};
}

enum class Coverage { Inside, Outside, Unsure };

// Whether the centre of pixel (px, py) (rows bottom to top) is covered by the triangle,
// with a margin of `margin` pixels and of 0.02 in depth on every boundary.
Coverage coverage(const std::array<Vec3, 3>& clip, int px, int py)
{
    constexpr double margin = 0.75;
    std::array<std::array<double, 2>, 3> s{};
    for (int i = 0; i < 3; ++i) s[i] = {(clip[i][0] + 1) / 2 * size, (clip[i][1] + 1) / 2 * size};
    const double cx = px + 0.5, cy = py + 0.5;
    const double area = (s[1][0] - s[0][0]) * (s[2][1] - s[0][1]) - (s[2][0] - s[0][0]) * (s[1][1] - s[0][1]);
    if (std::abs(area) < 1e-9) return Coverage::Outside;
    const double sign = area > 0 ? 1.0 : -1.0;
    bool unsure = false;
    std::array<double, 3> weight{};
    for (int i = 0; i < 3; ++i) {
        const auto& a = s[(i + 1) % 3];
        const auto& b = s[(i + 2) % 3];
        const double cross = sign * ((b[0] - a[0]) * (cy - a[1]) - (b[1] - a[1]) * (cx - a[0]));
        const double distance = cross / std::hypot(b[0] - a[0], b[1] - a[1]);
        if (distance <= -margin) return Coverage::Outside;
        if (distance < margin) unsure = true;
        weight[i] = cross / std::abs(area);
    }
    // Depth interpolates linearly across the screen (no perspective: w is 1).
    const double z = weight[0] * clip[0][2] + weight[1] * clip[1][2] + weight[2] * clip[2][2];
    if (std::abs(z) > 1.02) return Coverage::Outside;
    if (std::abs(z) > 0.98) unsure = true;
    return unsure ? Coverage::Unsure : Coverage::Inside;
}

Coverage shapeCoverage(const std::vector<Triangle>& triangles, const Pose& pose, int px, int py)
{
    bool unsure = false;
    for (const Triangle& t : triangles) {
        const std::array<Vec3, 3> clip = {transform(t[0], pose), transform(t[1], pose), transform(t[2], pose)};
        const Coverage c = coverage(clip, px, py);
        if (c == Coverage::Inside) return Coverage::Inside;
        if (c == Coverage::Unsure) unsure = true;
    }
    return unsure ? Coverage::Unsure : Coverage::Outside;
}

class LogoMesh : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        directory = enterFontDirectory();
        testWindow();
    }
    static void TearDownTestSuite() { leaveFontDirectory(directory); }
    static inline std::string directory;

    void SetUp() override
    {
        testWindow().setActive(true);
        target = makeOffscreenTarget(size, size, {0, 0, 1, 1});
        // Nothing in the show sets a projection: clip coordinates are the moved ones.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void TearDown() override
    {
        destroyOffscreenTarget(target);
        logoShapes.clear();
        logoAttrib = {};
    }

    // Draws the way the show does: each shape inside the window's pushGLStates/popGLStates,
    // into the bound framebuffer (an offscreen one stands in for the window's own).
    std::vector<uint8_t> draw(int32_t shape, int32_t shade, const Pose& pose)
    {
        PoseTracks tracks(pose);
        sf::RenderWindow& window = testWindow();  // makes the window current: bind afterwards
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target.framebuffer);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        window.pushGLStates();
        drawLogoShape(shape, shade, 0.0);
        window.popGLStates();
        glFinish();
        return readPixels(target.framebuffer, size, size);
    }

    static Rgba8 pixel(const std::vector<uint8_t>& rgba, int x, int y)
    {
        const size_t at = (static_cast<size_t>(y) * size + static_cast<size_t>(x)) * 4;
        return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
    }

    static void expectNothingDrawn(const std::vector<uint8_t>& rgba)
    {
        int drawn = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const Rgba8 p = pixel(rgba, x, y);
                if (p.r != background.r || p.g != background.g || p.b != background.b) ++drawn;
            }
        EXPECT_EQ(drawn, 0) << "pixels differ from the background";
    }

    bool loadTestMesh()
    {
        writeFile("logo_test.obj", objText());
        testing::internal::CaptureStdout();
        const bool loaded = loadMesh("logo_test.obj", ".");
        testing::internal::GetCapturedStdout();
        return loaded;
    }

    OffscreenTarget target;
};

TEST_F(LogoMesh, SilhouetteMatchesTheProjectedTriangles)
{
    ASSERT_TRUE(loadTestMesh());
    ASSERT_EQ(logoShapes.size(), 3u);
    struct Case {
        const char* name;
        int32_t shape;
        Pose pose;
        int minimumInside;  // the case must show this many surely covered pixels
    };
    const Case cases[] = {
        {"zero angles", 0, {}, 200},
        {"rotatez 90 turns a quarter counter-clockwise", 0, {0, 0, 0, 0, 0, 90}, 200},
        {"a translation", 0, {0.3f, -0.25f, 0.5f}, 200},
        {"z beyond 1 clips part of a tilted triangle", 1, {}, 100},
        {"z moved beyond 1 clips everything", 0, {0, 0, 1.5f}, 0},
        {"z moved below -1 clips everything", 2, {0, 0, -1.01f}, 0},
        {"turned about x, then y, then z", 1, {0.1f, 0.1f, 0, 40, 60, 75}, 60},
        {"a small shape", 2, {-0.2f, 0.2f, 0}, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> rgba = draw(c.shape, 0, c.pose);
        if (const char* dir = std::getenv("PLANETSHOW_TEST_OUTPUT"))
            savePng(std::string(dir) + "/logo_" + std::to_string(&c - cases) + ".png", size, size, rgba);
        int inside = 0, wrong = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const Coverage expected = shapeCoverage(meshShapes[static_cast<size_t>(c.shape)], c.pose, x, y);
                if (expected == Coverage::Unsure) continue;
                const Rgba8 p = pixel(rgba, x, y);
                const bool isLogo = p.b < 200;
                if (expected == Coverage::Inside) ++inside;
                if (isLogo != (expected == Coverage::Inside)) {
                    if (++wrong <= 5)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") should be "
                                      << (expected == Coverage::Inside ? "logo" : "background");
                }
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GE(inside, c.minimumInside);
    }
}

TEST_F(LogoMesh, QuarterTurnIsCounterClockwiseOnScreen)
{
    // Shape 0's first triangle (-10, -10), (10, -10), (-10, 10) has its right angle bottom
    // left. A quarter turn counter-clockwise gives (10, -10), (10, 10), (-10, -10): right
    // angle bottom right, a point right of the centre filled, one left of it empty. A
    // clockwise turn gives (-10, 10), (-10, -10), (10, 10) and empties the lower right.
    // Pixel centres (40, 37), (25, 33) and (38, 16) lie at mesh (6.6, 2.9), (-5.1, 0.8) and
    // (5.1, -8.1), clear of every edge of shape 0.
    ASSERT_TRUE(loadTestMesh());
    struct Case {
        float rotatez;
        bool upperRight, upperLeft, lowerRight;
    };
    const Case cases[] = {{0, false, true, true}, {90, true, false, true}, {-90, false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotatez);
        Pose turned;
        turned.rotatez = c.rotatez;
        const std::vector<uint8_t> rgba = draw(0, 0, turned);
        EXPECT_EQ(pixel(rgba, 40, 37).b < 200, c.upperRight);
        EXPECT_EQ(pixel(rgba, 25, 33).b < 200, c.upperLeft);
        EXPECT_EQ(pixel(rgba, 38, 16).b < 200, c.lowerRight);
    }
}

TEST_F(LogoMesh, GreyLevelFromLogocolorAndShade)
{
    ASSERT_TRUE(loadTestMesh());
    struct Case {
        float logocolor;
        int32_t shape;
        int32_t shade;
        int grey;
    };
    const Case cases[] = {
        {1.0f, 0, 0, 128},  // 0.5
        {1.0f, 1, 0, 128},  // 0.5
        {1.0f, 2, 1, 204},  // 0.8
        {0.0f, 0, 0, 0},    // black
        {0.0f, 2, 1, 0},    //
        {1.2f, 2, 1, 245},  // 0.96, just below the clamp
        {1.3f, 2, 1, 255},  // 1.04 clamps to 1
        {2.2f, 0, 0, 255},  // 1.1 clamps to 1
        {1.9f, 0, 0, 242},  // 0.95
        {-1.0f, 0, 0, 0},   // negative clamps to 0
        {0.25f, 2, 1, 51},  // 0.2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("logocolor " + std::to_string(c.logocolor) + ", shape " + std::to_string(c.shape));
        Pose pose;
        pose.logocolor = c.logocolor;
        const std::vector<uint8_t> rgba = draw(c.shape, c.shade, pose);
        // The centre of the viewport lies inside every shape of the test mesh except the
        // tilted one, whose centre is covered too (z = 0 there).
        const Rgba8 p = pixel(rgba, size / 2, size / 2 - 2);
        EXPECT_NEAR(p.r, c.grey, 1);
        EXPECT_NEAR(p.g, c.grey, 1);
        EXPECT_NEAR(p.b, c.grey, 1);
        EXPECT_EQ(p.a, 255);
    }
}

TEST_F(LogoMesh, OnlyWholeTrianglesAndExistingPositionsAreDrawn)
{
    // Built in memory: the loader always gives whole triangles. Positions: a left and a
    // right triangle. Vertex 6 is the last position there is.
    logoAttrib.vertices = {-20, -10, 0, -5, -10, 0, -12, 10, 0, 5, -10, 0, 20, -10, 0, 12, 10, 0, 0, 15, 0};
    auto shapeWith = [](std::vector<int> vertexIndices) {
        tinyobj::shape_t shape;
        for (int v : vertexIndices) shape.mesh.indices.push_back(tinyobj::index_t{v, -1, -1});
        return shape;
    };
    struct Case {
        const char* name;
        std::vector<int> indices;
        bool left, right;
    };
    const Case cases[] = {
        {"both triangles", {0, 1, 2, 3, 4, 5}, true, true},
        {"one index left over", {0, 1, 2, 3}, true, false},
        {"two indices left over", {3, 4, 5, 0, 1}, false, true},
        {"fewer than three indices", {0, 1}, false, false},
        {"a corner past the positions", {0, 1, 2, 3, 4, 7}, true, false},
        {"a corner far past the positions", {0, 1, 1000000, 3, 4, 5}, false, true},
        {"a negative corner", {0, -1, 2, 3, 4, 5}, false, true},
        {"the last position is usable", {3, 4, 6}, false, true},
    };
    const int leftX = static_cast<int>((-0.4 * 0.1 * 12 + 1) / 2 * size);
    const int rightX = static_cast<int>((0.4 * 0.1 * 12 + 1) / 2 * size);
    const int middleY = size / 2 - 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logoShapes = {shapeWith(c.indices)};
        const std::vector<uint8_t> rgba = draw(0, 0, Pose{});
        EXPECT_EQ(pixel(rgba, leftX, middleY).b < 200, c.left) << "left triangle";
        EXPECT_EQ(pixel(rgba, rightX, middleY).b < 200, c.right) << "right triangle";
    }
}

TEST_F(LogoMesh, ShapeNumbersTheListDoesNotHoldDrawNothing)
{
    ASSERT_TRUE(loadTestMesh());
    for (int32_t shape : {3, 4, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(shape);
        expectNothingDrawn(draw(shape, 0, Pose{}));
    }
}

TEST_F(LogoMesh, LoadingWritesItsLineFirstAndReportsLoaderErrors)
{
    writeFile("good.obj", objText());
    writeFile("zero_index.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 0\n");
    writeFile("no_material.obj", "mtllib absent.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl none\nf 1 2 3\n");
    struct Case {
        const char* file;
        bool loaded;
        const char* errorStart;  // the loader's own text; nullptr: nothing on stderr
        size_t shapes;
    };
    const Case cases[] = {
        {"good.obj", true, nullptr, 3},
        {"no_material.obj", true, nullptr, 1},  // a warning alone is no failure
        {"missing.obj", false, "Cannot open file [missing.obj]", 0},
        {"zero_index.obj", false, "Failed parse", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool loaded = loadMesh(c.file, ".");
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, std::string("Loading ") + c.file + "\n");
        EXPECT_EQ(loaded, c.loaded);
        EXPECT_EQ(logoShapes.size(), c.shapes);
        if (c.errorStart == nullptr) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(err.rfind(c.errorStart, 0), 0u) << err;
            ASSERT_GE(err.size(), 2u);
            EXPECT_EQ(err.substr(err.size() - 2), "\n\n") << "the loader's text ends in a line feed, then one more";
        }
        if (!c.loaded)
            for (int32_t shape : {0, 1, 2}) expectNothingDrawn(draw(shape, shape == 2 ? 1 : 0, Pose{}));
    }
}

TEST_F(LogoMesh, OutOfRangeIndicesFromAFileAreSkipped)
{
    // The loader passes a face index past the positions through with only a warning.
    writeFile("bad_index.obj", "v -10 -10 0\nv 10 -10 0\nv -10 10 0\nf 1 2 3\nf 1 2 9\nf 2 3 -7\n");
    testing::internal::CaptureStdout();
    const bool loaded = loadMesh("bad_index.obj", ".");
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(logoShapes.size(), 1u);
    const std::vector<uint8_t> rgba = draw(0, 0, Pose{});
    const std::vector<Triangle> valid = {{{{-10, -10, 0}, {10, -10, 0}, {-10, 10, 0}}}};
    int wrong = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const Coverage expected = shapeCoverage(valid, Pose{}, x, y);
            if (expected == Coverage::Unsure) continue;
            if ((pixel(rgba, x, y).b < 200) != (expected == Coverage::Inside)) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

}  // namespace

// Checks of the generated default show: every file the programs read is in the data folder and
// valid, and the compiled tracks, evaluated row by row as the show evaluates them, tell the
// whole story (all captions, long enough to read; every picture in both blend modes; the fade;
// a tower parameter that never reaches 0; the logo either fully on screen or parked off it).

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/Image.hpp>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <tiny_obj_loader.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "captions.h"
#include "sync.h"

namespace {

const std::string dataDir = PLANETSHOW_TEST_DATA_DIR;

constexpr int showEndRow = 3800;
constexpr int logotypeFirstRow = 1200;
constexpr int logotypeLastRow = 1360;

const char* const trackNames[] = {"cam.rot",   "cam.dist",   "zoomx",    "zoomy",      "pic",      "picalpha",
                                  "textindex", "warpfactor", "contrast", "brightness", "multiple", "rotatex",
                                  "rotatey",   "rotatez",    "logox",    "logoy",      "logoz",    "logocolor",
                                  "towerx",    "towery",     "waves",    "wavelen"};

bool inLogotypeWindow(double row)
{
    return row >= logotypeFirstRow && row <= logotypeLastRow;
}

// The show's track set, read once for all tests.
class ShowTracks : public ::testing::Test {
protected:
    static void SetUpTestSuite() { set = openTrackSet((dataDir + "/sync").c_str()); }
    static void TearDownTestSuite()
    {
        closeTrackSet(set);
        set = nullptr;
    }
    static const Track* track(const char* name) { return getTrack(set, name); }
    static double value(const char* name, double row) { return trackValue(getTrack(set, name), row); }
    static TrackSet* set;
};
TrackSet* ShowTracks::set = nullptr;

// --- Files -------------------------------------------------------------------------------------

struct PictureCase {
    const char* file;
    bool pixelArt;  // sampled with nearest filtering: whole 8 x 8 blocks of one colour
};

// Names the case by its file in test listings.
void PrintTo(const PictureCase& picture, std::ostream* out)
{
    *out << picture.file;
}

class Pictures : public ::testing::TestWithParam<PictureCase> {};

// Loadable, 1280 x 720, and drawn for the overlay: mostly white ground (keyed out) with a real
// amount of dark ink (what darkens the scene under the minimum blending).
TEST_P(Pictures, LoadAtFullSizeAsDarkInkOnWhite)
{
    const PictureCase& picture = GetParam();
    sf::Image image;
    ASSERT_TRUE(image.loadFromFile(dataDir + "/gfx/" + picture.file));
    ASSERT_EQ(image.getSize().x, 1280u);
    ASSERT_EQ(image.getSize().y, 720u);
    long keyedOut = 0;
    long ink = 0;
    for (unsigned y = 0; y < 720; ++y) {
        for (unsigned x = 0; x < 1280; ++x) {
            sf::Color c = image.getPixel(x, y);
            if (c.r / 255.0 > 0.99) {
                ++keyedOut;
            }
            double luma = (0.299 * c.r + 0.587 * c.g + 0.114 * c.b) / 255.0;
            if (luma < 0.35) {
                ++ink;
            }
        }
    }
    const double total = 1280.0 * 720.0;
    EXPECT_GT(keyedOut / total, 0.45) << picture.file << ": the ground must be white";
    EXPECT_GT(ink / total, 0.01) << picture.file << ": too little dark ink to show";
    if (picture.pixelArt) {
        for (unsigned y = 0; y < 720; ++y) {
            for (unsigned x = 0; x < 1280; ++x) {
                ASSERT_EQ(image.getPixel(x, y).toInteger(), image.getPixel(x / 8 * 8, y / 8 * 8).toInteger())
                    << picture.file << " is not made of 8 x 8 blocks at " << x << ", " << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ShowArt, Pictures,
                         ::testing::Values(PictureCase{"pfizer.png", false}, PictureCase{"pirna.png", false},
                                           PictureCase{"velda.png", false}, PictureCase{"tovri.png", false},
                                           PictureCase{"luckystrike.png", false}, PictureCase{"mesko.png", false},
                                           PictureCase{"luckytext.png", false}, PictureCase{"martini.png", false},
                                           PictureCase{"nopee.png", false}, PictureCase{"credut.png", false},
                                           PictureCase{"title.png", false}, PictureCase{"korvidal-tovri.png", false},
                                           PictureCase{"credut2.png", true}),
                         [](const ::testing::TestParamInfo<PictureCase>& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

class Fonts : public ::testing::TestWithParam<const char*> {};

// Caption 15 shows pound and yen signs (the glyph check needs an X server, as SFML's glyph
// textures need a context): the font must really have them, not a fallback box.
TEST_P(Fonts, LoadAndHavePoundAndYen)
{
    const std::string path = dataDir + "/gfx/" + GetParam();
    sf::Font font;
    ASSERT_TRUE(font.loadFromFile(path));
    EXPECT_GT(font.getGlyph(0xA3, 36, false).bounds.width, 0.f);

    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
    for (FT_ULong code : {0x41ul, 0xA3ul, 0xA5ul, 0x24ul, 0x2Aul}) {
        EXPECT_NE(FT_Get_Char_Index(face, code), 0u) << GetParam() << " lacks U+" << std::hex << code;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

INSTANTIATE_TEST_SUITE_P(ShowArt, Fonts, ::testing::Values("CAMCORDER_REG.ttf", "CAMCORDER_INV.ttf"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(10, 3);
                         });

// The largest distance of any vertex from the mesh origin, in mesh units; 0 when it fails to load.
struct MeshInfo {
    bool loaded = false;
    std::vector<tinyobj::shape_t> shapes;
    tinyobj::attrib_t attrib;
    float minX = 0, maxX = 0, minY = 0, maxY = 0, maxAbsZ = 0, radius = 0;
};

MeshInfo loadLogoMesh()
{
    MeshInfo mesh;
    std::vector<tinyobj::material_t> materials;
    std::string warn;
    std::string err;
    // No triangulation: a face that is not a triangle must show up as one.
    mesh.loaded = tinyobj::LoadObj(&mesh.attrib, &mesh.shapes, &materials, &warn, &err,
                                   (dataDir + "/logo_draft1.obj").c_str(), dataDir.c_str(), false) &&
        err.empty();
    const std::vector<float>& v = mesh.attrib.vertices;
    for (size_t i = 0; i + 2 < v.size(); i += 3) {
        mesh.minX = std::min(mesh.minX, v[i]);
        mesh.maxX = std::max(mesh.maxX, v[i]);
        mesh.minY = std::min(mesh.minY, v[i + 1]);
        mesh.maxY = std::max(mesh.maxY, v[i + 1]);
        mesh.maxAbsZ = std::max(mesh.maxAbsZ, std::fabs(v[i + 2]));
        mesh.radius = std::max(mesh.radius, std::sqrt(v[i] * v[i] + v[i + 1] * v[i + 1] + v[i + 2] * v[i + 2]));
    }
    return mesh;
}

TEST(LogoMesh, ThreeShapesOfTrianglesSizedForTheScreen)
{
    MeshInfo mesh = loadLogoMesh();
    ASSERT_TRUE(mesh.loaded);
    ASSERT_EQ(mesh.shapes.size(), 3u);
    const size_t vertexCount = mesh.attrib.vertices.size() / 3;
    for (const tinyobj::shape_t& shape : mesh.shapes) {
        EXPECT_FALSE(shape.mesh.num_face_vertices.empty()) << shape.name;
        for (unsigned faceVertices : shape.mesh.num_face_vertices) {
            ASSERT_EQ(faceVertices, 3u) << shape.name;
        }
        ASSERT_EQ(shape.mesh.indices.size(), 3 * shape.mesh.num_face_vertices.size());
        for (const tinyobj::index_t& index : shape.mesh.indices) {
            ASSERT_GE(index.vertex_index, 0);
            ASSERT_LT(static_cast<size_t>(index.vertex_index), vertexCount);
        }
    }
    // Under the show's transform one unit is 0.04 clip units across and 0.06 up: the emblem
    // should fill a good part of the screen without leaving it, and stay inside the clip depth.
    const float width = (mesh.maxX - mesh.minX) * 0.04f;
    const float height = (mesh.maxY - mesh.minY) * 0.06f;
    EXPECT_GT(width, 0.5f);
    EXPECT_LT(width, 1.9f);
    EXPECT_GT(height, 0.5f);
    EXPECT_LT(height, 1.9f);
    EXPECT_LE(mesh.maxAbsZ, 10.f);
}

TEST_F(ShowTracks, EveryTrackFileHasKeysInAscendingRows)
{
    for (const char* name : trackNames) {
        const Track* t = track(name);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_GT(t->keyCount, 0) << "sync_" << name << ".track is missing or empty";
        for (size_t i = 1; i < t->keys.size(); ++i) {
            EXPECT_LT(t->keys[i - 1].row, t->keys[i].row) << name << " key " << i;
        }
    }
}

// --- What the tracks make of the show -----------------------------------------------------------

// Characters of a caption, line breaks not counted.
int captionLength(int index)
{
    const char* text = subtitleLines[index - 1];
    return static_cast<int>(std::strlen(text) - std::count(text, text + std::strlen(text), '\n'));
}

// All 24 captions in order, each on screen for at least 2.5 s and about 1 s per 12 characters.
TEST_F(ShowTracks, CaptionsAppearInOrderLongEnoughToRead)
{
    struct Run {
        int index;
        int first;
        int last;
    };
    std::vector<Run> runs;
    for (int row = 0; row <= showEndRow; ++row) {
        int index = truncateToInt32(value("textindex", row));
        ASSERT_GE(index, 0) << "row " << row;
        ASSERT_LE(index, 24) << "row " << row;
        if (index == 0) {
            continue;
        }
        if (!runs.empty() && runs.back().index == index && runs.back().last == row - 1) {
            runs.back().last = row;
        } else {
            runs.push_back({index, row, row});
        }
    }
    ASSERT_EQ(runs.size(), 24u);
    for (int i = 0; i < 24; ++i) {
        const Run& run = runs[i];
        EXPECT_EQ(run.index, i + 1) << "caption number " << i + 1 << " starts at row " << run.first;
        const int rows = run.last - run.first + 1;
        const int needed = std::max(50, (captionLength(run.index) * 20 + 11) / 12);
        EXPECT_GE(rows, needed) << "caption " << run.index << " from row " << run.first;
    }
}

// Every picture under both blend modes; wherever a picture is drawn its alpha is one that shows
// ink: near 1 for the minimum blending, 665 plus a fraction for the additive one. (Values in
// between turn the overlay into a black sheet.)
TEST_F(ShowTracks, EveryPictureShowsUnderBothBlendModes)
{
    bool seenMinimum[14] = {};
    bool seenAdditive[14] = {};
    for (int half = 0; half <= 2 * showEndRow; ++half) {
        const double row = half / 2.0;
        if (inLogotypeWindow(row)) {
            continue;
        }
        const int picture = truncateToInt32(value("pic", row));
        if (picture < 1 || picture > 13) {
            continue;
        }
        const float alpha = static_cast<float>(value("picalpha", row));
        if (alpha < 665.f) {
            EXPECT_TRUE(alpha >= 0.3f && alpha <= 1.2f) << "row " << row << " alpha " << alpha;
            seenMinimum[picture] = true;
        } else {
            EXPECT_TRUE(alpha >= 665.1f && alpha <= 665.95f) << "row " << row << " alpha " << alpha;
            seenAdditive[picture] = true;
        }
    }
    for (int picture = 1; picture <= 13; ++picture) {
        EXPECT_TRUE(seenMinimum[picture]) << "picture " << picture << " never darkens the scene";
        EXPECT_TRUE(seenAdditive[picture]) << "picture " << picture << " is never added";
    }
}

// The fade in from white, at unit gain; then the whole image.
TEST_F(ShowTracks, ShowFadesInFromWhite)
{
    EXPECT_EQ(value("contrast", 0.0), 0.0);
    double previous = 0.0;
    for (int row = 0; row <= 200; ++row) {
        const double contrast = value("contrast", row);
        EXPECT_GE(contrast, previous) << "row " << row;
        EXPECT_NEAR(value("multiple", row), 1.0, 0.2) << "row " << row;
        previous = contrast;
    }
    EXPECT_EQ(value("contrast", 200.0), 1.0);
}

// The tower's y is the cell size: 0 would divide by zero. Quarter rows catch a sign change
// between two keys.
TEST_F(ShowTracks, TowerParameterNeverReachesZero)
{
    for (int quarter = 0; quarter <= 4 * showEndRow; ++quarter) {
        const double row = quarter / 4.0;
        if (inLogotypeWindow(row)) {
            continue;
        }
        const float y = static_cast<float>(value("cam.dist", row));
        ASSERT_GE(std::fabs(y), 0.05f) << "row " << row;
    }
}

// In the logotype window "cam.dist" drives the letters; where tan(y) is large the frame goes
// white, so it stays well away from odd multiples of pi/2.
TEST_F(ShowTracks, LogotypeStaysLegible)
{
    for (int quarter = 4 * logotypeFirstRow; quarter <= 4 * logotypeLastRow; ++quarter) {
        const double y = static_cast<float>(value("cam.dist", quarter / 4.0));
        EXPECT_LT(std::fabs(std::tan(y)), 2.0) << "row " << quarter / 4.0;
    }
}

// The feedback zoom smears, never tears: near the identity value 2 on both axes.
TEST_F(ShowTracks, FeedbackZoomStaysNearIdentity)
{
    for (int row = 0; row <= showEndRow; ++row) {
        EXPECT_NEAR(value("zoomx", row), 2.0, 0.05) << "row " << row;
        EXPECT_NEAR(value("zoomy", row), 2.0, 0.05) << "row " << row;
    }
}

// The logo is either wholly inside the clip depth or entirely off screen (parked): never cut
// in half by the near or far plane.
TEST_F(ShowTracks, LogoIsWhollyOnScreenOrParked)
{
    MeshInfo mesh = loadLogoMesh();
    ASSERT_TRUE(mesh.loaded);
    // The transform's scales are at most 0.4 * 0.15; any turn keeps a vertex within this reach.
    const double reachXZ = mesh.radius * 0.04;
    const double reachY = mesh.radius * 0.06;
    for (int row = 0; row <= showEndRow; ++row) {
        const double x = static_cast<float>(value("logox", row));
        const double y = static_cast<float>(value("logoy", row));
        const double z = static_cast<float>(value("logoz", row));
        const bool parked = std::fabs(x) > 1 + reachXZ || std::fabs(y) > 1 + reachY || std::fabs(z) > 1 + reachXZ;
        if (!parked) {
            EXPECT_LE(std::fabs(z) + reachXZ, 1.0) << "row " << row << ": the logo is cut by the clip depth";
        }
    }
}

// The music ends before row 3800; from there the last keys hold, so nothing may still be moving.
TEST_F(ShowTracks, EveryTrackSettlesBeforeTheEnd)
{
    for (const char* name : trackNames) {
        const Track* t = track(name);
        ASSERT_GT(t->keyCount, 0) << name;
        EXPECT_LE(t->keys.back().row, showEndRow) << name;
    }
}

}  // namespace

// How the passes are wired: which track each uniform receives, which source text each
// program is built from, which file lands in which picture slot, how the pictures and the
// composite image are sampled, and which track each name of the show fetches. Every name,
// file name and feed below is written out here, not taken from the tables the show uses.

#include <SFML/Graphics/Image.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gl_test_support.h"
#include "gpu_fixtures.h"
#include "gpu_resources.h"
#include "render_passes.h"
#include "shader_sources.h"
#include "show_tracks.h"
#include "sync.h"

namespace fs = std::filesystem;

namespace {

constexpr int width = 48;
constexpr int height = 32;

// The 22 tracks of the show, each with a value of its own (exact in single precision). "pic"
// names slot 0; "picalpha" stays below the additive threshold.
const std::vector<std::pair<std::string, float>> trackValues = {
    {"cam.rot", 1.25f},   {"cam.dist", 2.5f},    {"zoomx", 0.75f},       {"zoomy", 1.875f},    {"pic", 1.0f},
    {"picalpha", 0.625f}, {"textindex", 3.0f},   {"warpfactor", 0.375f}, {"contrast", 0.875f}, {"brightness", 0.3125f},
    {"multiple", 1.125f}, {"rotatex", 11.0f},    {"rotatey", 12.5f},     {"rotatez", 13.75f},  {"logox", 0.0625f},
    {"logoy", -0.1875f},  {"logoz", 0.03125f},   {"logocolor", 0.9375f}, {"towerx", 40.0f},    {"towery", -72.0f},
    {"waves", 0.21875f},  {"wavelen", 0.15625f},
};

float valueOf(const std::string& name)
{
    for (const auto& [track, value] : trackValues)
        if (track == name) return value;
    ADD_FAILURE() << "no value for " << name;
    return 0.0f;
}

void writeTrackFile(const fs::path& directory, const std::string& name, float value)
{
    std::ofstream file(directory / ("sync_" + name + ".track"), std::ios::binary);
    const int32_t count = 1, row = 0;
    const char interpolation = Step;
    file.write(reinterpret_cast<const char*>(&count), 4);
    file.write(reinterpret_cast<const char*>(&row), 4);
    file.write(reinterpret_cast<const char*>(&value), 4);
    file.write(&interpolation, 1);
}

// The show's track set, read from files written under the names above.
class ShowTrackFiles {
public:
    ShowTrackFiles()
    {
        directory_ = fs::temp_directory_path() / ("planetshow_wiring_" + std::to_string(getpid()));
        fs::create_directories(directory_);
        for (const auto& [name, value] : trackValues) writeTrackFile(directory_, name, value);
        const fs::path previous = fs::current_path();
        fs::current_path(directory_);
        set_ = openTrackSet("sync");
        if (set_ != nullptr) tracks = fetchShowTracks(set_);
        fs::current_path(previous);
    }
    ~ShowTrackFiles()
    {
        closeTrackSet(set_);
        fs::remove_all(directory_);
    }
    ShowTrackFiles(const ShowTrackFiles&) = delete;
    ShowTrackFiles& operator=(const ShowTrackFiles&) = delete;

    ShowTracks tracks;

private:
    fs::path directory_;
    TrackSet* set_ = nullptr;
};

std::unique_ptr<GpuResources> makeGpu()
{
    return makeTestGpu(width, height);
}

// ------------------------------------------------------------- the 22 track names

// Each member of ShowTracks is the track of its name, read back through the value its file
// holds; the order of the list is the order in which the files are read.
TEST(ShowTrackNames, EachNameReachesItsTrack)
{
    ShowTrackFiles files;
    const ShowTracks& t = files.tracks;
    const std::vector<std::pair<std::string, const Track*>> members = {
        {"cam.rot", t.camRot},
        {"cam.dist", t.camDist},
        {"zoomx", t.zoomx},
        {"zoomy", t.zoomy},
        {"pic", t.pic},
        {"picalpha", t.picalpha},
        {"textindex", t.textindex},
        {"warpfactor", t.warpfactor},
        {"contrast", t.contrast},
        {"brightness", t.brightness},
        {"multiple", t.multiple},
        {"rotatex", t.rotatex},
        {"rotatey", t.rotatey},
        {"rotatez", t.rotatez},
        {"logox", t.logox},
        {"logoy", t.logoy},
        {"logoz", t.logoz},
        {"logocolor", t.logocolor},
        {"towerx", t.towerx},
        {"towery", t.towery},
        {"waves", t.waves},
        {"wavelen", t.wavelen},
    };
    for (const auto& [name, track] : members) {
        ASSERT_NE(track, nullptr) << name;
        EXPECT_EQ(track->name, name);
        EXPECT_EQ(trackValue(track, 100.0), valueOf(name)) << name;
    }
}

// ------------------------------------------------------------- uniform feeds

// What a uniform must hold after its pass drew: a track's value, the row, the target size or
// a constant.
struct Feed {
    const char* uniform;
    std::vector<std::string> tracks;  // one track name per component; empty: `constant`
    std::vector<float> constant;
};

std::vector<float> expectedValue(const Feed& feed)
{
    if (feed.tracks.empty()) return feed.constant;
    std::vector<float> value;
    for (const std::string& name : feed.tracks) value.push_back(valueOf(name));
    return value;
}

// The values the program holds for the uniform; empty when the program does not use it (the
// driver gives it no location, and setting it has no effect to observe).
std::vector<float> uniformOf(GLuint program, const char* name, size_t components)
{
    const GLint location = glGetUniformLocation(program, name);
    if (location == -1) return {};
    if (std::string(name) == "tex") {
        GLint value = -1;
        glGetUniformiv(program, location, &value);
        return {static_cast<float>(value)};
    }
    float value[4] = {};
    glGetUniformfv(program, location, value);
    return std::vector<float>(value, value + components);
}

// Sets every uniform a program declares to -1000, so that one its pass leaves alone shows.
void markUniforms(GLuint program)
{
    glUseProgram(program);
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[64];
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
        const GLint location = glGetUniformLocation(program, name);
        if (type == GL_FLOAT) glUniform1f(location, -1000.0f);
        if (type == GL_FLOAT_VEC2) glUniform2f(location, -1000.0f, -1000.0f);
        if (type == GL_FLOAT_VEC4) glUniform4f(location, -1000.0f, -1000.0f, -1000.0f, -1000.0f);
        if (type == GL_SAMPLER_2D) glUniform1i(location, 7);
    }
    glUseProgram(0);
}

struct PassFeeds {
    const char* pass;
    std::function<GLuint(const GpuResources&)> program;
    std::function<void(GpuResources&, const ShowTracks&, double)> draw;
    std::vector<Feed> feeds;
};

void PrintTo(const PassFeeds& c, std::ostream* os)
{
    *os << c.pass;
}

constexpr double feedRow = 431.75;
constexpr float H = static_cast<float>(height);
constexpr float W = static_cast<float>(width);
const float rowFloat = static_cast<float>(feedRow);

const PassFeeds passFeeds[] = {
    {"feedback",
     [](const GpuResources& g) { return g.feedbackProgram; },
     [](GpuResources& g, const ShowTracks& t, double row) {
         beginOffscreenStage(g, height);
         drawFeedbackPass(g, t, row, height);
     },
     {{"y", {}, {rowFloat}},
      {"rot", {"cam.rot"}, {}},
      {"k", {}, {H, H}},
      {"tex", {}, {0.0f}},
      {"zoom", {"zoomx", "zoomy"}, {}}}},
    {"tower",
     [](const GpuResources& g) { return towerProgramFor(g, valueOf("cam.dist"), valueOf("cam.rot")); },
     [](GpuResources& g, const ShowTracks& t, double row) {
         beginOffscreenStage(g, height);
         drawTowerPass(g, t, row, height);
     },
     {{"y", {"cam.dist"}, {}},
      {"rot", {"cam.rot"}, {}},
      {"k", {}, {H, H}},
      {"warpfactor", {"warpfactor"}, {}},
      {"tower", {"towerx", "towery", "waves", "wavelen"}, {}}}},
    {"logotype",
     [](const GpuResources& g) { return g.logotypeProgram; },
     [](GpuResources& g, const ShowTracks& t, double row) {
         glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, g.compositeTarget.framebuffer);
         glViewport(0, 0, width, height);
         drawLogotypePass(g, t, row, width, height);
     },
     {{"y", {"cam.dist"}, {}}, {"rot", {"cam.rot"}, {}}, {"k", {}, {W, H}}}},
    // The copy sets no "zoom": the feedback pass's stays (-1000 here, from the marks).
    {"copy",
     [](const GpuResources& g) { return g.feedbackProgram; },
     [](GpuResources& g, const ShowTracks& t, double row) {
         glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, g.compositeTarget.framebuffer);
         glViewport(0, 0, width, height);
         drawCopyPass(g, t, row, width, height);
     },
     {{"y", {}, {rowFloat}},
      {"rot", {"cam.rot"}, {}},
      {"k", {}, {W, H}},
      {"tex", {}, {0.0f}},
      {"zoom", {}, {-1000.0f, -1000.0f}}}},
    {"picture overlay",
     [](const GpuResources& g) { return g.pictureProgram; },
     [](GpuResources& g, const ShowTracks& t, double row) {
         glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, g.compositeTarget.framebuffer);
         glViewport(0, 0, width, height);
         drawPictureOverlay(g, t, row, width, height);
     },
     {{"y", {"cam.dist"}, {}},
      {"rot", {"cam.rot"}, {}},
      {"k", {}, {W, H}},
      {"tex", {}, {0.0f}},
      {"zoom", {}, {0.5f, 0.5f}},
      {"picalpha", {"picalpha"}, {}}}},
    // The copy and the overlay in one pass: the image on unit 1, the picture on unit 0.
    {"copy with the picture",
     [](const GpuResources& g) { return g.copyPictureProgram; },
     [](GpuResources& g, const ShowTracks& t, double row) {
         glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, g.compositeTarget.framebuffer);
         glViewport(0, 0, width, height);
         drawCopyWithPicture(g, t, row, width, height);
     },
     {{"y", {}, {rowFloat}},
      {"rot", {"cam.rot"}, {}},
      {"k", {}, {W, H}},
      {"tex", {}, {1.0f}},
      {"zoom", {"zoomx", "zoomy"}, {}},
      {"picture", {}, {0.0f}},
      {"picalpha", {"picalpha"}, {}}}},
    {"post",
     [](const GpuResources& g) { return g.postProgram; },
     [](GpuResources& g, const ShowTracks& t, double row) {
         OffscreenTarget output = makeOffscreenTarget(width, height);
         glViewport(0, 0, width, height);
         drawPostPass(g, t, row, output.framebuffer, width, height);
         destroyOffscreenTarget(output);
     },
     {{"y", {}, {-1000.0f}},
      {"rot", {}, {-1000.0f}},
      {"k", {}, {W, H}},
      {"tex", {}, {0.0f}},
      {"zoom", {}, {1.0f, 1.0f}},
      {"contrast", {"contrast"}, {}},
      {"brightness", {"brightness"}, {}},
      {"multiple", {"multiple"}, {}}}},
};

class UniformFeeds : public ::testing::TestWithParam<PassFeeds> {};

TEST_P(UniformFeeds, EachUniformHoldsItsTrackAfterThePass)
{
    const PassFeeds& c = GetParam();
    auto gpu = makeGpu();
    ShowTrackFiles files;
    const GLuint program = c.program(*gpu);
    markUniforms(program);
    c.draw(*gpu, files.tracks, feedRow);
    int observed = 0;
    for (const Feed& feed : c.feeds) {
        const std::vector<float> expected = expectedValue(feed);
        const std::vector<float> actual = uniformOf(program, feed.uniform, expected.size());
        if (actual.empty()) continue;  // declared but not used by this program's source
        ++observed;
        EXPECT_EQ(actual, expected) << c.pass << " pass, uniform \"" << feed.uniform << "\"";
    }
    // "k" and at least one track-fed uniform are used by every program.
    EXPECT_GE(observed, 2) << c.pass;
}

INSTANTIATE_TEST_SUITE_P(Passes, UniformFeeds, ::testing::ValuesIn(passFeeds),
                         [](const ::testing::TestParamInfo<PassFeeds>& info) {
                             std::string name = info.param.pass;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

// The whole offscreen stage feeds the same values: outside the logotype window the tower,
// copy and picture; inside it the logotype.
TEST(UniformFeeds, TheStageFeedsEveryPassItDraws)
{
    auto gpu = makeGpu();
    ShowTrackFiles files;
    const GLuint towerProgram = towerProgramFor(*gpu, valueOf("cam.dist"), valueOf("cam.rot"));
    for (GLuint program :
         {towerProgram, gpu->logotypeProgram, gpu->pictureProgram, gpu->feedbackProgram, gpu->copyPictureProgram})
        markUniforms(program);

    // The overlay as a pass of its own, then drawn by the copy.
    gpu->pictureOverlay = PictureOverlay::blended;
    beginOffscreenStage(*gpu, height);
    drawOffscreenStage(*gpu, files.tracks, frameSceneAt(SceneRows{}, feedRow), feedRow, width, height);
    const std::vector<float> tower = {valueOf("towerx"), valueOf("towery"), valueOf("waves"), valueOf("wavelen")};
    EXPECT_EQ(uniformOf(towerProgram, "tower", 4), tower);
    EXPECT_EQ(uniformOf(towerProgram, "y", 1), std::vector<float>{valueOf("cam.dist")});
    EXPECT_EQ(uniformOf(gpu->feedbackProgram, "k", 2), (std::vector<float>{W, H}));
    EXPECT_EQ(uniformOf(gpu->feedbackProgram, "zoom", 2), (std::vector<float>{valueOf("zoomx"), valueOf("zoomy")}));
    EXPECT_EQ(uniformOf(gpu->pictureProgram, "picalpha", 1), std::vector<float>{valueOf("picalpha")});
    EXPECT_EQ(uniformOf(gpu->copyPictureProgram, "picalpha", 1), std::vector<float>{-1000.0f});
    gpu->pictureOverlay = PictureOverlay::inCopy;
    beginOffscreenStage(*gpu, height);
    drawOffscreenStage(*gpu, files.tracks, frameSceneAt(SceneRows{}, feedRow), feedRow, width, height);
    EXPECT_EQ(uniformOf(gpu->copyPictureProgram, "picalpha", 1), std::vector<float>{valueOf("picalpha")});
    EXPECT_EQ(uniformOf(gpu->copyPictureProgram, "zoom", 2), (std::vector<float>{valueOf("zoomx"), valueOf("zoomy")}));
    EXPECT_EQ(uniformOf(gpu->logotypeProgram, "k", 2), (std::vector<float>{-1000.0f, -1000.0f}));

    const double logotypeRow = 1250.0;
    beginOffscreenStage(*gpu, height);
    drawOffscreenStage(*gpu, files.tracks, frameSceneAt(SceneRows{}, logotypeRow), logotypeRow, width, height);
    EXPECT_EQ(uniformOf(gpu->logotypeProgram, "y", 1), std::vector<float>{valueOf("cam.dist")});
    EXPECT_EQ(uniformOf(gpu->logotypeProgram, "k", 2), (std::vector<float>{W, H}));
}

// ------------------------------------------------------------- program sources

struct ProgramSource {
    const char* program;
    std::function<GLuint(const GpuResources&)> get;
    const char* vertex;  // nullptr: the fixed-function vertex path
    const char* fragment;
};

// Draws one rectangle with `program` and a fixed set of uniforms into a fresh target.
std::vector<uint8_t> drawWith(GLuint program, GLuint texture)
{
    OffscreenTarget target = makeOffscreenTarget(width, height, {0.1f, 0.2f, 0.3f, 0.4f});
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target.framebuffer);
    glViewport(0, 0, width, height);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    auto set1 = [&](const char* name, float x) { glUniform1f(glGetUniformLocation(program, name), x); };
    set1("y", 12.0f);
    set1("rot", 2.0f);
    set1("warpfactor", 0.3f);
    set1("picalpha", 0.5f);
    set1("contrast", 0.9f);
    set1("brightness", 0.1f);
    set1("multiple", 1.1f);
    // The terrain bound's reduction: 2 x 2 blocks of the 16 x 16 texture.
    set1("sourceSize", 16.0f);
    set1("stride", 2.0f);
    set1("count", 2.0f);
    set1("limit", 15.0f);
    glUniform2f(glGetUniformLocation(program, "k"), W, H);
    glUniform2f(glGetUniformLocation(program, "zoom"), 1.5f, 1.25f);
    glUniform4f(glGetUniformLocation(program, "tower"), 20.0f, 60.0f, 0.2f, 0.1f);
    glUniform1i(glGetUniformLocation(program, "tex"), 0);
    glRecti(1, 1, -1, -1);
    glUseProgram(0);
    auto pixels = readPixels(target.framebuffer, width, height);
    destroyOffscreenTarget(target);
    return pixels;
}

// Each program draws exactly what a program built here from its source text draws, and no
// two of them draw the same.
TEST(ProgramSources, EachProgramDrawsItsOwnSourceText)
{
    auto gpu = makeGpu();
    const std::string inlineTower = std::string(towerInlineDefinitions) + fs_tower;
    const std::string terrainMax = std::string(terrainMaxDefinitions) + fs_terrain;
    const std::string copyPicture = std::string(pictureInCopyDefinitions) + fs_feedback;
    const ProgramSource sources[] = {
        {"tower", [](const GpuResources& g) { return g.towerProgram; }, vs_fullscreen, fs_tower},
        {"logotype", [](const GpuResources& g) { return g.logotypeProgram; }, nullptr, fs_letters_a},
        {"hex rain", [](const GpuResources& g) { return g.hexRainProgram; }, nullptr, fs_letters_b},
        {"feedback", [](const GpuResources& g) { return g.feedbackProgram; }, nullptr, fs_feedback},
        {"picture", [](const GpuResources& g) { return g.pictureProgram; }, nullptr, fs_picture},
        {"post", [](const GpuResources& g) { return g.postProgram; }, nullptr, fs_post},
        {"tower with the sines in place", [](const GpuResources& g) { return g.towerInlineProgram; }, vs_fullscreen,
         inlineTower.c_str()},
        {"terrain table", [](const GpuResources& g) { return g.terrainProgram; }, nullptr, fs_terrain},
        {"terrain bound", [](const GpuResources& g) { return g.terrainMaxProgram; }, nullptr, terrainMax.c_str()},
        {"copy with the picture", [](const GpuResources& g) { return g.copyPictureProgram; }, nullptr,
         copyPicture.c_str()},
    };
    const Image random = randomImage(16, 16, 5, 200);
    const GLuint texture = makeTexture(random.width, random.height, random.rgba);
    std::vector<std::vector<uint8_t>> drawn;
    for (const ProgramSource& s : sources) {
        const GLuint reference = buildTestProgram(s.vertex, s.fragment);
        const auto expected = drawWith(reference, texture);
        const auto actual = drawWith(s.get(*gpu), texture);
        EXPECT_TRUE(actual == expected) << "the " << s.program << " program does not draw its own source text";
        // The two forms of the tower are meant to draw alike.
        const auto isTower = [](const char* name) { return std::string(name).rfind("tower", 0) == 0; };
        for (size_t other = 0; other < drawn.size(); ++other) {
            if (isTower(s.program) && isTower(sources[other].program)) continue;
            EXPECT_FALSE(expected == drawn[other]) << s.program << " draws like " << sources[other].program;
        }
        drawn.push_back(expected);
        glDeleteProgram(reference);
    }
    glDeleteTextures(1, &texture);
}

// ------------------------------------------------------------- pictures

// The picture files by slot, and whether the slot samples smoothly.
struct PictureSlot {
    const char* file;
    bool smooth;
};
const PictureSlot pictureSlots[13] = {
    {"gfx/pfizer.png", true},    {"gfx/pirna.png", true},       {"gfx/velda.png", true},
    {"gfx/tovri.png", true},     {"gfx/luckystrike.png", true}, {"gfx/mesko.png", true},
    {"gfx/luckytext.png", true}, {"gfx/martini.png", true},     {"gfx/nopee.png", true},
    {"gfx/credut.png", true},    {"gfx/title.png", true},       {"gfx/korvidal-tovri.png", true},
    {"gfx/credut2.png", false},
};

// Slot s's picture: two texels, a colour of its own on the left and black on the right.
sf::Color slotColour(int slot)
{
    return sf::Color(static_cast<uint8_t>(30 + 14 * slot), static_cast<uint8_t>(220 - 11 * slot),
                     static_cast<uint8_t>(9 + 5 * slot));
}

// Each "pic" value from 1 to 13 draws the file of its slot, smoothed (a ramp between the two
// texels) or not (two flat halves) as the slot says.
TEST(Pictures, EachSlotDrawsItsFileWithItsFiltering)
{
    testWindow();
    const fs::path directory = fs::temp_directory_path() / ("planetshow_slots_" + std::to_string(getpid()));
    fs::create_directories(directory / "gfx");
    for (int slot = 0; slot < 13; ++slot) {
        sf::Image image;
        image.create(2, 1, sf::Color::Black);
        image.setPixel(0, 0, slotColour(slot));
        ASSERT_TRUE(image.saveToFile((directory / pictureSlots[slot].file).string()));
    }
    auto gpu = makeGpu();
    const fs::path previous = fs::current_path();
    fs::current_path(directory);
    loadPictures(*gpu);
    fs::current_path(previous);
    fs::remove_all(directory);

    // Over white, the minimum blend gives the picture's own colour: "picalpha" 1 keeps it
    // unscaled, and every colour stays below the shader's discard level.
    constexpr int size = 64;
    OffscreenTarget target = makeOffscreenTarget(size, size, {1, 1, 1, 1});
    for (int slot = 0; slot < 13; ++slot) {
        SCOPED_TRACE(pictureSlots[slot].file);
        TrackFixture fixture;
        fixture.set(&ShowTracks::pic, static_cast<float>(slot + 1));
        fixture.set(&ShowTracks::picalpha, 1.0f);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target.framebuffer);
        glViewport(0, 0, size, size);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        drawPictureOverlay(*gpu, fixture.tracks, 100.0, size, size);
        glUseProgram(0);
        const auto pixels = readPixels(target.framebuffer, size, size);
        const sf::Color colour = slotColour(slot);
        // Texel centres lie at a quarter and three quarters of the width.
        const uint8_t* left = &pixels[static_cast<size_t>((size / 2) * size + 4) * 4];
        EXPECT_NEAR(left[0], colour.r, 1);
        EXPECT_NEAR(left[1], colour.g, 1);
        EXPECT_NEAR(left[2], colour.b, 1);
        std::set<int> reds;
        for (int x = 0; x < size; ++x) reds.insert(pixels[static_cast<size_t>((size / 2) * size + x) * 4]);
        if (pictureSlots[slot].smooth)
            EXPECT_GT(reds.size(), 8u) << "a smoothed picture ramps between its texels";
        else
            EXPECT_EQ(reds, (std::set<int>{0, colour.r})) << "an unsmoothed picture keeps its texels flat";
    }
    destroyOffscreenTarget(target);
}

// ------------------------------------------------------------- composite sampling

// The post pass samples compositeTarget with nearest filtering and repeat wrapping: it draws
// exactly what the same shader draws from a copy of the image in a texture set up so.
TEST(CompositeTarget, PostPassSamplesItNearestAndRepeated)
{
    auto gpu = makeGpu();
    TrackFixture fixture;
    fixture.set(&ShowTracks::contrast, 1.0f);
    fixture.set(&ShowTracks::multiple, 1.0f);
    // Sharp edges make the edge smoothing sample between texels.
    Image image = randomImage(width, height, 77);
    glBindTexture(GL_TEXTURE_2D, gpu->compositeTarget.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);

    OffscreenTarget output = makeOffscreenTarget(width, height);
    glViewport(0, 0, width, height);
    drawPostPass(*gpu, fixture.tracks, 10.0, output.framebuffer, width, height);
    const auto drawn = readPixels(output.framebuffer, width, height);

    const GLuint reference = buildTestProgram(nullptr, fs_post);
    const GLuint copy = makeTexture(width, height, image.rgba, GL_NEAREST, GL_REPEAT);
    OffscreenTarget expectedTarget = makeOffscreenTarget(width, height);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, expectedTarget.framebuffer);
    glViewport(0, 0, width, height);
    glUseProgram(reference);
    glBindTexture(GL_TEXTURE_2D, copy);
    glUniform2f(glGetUniformLocation(reference, "k"), W, H);
    glUniform1i(glGetUniformLocation(reference, "tex"), 0);
    glUniform2f(glGetUniformLocation(reference, "zoom"), 1.0f, 1.0f);
    glUniform1f(glGetUniformLocation(reference, "contrast"), 1.0f);
    glUniform1f(glGetUniformLocation(reference, "multiple"), 1.0f);
    glRecti(1, 1, -1, -1);
    glUseProgram(0);
    const auto expected = readPixels(expectedTarget.framebuffer, width, height);

    // The same test drawn with a linear or clamped copy must differ, or it shows nothing.
    const GLuint linear = makeTexture(width, height, image.rgba, GL_LINEAR, GL_REPEAT);
    const GLuint clamped = makeTexture(width, height, image.rgba, GL_NEAREST, GL_CLAMP_TO_EDGE);
    std::vector<std::vector<uint8_t>> others;
    for (GLuint texture : {linear, clamped}) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, expectedTarget.framebuffer);
        glUseProgram(reference);
        glBindTexture(GL_TEXTURE_2D, texture);
        glRecti(1, 1, -1, -1);
        glUseProgram(0);
        others.push_back(readPixels(expectedTarget.framebuffer, width, height));
    }

    int differing = 0;
    for (size_t i = 0; i < drawn.size(); ++i) differing += drawn[i] != expected[i];
    EXPECT_EQ(differing, 0);
    EXPECT_FALSE(others[0] == expected) << "linear filtering would not show";
    EXPECT_FALSE(others[1] == expected) << "clamped wrapping would not show";

    glDeleteTextures(1, &copy);
    glDeleteTextures(1, &linear);
    glDeleteTextures(1, &clamped);
    glDeleteProgram(reference);
    destroyOffscreenTarget(expectedTarget);
    destroyOffscreenTarget(output);
}

}  // namespace

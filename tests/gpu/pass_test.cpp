// The render passes through the real stage functions and the real programs, with tracks
// built in memory.

#include <SFML/Graphics/Image.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>

#include "gl_test_support.h"
#include "gpu_fixtures.h"
#include "gpu_resources.h"
#include "render_passes.h"

namespace {

// Draws single frames of the show offscreen at a small size and checks the result through pixels
// read back and through the GL state the passes leave. A test builds fresh resources, sets the
// tracks it needs on a TrackFixture and mostly calls runStage, which begins the offscreen stage
// and then draws it. The two feedback images take turns: after a stage, `feedbackTarget.current`
// is the one just drawn and `1 - current` the one that was read. The post pass is called
// separately, with a target and viewport set up by the test. Parameterised cases put rows and
// track values on both sides of each limit.
constexpr int width = 48;
// The height is also the side of the square feedback images. It differs from the width so that a
// pass given the wrong one of the two shows up in the viewport, uniform and size checks.
constexpr int height = 32;

// A new set of resources per call, so uniforms, images and the current feedback index left by one
// test cannot reach the next.
std::unique_ptr<GpuResources> makeGpu()
{
    return makeTestGpu(width, height);
}

Image imageOf(const RenderTarget& target)
{
    return Image{target.width, target.height, readPixels(target.framebuffer, target.width, target.height)};
}

// The begin call has to come first and takes only the height, since the feedback images are
// square. Passing w and h other than the defaults acts as a window resize: the targets in gpu keep
// the size they were made with.
void runStage(GpuResources& gpu, const ShowTracks& tracks, double row, int w = width, int h = height)
{
    beginOffscreenStage(gpu, h);
    drawOffscreenStage(gpu, tracks, frameSceneAt(SceneRows{}, row), row, w, h);
}

// Reads a uniform back from the program object, which need not be the one in use. GL writes as
// many floats as the uniform has components, so the array fits up to a vec4 and a float fills only
// element 0. The rest stay 0, as does the whole array when the program has no active uniform of
// that name.
std::array<float, 4> uniformValue(GLuint program, const char* name)
{
    std::array<float, 4> value{};
    glGetUniformfv(program, glGetUniformLocation(program, name), value.data());
    return value;
}

// Asks GL for the size of level 0 instead of trusting the fields of RenderTarget. It leaves no 2D
// texture bound, so a test that checks the stage's texture binding must query that first.
std::array<int, 2> textureSize(GLuint texture)
{
    std::array<int, 2> size{};
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size[0]);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &size[1]);
    glBindTexture(GL_TEXTURE_2D, 0);
    return size;
}

TEST(GpuResources, ProgramsLinkWithTheirStages)
{
    auto gpu = makeGpu();
    const GLuint programs[] = {gpu->towerProgram,    gpu->logotypeProgram, gpu->hexRainProgram,
                               gpu->feedbackProgram, gpu->pictureProgram,  gpu->postProgram};
    for (int i = 0; i < 6; ++i) {
        GLint linked = GL_FALSE, attached = 0;
        glGetProgramiv(programs[i], GL_LINK_STATUS, &linked);
        glGetProgramiv(programs[i], GL_ATTACHED_SHADERS, &attached);
        EXPECT_EQ(linked, GL_TRUE) << "program " << i;
        // Only the tower program, at index 0, is expected to have two shaders attached; the others
        // have one.
        EXPECT_EQ(attached, i == 0 ? 2 : 1) << "program " << i;
        for (int j = 0; j < i; ++j) EXPECT_NE(programs[i], programs[j]);
    }
}

TEST(GpuResources, TargetsHaveTheirSizesAndStartOpaqueBlack)
{
    auto gpu = makeGpu();
    for (const RenderTarget& image : gpu->feedbackTarget.images) {
        EXPECT_EQ(textureSize(image.texture), (std::array<int, 2>{height, height}));
        // Bytes may be 0 for colour or 255 for alpha, so leftover memory with values in between
        // fails here. The two pixel checks below tell which channel holds which.
        for (uint8_t byte : readPixels(image.framebuffer, height, height)) ASSERT_TRUE(byte == 0 || byte == 255);
        EXPECT_EQ(pixelAt(image.framebuffer, 3, 7).a, 255);
        EXPECT_EQ(pixelAt(image.framebuffer, 3, 7).r, 0);
    }
    EXPECT_EQ(textureSize(gpu->compositeTarget.texture), (std::array<int, 2>{width, height}));
    const Rgba8 corner = pixelAt(gpu->compositeTarget.framebuffer, width - 1, height - 1);
    // The channels are unsigned, so the sum is 0 only when all three are.
    EXPECT_EQ(corner.r + corner.g + corner.b, 0);
    EXPECT_EQ(corner.a, 255);
}

// ------------------------------------------------------------- feedback clear window

struct ClearCase {
    // Rows are fractional: 875.5 clears just as the whole rows around it do.
    double row;
    bool clears;
};
void PrintTo(const ClearCase& c, std::ostream* os)
{
    *os << "row " << c.row;
}

class FeedbackClear : public ::testing::TestWithParam<ClearCase> {};

TEST_P(FeedbackClear, ClearsTheImageTheFeedbackPassReads)
{
    auto gpu = makeGpu();
    TrackFixture fixture;
    // Three different non-zero colours, so a kept image cannot be taken for a cleared one. Alpha
    // is 255 either way and does not tell the two apart.
    const Image grey = flatImage(height, height, {51, 102, 153, 255});
    for (const RenderTarget& image : gpu->feedbackTarget.images) fill(image, grey);

    runStage(*gpu, fixture.tracks, GetParam().row);
    // After the stage the image the feedback pass read is the one it did not draw.
    const RenderTarget& read = gpu->feedbackTarget.images[1 - gpu->feedbackTarget.current];
    const Rgba8 pixel = pixelAt(read.framebuffer, 5, 9);
    // Checks the predicate against the table first; the pixel then shows whether the stage acted
    // on the same answer.
    EXPECT_EQ(inFeedbackClear(SceneRows{}, GetParam().row), GetParam().clears);
    if (GetParam().clears)
        EXPECT_EQ((std::array<int, 4>{pixel.r, pixel.g, pixel.b, pixel.a}), (std::array<int, 4>{0, 0, 0, 255}));
    else
        EXPECT_EQ((std::array<int, 4>{pixel.r, pixel.g, pixel.b, pixel.a}), (std::array<int, 4>{51, 102, 153, 255}));
}

// The clear rows are 0 alone and the ranges 860 to 889 and 3560 to 3589, ends included. Each end
// has a neighbour 0.01 outside it that must not clear, and row 0 has one on either side.
INSTANTIATE_TEST_SUITE_P(Rows, FeedbackClear,
                         ::testing::Values(ClearCase{0.0, true}, ClearCase{860.0, true}, ClearCase{875.5, true},
                                           ClearCase{889.0, true}, ClearCase{3560.0, true}, ClearCase{3589.0, true},
                                           ClearCase{0.5, false}, ClearCase{-0.0001, false}, ClearCase{859.99, false},
                                           ClearCase{889.01, false}, ClearCase{3559.99, false},
                                           ClearCase{3589.01, false}));

// ------------------------------------------------------- which passes a row draws

enum class Last { Logotype, Copy, Picture };

struct StageCase {
    const char* name;
    double row;
    // A value from 1 up to but not including 14 picks a picture, and the fraction is dropped: 13.9
    // gives slot 12.
    float pic;
    float picalpha;
    Last last;       // the last pass drawn into compositeTarget
    int slot;        // the picture bound, -1 for none
    GLint equation;  // the blend equation after the stage; GL_FUNC_SUBTRACT: left as it was
};
void PrintTo(const StageCase& c, std::ostream* os)
{
    *os << c.name;
}

class StageChoice : public ::testing::TestWithParam<StageCase> {};

TEST_P(StageChoice, DrawsThePassesOfTheRow)
{
    const StageCase& c = GetParam();
    // The overlay as a pass of its own, and drawn by the copy where it can be: the same
    // passes run and leave the same state, but for the program the copy draws with.
    for (const PictureOverlay overlay : {PictureOverlay::blended, PictureOverlay::inCopy}) {
        SCOPED_TRACE(overlay == PictureOverlay::blended ? "overlay blended" : "overlay in the copy");
        auto gpu = makeGpu();
        gpu->pictureOverlay = overlay;
        // Only slots 0 and 12 are filled, the two that the cases below bind.
        sf::Image picture;
        picture.create(4, 4, sf::Color(10, 20, 30));
        ASSERT_TRUE(gpu->pictures[0].loadFromImage(picture));
        ASSERT_TRUE(gpu->pictures[12].loadFromImage(picture));

        TrackFixture fixture;
        fixture.set(&ShowTracks::pic, c.pic);
        fixture.set(&ShowTracks::picalpha, c.picalpha);
        // The zoom rises by 0.001 a row, so the value read back shows that the stage sampled the
        // track at this row: 1200 gives 1.2.
        fixture.setKeys(&ShowTracks::zoomx, {{0, 0.0f}, {4000, 4.0f}});
        fixture.set(&ShowTracks::zoomy, 1.5f);
        fixture.set(&ShowTracks::camDist, 3.0f);

        // Marks that only a pass that runs overwrites.
        const GLuint tower = towerProgramFor(*gpu, 3.0f, 0.0f);
        const GLuint marked[] = {tower, gpu->logotypeProgram};
        for (GLuint program : marked) {
            glUseProgram(program);
            // glUniform silently ignores location -1, so without this check a missing uniform
            // would leave the program unmarked.
            ASSERT_NE(glGetUniformLocation(program, "k"), -1);
            glUniform2f(glGetUniformLocation(program, "k"), -1.0f, -1.0f);
        }
        glUseProgram(0);
        // No pass is expected to leave the subtract equation behind, so finding it afterwards
        // means the stage set no equation. In the same way the unbound texture makes a picture
        // found bound later the stage's own doing.
        glBlendEquation(GL_FUNC_SUBTRACT);
        glBindTexture(GL_TEXTURE_2D, 0);

        runStage(*gpu, fixture.tracks, c.row);

        // The stage leaves the state of its last pass in place, so the current program names that
        // pass.
        GLint program = 0, equation = 0, texture = 0, framebuffer = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_BLEND_EQUATION, &equation);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
        // Drawing in the copy needs the minimum mode and a finite alpha. The minus infinity case
        // therefore expects GL_MIN but still the separate picture program, even with the overlay
        // set to inCopy.
        const bool inCopy = overlay == PictureOverlay::inCopy && c.last == Last::Picture && c.equation == GL_MIN &&
            std::isfinite(c.picalpha);
        // The plain copy draws with the feedback program, so Last::Copy expects that one.
        const GLuint expectedProgram = c.last == Last::Logotype ? gpu->logotypeProgram
            : inCopy                                            ? gpu->copyPictureProgram
            : c.last == Last::Picture                           ? gpu->pictureProgram
                                                                : gpu->feedbackProgram;
        EXPECT_EQ(static_cast<GLuint>(program), expectedProgram);
        EXPECT_EQ(equation, c.equation);
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_EQ(static_cast<GLuint>(framebuffer), gpu->compositeTarget.framebuffer);
        if (c.slot >= 0) {
            EXPECT_EQ(static_cast<GLuint>(texture), gpu->pictures[static_cast<size_t>(c.slot)].getNativeHandle());
        }

        const bool logotype = c.last == Last::Logotype;
        const float towerK = uniformValue(tower, "k")[0];
        const float logotypeK = uniformValue(gpu->logotypeProgram, "k")[0];
        // A pass that ran has replaced the -1 with its own size: the height for the tower, drawn
        // into the square feedback image, and the width for the logotype, drawn into the
        // composite. Exactly one of the two runs in any row.
        EXPECT_EQ(towerK, logotype ? -1.0f : static_cast<float>(height)) << "tower pass";
        EXPECT_EQ(logotypeK, logotype ? static_cast<float>(width) : -1.0f) << "logotype pass";

        // The feedback pass sets this frame's zoom in every frame, the copy keeps it.
        const auto zoom = uniformValue(gpu->feedbackProgram, "zoom");
        EXPECT_FLOAT_EQ(zoom[0], static_cast<float>(c.row * 4.0 / 4000.0));
        EXPECT_FLOAT_EQ(zoom[1], 1.5f);
        if (c.last == Last::Picture) {
            const GLuint pictureProgram = inCopy ? gpu->copyPictureProgram : gpu->pictureProgram;
            EXPECT_EQ(uniformValue(pictureProgram, "picalpha")[0], c.picalpha);
            if (!inCopy) {
                // The picture pass has a fixed zoom of its own. At row 500 the zoomx track also
                // happens to give 0.5, but the cases at 1199.99 and 1360.01 would read about 1.2
                // and 1.36 if the track were used.
                EXPECT_EQ(uniformValue(gpu->pictureProgram, "zoom")[0], 0.5f);
            }
            GLint source = 0, destination = 0;
            glGetIntegerv(GL_BLEND_SRC_RGB, &source);
            glGetIntegerv(GL_BLEND_DST_RGB, &destination);
            // GL ignores the blend factors under GL_MIN, so in that mode this checks the state
            // left behind and not the picture. Under GL_FUNC_ADD the factors do decide the
            // colours.
            EXPECT_EQ(source, c.equation == GL_MIN ? GL_SRC_COLOR : GL_SRC_ALPHA);
            EXPECT_EQ(destination, c.equation == GL_MIN ? GL_DST_ALPHA : GL_DST_COLOR);
        }
    }
}

// The logotype window is 1200 to 1360 with both ends included, and inside it the logotype wins
// although pic is 1. The other pairs bracket the pic limits at 1 and 14 and the change at picalpha
// 665 from the minimum to the additive equation.
INSTANTIATE_TEST_SUITE_P(
    Cases, StageChoice,
    ::testing::Values(StageCase{"before_logotype", 1199.99, 1.0f, 0.0f, Last::Picture, 0, GL_MIN},
                      StageCase{"logotype_start", 1200.0, 1.0f, 0.0f, Last::Logotype, -1, GL_FUNC_SUBTRACT},
                      StageCase{"logotype_end", 1360.0, 1.0f, 0.0f, Last::Logotype, -1, GL_FUNC_SUBTRACT},
                      StageCase{"after_logotype", 1360.01, 1.0f, 0.0f, Last::Picture, 0, GL_MIN},
                      StageCase{"pic_0_99", 500.0, 0.99f, 1.0f, Last::Copy, -1, GL_FUNC_SUBTRACT},
                      StageCase{"pic_1", 500.0, 1.0f, 1.0f, Last::Picture, 0, GL_MIN},
                      StageCase{"pic_13_9", 500.0, 13.9f, 1.0f, Last::Picture, 12, GL_MIN},
                      StageCase{"pic_14", 500.0, 14.0f, 1.0f, Last::Copy, -1, GL_FUNC_SUBTRACT},
                      StageCase{"pic_negative", 500.0, -0.5f, 1.0f, Last::Copy, -1, GL_FUNC_SUBTRACT},
                      StageCase{"picalpha_664_99", 500.0, 1.0f, 664.99f, Last::Picture, 0, GL_MIN},
                      StageCase{"picalpha_minus_infinity", 500.0, 1.0f, -std::numeric_limits<float>::infinity(),
                                Last::Picture, 0, GL_MIN},
                      StageCase{"picalpha_665", 500.0, 1.0f, 665.0f, Last::Picture, 0, GL_FUNC_ADD}));

// ------------------------------------------------------------ what the passes read

// In the logotype window no tower is drawn over the feedback image, so the new image is
// the feedback smear of the previous one alone.
TEST(RenderPasses, FeedbackPassSmearsThePreviousImage)
{
    auto gpu = makeGpu();
    TrackFixture fixture;
    fixture.set(&ShowTracks::zoomx, 2.0f);
    fixture.set(&ShowTracks::zoomy, 2.0f);
    const Image previous = randomImage(height, height, 21);
    fill(gpu->feedbackTarget.images[gpu->feedbackTarget.current], previous);
    // The image to be drawn over gets other random content, so a pass that read it instead of the
    // previous image would not match.
    fill(gpu->feedbackTarget.images[1 - gpu->feedbackTarget.current], randomImage(height, height, 22));

    // Inside the logotype window and outside the clear rows; a clear would wipe the previous image
    // before it is read.
    const double row = 1250.0;
    runStage(*gpu, fixture.tracks, row);
    // The stage has swapped the images by now, so `current` is the new one. checkFeedback returns
    // an empty string when the pixels match.
    const Image latest = imageOf(gpu->feedbackTarget.images[gpu->feedbackTarget.current]);
    EXPECT_EQ(checkFeedback(latest.rgba, height, height, previous, static_cast<float>(row), height, height, 2.0, 2.0,
                            0.0, 0.008, 2.0),
              "");
}

// The copy reads the feedback image of this frame: the smear with the tower over it.
TEST(RenderPasses, CopyPassReadsThisFramesFeedbackImage)
{
    auto gpu = makeGpu();
    TrackFixture fixture;
    fixture.set(&ShowTracks::zoomx, 2.0f);
    fixture.set(&ShowTracks::zoomy, 2.0f);
    fixture.set(&ShowTracks::camDist, 2.0f);
    for (int i = 0; i < 2; ++i) fill(gpu->feedbackTarget.images[i], randomImage(height, height, 30 + i));

    // Just past the logotype window, which ends at 1360, so the composite is made by the copy and
    // not by the logotype pass.
    const double row = 1361.0;
    runStage(*gpu, fixture.tracks, row);
    // Reading it after the stage is sound because the copy draws into the composite and leaves
    // this image as it was.
    const Image latest = imageOf(gpu->feedbackTarget.images[gpu->feedbackTarget.current]);
    const auto composite = readPixels(gpu->compositeTarget.framebuffer, width, height);
    savePng("copy_composite.png", width, height, composite);
    EXPECT_EQ(checkFeedback(composite, width, height, latest, static_cast<float>(row), width, height, 2.0, 2.0, 0.0,
                            0.008, 2.0),
              "");
}

// ------------------------------------------------------------------- resizes

TEST(RenderPasses, ResizeChangesViewportsAndSizesNotTargets)
{
    auto gpu = makeGpu();
    TrackFixture fixture;
    // Both sizes are larger than those the targets were made with, 64 by 40 against 48 by 32.
    const int newWidth = 64, newHeight = 40;
    // The two halves are called apart here, because the square viewport of the first is replaced
    // by the full one during the second.
    beginOffscreenStage(*gpu, newHeight);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], newHeight);
    EXPECT_EQ(viewport[3], newHeight);
    drawOffscreenStage(*gpu, fixture.tracks, frameSceneAt(SceneRows{}, 100.0), 100.0, newWidth, newHeight);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ((std::array<GLint, 4>{viewport[0], viewport[1], viewport[2], viewport[3]}),
              (std::array<GLint, 4>{0, 0, newWidth, newHeight}));
    EXPECT_EQ(uniformValue(gpu->feedbackProgram, "k")[0], static_cast<float>(newWidth));
    EXPECT_EQ(uniformValue(gpu->feedbackProgram, "k")[1], static_cast<float>(newHeight));
    // The camera tracks are left unset, so the program is looked up with zeros. The tower's k
    // follows the new height, 40, even though the image it draws into stays 32 high.
    EXPECT_EQ(uniformValue(towerProgramFor(*gpu, 0.0f, 0.0f), "k")[0], static_cast<float>(newHeight));

    OffscreenTarget output = makeOffscreenTarget(newWidth, newHeight);
    // The test sets the viewport itself before the post pass, as the post pass test below does
    // too.
    glViewport(0, 0, newWidth, newHeight);
    drawPostPass(*gpu, fixture.tracks, 100.0, output.framebuffer, newWidth, newHeight);
    EXPECT_EQ(uniformValue(gpu->postProgram, "k")[0], static_cast<float>(newWidth));
    EXPECT_EQ(uniformValue(gpu->postProgram, "k")[1], static_cast<float>(newHeight));
    for (const RenderTarget& image : gpu->feedbackTarget.images)
        EXPECT_EQ(textureSize(image.texture), (std::array<int, 2>{height, height}));
    EXPECT_EQ(textureSize(gpu->compositeTarget.texture), (std::array<int, 2>{width, height}));
    destroyOffscreenTarget(output);
}

// The tower pass reads the terrain table where the table holds every cell column of the
// march (large cells) and computes the sines in place where it cannot (small cells); both
// forms draw the same picture.
TEST(RenderPasses, TowerPassReadsTheTerrainTableWhereItHoldsTheMarch)
{
    auto gpu = makeGpu();
    // Without a usable table the choice of program tested below would mean nothing.
    ASSERT_TRUE(gpu->terrainTable.usable);
    struct Scene {
        float camDist, camRot;
        bool table;
    };
    for (const Scene& scene : {Scene{7.02106f, 4.2106f, true}, Scene{1.1618f, 2.4066f, false}}) {
        TrackFixture fixture;
        fixture.set(&ShowTracks::camDist, scene.camDist);
        fixture.set(&ShowTracks::camRot, scene.camRot);
        fixture.set(&ShowTracks::towery, 420.0f);
        fixture.set(&ShowTracks::waves, 0.19f);
        fixture.set(&ShowTracks::wavelen, 0.0875f);
        const GLuint chosen = towerProgramFor(*gpu, scene.camDist, scene.camRot);
        EXPECT_EQ(chosen, scene.table ? gpu->towerProgram : gpu->towerInlineProgram) << "cam.dist " << scene.camDist;

        std::vector<uint8_t> drawn[2];
        for (int form = 0; form < 2; ++form) {
            const GLuint kept = gpu->towerProgram;
            // Swapping the handle makes the tower pass draw with the inline program even where it
            // would choose the table. The handle is put back at the end of each round, since the
            // next round, the next scene and the terrainReach check need the real one.
            if (form == 1) gpu->towerProgram = gpu->towerInlineProgram;  // the sines in place
            // The pass is called directly, without the stage's swap, so it draws into the image
            // that is not current. Starting from zeros in all four channels, whatever is non-zero
            // afterwards comes from the tower.
            fill(gpu->feedbackTarget.images[1 - gpu->feedbackTarget.current], flatImage(height, height, {0, 0, 0, 0}));
            beginOffscreenStage(*gpu, height);
            drawTowerPass(*gpu, fixture.tracks, 100.0, height);
            drawn[form] = imageOf(gpu->feedbackTarget.images[1 - gpu->feedbackTarget.current]).rgba;
            gpu->towerProgram = kept;
        }
        EXPECT_TRUE(drawn[0] == drawn[1]) << "cam.dist " << scene.camDist << ": the two forms draw differently";
        // Some bytes must stay 0 and some must not, so that the equality above compares a tower
        // with background around it and not two empty images.
        EXPECT_GT(std::count(drawn[0].begin(), drawn[0].end(), uint8_t{0}), 0);
        EXPECT_LT(std::count(drawn[0].begin(), drawn[0].end(), uint8_t{0}), static_cast<long>(drawn[0].size()));
        if (scene.table) {
            // By now towerProgram is the table program again, and its uniform still holds the
            // reach set in the first round.
            EXPECT_EQ(uniformValue(gpu->towerProgram, "terrainReach")[0],
                      static_cast<float>(terrainTableReach(scene.camDist, scene.camRot)));
        }
    }
}

// After a resize to a smaller height the feedback pass draws only the new, smaller viewport;
// the rest of both images must still be emptied by a clear, since the pass reads the whole
// image through its wrapping texture coordinates.
TEST(RenderPasses, FeedbackClearAfterAShrinkEmptiesBothImagesWhole)
{
    auto gpu = makeGpu();
    TrackFixture fixture;
    const Image grey = flatImage(height, height, {51, 102, 153, 255});
    for (const RenderTarget& image : gpu->feedbackTarget.images) fill(image, grey);

    // The viewport becomes 16 by 16 while both images stay 32 by 32.
    const int newHeight = height / 2;
    // Row 860 is the first of a clear range.
    runStage(*gpu, fixture.tracks, 860.0, width, newHeight);
    for (int i = 0; i < 2; ++i) {
        const RenderTarget& image = gpu->feedbackTarget.images[i];
        // All four points lie outside the 16 by 16 corner that the passes draw: (19, 21), two
        // corners that are outside in one direction only, and the far corner.
        for (const auto& [x, y] : {std::pair{newHeight + 3, newHeight + 5}, std::pair{height - 1, 0},
                                   std::pair{0, height - 1}, std::pair{height - 1, height - 1}}) {
            const Rgba8 pixel = pixelAt(image.framebuffer, x, y);
            EXPECT_EQ((std::array<int, 4>{pixel.r, pixel.g, pixel.b, pixel.a}), (std::array<int, 4>{0, 0, 0, 255}))
                << "image " << i << " at (" << x << ", " << y << ")";
        }
    }
}

// ------------------------------------------------------------------- post pass

struct PostPassCase {
    const char* name;
    float contrast, multiple;
    int expected;  // every channel of every pixel, 8-bit
};
void PrintTo(const PostPassCase& c, std::ostream* os)
{
    *os << c.name;
}

class PostPass : public ::testing::TestWithParam<PostPassCase> {};

TEST_P(PostPass, FeedsTheGainAndFadeTracks)
{
    const PostPassCase& c = GetParam();
    auto gpu = makeGpu();
    TrackFixture fixture;
    fixture.set(&ShowTracks::contrast, c.contrast);
    fixture.set(&ShowTracks::multiple, c.multiple);
    // A random input with a single expected colour: the result must come from the tracks and not
    // from the composite.
    fill(gpu->compositeTarget, randomImage(width, height, 40));
    // The starting colour is far from both expected values, 0.2 being 51 in 8 bits, so a pass that
    // draws nothing fails.
    OffscreenTarget output = makeOffscreenTarget(width, height, {0.2f, 0.9f, 0.4f, 1.0f});
    glViewport(0, 0, width, height);
    drawPostPass(*gpu, fixture.tracks, 10.0, output.framebuffer, width, height);
    const auto pixels = readPixels(output.framebuffer, width, height);
    // Every fourth byte is alpha and must be 255 in each case. The tolerance of 1 covers rounding
    // to 8 bits, and the assert stops at the first bad byte instead of reporting thousands.
    for (size_t i = 0; i < pixels.size(); ++i) ASSERT_NEAR(pixels[i], i % 4 == 3 ? 255 : c.expected, 1) << "byte " << i;
    destroyOffscreenTarget(output);
}

// The expected 191 is three quarters of 255, which is 191.25.
INSTANTIATE_TEST_SUITE_P(Cases, PostPass,
                         ::testing::Values(PostPassCase{"contrast0_white", 0.0f, 1.0f, 255},
                                           PostPassCase{"multiple0_grey", 0.25f, 0.0f, 191}));

// ------------------------------------------------------------------- pictures

TEST(GpuResources, MissingPictureLeavesItsSlotEmpty)
{
    // This test makes its GpuResources directly and not through makeGpu, so it asks for the test
    // window itself first.
    testWindow();
    const auto previous = std::filesystem::current_path();
    // The process id keeps test processes running at the same time out of each other's directory.
    const auto directory = std::filesystem::temp_directory_path() / ("planetshow_pictures_" + std::to_string(getpid()));
    // Saving an image does not create directories, so gfx has to exist before the loop writes into
    // it.
    std::filesystem::create_directories(directory / "gfx");
    sf::Image image;
    // Width and height differ from each other and from the 0 by 0 of an empty texture, so the size
    // alone shows that a slot was loaded.
    image.create(2, 3, sf::Color::Red);
    // The gap is in the middle of the list, which shows that the slots after 10 still get their
    // own pictures and do not move up.
    for (int slot = 0; slot < builtInPictureCount; ++slot)
        if (slot != 10) {
            ASSERT_TRUE(image.saveToFile((directory / pictureFiles[slot]).string()));
        }

    // The picture paths are relative, so loadPictures finds the files through the current
    // directory. It belongs to the whole process and is set back before the directory is removed
    // and before the checks.
    std::filesystem::current_path(directory);
    auto gpu = std::make_unique<GpuResources>();
    loadPictures(*gpu);
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(directory);

    for (int slot = 0; slot < builtInPictureCount; ++slot) {
        const sf::Vector2u size = gpu->pictures[static_cast<size_t>(slot)].getSize();
        if (slot == 10)
            EXPECT_EQ(size, sf::Vector2u(0, 0));
        else
            EXPECT_EQ(size, sf::Vector2u(2, 3)) << "slot " << slot;
        // Slot 12 is the only one left unfiltered. The missing slot 10 is expected to be smooth
        // like the rest, so the filtering does not depend on the load succeeding.
        EXPECT_EQ(gpu->pictures[static_cast<size_t>(slot)].isSmooth(), slot != 12) << "slot " << slot;
    }
}

}  // namespace

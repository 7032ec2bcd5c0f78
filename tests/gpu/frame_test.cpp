// Whole frames through drawFrame, checked against results worked out here: a frame whose
// passes the chosen tracks reduce to a closed form, where the captions and the logo go, and
// the shade of each logo shape.

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "captions.h"
#include "frame.h"
#include "gl_test_support.h"
#include "gpu_fixtures.h"
#include "gpu_resources.h"
#include "logo_mesh.h"
#include "render_passes.h"
#include "scene_reference.h"
#include "screen.h"

namespace fs = std::filesystem;

namespace {

// Not square, so that a width and a height taken for each other show.
constexpr int W = 64;
constexpr int H = 40;

// A window of the frame's size (the windowing library draws captions and the logo with its
// view), fonts at the show's caption paths, and the GPU objects of the show.
class FrameFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        directory = fs::temp_directory_path() / ("planetshow_frame_" + std::to_string(getpid()));
        fs::create_directories(directory / "gfx");
        // Two different families, so that a caption drawn with the other font would show.
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", directory / "gfx/CAMCORDER_INV.ttf",
                      fs::copy_options::overwrite_existing);
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", directory / "gfx/CAMCORDER_REG.ttf",
                      fs::copy_options::overwrite_existing);
        window = std::make_unique<sf::RenderWindow>(sf::VideoMode(W, H, 32), "frame test", sf::Style::None,
                                                    sf::ContextSettings(24, 8, 0, 3, 0));
        window->setVisible(false);
        ASSERT_TRUE(window->setActive(true));
        logoShapes.clear();
        logoAttrib = {};
        logoTracks = {};
    }

    void TearDown() override
    {
        logoShapes.clear();
        logoAttrib = {};
        logoTracks = {};
        gpu.reset();
        captions.reset();
        window.reset();
        fs::remove_all(directory);
        testWindow();
    }

    void makeShow()
    {
        const fs::path previous = fs::current_path();
        fs::current_path(directory);
        captions = std::make_unique<Captions>();
        initCaptions(*captions, W, H);
        fs::current_path(previous);
        gpu = std::make_unique<GpuResources>();
        createPrograms(*gpu);
        ASSERT_TRUE(createRenderTargets(*gpu, W, H));
        output = makeOffscreenTarget(W, H);
    }

    // The show's frame with this fixture's programs, captions and the given tracks.
    void drawShowFrame(const ShowTracks& tracks, const FrameTargets& targets, double row, int width, int height)
    {
        ShowResources show;
        show.gpu = std::move(gpu);
        show.captions = std::move(captions);
        show.tracks = tracks;
        drawFrame(show, targets, row, width, height);
        gpu = std::move(show.gpu);
        captions = std::move(show.captions);
    }

    // One frame into `output`, as the show draws it into its window.
    std::vector<uint8_t> drawOneFrame(const ShowTracks& tracks, double row)
    {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, output.framebuffer);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        drawShowFrame(tracks, FrameTargets{window.get(), output.framebuffer}, row, W, H);
        return readPixels(output.framebuffer, W, H);
    }

    // Writes an OBJ file of three shapes and loads it as the logo.
    void loadLogo(const std::string& shapeA, const std::string& shapeB, const std::string& shapeC)
    {
        const fs::path file = directory / "logo.obj";
        std::ofstream(file) << "v -10000 -10000 0\nv 10000 -10000 0\nv -10000 10000 0\nv 0 0 0\n"
                            << "o a\n"
                            << shapeA << "\no b\n"
                            << shapeB << "\no c\n"
                            << shapeC << "\n";
        ASSERT_TRUE(loadMesh(file.c_str(), directory.c_str()));
        ASSERT_EQ(logoShapes.size(), 3u);
    }

    fs::path directory;
    std::unique_ptr<sf::RenderWindow> window;
    std::unique_ptr<Captions> captions;
    std::unique_ptr<GpuResources> gpu;
    OffscreenTarget output{};
};

// A triangle that covers the clip-space points below the line 3x + 2y = 0 (its legs are
// scaled by 0.04 in x and 0.06 in y), and a triangle of no area.
const char* const halfPlane = "f 1 2 3";
const char* const nothing = "f 4 4 4";

// ------------------------------------------------------------- a frame in closed form

// The tracks reduce the frame to:
// - tower: cells of 10000 units with the camera at z 0 meet the origin cell or the white
//   axis cylinder at the first step, so the feedback image is opaque white everywhere;
// - copy: the smear of a white image is above 1 everywhere, so white;
// - picture 13 (nearest filtering), "picalpha" 1.25 below the additive threshold: the
//   minimum of 0.75 x picture and white, that is 0.75 x picture;
// - no caption ("textindex" 0), no logo;
// - post: over the flat inside of each quadrant the edge smoothing reduces to the pixel's
//   own colour less a line term; then gain and contrast.
TEST_F(FrameFixture, FrameOfFlatPicturesMatchesItsClosedForm)
{
    makeShow();
    const float towerY = 100000.0f, camRot = 14.5f;
    TowerInputs tower;
    tower.y = towerY;
    tower.rot = camRot;
    tower.warpfactor = 0.0f;
    tower.tower = {1e6f, 1e6f, 0.0f, 0.0f};
    tower.kx = tower.ky = static_cast<float>(H);
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < H; ++i) {
            const TowerPixel p = towerPixel(tower, static_cast<float>(i) + 0.5f, static_cast<float>(j) + 0.5f);
            ASSERT_FALSE(p.ambiguous || p.discarded) << "the tower reference does not cover pixel " << i << ", " << j;
            for (float c : p.colour) ASSERT_GE(c, 1.0f) << "the tower reference is not white at " << i << ", " << j;
        }

    // Quadrant colours, multiples of 4 so that 0.75 of each is a whole 8-bit step.
    const sf::Color quadrants[2][2] = {{sf::Color(200, 40, 120), sf::Color(20, 160, 240)},
                                       {sf::Color(100, 220, 8), sf::Color(60, 80, 100)}};
    sf::Image picture;
    picture.create(2, 2);
    for (unsigned row = 0; row < 2; ++row)
        for (unsigned column = 0; column < 2; ++column) picture.setPixel(column, row, quadrants[row][column]);
    ASSERT_TRUE(gpu->pictures[12].loadFromImage(picture));

    const double contrast = 0.8, multiple = 1.1;
    TrackFixture fixture;
    fixture.set(&ShowTracks::camDist, towerY);
    fixture.set(&ShowTracks::camRot, camRot);
    fixture.set(&ShowTracks::towerx, 1e6f);
    fixture.set(&ShowTracks::towery, 1e6f);
    fixture.set(&ShowTracks::zoomx, 1.0f);
    fixture.set(&ShowTracks::zoomy, 1.0f);
    fixture.set(&ShowTracks::pic, 13.0f);
    fixture.set(&ShowTracks::picalpha, 1.25f);
    fixture.set(&ShowTracks::contrast, static_cast<float>(contrast));
    fixture.set(&ShowTracks::multiple, static_cast<float>(multiple));
    fixture.set(&ShowTracks::brightness, 0.3f);

    const auto drawn = drawOneFrame(fixture.tracks, 500.0);
    savePng("frame_closed_form.png", W, H, drawn);

    int checked = 0, wrong = 0;
    for (int py = 0; py < H; ++py) {
        for (int px = 0; px < W; ++px) {
            // The smoothing reaches a little over a pixel (and wraps around the edges):
            // leave out the pixels near a quadrant's border.
            const int nearX = std::min(std::abs(px - W / 2), std::min(px, W - 1 - px));
            const int nearY = std::min(std::abs(py - H / 2), std::min(py, H - 1 - py));
            if (nearX < 3 || nearY < 3) continue;
            // The picture's top row is at the top of the frame (rows here run bottom up).
            const sf::Color q = quadrants[py < H / 2 ? 1 : 0][px < W / 2 ? 0 : 1];
            const double a[3] = {q.r * 0.75 / 255.0, q.g * 0.75 / 255.0, q.b * 0.75 / 255.0};
            const double fy = py + 0.5;
            const double l = a[0] * 0.299 + a[1] * 0.587 + a[2] * 0.114;
            const double line = std::fabs(std::cos(fy * 1.1));
            const double inten = 0.04 + std::fabs(0.04 * std::cos(fy * l * l + l));
            const double smoothed[3] = {a[0] - (l * l + line) * inten, a[1] - (l * l + line) * inten,
                                        a[2] - (l + line) * inten};
            ++checked;
            const uint8_t* pixel = &drawn[static_cast<size_t>(py * W + px) * 4];
            for (int c = 0; c < 3; ++c) {
                const double expected = (1.0 - contrast) + contrast * smoothed[c] * multiple;
                if (stepsFrom(pixel[c], expected) > 2.0 && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << px << ", " << py << ") component " << c << ": drawn " << int(pixel[c])
                                  << ", expected " << expected * 255.0;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(checked, W * H / 2);
    destroyOffscreenTarget(output);
}

// ------------------------------------------------------------- captions and logo

// With contrast 0 the post pass turns everything it draws white. A caption, drawn into the
// composite image, disappears with it; the logo, drawn after the post pass straight into
// the output, keeps its grey.
TEST_F(FrameFixture, CaptionsGoThroughThePostPassAndTheLogoDoesNot)
{
    makeShow();
    loadLogo(nothing, nothing, halfPlane);
    TrackFixture fixture;
    fixture.set(&ShowTracks::contrast, 0.0f);
    fixture.set(&ShowTracks::multiple, 1.0f);
    fixture.set(&ShowTracks::logocolor, 0.75f);
    logoTracks.logocolor = fixture.tracks.logocolor;

    std::vector<uint8_t> composite[2];
    std::vector<uint8_t> drawn[2];
    // Index 24 is a centred caption, wide enough to cross the whole frame.
    const float textindex[2] = {0.0f, 24.0f};
    for (int run = 0; run < 2; ++run) {
        fixture.set(&ShowTracks::textindex, textindex[run]);
        // Both runs start from the same feedback history.
        gpu = std::make_unique<GpuResources>();
        createPrograms(*gpu);
        ASSERT_TRUE(createRenderTargets(*gpu, W, H));
        drawn[run] = drawOneFrame(fixture.tracks, 300.0);
        composite[run] = readPixels(gpu->compositeTarget.framebuffer, W, H);
    }
    savePng("frame_caption_composite.png", W, H, composite[1]);
    savePng("frame_caption_output.png", W, H, drawn[1]);

    int captionPixels = 0;
    for (size_t i = 0; i < composite[0].size(); ++i) captionPixels += composite[0][i] != composite[1][i];
    EXPECT_GT(captionPixels, 40) << "the caption is not drawn into the composite image";

    // Clip 3x + 2y < 0 is the logo's part; pixels on its edge are left out.
    int logo = 0, white = 0;
    for (int py = 0; py < H; ++py)
        for (int px = 0; px < W; ++px) {
            const double cx = (px + 0.5) / W * 2.0 - 1.0, cy = (py + 0.5) / H * 2.0 - 1.0;
            const double side = 3.0 * cx + 2.0 * cy;
            if (std::fabs(side) < 0.2) continue;
            const uint8_t* pixel = &drawn[1][static_cast<size_t>(py * W + px) * 4];
            const int expected = side < 0 ? 153 : 255;  // 0.75 x 0.8 for shape 2
            (side < 0 ? logo : white)++;
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(pixel[c], expected, 1) << "pixel (" << px << ", " << py << ") component " << c;
        }
    EXPECT_GT(logo, 100);
    EXPECT_GT(white, 100);
    EXPECT_TRUE(drawn[0] == drawn[1]) << "the caption reached the output other than through the post pass";
    destroyOffscreenTarget(output);
}

// The black caption is set in the font of "gfx/CAMCORDER_INV.ttf", the white copies in that
// of "gfx/CAMCORDER_REG.ttf".
TEST_F(FrameFixture, EachCaptionHasTheFontOfItsFile)
{
    makeShow();
    ASSERT_NE(captions->blackCaption.getFont(), nullptr);
    ASSERT_NE(captions->whiteCaption.getFont(), nullptr);
    EXPECT_EQ(captions->blackCaption.getFont()->getInfo().family, "DejaVu Sans");
    EXPECT_EQ(captions->whiteCaption.getFont()->getInfo().family, "DejaVu Sans Mono");
    destroyOffscreenTarget(output);
}

// Shapes 0 and 1 are drawn in the darker shade (half of "logocolor"), shape 2 in the lighter
// (0.8 of it): each shape in turn is the only one with area.
TEST_F(FrameFixture, LogoShapesHaveTheirShades)
{
    makeShow();
    TrackFixture fixture;
    fixture.set(&ShowTracks::logocolor, 0.75f);
    const int expected[3] = {96, 96, 153};  // 0.375 and 0.6 of 255
    for (int shape = 0; shape < 3; ++shape) {
        SCOPED_TRACE("shape " + std::to_string(shape));
        loadLogo(shape == 0 ? halfPlane : nothing, shape == 1 ? halfPlane : nothing, shape == 2 ? halfPlane : nothing);
        logoTracks.logocolor = fixture.tracks.logocolor;
        const auto drawn = drawOneFrame(fixture.tracks, 300.0);
        // A point well inside the triangle.
        const uint8_t* pixel = &drawn[static_cast<size_t>(4 * W + 4) * 4];
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel[c], expected[shape], 1) << "component " << c;
    }
    destroyOffscreenTarget(output);
}

// ------------------------------------------------------------- window events

sf::Event resized(unsigned width, unsigned height)
{
    sf::Event event;
    event.type = sf::Event::Resized;
    event.size = {width, height};
    return event;
}

sf::Event keyPressed(sf::Keyboard::Key key)
{
    sf::Event event;
    event.type = sf::Event::KeyPressed;
    event.key = {key, false, false, false, false};
    return event;
}

// Several resizes in one frame: each sets the viewport and the screen size, the last one
// wins, and the frame then draws at that size, the post pass over all of it.
TEST_F(FrameFixture, ResizeEventsSetViewportAndScreenSizeAndTheLastWins)
{
    makeShow();
    screenWidth = W;
    screenHeight = H;
    const int newWidth = 80, newHeight = 50;
    sf::Event other;
    other.type = sf::Event::GainedFocus;
    EXPECT_FALSE(handleWindowEvent(resized(100, 60)));
    EXPECT_FALSE(handleWindowEvent(keyPressed(sf::Keyboard::A)));
    EXPECT_FALSE(handleWindowEvent(other));
    EXPECT_FALSE(handleWindowEvent(resized(newWidth, newHeight)));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ((std::array<GLint, 4>{viewport[0], viewport[1], viewport[2], viewport[3]}),
              (std::array<GLint, 4>{0, 0, newWidth, newHeight}));
    EXPECT_EQ(screenWidth, newWidth);
    EXPECT_EQ(screenHeight, newHeight);

    // Events that are not a resize leave both alone.
    EXPECT_FALSE(handleWindowEvent(keyPressed(sf::Keyboard::Space)));
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], newWidth);
    EXPECT_EQ(screenWidth, newWidth);

    TrackFixture fixture;
    fixture.set(&ShowTracks::contrast, 0.0f);  // the post pass draws white wherever it draws
    destroyOffscreenTarget(output);
    output = makeOffscreenTarget(newWidth, newHeight);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, output.framebuffer);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    drawShowFrame(fixture.tracks, FrameTargets{window.get(), output.framebuffer}, 300.0, screenWidth, screenHeight);
    const auto drawn = readPixels(output.framebuffer, newWidth, newHeight);
    int unlit = 0;
    for (size_t i = 0; i < drawn.size(); i += 4) unlit += drawn[i] != 255;
    EXPECT_EQ(unlit, 0) << "the post pass did not cover the new size";
    // The render targets keep their sizes.
    GLint size[2] = {};
    glBindTexture(GL_TEXTURE_2D, gpu->compositeTarget.texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size[0]);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &size[1]);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(size[0], W);
    EXPECT_EQ(size[1], H);
    screenWidth = 1280;
    screenHeight = 720;
    destroyOffscreenTarget(output);
}

TEST(WindowEvents, ClosingOrEscapeEndsTheShow)
{
    sf::Event closed;
    closed.type = sf::Event::Closed;
    EXPECT_TRUE(handleWindowEvent(closed));
    EXPECT_TRUE(handleWindowEvent(keyPressed(sf::Keyboard::Escape)));
    EXPECT_FALSE(handleWindowEvent(keyPressed(sf::Keyboard::Q)));
}

}  // namespace

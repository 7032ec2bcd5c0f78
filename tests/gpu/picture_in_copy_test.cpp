// A picture overlay of the minimum mode is drawn by the copy pass itself; blended over the
// copy as a pass of its own it must give the very same bytes, although the separate way rounds
// the copy to 8 bits before the overlay sees it. Random scenes over a random feedback image,
// with random pictures (sizes, filtering, colours that the overlay keeps and drops) and alphas
// on both sides of the dropping rules, each drawn both ways from the same start.
// Tolerance: none.

#include <SFML/Graphics/Image.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "gl_test_support.h"
#include "gpu_fixtures.h"
#include "gpu_resources.h"
#include "render_passes.h"

namespace {

constexpr int width = 56;
constexpr int height = 40;

struct Scene {
    double row;
    float pic, picalpha, zoomx, zoomy;
};

std::string describe(const Scene& s)
{
    std::ostringstream out;
    out << std::setprecision(9) << "row " << s.row << ", pic " << s.pic << ", picalpha " << s.picalpha << ", zoom ("
        << s.zoomx << ", " << s.zoomy << ")";
    return out.str();
}

// Alphas of every kind below the additive mode: the usual 0 to 1, the ones where 2 - alpha
// is negative (black, dropped by green), the edges, and a few additive ones, which stay a
// pass of their own.
float randomAlpha(std::mt19937& random)
{
    switch (random() % 8) {
        case 0: return 0.0f;
        case 1: return 1.0f;
        case 2: return uniformIn(random, -1.0f, 0.0f);
        case 3: return uniformIn(random, 2.0f, 664.99f);
        case 4: return random() % 2 == 0 ? 664.99f : 665.5f;
        default: return uniformIn(random, 0.0f, 2.0f);
    }
}

Scene randomScene(std::mt19937& random)
{
    Scene s{};
    // Rows outside the logotype window, some of them in a feedback clear window.
    s.row = random() % 5 == 0 ? 860.0 + std::floor(uniformIn(random, 0.0f, 30.0f))
                              : 1400.0 + std::floor(uniformIn(random, 0.0f, 2600.0f)) + (random() % 4) * 0.25;
    s.pic = static_cast<float>(1 + random() % builtInPictureCount) + (random() % 2) * 0.5f;
    s.picalpha = randomAlpha(random);
    s.zoomx = uniformIn(random, -3.0f, 3.0f);
    s.zoomy = random() % 2 == 0 ? s.zoomx : uniformIn(random, -3.0f, 3.0f);
    return s;
}

// A picture of random size and colours; a quarter of its texels are near white or have
// little green, so that the dropping rules take some pixels and leave others.
void loadRandomPicture(sf::Texture& texture, std::mt19937& random)
{
    const unsigned w = 1 + random() % 24;
    const unsigned h = 1 + random() % 24;
    sf::Image image;
    image.create(w, h);
    for (unsigned x = 0; x < w; ++x)
        for (unsigned y = 0; y < h; ++y) {
            const auto byte = [&random]() { return static_cast<uint8_t>(random() % 256); };
            sf::Color colour(byte(), byte(), byte(), byte());
            if (random() % 4 == 0) colour.r = static_cast<uint8_t>(240 + random() % 16);
            if (random() % 4 == 0) colour.g = static_cast<uint8_t>(random() % 8);
            image.setPixel(x, y, colour);
        }
    ASSERT_TRUE(texture.loadFromImage(image));
    texture.setSmooth(random() % 2 == 0);
}

std::vector<uint8_t> drawComposite(GpuResources& gpu, const ShowTracks& tracks, double row, PictureOverlay overlay,
                                   const Image& latest, const Image& older)
{
    gpu.feedbackTarget.current = 0;
    fill(gpu.feedbackTarget.images[0], latest);
    fill(gpu.feedbackTarget.images[1], older);
    gpu.pictureOverlay = overlay;
    beginOffscreenStage(gpu, height);
    drawOffscreenStage(gpu, tracks, frameSceneAt(SceneRows{}, row), row, width, height);
    return readPixels(gpu.compositeTarget.framebuffer, width, height);
}

class PictureInCopyRandom : public ::testing::TestWithParam<SceneSeries> {};

TEST_P(PictureInCopyRandom, GivesTheBlendedOverlaysBytes)
{
    const SceneSeries& series = GetParam();
    std::mt19937 random(series.seed);
    std::unique_ptr<GpuResources> gpu = makeTestGpu(width, height);
    for (sf::Texture& picture : gpu->pictures) loadRandomPicture(picture, random);
    const int scenes = sampledScenes(series.scenes);
    int differingScenes = 0;
    int overlaidScenes = 0;  // scenes drawn in one pass where the picture changed some pixels and left others
    for (int n = 0; n < scenes; ++n) {
        const Scene scene = randomScene(random);
        TrackFixture tracks;
        tracks.set(&ShowTracks::camDist, 3.0f);
        tracks.set(&ShowTracks::pic, scene.pic);
        tracks.set(&ShowTracks::picalpha, scene.picalpha);
        tracks.set(&ShowTracks::zoomx, scene.zoomx);
        tracks.set(&ShowTracks::zoomy, scene.zoomy);
        const uint32_t imageSeed = static_cast<uint32_t>(random());
        const Image latest = randomImage(height, height, imageSeed);
        const Image older = randomImage(height, height, imageSeed + 1);

        const auto blended = drawComposite(*gpu, tracks.tracks, scene.row, PictureOverlay::blended, latest, older);
        const auto inCopy = drawComposite(*gpu, tracks.tracks, scene.row, PictureOverlay::inCopy, latest, older);
        const int differing = differingPixels(blended, inCopy);
        if (differing > 0 && ++differingScenes <= 5)
            ADD_FAILURE() << "seed " << series.seed << " scene " << n << ": " << differing << " pixels differ; "
                          << describe(scene);

        if (pictureDrawnInCopy(*gpu, tracks.tracks, scene.row)) {
            tracks.set(&ShowTracks::pic, 0.0f);
            const auto copy = drawComposite(*gpu, tracks.tracks, scene.row, PictureOverlay::inCopy, latest, older);
            const int changed = differingPixels(copy, inCopy);
            if (changed > 0 && changed < width * height) ++overlaidScenes;
        }
    }
    EXPECT_EQ(differingScenes, 0) << "of " << scenes << " scenes";
    // The comparison means something only where the picture took part of the image.
    EXPECT_GE(overlaidScenes, scenes / 4) << "too few scenes where the picture changes part of the image";
}

const SceneSeries kSeries[] = {{21, 150}, {22, 150}, {23, 150}};

INSTANTIATE_TEST_SUITE_P(Seeds, PictureInCopyRandom, ::testing::ValuesIn(kSeries),
                         [](const ::testing::TestParamInfo<SceneSeries>& info) {
                             return "seed" + std::to_string(info.param.seed);
                         });

// An infinite alpha makes the picture's colour not a number: such frames keep the overlay a
// pass of its own, as do frames of the additive mode and frames without a picture.
TEST(PictureInCopy, OnlyAFiniteAlphaOfTheMinimumModeWithAPicture)
{
    struct Case {
        float pic, picalpha;
        bool inCopy;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    const Case cases[] = {{1.0f, 0.5f, true},  {13.0f, -3.0f, true}, {1.0f, 664.99f, true},    {1.0f, 665.0f, false},
                          {0.0f, 0.5f, false}, {14.0f, 0.5f, false}, {1.0f, -infinity, false}, {1.0f, infinity, false}};
    auto gpu = std::make_unique<GpuResources>();
    for (const Case& c : cases) {
        TrackFixture tracks;
        tracks.set(&ShowTracks::pic, c.pic);
        tracks.set(&ShowTracks::picalpha, c.picalpha);
        gpu->pictureOverlay = PictureOverlay::inCopy;
        EXPECT_EQ(pictureDrawnInCopy(*gpu, tracks.tracks, 500.0), c.inCopy)
            << "pic " << c.pic << ", picalpha " << c.picalpha;
        gpu->pictureOverlay = PictureOverlay::blended;
        EXPECT_FALSE(pictureDrawnInCopy(*gpu, tracks.tracks, 500.0));
    }
}

}  // namespace

// The offscreen stage draws the tower before the feedback pass and lets the feedback pass
// shade only the pixels the tower left; the plain order (feedback over the whole image, then
// the tower over it) must give the very same bytes. Random scenes over a random previous
// image, each drawn both ways from the same start. Tolerance: none.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "gl_test_support.h"
#include "gpu_fixtures.h"
#include "gpu_resources.h"
#include "render_passes.h"

namespace {

// Draws each random scene twice with the same GPU objects, once in each pass order, and counts the
// pixels that differ. randomScene picks the track values, the test loads them into in-memory
// tracks, and drawStage restores the starting images, runs the stage and reads back both feedback
// images and the composite. Since the GPU objects are shared by all scenes of a seed, that restore
// is what makes two drawings comparable. The stencil count from the tower-first drawing shows how
// many scenes really exercised both passes.
constexpr int width = 56;
constexpr int height = 40;

struct Scene {
    double row;
    float camDist, camRot, warpfactor, towerx, towery, waves, wavelen, zoomx, zoomy;
};

std::string describe(const Scene& s)
{
    std::ostringstream out;
    // Nine significant digits are enough to restore any float exactly, so a failing scene can be
    // rebuilt from the message.
    out << std::setprecision(9) << "row " << s.row << ", cam.dist " << s.camDist << ", cam.rot " << s.camRot
        << ", warpfactor " << s.warpfactor << ", tower (" << s.towerx << ", " << s.towery << ", " << s.waves << ", "
        << s.wavelen << "), zoom (" << s.zoomx << ", " << s.zoomy << ")";
    return out.str();
}

// Rows of every kind: ordinary ones, the feedback clear windows, the logotype window.
Scene randomScene(std::mt19937& random)
{
    // The generator calls below form one stream that also supplies the image seed, so adding,
    // dropping or moving a call changes every later scene of the series.
    Scene s{};
    switch (random() % 6) {
        // uniformIn excludes its upper bound, so the floor gives 0 to 29 and the row is a whole
        // number from 860 to 889; the next case likewise gives 1200 to 1360.
        case 0: s.row = 860.0 + std::floor(uniformIn(random, 0.0f, 30.0f)); break;
        case 1: s.row = 1200.0 + std::floor(uniformIn(random, 0.0f, 161.0f)); break;
        default: s.row = std::floor(uniformIn(random, 0.0f, 4000.0f)) + (random() % 4) * 0.25; break;
    }
    s.camDist = uniformIn(random, 0.05f, 30.0f);
    s.camRot = uniformIn(random, -30.0f, 30.0f);
    s.warpfactor = random() % 2 == 0 ? 0.0f : uniformIn(random, -3.0f, 3.0f);
    s.towerx = uniformIn(random, -700.0f, 700.0f);
    s.towery = uniformIn(random, -700.0f, 700.0f);
    s.waves = random() % 2 == 0 ? 0.0f : uniformIn(random, 0.0f, 0.4f);
    s.wavelen = uniformIn(random, 0.0f, 0.12f);
    s.zoomx = uniformIn(random, -3.0f, 3.0f);
    // Half the scenes zoom equally in both directions; an independent draw would almost never give
    // that case.
    s.zoomy = random() % 2 == 0 ? s.zoomx : uniformIn(random, -3.0f, 3.0f);
    return s;
}

struct StageResult {
    std::vector<uint8_t> latest, older, composite;
    int towerPixels = 0;  // pixels the tower drew, from the stencil marks (tower-first order)
};

StageResult drawStage(GpuResources& gpu, const ShowTracks& tracks, const Scene& scene, FeedbackOrder order,
                      const Image& latest, const Image& older)
{
    // The previous drawing overwrote these images and may have left either one current, so the
    // index and both contents are set again.
    gpu.feedbackTarget.current = 0;
    fill(gpu.feedbackTarget.images[0], latest);
    fill(gpu.feedbackTarget.images[1], older);
    gpu.feedbackOrder = order;
    beginOffscreenStage(gpu, height);
    drawOffscreenStage(gpu, tracks, frameSceneAt(SceneRows{}, scene.row), scene.row, width, height);

    StageResult result;
    const FeedbackTarget& f = gpu.feedbackTarget;
    // Looked up through `current` after the drawing, so this holds whichever image the stage left
    // current. Feedback images are height x height (40 x 40), the composite width x height.
    result.latest = readPixels(f.images[f.current].framebuffer, height, height);
    result.older = readPixels(f.images[1 - f.current].framebuffer, height, height);
    result.composite = readPixels(gpu.compositeTarget.framebuffer, width, height);
    if (order == FeedbackOrder::towerFirst) {
        std::vector<uint8_t> marks(static_cast<size_t>(height * height));
        // glReadPixels takes the stencil from the bound framebuffer, and the image read last was
        // the composite.
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, f.images[f.current].framebuffer);
        // Rows are tightly packed in `marks`. With the default alignment of 4, a height of 42
        // would pad each row to 44 bytes and write past the vector's end.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, height, height, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, marks.data());
        result.towerPixels = static_cast<int>(std::count(marks.begin(), marks.end(), uint8_t{1}));
    }
    return result;
}

class FeedbackOrderRandom : public ::testing::TestWithParam<SceneSeries> {};

TEST_P(FeedbackOrderRandom, TowerFirstGivesThePlainOrdersBytes)
{
    const SceneSeries& series = GetParam();
    std::mt19937 random(series.seed);
    std::unique_ptr<GpuResources> gpu = makeTestGpu(width, height);
    ASSERT_NE(gpu->feedbackTarget.stencil, 0u) << "no stencil buffer: the stage would draw in the plain order only";
    const int scenes = sampledScenes(series.scenes);
    int differingScenes = 0;
    int mixedScenes = 0;  // scenes where the tower drew some pixels and left others
    for (int n = 0; n < scenes; ++n) {
        const Scene scene = randomScene(random);
        TrackFixture tracks;
        tracks.set(&ShowTracks::camDist, scene.camDist);
        tracks.set(&ShowTracks::camRot, scene.camRot);
        tracks.set(&ShowTracks::warpfactor, scene.warpfactor);
        tracks.set(&ShowTracks::towerx, scene.towerx);
        tracks.set(&ShowTracks::towery, scene.towery);
        tracks.set(&ShowTracks::waves, scene.waves);
        tracks.set(&ShowTracks::wavelen, scene.wavelen);
        tracks.set(&ShowTracks::zoomx, scene.zoomx);
        tracks.set(&ShowTracks::zoomy, scene.zoomy);
        // One draw seeds both images; the offset of 1 makes them differ, so mixing up latest and
        // older can show.
        const uint32_t imageSeed = static_cast<uint32_t>(random());
        const Image latest = randomImage(height, height, imageSeed);
        const Image older = randomImage(height, height, imageSeed + 1);

        const StageResult plain = drawStage(*gpu, tracks.tracks, scene, FeedbackOrder::plain, latest, older);
        const StageResult fast = drawStage(*gpu, tracks.tracks, scene, FeedbackOrder::towerFirst, latest, older);
        const int differing = differingPixels(plain.latest, fast.latest) + differingPixels(plain.older, fast.older) +
            differingPixels(plain.composite, fast.composite);
        // The counter rises only for differing scenes; from the sixth on the message is dropped
        // but the total still grows.
        if (differing > 0 && ++differingScenes <= 5)
            ADD_FAILURE() << "seed " << series.seed << " scene " << n << ": " << differing << " pixels differ; "
                          << describe(scene);
        // Partly covered means 1 to 1599 of the 1600 feedback pixels. With 120 scenes, at least 30
        // must qualify.
        if (!inLogotype(SceneRows{}, scene.row) && fast.towerPixels > 0 && fast.towerPixels < height * height)
            ++mixedScenes;
    }
    EXPECT_EQ(differingScenes, 0) << "of " << scenes << " scenes";
    // The comparison means something only where both passes drew part of the image.
    EXPECT_GE(mixedScenes, scenes / 4) << "too few scenes where the tower covers part of the image";
}

const SceneSeries kSeries[] = {{11, 120}, {12, 120}, {13, 120}, {14, 120}};

INSTANTIATE_TEST_SUITE_P(Seeds, FeedbackOrderRandom, ::testing::ValuesIn(kSeries),
                         [](const ::testing::TestParamInfo<SceneSeries>& info) {
                             // Test names must be unique within the suite, so each entry of
                             // kSeries needs its own seed.
                             return "seed" + std::to_string(info.param.seed);
                         });

}  // namespace

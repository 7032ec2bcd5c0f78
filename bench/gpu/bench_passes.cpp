// Time of each full-screen pass and of the whole offscreen stage plus post pass at the
// show's size, 1280 x 720, each followed by glFinish so that the GPU's work is counted.

#include <SFML/Graphics/RenderWindow.hpp>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "gpu_resources.h"
#include "render_passes.h"
#include "sync.h"

namespace {

// Times the show's drawing passes, singly and as whole frames, on the OpenGL context of a hidden
// window. The benchmarks share one set of resources that bench() builds at its first call, with
// constant tracks in place of the show's files. The passes work on shared OpenGL state, so a
// benchmark first selects the stage, framebuffer or viewport its draw relies on. Passes that
// follow one another in a frame keep the frame's order: feedback, tower, copy, picture, post.
constexpr int width = 1280;
constexpr int height = 720;

// Members are destroyed in reverse order, so the GPU resources go before the window whose context
// they were made in.
struct Bench {
    std::unique_ptr<sf::RenderWindow> window;
    std::unique_ptr<GpuResources> gpu;
    // Owns the tracks that `tracks` points to; through unique_ptr their addresses hold while the
    // vector grows.
    std::vector<std::unique_ptr<Track>> owned;
    ShowTracks tracks;
    GLuint output = 0;
};

// One key at row 0 leaves no second key to interpolate towards. keyCount is set by hand and has to
// match the number of keys. The bench keeps ownership; the caller gets a plain pointer.
Track* constant(Bench& bench, float value)
{
    auto track = std::make_unique<Track>();
    track->keys.push_back(TrackKey{0, value, Linear});
    track->keyCount = 1;
    bench.owned.push_back(std::move(track));
    return bench.owned.back().get();
}

Bench& bench()
{
    static Bench b;
    // The window doubles as the "already built" mark, so later calls skip the whole block.
    if (!b.window) {
        // 64 x 64 is enough because the window only supplies the context: 24 depth bits, 8 stencil
        // bits, no antialiasing, OpenGL 3.0. The passes draw into framebuffers of their own size.
        b.window = std::make_unique<sf::RenderWindow>(sf::VideoMode(64, 64, 32), "bench", sf::Style::None,
                                                      sf::ContextSettings(24, 8, 0, 3, 0));
        b.window->setVisible(false);
        // The context has to be current before the programs, targets and textures below are
        // created.
        b.window->setActive(true);
        b.gpu = std::make_unique<GpuResources>();
        createPrograms(*b.gpu);
        createRenderTargets(*b.gpu, width, height);
        sf::Image picture;
        picture.create(256, 256, sf::Color(120, 200, 90));
        b.gpu->pictures[0].loadFromImage(picture);
        b.gpu->pictures[0].setSmooth(true);
        // Values of the kind the show uses.
        b.tracks.camRot = constant(b, 1.0f);
        b.tracks.camDist = constant(b, 3.0f);
        b.tracks.zoomx = constant(b, 1.98f);
        b.tracks.zoomy = constant(b, 1.98f);
        b.tracks.pic = constant(b, 1.0f);
        b.tracks.picalpha = constant(b, 0.8f);
        b.tracks.warpfactor = constant(b, 0.3f);
        b.tracks.contrast = constant(b, 1.0f);
        b.tracks.multiple = constant(b, 1.2f);
        b.tracks.towerx = constant(b, 3.0f);
        b.tracks.towery = constant(b, 5.0f);
        b.tracks.waves = constant(b, 0.2f);
        b.tracks.wavelen = constant(b, 0.3f);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The null pointer allocates the 1280 x 720 image without filling it; it stands in for the
        // window as the post pass's destination.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffersEXT(1, &b.output);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, b.output);
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
    }
    return b;
}

constexpr double row = 500.0;  // outside every row window: tower, copy and picture all draw

// The stage set-up is inside the loop and so part of this figure, while BM_TowerPass does it once
// before timing.
void BM_FeedbackPass(benchmark::State& state)
{
    Bench& b = bench();
    for (auto _ : state) {
        beginOffscreenStage(*b.gpu, height);
        drawFeedbackPass(*b.gpu, b.tracks, row, height);
        glFinish();
    }
}

void BM_TowerPass(benchmark::State& state)
{
    Bench& b = bench();
    beginOffscreenStage(*b.gpu, height);
    for (auto _ : state) {
        drawTowerPass(*b.gpu, b.tracks, row, height);
        glFinish();
    }
}

// The logotype, copy and picture draws are handed no framebuffer, so their callers bind this one
// and set the full-frame viewport first.
void compositeTarget(Bench& b)
{
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, b.gpu->compositeTarget.framebuffer);
    glViewport(0, 0, width, height);
}

void BM_LogotypePass(benchmark::State& state)
{
    Bench& b = bench();
    compositeTarget(b);
    for (auto _ : state) {
        // Uses row 1250 because `row` lies outside the logotype's window.
        drawLogotypePass(*b.gpu, b.tracks, 1250.0, width, height);
        glFinish();
    }
}

void BM_CopyPass(benchmark::State& state)
{
    Bench& b = bench();
    compositeTarget(b);
    for (auto _ : state) {
        drawCopyPass(*b.gpu, b.tracks, row, width, height);
        glFinish();
    }
}

void BM_PicturePass(benchmark::State& state)
{
    Bench& b = bench();
    compositeTarget(b);
    for (auto _ : state) {
        drawPictureOverlay(*b.gpu, b.tracks, row, width, height);
        glFinish();
    }
}

void BM_PostPass(benchmark::State& state)
{
    Bench& b = bench();
    glViewport(0, 0, width, height);
    for (auto _ : state) drawPostPass(*b.gpu, b.tracks, row, b.output, width, height);
}

// The offscreen stage and the post pass of one frame (captions and logo left out).
void BM_WholeFrame(benchmark::State& state)
{
    Bench& b = bench();
    const double rowOfFrame = state.range(0) == 0 ? row : 1250.0;
    for (auto _ : state) {
        beginOffscreenStage(*b.gpu, height);
        // The default SceneRows decide from the row which scene is drawn, so the argument alone
        // switches between the two kinds of frame.
        drawOffscreenStage(*b.gpu, b.tracks, frameSceneAt(SceneRows{}, rowOfFrame), rowOfFrame, width, height);
        drawPostPass(*b.gpu, b.tracks, rowOfFrame, b.output, width, height);
    }
}

// One scene frame pass by pass, glFinish after each, timed on the wall clock: the counters
// give each pass's share of the frame in percent.
void BM_FrameShares(benchmark::State& state)
{
    Bench& b = bench();
    using Clock = std::chrono::steady_clock;
    double spent[5] = {};
    const char* names[5] = {"feedback%", "tower%", "copy%", "picture%", "post%"};
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        // Waits for the GPU, charges the time since the previous lap to `pass` and restarts the
        // clock, so the five spans join without gaps.
        auto lap = [&](int pass) {
            glFinish();
            const Clock::time_point now = Clock::now();
            spent[pass] += std::chrono::duration<double>(now - start).count();
            start = now;
        };
        // No lap follows this set-up, so its cost falls into the feedback share.
        beginOffscreenStage(*b.gpu, height);
        drawFeedbackPass(*b.gpu, b.tracks, row, height);
        lap(0);
        drawTowerPass(*b.gpu, b.tracks, row, height);
        lap(1);
        compositeTarget(b);
        // Clears whatever framebuffer is bound, hence after compositeTarget; its time counts
        // towards the copy.
        glClear(GL_COLOR_BUFFER_BIT);
        drawCopyPass(*b.gpu, b.tracks, row, width, height);
        lap(2);
        drawPictureOverlay(*b.gpu, b.tracks, row, width, height);
        lap(3);
        drawPostPass(*b.gpu, b.tracks, row, b.output, width, height);
        lap(4);
    }
    double total = 0.0;
    for (double s : spent) total += s;
    // Shares come from sums over all iterations, so slow frames weigh more. With 2, 5, 1, 1 and 1
    // seconds spent, the tower gets 100 * 5 / 10 = 50.
    for (int i = 0; i < 5; ++i) state.counters[names[i]] = 100.0 * spent[i] / total;
}

// Wall time is used because the thread's CPU time can miss work done by the GPU or by a software
// renderer's own threads.
BENCHMARK(BM_FeedbackPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_TowerPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_LogotypePass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_CopyPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_PicturePass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_PostPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
// Argument 0: a scene row (tower, copy, picture); 1: a logotype row.
BENCHMARK(BM_FrameShares)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WholeFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();

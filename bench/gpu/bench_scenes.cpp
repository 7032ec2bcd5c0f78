// Time of one tower pass at 720 x 720 and one logotype pass at 1280 x 720 on the machine's
// OpenGL implementation, glFinish before and after the draw.

#include <benchmark/benchmark.h>

#include <chrono>

#include "scene_gl.h"
#include "shader_sources.h"

namespace {

void timeDraw(benchmark::State& state, GLuint program, int width, int height, const std::vector<UniformValue>& uniforms)
{
    OffscreenTarget target = makeOffscreenTarget(width, height);
    drawScene(program, target, uniforms);  // first draw: shader variants are compiled here
    glFinish();
    for (auto _ : state) {
        glFinish();
        const auto start = std::chrono::steady_clock::now();
        drawScene(program, target, uniforms);
        glFinish();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    // Shows that the pass drew a picture: the mean red level (0..255) and the share of pixels
    // that are not white.
    const std::vector<uint8_t> pixels = readPixels(target.framebuffer, width, height);
    double red = 0;
    size_t notWhite = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        red += pixels[i];
        notWhite += pixels[i] < 255;
    }
    const double count = static_cast<double>(width) * static_cast<double>(height);
    state.counters["mean_red"] = red / count;
    state.counters["not_white"] = static_cast<double>(notWhite) / count;
    destroyOffscreenTarget(target);
}

GLuint logotype()
{
    static GLuint program = (testWindow(), buildTestProgram(nullptr, fs_letters_a));
    return program;
}

std::vector<UniformValue> towerUniforms(float y, float rot, float warp, float tx, float tz, float waves, float len)
{
    return {{"y", {y}}, {"rot", {rot}}, {"warpfactor", {warp}}, {"tower", {tx, tz, waves, len}}, {"k", {720, 720}}};
}

// Camera inside the white cylinder: every ray ends at its first step.
void BM_TowerFirstStep(benchmark::State& state)
{
    timeDraw(state, prepareTower(35, 0), 720, 720, towerUniforms(35, 0, 0, 1000, 1000, 0, 0));
}
// Tower, terrain and grey cylinder: most rays end within a few dozen steps.
void BM_TowerMixed(benchmark::State& state)
{
    timeDraw(state, prepareTower(10, 0), 720, 720, towerUniforms(10, 0, 0, -240, -240, 0, 0));
}
// Small cells, camera pulled in: about nine rays in ten meet nothing and march all 200 steps.
void BM_TowerSky(benchmark::State& state)
{
    timeDraw(state, prepareTower(3.5f, 10), 720, 720, towerUniforms(3.5f, 10, 0, 1000, 1000, 0, 0));
}
void BM_Logotype(benchmark::State& state)
{
    const float y = static_cast<float>(state.range(0)) / 100.0f;
    timeDraw(state, logotype(), 1280, 720, {{"y", {y}}, {"rot", {0}}, {"k", {1280, 720}}});
}

}  // namespace

BENCHMARK(BM_TowerFirstStep)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TowerMixed)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TowerSky)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Logotype)
    ->Arg(0)
    ->Arg(110)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

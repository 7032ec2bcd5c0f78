// Whole show frames at 1280 x 720 at fixed rows of the default show, timed pass by pass with
// glFinish after each pass. Every frame is drawn twice in the same iteration, once as the show
// draws it and once in the straightforward way kept as the reference (the plain tower march,
// the feedback pass over the whole image before the tower), so that their ratio is measured
// under the same load.
//
// Usage: bench_frame [--data DIR] [--frames N] [--steps] [benchmark flags]. N frames per row
// and tower program (default 15), their medians reported. DIR holds the show's files ("sync"
// tracks, "gfx/" pictures and fonts, the logo mesh); it defaults to the build's generated show.
// --steps also counts, at each row, the march steps per pixel of the tower pass that test for
// a solid, with both tower programs: counting forms of them are made here from their texts.
//
// The terrain table and its bound table are drawn inside the tower pass; their own times
// (table alone, table and bound table) are measured apart too, with glFinish around them.
//
// Beside the passes it measures the host's own work per frame: every track evaluation and
// every uniform look-up that a frame makes, repeated many times, and the CPU time of the
// drawing thread over a whole frame (host work plus what the OpenGL driver does on that
// thread; the software renderer shades in threads of its own).

#include <SFML/Graphics/RenderWindow.hpp>
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frame.h"
#include "gl_program.h"
#include "number_option.h"
#include "render_passes.h"
#include "shader_sources.h"
#include "show_script.h"
#include "usage_error.h"

namespace {

constexpr int width = 1280;
constexpr int height = 720;

struct ShowRow {
    const char* name;
    double row;
};

// One or more rows per scene of the default show.
const ShowRow showRows[] = {
    {"tower_near_title_min", 200.0},  // small cells, tower in reach; title card, minimum blending
    {"tower_near_pic_add", 300.0},    // same scene, the picture added
    {"tower_only", 1700.0},           // no picture, no caption
    {"tower_far_pic_min", 2100.0},    // large cells, tower beyond the march; order card, minimum
    {"tower_far_pic_add", 2150.0},    // the order card added
    {"centre_caption", 1800.0},       // the centre caption over the currency units
    {"logotype", 1250.0},             // letter logotype instead of tower, copy and picture
    {"finale_near", 3650.0},          // tower again, pixel credits added, the emblem on screen
};

struct Renderer {
    OffscreenOutput out;  // stands in for the window
    ShowResources show;
    GLuint fastTower = 0;        // the show's tower program
    GLuint fastInlineTower = 0;  // its form for cells the terrain table cannot hold
    GLuint referenceTower = 0;   // the straightforward tower, same vertex stage
    std::string referenceText;
    // Counting forms (--steps): the show's tower in both forms, and the straightforward one.
    GLuint countingTower = 0;
    GLuint countingInlineTower = 0;
    GLuint countingReferenceTower = 0;
};

Renderer renderer;

using Clock = std::chrono::steady_clock;
using PassTimes = std::array<double, passCount>;  // seconds; 0 for a pass the row leaves out

// What one row measured, for the table printed after the run.
struct RowResult {
    std::string name;
    double row = 0;
    PassTimes fast{};
    PassTimes reference{};
    double fastFrame = 0;
    double referenceFrame = 0;
    double threadCpu = 0;              // drawing thread's CPU seconds per frame (show's tower)
    double trackWork = 0;              // seconds per frame for the frame's track evaluations
    double lookupWork = 0;             // seconds per frame for the frame's uniform look-ups
    double tableWork = 0;              // the terrain table alone (0 where the tower computes its sines)
    double boundWork = 0;              // the terrain table and its bound table
    double testedSteps = -1;           // per pixel, show's tower (--steps; -1 when not counted)
    double referenceTestedSteps = -1;  // per pixel, straightforward tower
};
std::vector<RowResult> results;

// Sets up everything the show draws with, from the data folder, as the show does.
bool setUp(Renderer& r, const std::string& dataDirectory, const std::string& referencePath, std::string& error)
{
    std::string& referenceText = r.referenceText;
    if (!readWholeFile(referencePath, referenceText)) {
        error = "cannot read the reference tower shader " + referencePath;
        return false;
    }
    if (chdir(dataDirectory.c_str()) != 0) {
        error = "cannot enter data directory " + dataDirectory;
        return false;
    }
    if (!startOffscreenShow(r.show, r.out, width, height, error)) return false;
    r.fastTower = r.show.gpu->towerProgram;
    r.fastInlineTower = r.show.gpu->towerInlineProgram;
    std::string buildError;
    r.referenceTower = buildProgram(vs_fullscreen, referenceText.c_str(), buildError);
    if (r.referenceTower == 0) {
        error = "the reference tower shader does not build: " + buildError;
        return false;
    }
    return true;
}

enum class Way { show, straightforward };

// The frame drawn the show's way or the straightforward way, glFinish after each pass; the
// time of each pass goes into `times`.
void timedFrame(Renderer& r, Way way, double row, PassTimes& times)
{
    times.fill(0.0);
    const bool show = way == Way::show;
    r.show.gpu->towerProgram = show ? r.fastTower : r.referenceTower;
    r.show.gpu->towerInlineProgram = show ? r.fastInlineTower : r.referenceTower;
    r.show.gpu->feedbackOrder = show ? FeedbackOrder::towerFirst : FeedbackOrder::plain;
    r.show.gpu->pictureOverlay = show ? PictureOverlay::inCopy : PictureOverlay::blended;
    // The output is cleared as the show clears its window, outside the timed passes.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, r.out.output.framebuffer);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    Clock::time_point start = Clock::now();
    const AfterPass lap = [&](Pass pass) {
        glFinish();
        const Clock::time_point now = Clock::now();
        times[static_cast<size_t>(pass)] += std::chrono::duration<double>(now - start).count();
        start = now;
    };
    drawFrame(r.show, FrameTargets{r.out.window.get(), r.out.output.framebuffer}, row, width, height, lap);
    r.show.gpu->towerProgram = r.fastTower;
    r.show.gpu->towerInlineProgram = r.fastInlineTower;
    r.show.gpu->feedbackOrder = FeedbackOrder::towerFirst;
    r.show.gpu->pictureOverlay = PictureOverlay::inCopy;
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Every track evaluation a frame outside the logotype window makes, in the passes' order:
// feedback, tower, copy, picture overlay, caption step, post pass, three logo shapes. The
// sum keeps the compiler from dropping the calls.
double evaluateFrameTracks(const ShowTracks& t, double row)
{
    const Track* const reads[] = {
        t.camRot,    t.zoomx,      t.zoomy,                                             // feedback
        t.camDist,   t.warpfactor, t.camRot,   t.towerx, t.towery, t.waves, t.wavelen,  // tower
        t.camRot,                                                                       // copy
        t.pic,       t.picalpha,   t.camDist,  t.camRot,                                // picture
        t.textindex,                                                                    // captions
        t.contrast,  t.brightness, t.multiple,                                          // post
    };
    const Track* const logo[] = {t.logox, t.logoy, t.logoz, t.rotatez, t.rotatey, t.rotatex, t.logocolor};
    double sum = 0.0;
    for (const Track* track : reads) sum += trackValue(track, row);
    for (int shape = 0; shape < 3; ++shape)
        for (const Track* track : logo) sum += trackValue(track, row);
    return sum;
}

// Every uniform location a frame outside the logotype window looks up, by name, as the
// passes do.
GLint lookUpFrameUniforms(const GpuResources& gpu, GLuint towerProgram)
{
    struct Lookups {
        GLuint program;
        std::vector<const char*> names;
    };
    const Lookups passes[] = {
        {gpu.feedbackProgram, {"y", "rot", "k", "tex", "zoom"}},
        {towerProgram, {"y", "warpfactor", "rot", "k", "tower"}},
        {gpu.feedbackProgram, {"y", "rot", "k", "tex"}},
        {gpu.pictureProgram, {"y", "rot", "k", "tex", "zoom", "picalpha"}},
        {gpu.postProgram, {"k", "tex", "zoom", "contrast", "brightness", "multiple"}},
    };
    GLint sum = 0;
    for (const Lookups& pass : passes)
        for (const char* name : pass.names) sum += glGetUniformLocation(pass.program, name);
    return sum;
}

// Seconds per call of `work`, over enough repetitions to be well above the clock's grain.
template <typename Work>
double secondsPerCall(Work work)
{
    constexpr int repetitions = 2000;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < repetitions; ++i) benchmark::DoNotOptimize(work());
    return std::chrono::duration<double>(Clock::now() - start).count() / repetitions;
}

double median(std::vector<double> values)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

double total(const PassTimes& times)
{
    double sum = 0.0;
    for (double t : times) sum += t;
    return sum;
}

// The text with `marker` replaced by `replacement`; empty when the marker is not in it.
std::string replaced(std::string text, const std::string& marker, const std::string& replacement)
{
    const size_t at = text.find(marker);
    if (at == std::string::npos) return {};
    return text.replace(at, marker.size(), replacement);
}

// Every pixel writes the number of steps it tested, over 255, in red: none is discarded.
constexpr const char* shaderEnding =
    "    if (colour.r < 0.1)\n        discard;\n    gl_FragColor = clamp(colour, 0.0, 1.0);";
constexpr const char* countingEnding = "    gl_FragColor = vec4(testedSteps / 255.0, 0.0, 0.0, 1.0);";

// The show's tower counting every solidKind and towerCell call (each tests one step), in the
// form `definitions` selects; empty when the text does not have the expected shape.
std::string countingTowerText(const std::string& definitions)
{
    std::string text = definitions + fs_tower;
    text =
        replaced(text, "bool towerCell(vec3 q, inout vec4 colour)\n{\n",
                 "float testedSteps = 0.0;\nbool towerCell(vec3 q, inout vec4 colour)\n{\n    testedSteps += 1.0;\n");
    text = replaced(text, "int solidKind(vec3 q, bool withTower, float l)\n{\n",
                    "int solidKind(vec3 q, bool withTower, float l)\n{\n    testedSteps += 1.0;\n");
    return replaced(text, shaderEnding, countingEnding);
}

// The straightforward tower counting its steps, every one of which tests.
std::string countingReferenceText(const std::string& reference)
{
    std::string text = replaced(reference, "void main()\n", "float testedSteps = 0.0;\nvoid main()\n");
    text = replaced(text, "        vec3 q = floor(p / cell);\n",
                    "        vec3 q = floor(p / cell);\n        testedSteps += 1.0;\n");
    return replaced(text, shaderEnding, countingEnding);
}

bool buildCountingPrograms(Renderer& r, std::string& error)
{
    const std::string texts[] = {countingTowerText(""), countingTowerText(towerInlineDefinitions),
                                 countingReferenceText(r.referenceText)};
    GLuint* programs[] = {&r.countingTower, &r.countingInlineTower, &r.countingReferenceTower};
    for (size_t i = 0; i < std::size(texts); ++i) {
        if (texts[i].empty()) {
            error = "a tower text has not the shape the step counting expects";
            return false;
        }
        *programs[i] = buildProgram(vs_fullscreen, texts[i].c_str(), error);
        if (*programs[i] == 0) return false;
    }
    return true;
}

// The mean number of tested steps per pixel of the tower pass at `row` (height x height), the
// show's tower or the straightforward one.
double meanTestedSteps(Renderer& r, Way way, double row)
{
    GpuResources& gpu = *r.show.gpu;
    RenderTarget counts;
    if (!createRenderTarget(counts, height, height)) return -1.0;
    const bool show = way == Way::show;
    gpu.towerProgram = show ? r.countingTower : r.countingReferenceTower;
    gpu.towerInlineProgram = show ? r.countingInlineTower : r.countingReferenceTower;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, counts.framebuffer);
    glViewport(0, 0, height, height);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    drawTowerPass(gpu, r.show.tracks, row, height);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    std::vector<uint8_t> pixels(static_cast<size_t>(height) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, height, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    deleteRenderTarget(counts);
    gpu.towerProgram = r.fastTower;
    gpu.towerInlineProgram = r.fastInlineTower;
    double sum = 0.0;
    for (size_t i = 0; i < pixels.size(); i += 4) sum += pixels[i];
    return sum / (static_cast<double>(height) * height);
}

// Median seconds of drawing the terrain table for the row's tower (with its bound table when
// `bound`), as the tower pass draws it; 0 where the tower pass draws no table.
double tableSeconds(Renderer& r, double row, bool bound, int repetitions)
{
    GpuResources& gpu = *r.show.gpu;
    const float y = static_cast<float>(trackValue(r.show.tracks.camDist, row));
    const float rot = static_cast<float>(trackValue(r.show.tracks.camRot, row));
    if (towerProgramFor(gpu, y, rot) != gpu.towerProgram) return 0.0;
    const int reach = terrainTableReach(y, rot);
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        glFinish();
        const Clock::time_point start = Clock::now();
        drawTerrainTable(gpu.terrainTable, gpu.terrainProgram, y, reach, bound ? gpu.terrainMaxProgram : 0);
        glFinish();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    return median(times);
}

bool countSteps = false;

// One iteration draws the row's frame both ways, in alternating order so that neither always
// runs on a warmer cache. The iteration time is the show's frame.
void BM_Frame(benchmark::State& state)
{
    const ShowRow& showRow = showRows[state.range(0)];
    Renderer& r = renderer;
    PassTimes times{};
    // Shader variants are compiled at the first draw: keep that out of the figures.
    timedFrame(r, Way::show, showRow.row, times);
    timedFrame(r, Way::straightforward, showRow.row, times);

    std::array<std::vector<double>, passCount> fast, reference;
    std::vector<double> fastFrames, referenceFrames, threadCpu;
    bool referenceFirst = false;
    constexpr size_t tower = static_cast<size_t>(Pass::tower);
    for (auto _ : state) {
        PassTimes fastTimes{}, referenceTimes{};
        if (referenceFirst) timedFrame(r, Way::straightforward, showRow.row, referenceTimes);
        const double cpuBefore = threadCpuSeconds();
        timedFrame(r, Way::show, showRow.row, fastTimes);
        threadCpu.push_back(threadCpuSeconds() - cpuBefore);
        if (!referenceFirst) timedFrame(r, Way::straightforward, showRow.row, referenceTimes);
        referenceFirst = !referenceFirst;
        for (int p = 0; p < passCount; ++p) {
            fast[p].push_back(fastTimes[p]);
            reference[p].push_back(referenceTimes[p]);
        }
        fastFrames.push_back(total(fastTimes));
        referenceFrames.push_back(total(referenceTimes));
        state.SetIterationTime(fastFrames.back());
    }

    RowResult result;
    result.name = showRow.name;
    result.row = showRow.row;
    for (int p = 0; p < passCount; ++p) {
        result.fast[p] = median(fast[p]);
        result.reference[p] = median(reference[p]);
    }
    result.fastFrame = median(fastFrames);
    result.referenceFrame = median(referenceFrames);
    result.threadCpu = median(threadCpu);
    result.trackWork = secondsPerCall([&] { return evaluateFrameTracks(r.show.tracks, showRow.row); });
    result.lookupWork = secondsPerCall([&] { return lookUpFrameUniforms(*r.show.gpu, r.fastTower); });
    result.tableWork = tableSeconds(r, showRow.row, false, 15);
    result.boundWork = tableSeconds(r, showRow.row, true, 15);
    if (countSteps) {
        result.testedSteps = meanTestedSteps(r, Way::show, showRow.row);
        result.referenceTestedSteps = meanTestedSteps(r, Way::straightforward, showRow.row);
    }
    state.counters["frame_ms"] = result.fastFrame * 1e3;
    state.counters["frame_ref_ms"] = result.referenceFrame * 1e3;
    state.counters["frame_speedup"] = result.fastFrame > 0 ? result.referenceFrame / result.fastFrame : 0.0;
    state.counters["tower_ms"] = result.fast[tower] * 1e3;
    state.counters["tower_ref_ms"] = result.reference[tower] * 1e3;
    state.counters["tower_speedup"] = result.fast[tower] > 0 ? result.reference[tower] / result.fast[tower] : 0.0;
    state.counters["thread_cpu_ms"] = result.threadCpu * 1e3;
    state.counters["track_us"] = result.trackWork * 1e6;
    state.counters["lookup_us"] = result.lookupWork * 1e6;
    state.SetLabel(showRow.name);
    results.push_back(result);
}

// Per row: each pass's median in milliseconds, reference -> show, and the ratio.
void printTable(std::FILE* out)
{
    std::fprintf(out, "\nMedian milliseconds per pass, straightforward -> show (speed-up), %d x %d:\n", width, height);
    for (const RowResult& r : results) {
        std::fprintf(out, "row %.0f %s\n", r.row, r.name.c_str());
        for (int p = 0; p < passCount; ++p) {
            if (r.fast[p] == 0.0 && r.reference[p] == 0.0) continue;
            if (r.fast[p] == 0.0 && p == static_cast<int>(Pass::picture)) {
                std::fprintf(out, "  %-9s %9.2f -> drawn by the copy\n", passNames[p], r.reference[p] * 1e3);
                continue;
            }
            std::fprintf(out, "  %-9s %9.2f -> %9.2f  (x%.2f)\n", passNames[p], r.reference[p] * 1e3, r.fast[p] * 1e3,
                         r.fast[p] > 0 ? r.reference[p] / r.fast[p] : 0.0);
        }
        std::fprintf(out, "  %-9s %9.2f -> %9.2f  (x%.2f)\n", "frame", r.referenceFrame * 1e3, r.fastFrame * 1e3,
                     r.fastFrame > 0 ? r.referenceFrame / r.fastFrame : 0.0);
        std::fprintf(out, "  host: tracks %.2f us, uniform look-ups %.2f us; drawing thread's CPU %.3f ms\n",
                     r.trackWork * 1e6, r.lookupWork * 1e6, r.threadCpu * 1e3);
        if (r.boundWork > 0.0)
            std::fprintf(out, "  terrain table %.2f ms, with its bound table %.2f ms (bound table %.2f ms)\n",
                         r.tableWork * 1e3, r.boundWork * 1e3, (r.boundWork - r.tableWork) * 1e3);
        if (r.testedSteps >= 0.0)
            std::fprintf(out, "  tested steps per pixel (tower pass, %d x %d): %.2f -> %.2f\n", height, height,
                         r.referenceTestedSteps, r.testedSteps);
    }
}

const char* const synopsis = "usage: bench_frame [--data DIR] [--frames N] [--steps] [benchmark flags]";

// Why `dataDirectory` cannot hold the show, or "". A folder without any of the show's track
// files would still give frames, with every track read as 0: figures of no show at all (the
// build's data folder before the show is generated, a mistyped --data).
std::string dataProblem(const std::string& dataDirectory)
{
    namespace fs = std::filesystem;
    if (dataDirectory.empty()) return "no data folder: give --data DIR";
    std::error_code error;
    if (!fs::is_directory(dataDirectory, error)) return "no data folder '" + dataDirectory + "'";
    for (const ShowTrackEntry& track : showTrackTable) {
        if (fs::is_regular_file(fs::path(dataDirectory) / trackFilePath(trackSetName, track.name), error)) return "";
    }
    return "the folder '" + dataDirectory + "' holds none of the show's track files (" + trackSetName +
        "_*.track): build the show (its show_data target) or give --data DIR";
}

}  // namespace

int main(int argc, char** argv)
{
    std::string dataDirectory = PLANETSHOW_BENCH_DATA_DIR;
    int frames = 15;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
            dataDirectory = argv[++i];
        } else if (std::strncmp(argv[i], "--data=", 7) == 0) {
            dataDirectory = argv[i] + 7;
        } else if (std::strcmp(argv[i], "--steps") == 0) {
            countSteps = true;
        } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            double value = 0.0;
            const std::string problem =
                readNumberOption(argv[++i], {.lowest = 1.0, .highest = 1'000'000.0, .whole = true}, value);
            if (!problem.empty()) return reportUsageError("bench_frame", "--frames: " + problem, synopsis);
            frames = static_cast<int>(value);
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
    // After the benchmark library's own flags, so that its --help needs no show.
    const std::string problem = dataProblem(dataDirectory);
    if (!problem.empty()) return reportUsageError("bench_frame", problem, synopsis);

    std::string error;
    if (!setUp(renderer, dataDirectory, PLANETSHOW_BENCH_REFERENCE_TOWER, error) ||
        (countSteps && !buildCountingPrograms(renderer, error))) {
        std::fprintf(stderr, "bench_frame: %s\n", error.c_str());
        return 1;
    }
    for (int i = 0; i < static_cast<int>(std::size(showRows)); ++i)
        benchmark::RegisterBenchmark("BM_Frame", BM_Frame)
            ->Arg(i)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(frames);
    benchmark::RunSpecifiedBenchmarks();
    // On standard error, so that a machine-readable format on standard output stays valid.
    printTable(stderr);
    benchmark::Shutdown();
    return 0;
}

// The studio's own work, next to what it draws: per frame the HUD at 1280 x 720, one look
// at the file watcher and one command with its event; the timeline with the whole show in
// view; the waveform of the default music; a key edit through to the next frame; a reload
// of the default show script; a bar inserted over the whole show and 10,000 keys moved, each
// through to the next frame; and the warm-up of the default lead (48 rows at 10 frames a
// second) at 1280 x 720. At 640 x 360: the bake of the release render against the capture
// tool's frames over the same rows, and a jump to an exact frame from the checkpoint before it.
//
// Usage: bench_studio [--data DIR] [--script SHOW.txt] [benchmark flags]. Needs a display.

#include <SFML/Graphics/RenderWindow.hpp>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "frame.h"
#include "history/checkpoint.h"
#include "history/bake_worker.h"
#include "history/chain.h"
#include "shader_sources.h"
#include "gl.h"
#include "music.h"
#include "screen.h"
#include "rows.h"
#include "script_edit.h"
#include "show_script.h"
#include "commands.h"
#include "hud.h"
#include "studio.h"
#include "watcher.h"
#include "timeline.h"

namespace {

constexpr int width = 1280;
constexpr int height = 720;

std::string dataDirectory = PLANETSHOW_BENCH_DATA_DIR;
std::string scriptPath = PLANETSHOW_BENCH_SCRIPT;

OffscreenOutput out;
ShowResources show;
sf::Font hudFont;

// The studio's own work in a frame besides drawing the show: `range(0)` 1 draws the HUD too,
// 0 only looks at the watcher, takes a command and writes an event. Both wait for the
// renderer to finish.
void StudioWorkPerFrame(benchmark::State& state)
{
    const bool withHud = state.range(0) != 0;
    StudioOptions options;
    options.dataDirectory = dataDirectory;
    Watcher watcher;
    openWatcher(watcher);
    watchDirectory(watcher, dataDirectory);
    watchDirectory(watcher, dataDirectory + "/gfx");
    HudState hud;
    hud.tracks = &show.tracks;
    hud.playing = true;
    hud.music = true;
    hud.width = width;
    double row = 200.0;
    for (auto _ : state) {
        pollWatcher(watcher, options);
        benchmark::DoNotOptimize(dueReloads(watcher));
        std::string error;
        const auto command = parseStudioCommand("seek 1234.5", error);
        benchmark::DoNotOptimize(command);
        const std::string event = studioEvent("status", {{"row", row}, {"playing", true}, {"fps", 20.0}}).dump();
        benchmark::DoNotOptimize(event.data());
        hud.row = row;
        row += 1.0;
        if (withHud) drawHud(*out.window, hudFont, hudLines(hud), width, height);
        // Waiting for the renderer costs something of its own even with nothing drawn: it is
        // paid in both cases, so that the difference is the HUD's.
        glFinish();
    }
    state.SetLabel(withHud ? "watcher, command, event, HUD" : "watcher, command, event");
    closeWatcher(watcher);
}

// The waveform of the default music, as the studio computes it on its own thread.
void Waveform(benchmark::State& state)
{
    MusicEnvelope envelope;
    std::string reason;
    for (auto _ : state) {
        if (!musicEnvelope(musicFile, 32, envelope, reason)) {
            state.SkipWithError(("no waveform of the default music: " + reason).c_str());
            return;
        }
    }
    state.counters["rows"] = static_cast<double>(envelope.low.size()) / 32.0;
}

// The timeline over the whole show at 1280 x 720: `range(0)` 1 draws it as while playing (the
// playhead and the values move, the layer of grid, waveform and curve is kept), 2 as while
// zooming (the layer is painted again every frame, the view a pixel's rows wider each time),
// 0 only waits for the renderer, so that the difference is the timeline's.
void TimelineWholeShow(benchmark::State& state)
{
    const bool draw = state.range(0) != 0;
    const bool zooming = state.range(0) == 2;
    std::string text;
    readWholeFile(scriptPath, text);
    const ScriptNotes notes = readScriptNotes(text);
    MusicEnvelope envelope;
    std::string reason;
    musicEnvelope(musicFile, 32, envelope, reason);
    TimelineState timeline;
    timeline.layout = timelineLayout(width, height);
    timeline.view = wholeShowView(static_cast<double>(envelope.low.size()) / 32.0);
    timeline.tracks = &show.tracks;
    timeline.selected = 1;
    timeline.envelope = &envelope;
    timeline.notes = &notes;
    timeline.pointerIn = true;
    timeline.pointerX = 700.0;
    timeline.pointerY = timeline.layout.captions.top + 2.0;
    TimelineLayer layer;
    const double wholeShow = timeline.view.to;
    double row = 200.0;
    for (auto _ : state) {
        timeline.row = row;
        row += 1.0;
        if (zooming) timeline.view.to = timeline.view.to < wholeShow ? wholeShow : wholeShow - 3.0;
        if (draw) drawTimeline(*out.window, hudFont, timeline, layer);
        glFinish();
    }
    state.SetLabel(!draw ? "nothing drawn" : zooming ? "timeline, painted each frame" : "timeline");
    state.counters["paintings"] = layer.paintings;
}

// A key set on the default script: the edit of its text, the script read again into the
// show's tracks, and (with `range(0)` 1) the next frame at 1280 x 720 drawn with them.
void KeySetEdit(benchmark::State& state)
{
    const bool frame = state.range(0) != 0;
    std::string original;
    if (!readWholeFile(scriptPath, original)) {
        state.SkipWithError("cannot read the default script");
        return;
    }
    float value = 0.5f;
    for (auto _ : state) {
        std::string text = original;
        std::string error;
        value = value == 0.5f ? 0.75f : 0.5f;
        setScriptKey(text, "contrast", TrackKey{100, value, Linear}, error);
        std::vector<ScriptTrack> tracks;
        ScriptError parseError;
        parseShowScript(text, trackSetName, tracks, parseError);
        useShowTracks(show, trackSetFromScript(tracks));
        if (frame) drawOffscreenFrame(show, out, 300.0, width, height);
        glFinish();
    }
    state.SetLabel(frame ? "edit, tracks and the next frame" : "edit and tracks");
}

// One edit of many keys through to the next frame at 1280 x 720, as the studio makes it: the
// text rewritten, read again into the show's tracks, and the frame drawn with them.
void editToNextFrame(benchmark::State& state, const std::string& original,
                     const std::function<bool(std::string&, KeysEdited&, std::string&)>& edit)
{
    for (auto _ : state) {
        std::string text = original;
        KeysEdited edited;
        std::string error;
        if (!edit(text, edited, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        std::vector<ScriptTrack> tracks;
        ScriptError parseError;
        parseShowScript(text, trackSetName, tracks, parseError);
        useShowTracks(show, trackSetFromScript(tracks));
        drawOffscreenFrame(show, out, 300.0, width, height);
        glFinish();
        state.counters["keys"] = static_cast<double>(edited.keys);
    }
}

// A bar inserted at row 2400 of the default show: every later key of all 22 tracks moves.
void RowsInsert(benchmark::State& state)
{
    std::string original;
    if (!readWholeFile(scriptPath, original)) {
        state.SkipWithError("cannot read the default script");
        return;
    }
    editToNextFrame(state, original, [](std::string& text, KeysEdited& edited, std::string& error) {
        return insertScriptRows(text, 2400, builtInRowsPerBar, edited, error);
    });
}

// 10,000 selected keys moved a beat later in a script of the show's 22 tracks with 1,000 keys
// each (every other row of a track selected, so that half the moved keys land on the row of
// a key not selected and replace it).
void KeysMove(benchmark::State& state)
{
    std::string original;
    KeySelection selected;
    for (const ShowTrackEntry& entry : showTrackTable) {
        original += std::string("[") + entry.name + "]\n";
        for (int k = 0; k < 1000; ++k) {
            const int32_t row = k * builtInRowsPerBeat;
            original += std::to_string(row) + " " + std::to_string(k % 7) + ".5 linear\n";
            if (selected.size() < 10000 && k % 2 == 0) selected.insert({entry.name, row});
        }
    }
    editToNextFrame(state, original, [&](std::string& text, KeysEdited& edited, std::string& error) {
        return editScriptKeys(text, selected, moveKeyBy(builtInRowsPerBeat), edited, error);
    });
    state.counters["selected"] = static_cast<double>(selected.size());
}

void ScriptReload(benchmark::State& state)
{
    for (auto _ : state) {
        std::string text;
        if (!readWholeFile(scriptPath, text)) {
            state.SkipWithError("cannot read the default script");
            return;
        }
        std::vector<ScriptTrack> tracks;
        ScriptError error;
        if (!parseShowScript(text, trackSetName, tracks, error)) {
            state.SkipWithError("the default script does not parse");
            return;
        }
        TrackSet* set = trackSetFromScript(tracks);
        useShowTracks(show, set);
    }
}

// The default lead at 1280 x 720, from fresh images, as after a seek to row 300.
void WarmUp(benchmark::State& state)
{
    CaptureOptions lead;
    lead.fps = 10.0;
    lead.fromRow = 252.0;
    lead.toRow = 300.0;
    const int64_t frames = captureFrameCount(lead);
    for (auto _ : state) {
        for (int64_t frame = 0; frame < frames; ++frame)
            drawOffscreenFrame(show, out, captureFrameRow(lead, frame), width, height);
        glFinish();
    }
    state.counters["frames"] = static_cast<double>(frames);
}

// A show of its own at 640 x 360 for the bake's benchmarks, made once; its context is made
// current for them and the 1280 x 720 one put back after.
struct SmallShow {
    OffscreenOutput out;
    ShowResources show;
    bool started = false;
};
constexpr int smallWidth = 640;
constexpr int smallHeight = 360;
constexpr ReleaseRate releaseRate{60.0, builtInRowsPerSecond};

SmallShow* useSmallShow(benchmark::State& state)
{
    static SmallShow& small = *new SmallShow;  // kept to the end, as every show's context is
    if (!small.started) {
        std::string error;
        if (!startOffscreenShow(small.show, small.out, smallWidth, smallHeight, error)) {
            state.SkipWithError(("no 640 x 360 show: " + error).c_str());
            return nullptr;
        }
        small.started = true;
    }
    (void)small.out.window->setActive(true);
    screenWidth = smallWidth;
    screenHeight = smallHeight;
    return &small;
}

void useLargeShow()
{
    (void)out.window->setActive(true);
    screenWidth = width;
    screenHeight = height;
}

// Release frames 5100 to 5399 (rows 1700 to 1800, the tower's far rows) at 640 x 360, from the
// history they have in the render, drawn three ways in turn in each iteration so that the load
// of the machine weighs on all alike: as the capture tool draws them (whole frames, each read
// back); as history frames alone (only as far as the history needs); and as the studio bakes
// them (on a bake thread, in a context of its own, history frames with a checkpoint every few,
// each digested, compressed and written into a history cache of its own). The counters are
// frames a second of each and their ratios.
void BakeAgainstCapture(benchmark::State& state)
{
    SmallShow* small = useSmallShow(state);
    if (small == nullptr) return;
    constexpr int64_t first = 5100;
    constexpr int64_t count = 300;
    resetHistory(small->show, smallWidth, smallHeight);
    for (int64_t frame = 0; frame < first; ++frame)
        drawHistoryFrame(small->show, releaseRow(releaseRate, frame), smallWidth, smallHeight);
    const HistoryCheckpoint start = takeCheckpoint(small->show, first);
    const Digest base = historyBase(builtInShaderText, smallWidth, smallHeight, releaseRate);
    char scratch[] = "/tmp/bench-studio-cache-XXXXXX";
    const std::string root = mkdtemp(scratch) != nullptr ? scratch : "";
    std::vector<uint8_t> pixels;
    double captureSeconds = 0.0;
    double historySeconds = 0.0;
    double bakeSeconds = 0.0;
    uint64_t writtenBytes = 0;
    BakeCrew crew;
    startBakeCrew(crew, 1, 0);
    uint64_t jobs = 0;
    for (auto _ : state) {
        auto began = std::chrono::steady_clock::now();
        restoreCheckpoint(small->show, start);
        for (int64_t frame = first; frame < first + count; ++frame) {
            drawOffscreenFrame(small->show, small->out, releaseRow(releaseRate, frame), smallWidth, smallHeight);
            readFrame(small->out.output.framebuffer, smallWidth, smallHeight, pixels);
        }
        glFinish();
        captureSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

        began = std::chrono::steady_clock::now();
        restoreCheckpoint(small->show, start);
        for (int64_t frame = first; frame < first + count; ++frame)
            drawHistoryFrame(small->show, releaseRow(releaseRate, frame), smallWidth, smallHeight);
        glFinish();
        historySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

        // As the studio's bake draws them: on a bake thread, in a context of its own, from the
        // same history, with a checkpoint every few frames (the key of the one before it is made
        // up: only the bytes matter to the frames after).
        HistoryChain chain;
        startChain(chain, root, base, releaseRate, SceneRows{}, smallWidth, smallHeight, size_t{1} << 30);
        extendChain(chain, small->show.tracks);
        const ChainStretch& stretch = chain.stretches[stretchOf(chain, first)];
        BakeJob job;
        job.id = ++jobs;
        job.version =
            makeBakeVersion(chain, job.id, *small->show.gpu, builtInShaderText, small->show.tracks, first + count + 2);
        job.stretchStart = stretch.start;
        job.stretchEnd = stretch.end;
        job.from = start;
        job.fromKeys = {Digest{static_cast<uint64_t>(first), 1}, Digest{static_cast<uint64_t>(first), 2}};
        job.to = first + count;
        began = std::chrono::steady_clock::now();
        handBakeJob(crew, 0, std::move(job));
        for (bool finished = false; !finished;) {
            for (const BakeResult& result : takeBakeResults(crew))
                finished = finished || result.kind == BakeResultKind::finished || result.kind == BakeResultKind::failed;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        bakeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
            writtenBytes += entry.file_size(ec);
            std::filesystem::remove(entry.path(), ec);
        }
    }
    stopBakeCrew(crew);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    const double frames = static_cast<double>(count) * static_cast<double>(state.iterations());
    state.counters["capture_fps"] = frames / captureSeconds;
    state.counters["history_fps"] = frames / historySeconds;
    state.counters["bake_fps"] = frames / bakeSeconds;
    state.counters["bake_per_capture"] = captureSeconds / bakeSeconds;
    state.counters["bake_per_history"] = historySeconds / bakeSeconds;
    state.counters["checkpoint_bytes"] = static_cast<double>(checkpointBytes(smallHeight));
    state.counters["cached_checkpoint_bytes"] =
        static_cast<double>(writtenBytes) / (frames / static_cast<double>(historySpacing));
    useLargeShow();
}

// An exact jump once baked, at its longest: the checkpoint a spacing less one frame before the
// frame, those frames drawn as far as the history needs, then the frame itself.
void ExactJump(benchmark::State& state)
{
    SmallShow* small = useSmallShow(state);
    if (small == nullptr) return;
    constexpr int64_t target = 5400;  // row 1800
    constexpr int64_t spacing = historySpacing;
    resetHistory(small->show, smallWidth, smallHeight);
    for (int64_t frame = 0; frame < target - spacing + 1; ++frame)
        drawHistoryFrame(small->show, releaseRow(releaseRate, frame), smallWidth, smallHeight);
    const HistoryCheckpoint checkpoint = takeCheckpoint(small->show, target - spacing + 1);
    for (auto _ : state) {
        restoreCheckpoint(small->show, checkpoint);
        for (int64_t frame = checkpoint.frame; frame < target; ++frame)
            drawHistoryFrame(small->show, releaseRow(releaseRate, frame), smallWidth, smallHeight);
        drawOffscreenFrame(small->show, small->out, releaseRow(releaseRate, target), smallWidth, smallHeight);
        glFinish();
    }
    state.counters["frames_drawn"] = static_cast<double>(target - checkpoint.frame + 1);
    useLargeShow();
}

}  // namespace

// The renderer's own threads do the drawing: these are timed by the clock on the wall.
// The caption logic stepped without drawing over the release frames of the default show at
// 60 fps up to the last feedback clear (frame 10767, row 3589): what keying the chain's starts
// costs after every edit. The counter is the time a frame.
void CaptionStepping(benchmark::State& state)
{
    SmallShow* small = useSmallShow(state);
    if (small == nullptr) return;
    const std::vector<int64_t> starts = historyStarts(releaseRate, SceneRows{});
    Captions captions;
    initCaptions(captions, smallWidth, smallHeight);
    const CaptionState fresh = captionState(captions);
    for (auto _ : state) {
        restoreCaptionState(captions, fresh);
        stepCaptionsTo(captions, small->show.tracks.textindex, releaseRate, 0, starts.back(), smallWidth, smallHeight);
        benchmark::DoNotOptimize(captions.previousTextIndex);
    }
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(starts.back()) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    useLargeShow();
}

BENCHMARK(CaptionStepping)->Unit(benchmark::kMillisecond);
BENCHMARK(BakeAgainstCapture)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ExactJump)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(StudioWorkPerFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Waveform)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(TimelineWholeShow)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(KeySetEdit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RowsInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(KeysMove)->Unit(benchmark::kMillisecond);
BENCHMARK(ScriptReload)->Unit(benchmark::kMillisecond);
BENCHMARK(WarmUp)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv)
{
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc)
            dataDirectory = argv[++i];
        else if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc)
            scriptPath = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
    if (chdir(dataDirectory.c_str()) != 0) {
        std::fprintf(stderr, "bench_studio: cannot enter %s\n", dataDirectory.c_str());
        return 1;
    }
    std::string error;
    if (!startOffscreenShow(show, out, width, height, error)) {
        std::fprintf(stderr, "bench_studio: %s\n", error.c_str());
        return 1;
    }
    if (!hudFont.loadFromFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf")) {
        std::fprintf(stderr, "bench_studio: no HUD font\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

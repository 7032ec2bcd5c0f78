// planetshow_studio: a windowed player of the show for the people who make it. It draws what
// the show draws (the same start-up and frame), jumps to any row, holds or loops a stretch
// with its music, reloads whatever file is saved, shows a HUD, and takes commands on standard
// input while it writes one JSON event per line to standard output.

#include "studio_app.h"

#include <SFML/Graphics/RenderWindow.hpp>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "gl.h"
#include "screen.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned windowFrameLimit = 120;  // frames a second
constexpr double pausedBakeMs = 40.0;       // the bake's time per window frame while paused
constexpr double waitingBakeMs = 250.0;     // and while a release frame waits for it

bool start(Studio& studio)
{
    StudioOptions& options = studio.options;
    std::error_code ec;
    studio.startDirectory = fs::current_path(ec).string();
    options.dataDirectory = resolveFrom(studio.startDirectory, options.dataDirectory);
    options.scriptPath = resolveFrom(studio.startDirectory, options.scriptPath);
    options.shaderDirectory = resolveFrom(studio.startDirectory, options.shaderDirectory);
    if (chdir(options.dataDirectory.c_str()) != 0) {
        std::cerr << "planetshow_studio: cannot enter data directory '" << options.dataDirectory << "'\n";
        return false;
    }

    screenWidth = options.width;
    screenHeight = options.height;
    loadMeshQuietly();
    studio.out.window = std::make_unique<sf::RenderWindow>(
        sf::VideoMode(static_cast<unsigned>(options.width), static_cast<unsigned>(options.height), 32),
        "planetshow studio", sf::Style::Default, sf::ContextSettings(24, 8, 0, 3, 0));
    studio.out.window->setFramerateLimit(windowFrameLimit);
    if (!studio.out.window->setActive(true)) {
        std::cerr << "planetshow_studio: no OpenGL context\n";
        return false;
    }
    ShaderTextOf textOf = nullptr;
    if (!options.shaderDirectory.empty())
        textOf = [&studio](const char* name) {
            std::string text;
            if (!readWholeFile(shaderPath(studio, name), text))
                reportError(studio, "shader", shaderPath(studio, name), 0, "cannot read the shader file");
            studio.shaderTexts[name] = text;
            return text;
        };
    if (!startShowGraphics(studio.show, *studio.out.window, Cursor::shown, options.width, options.height, textOf) ||
        !createRenderTarget(studio.out.output, options.width, options.height) ||
        !createRenderTarget(studio.warmupOutput, options.width, options.height)) {
        std::cerr << "planetshow_studio: render targets are incomplete\n";
        return false;
    }
    // A broken shader file is reported from the start; the studio draws what the driver made.
    if (!options.shaderDirectory.empty()) reportProgramErrors(studio, *studio.show.gpu);
    if (!musicInit()) reportError(studio, "music", "", 0, "no audio device; the studio runs on its own clock");
    studio.music = musicOpen(musicFile);
    studio.musicRows = musicLengthRows(studio.music);
    if (studio.music == nullptr)
        reportError(studio, "music", options.dataDirectory + "/" + musicFile, 0,
                    "cannot play the music; the studio runs on its own clock");
    if (loadTracks(studio, true) != TracksLoad::loaded) useShowTracks(studio.show, trackSetFromScript({}));
    startWaveform(studio);
    updateShowRows(studio);
    studio.bake.on = options.bake;
    resetBake(studio);
    musicStart(studio.music);
    glEnable(GL_TEXTURE_2D);

    for (const char* font :
         {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
          "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf", "gfx/CAMCORDER_REG.ttf"})
        if (!studio.hudFontLoaded) studio.hudFontLoaded = studio.hudFont.loadFromFile(font);

    openWatcher(studio.watcher);
    watchDirectory(studio.watcher, options.dataDirectory);
    watchDirectory(studio.watcher, options.dataDirectory + "/gfx");
    if (!options.scriptPath.empty())
        watchDirectory(studio.watcher, fs::path(options.scriptPath).parent_path().string());
    watchDirectory(studio.watcher, options.shaderDirectory);

    emit(studio,
         studioEvent(
             "ready",
             {{"size", {options.width, options.height}},
              {"data", options.dataDirectory},
              {"script", options.scriptPath.empty() ? nlohmann::json(nullptr) : nlohmann::json(options.scriptPath)},
              {"shaders",
               options.shaderDirectory.empty() ? nlohmann::json(nullptr) : nlohmann::json(options.shaderDirectory)},
              {"music", studio.music != nullptr}}));
    findRecovery(studio);
    seek(studio, options.row);
    return true;
}

void runFrame(Studio& studio)
{
    const Clock::time_point frameStart = Clock::now();
    if (studio.warming) {
        stepWarmup(studio);
    } else if (studio.playing) {
        double row = clockRow(studio);
        if (studio.looping && row >= studio.loopTo) {
            seek(studio, wrapIntoLoop(row, studio.loopFrom, studio.loopTo));
            stepWarmup(studio);
        } else {
            // The music can end: past its end, the row holds at the last one it played.
            studio.row = row;
            drawOffscreenFrame(studio.show, studio.out, row, screenWidth, screenHeight);
        }
    }
    // The bake takes the time the window does not need: paused, a few tens of milliseconds a
    // frame, or a quarter of a second while the frame shown waits for it (nothing on screen
    // changes then, and the window still answers four times a second); playing, only what is
    // left before the window's next frame is due (and a tenth of a frame's time more), so that
    // the window's frame rate drops by a tenth at most.
    if (!studio.warming) {
        if (studio.playing) {
            const double workMs = millisecondsSince(frameStart);
            const double intervalMs = 1000.0 / windowFrameLimit;
            stepBake(studio, std::max(intervalMs - workMs, 0.0) + 0.1 * std::max(intervalMs, workMs));
        } else {
            const bool waiting = studio.bake.wanted && !studio.bake.shown && !studio.bake.drawing;
            stepBake(studio, waiting ? waitingBakeMs : pausedBakeMs);
            stepReleaseFrame(studio);
        }
        reportBake(studio);
    }
    takeWaveform(studio);
    updateShowRows(studio);
    if (studio.playing && studio.drag == Drag::none) studio.view = followRow(studio.view, studio.row, studio.showRows);
    present(studio);
    studio.out.window->display();

    const Clock::time_point now = Clock::now();
    studio.lastFrameMs = std::chrono::duration<double, std::milli>(now - frameStart).count();
    studio.frameTimes.push_back(now);
    while (!studio.frameTimes.empty() && now - studio.frameTimes.front() > std::chrono::seconds(1))
        studio.frameTimes.pop_front();
    if (studio.playing && !studio.warming && now - studio.lastStatus >= std::chrono::seconds(1)) {
        emit(studio, statusEvent(studio));
        studio.lastStatus = now;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Studio studio;
    const int status = parseStudioArguments(argc, argv, studio.options);
    if (status >= 0) return status;
    if (!start(studio)) return 1;

    std::thread(readCommands, &studio.commands).detach();
    while (!studio.quit) {
        if (!studio.out.window->isOpen()) break;
        handleEvents(studio);
        if (studio.quit) break;
        takeCommands(studio);
        if (studio.quit) break;
        pollWatcher(studio.watcher, studio.options);
        for (Reload reload : dueReloads(studio.watcher)) runReload(studio, reload);
        runFrame(studio);
    }
    endRecovery(studio);
    {
        const Answering answering(studio, studio.quitRequest);
        emit(studio, studioEvent("bye"));
    }
    std::cout.flush();
    // The command reader may still wait on standard input; it is left to the process's end.
    musicFree(studio.music);
    studio.music = nullptr;
    musicShutdown();
    closeTrackSet(studio.show.trackSet);
    studio.show.trackSet = nullptr;
    closeWatcher(studio.watcher);
    if (studio.waveformThread.joinable()) studio.waveformThread.join();
    studio.out.window->close();
    // Ended without destroying the studio: its window's context keeps the software GL driver
    // loaded, which frees blocks of its own only when it is unloaded (see the capture tool).
    std::exit(0);
}

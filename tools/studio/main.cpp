// planetshow_studio: a windowed player of the show for the people who make it. It draws what
// the show draws (the same start-up and frame), jumps to any row, holds or loops a stretch
// with its music, reloads whatever file is saved, shows a HUD, and takes commands on standard
// input while it writes one JSON event per line to standard output.

#include "studio_app.h"

#include <SFML/Graphics/RenderWindow.hpp>
#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "gl.h"
#include "screen.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned windowFrameLimit = 120;  // frames a second

// The C library's allocator keeps the memory freed in its heaps (the window thread's, and one
// for each thread that allocates: the bake's, the warm-up's, the driver's) for later use. Over
// a long session of edits (a version of the show made at each, its texts, tracks and caption
// states) freed stretches come to lie between used ones, where a later, larger block does not
// fit, and the resident memory creeps up though what is in use stays the same. So blocks from
// largeBlockBytes up (a checkpoint, a version's caption states) are mapped on their own and
// unmapped when freed: by default the allocator raises that threshold to the largest such block
// freed, after which they too come from the heaps. And every trimEverySeconds the pages that
// lie wholly free in the heaps are handed back to the system.
constexpr size_t largeBlockBytes = size_t{128} << 10;
constexpr double trimEverySeconds = 10.0;

// Hands the heaps' wholly free pages back when trimEverySeconds have passed since `trimmed`
// (about a millisecond, some 5 ms at most, in a long session at 320 x 180), and notes when.
void trimHeaps(Clock::time_point& trimmed)
{
    if (std::chrono::duration<double>(Clock::now() - trimmed).count() < trimEverySeconds) return;
    malloc_trim(0);
    trimmed = Clock::now();
}

// SIGTERM ends the studio as quitting does: the bake's threads joined, no file half written.
volatile std::sig_atomic_t terminated = 0;
void onTerminate(int)
{
    terminated = 1;
}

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
    const ShaderTextOf textOf = options.shaderDirectory.empty() ? nullptr : shaderFileReader(studio);
    if (!startShowGraphics(studio.show, *studio.out.window, Cursor::shown, options.width, options.height, textOf) ||
        !createRenderTarget(studio.out.output, options.width, options.height) ||
        !makeWarmupTarget(studio.warmup, options.width, options.height)) {
        std::cerr << "planetshow_studio: render targets are incomplete\n";
        return false;
    }
    // A broken shader file is reported from the start; the studio draws what the driver made.
    if (!options.shaderDirectory.empty()) reportProgramErrors(studio, *studio.show.gpu);
    if (!musicInit()) reportError(studio, "music", "", 0, "no audio device; the studio runs on its own clock");
    openMusic(studio.transport);
    if (studio.transport.music == nullptr)
        reportError(studio, "music", options.dataDirectory + "/" + musicFile, 0,
                    "cannot play the music; the studio runs on its own clock");
    if (!loadTracks(studio, true)) useShowTracks(studio.show, trackSetFromScript({}));
    startWaveform(studio);
    updateShowRows(studio);
    // One frame drawn before any thread of ours draws: the software driver's shader compiler
    // makes its globals at its first compile, behind orderings of its own that the thread
    // sanitizer does not see; made on this thread before the threads start, they are ordered
    // before everything the threads do.
    drawShowFrame(studio, options.row);
    setBake(studio, options.bake);
    resetBake(studio);
    startWarmupThread(studio);
    startMusic(studio.transport);
    glEnable(GL_TEXTURE_2D);

    loadHudFont(studio.hud);
    startWatching(studio);

    emit(studio,
         studioEvent(
             "ready",
             {{"size", {options.width, options.height}},
              {"data", options.dataDirectory},
              {"script", options.scriptPath.empty() ? nlohmann::json(nullptr) : nlohmann::json(options.scriptPath)},
              {"shaders",
               options.shaderDirectory.empty() ? nlohmann::json(nullptr) : nlohmann::json(options.shaderDirectory)},
              {"music", studio.transport.music != nullptr}}));
    findRecovery(studio);
    seek(studio, options.row);
    return true;
}

void runFrame(Studio& studio)
{
    const Clock::time_point frameStart = Clock::now();
    beginWindowFrame(studio.transport);
    // The bake draws on threads of its own: the window only takes what they handed back and
    // hands them what is left, and draws at most the one frame whose history came back. The
    // transport then draws the show, unless that frame was it: one show frame a window frame.
    serviceBake(studio);
    stepTransport(studio);
    reportBake(studio);
    serviceRender(studio);
    takeWaveform(studio);
    updateShowRows(studio);
    followPlayhead(studio);
    present(studio);
    studio.out.window->display();
    countFrame(studio.hud, frameStart);
    reportStatusEverySecond(studio);
}

}  // namespace

int main(int argc, char** argv)
{
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(largeBlockBytes));
    Studio studio;
    const int status = parseStudioArguments(argc, argv, studio.options);
    if (status >= 0) return status;
    if (!studio.options.newShow.empty()) {
        const std::string problem = makeShowOfOwn(studio.options);
        if (!problem.empty()) {
            std::cerr << "planetshow_studio: --new: " << problem << "\n";
            return 1;
        }
    }
    if (!start(studio)) return 1;

    std::signal(SIGTERM, onTerminate);
    startReadingCommands(studio.session);
    Clock::time_point trimmed = Clock::now();
    while (!studio.session.quit && terminated == 0) {
        if (!studio.out.window->isOpen()) break;
        handleEvents(studio);
        if (studio.session.quit) break;
        takeCommands(studio);
        if (studio.session.quit) break;
        runDueReloads(studio);
        runFrame(studio);
        trimHeaps(trimmed);
    }
    stopRender(studio);
    stopBake(studio);
    stopWarmupThread(studio);
    endRecovery(studio);
    {
        const Answering answering(studio.events, studio.session.quitRequest);
        emit(studio, studioEvent("bye"));
    }
    std::cout.flush();
    // The command reader may still wait on standard input; it is left to the process's end.
    closeMusic(studio.transport);
    musicShutdown();
    closeTrackSet(studio.show.trackSet);
    studio.show.trackSet = nullptr;
    stopWatching(studio);
    stopWaveform(studio.timeline);
    studio.out.window->close();
    // Ended without destroying the studio: its window's context keeps the software GL driver
    // loaded, which frees blocks of its own only when it is unloaded (see the capture tool).
    std::exit(0);
}

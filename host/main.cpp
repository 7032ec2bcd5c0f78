// The show: start-up, the frame loop and shutdown. Built twice, as planetshow (asks for
// vertical sync) and planetshow_novsync (does not); nothing else differs.

#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Window/Event.hpp>
#include <iostream>
#include <memory>

#include "captions.h"
#include "frame.h"
#include "gl.h"
#include "gpu_resources.h"
#include "logo_mesh.h"
#include "music.h"
#include "platform.h"
#include "render_passes.h"
#include "screen.h"
#include "show_tracks.h"
#include "sync.h"

#ifndef PLANETSHOW_VSYNC
#error "PLANETSHOW_VSYNC must be 0 or 1"
#endif

namespace {

// Everything start-up creates; held until the process ends.
struct Show {
    std::unique_ptr<sf::RenderWindow> window;
    std::unique_ptr<Captions> captions;
    std::unique_ptr<GpuResources> gpu;
    MusicStream* music = nullptr;
    TrackSet* trackSet = nullptr;
    ShowTracks tracks;
};

[[noreturn]] void shutdown(Show& show)
{
    show.window->close();
    closeTrackSet(show.trackSet);
    musicFree(show.music);
    musicShutdown();
    exitProcess();
}

[[noreturn]] void runFrameLoop(Show& show)
{
    sf::RenderWindow& window = *show.window;
    for (;;) {
        if (!window.isOpen()) shutdown(show);
        window.clear(sf::Color(0, 0, 0, 255));
        beginOffscreenStage(*show.gpu, screenHeight);
        const double row = currentRow(show.music);
        drawOffscreenStage(*show.gpu, show.tracks, row, screenWidth, screenHeight);
        musicUpdate(show.music);
        glBindTexture(GL_TEXTURE_2D, 0);

        if (escapeHeld()) shutdown(show);
        sf::Event event;
        while (window.pollEvent(event))
            if (handleWindowEvent(event)) shutdown(show);

        captionStep(*show.captions, window, show.tracks.textindex, row, screenWidth, screenHeight);
        drawPostPass(*show.gpu, show.tracks, row, 0, screenWidth, screenHeight);
        drawLogo(window, row);
        window.display();
    }
}

}  // namespace

int main()
{
    Show show;

    loadMesh("logo_draft1.obj", ".");

    sf::ContextSettings settings;
    settings.depthBits = 24;
    settings.stencilBits = 8;
    settings.antialiasingLevel = 2;
    settings.majorVersion = 3;
    settings.minorVersion = 0;

    show.window = std::make_unique<sf::RenderWindow>(
        sf::VideoMode(static_cast<unsigned>(screenWidth), static_cast<unsigned>(screenHeight), 32),
        "korvidalping window", sf::Style::Fullscreen, settings);
    show.window->setFramerateLimit(120);
#if PLANETSHOW_VSYNC
    show.window->setVerticalSyncEnabled(true);
#endif

    settings = show.window->getSettings();
    std::cout << "Korvidal demo system startup" << std::endl;
    std::cout << "depth bits:" << settings.depthBits << std::endl;
    std::cout << "stencil bits:" << settings.stencilBits << std::endl;
    std::cout << "antialiasing level:" << settings.antialiasingLevel << std::endl;
    std::cout << "version:" << settings.majorVersion << "." << settings.minorVersion << std::endl;

    show.captions = std::make_unique<Captions>();
    initCaptions(*show.captions, screenWidth, screenHeight);
    hideCursor(*show.window);

    show.gpu = std::make_unique<GpuResources>();
    createPrograms(*show.gpu);
    if (!createRenderTargets(*show.gpu, screenWidth, screenHeight)) {
        // Nothing of the music or the tracks exists yet: undo what start-up made so far,
        // newest first, and leave.
        show.captions.reset();
        show.window.reset();
        std::cout.flush();
        return 0;
    }
    loadPictures(*show.gpu);

    if (!musicInit()) showError("failed to init bass");
    show.music = musicOpen("halcyn-logo.mp3");
    if (show.music == nullptr) showError("failed to open tune");

    show.trackSet = openTrackSet("sync");
    if (show.trackSet == nullptr) {
        showError("out of memory?");
        shutdown(show);
    }
    show.tracks = fetchShowTracks(show.trackSet);
    logoTracks = {show.tracks.rotatex, show.tracks.rotatey, show.tracks.rotatez, show.tracks.logox,
                  show.tracks.logoy,   show.tracks.logoz,   show.tracks.logocolor};

    musicStart(show.music);
    glEnable(GL_TEXTURE_2D);
    runFrameLoop(show);
}

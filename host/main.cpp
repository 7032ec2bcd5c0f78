// The show: start-up, the frame loop and shutdown. Built twice, as planetshow (asks for
// vertical sync) and planetshow_novsync (does not); nothing else differs.

#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Window/Event.hpp>
#include <iostream>
#include <memory>

#include "frame.h"
#include "gl.h"
#include "logo_mesh.h"
#include "music.h"
#include "platform.h"
#include "screen.h"
#include "sync.h"

#ifndef PLANETSHOW_VSYNC
#error "PLANETSHOW_VSYNC must be 0 or 1"
#endif

namespace {

// Everything start-up creates; held until the process ends.
struct Show {
    std::unique_ptr<sf::RenderWindow> window;
    ShowResources resources;
    MusicStream* music = nullptr;
};

[[noreturn]] void shutdown(Show& show)
{
    show.window->close();
    closeTrackSet(show.resources.trackSet);
    musicFree(show.music);
    musicShutdown();
    exitProcess();
}

// The window's events of one frame: Escape or closing ends the show, a resize changes the
// size that the rest of the frame draws at.
void handleEvents(Show& show)
{
    sf::Event event;
    while (show.window->pollEvent(event)) {
        if (event.type == sf::Event::Closed) shutdown(show);
        // A tap of Escape that began and ended between two tests of the key still ends the
        // show: its press waits here in the queue.
        if (event.type == sf::Event::KeyPressed && event.key.code == sf::Keyboard::Escape) shutdown(show);
        if (event.type == sf::Event::Resized) {
            glViewport(0, 0, static_cast<GLsizei>(event.size.width), static_cast<GLsizei>(event.size.height));
            screenWidth = static_cast<int32_t>(event.size.width);
            screenHeight = static_cast<int32_t>(event.size.height);
        }
    }
}

[[noreturn]] void runFrameLoop(Show& show)
{
    sf::RenderWindow& window = *show.window;
    for (;;) {
        if (!window.isOpen()) shutdown(show);
        window.clear(sf::Color(0, 0, 0, 255));
        beginFrame(show.resources, screenHeight);
        const double row = currentRow(show.music);
        drawFrameOffscreen(show.resources, row, screenWidth, screenHeight);
        musicUpdate(show.music);

        if (escapeHeld()) shutdown(show);
        handleEvents(show);

        drawFrameOnscreen(show.resources, FrameTargets{&window, 0}, row, screenWidth, screenHeight);
        window.display();
    }
}

}  // namespace

int main()
{
    Show show;

    loadMesh(meshFile, ".");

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

    if (!startShowGraphics(show.resources, *show.window, Cursor::hidden, screenWidth, screenHeight)) {
        // Nothing of the music or the tracks exists yet: undo what start-up made so far,
        // newest first, and leave.
        show.resources.captions.reset();
        show.window.reset();
        std::cout.flush();
        return 0;
    }

    if (!musicInit()) showError("failed to init bass");
    show.music = musicOpen(musicFile);
    if (show.music == nullptr) showError("failed to open tune");

    TrackSet* set = openTrackSet(trackSetName);
    if (set == nullptr) {
        showError("out of memory?");
        shutdown(show);
    }
    useShowTracks(show.resources, set);

    musicStart(show.music);
    glEnable(GL_TEXTURE_2D);
    runFrameLoop(show);
}

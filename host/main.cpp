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
    // Stays null when the tune cannot be opened; currentRow then answers rowWithoutMusic, and the
    // other music calls made here do nothing with it.
    MusicStream* music = nullptr;
};

[[noreturn]] void shutdown(Show& show)
{
    show.window->close();
    closeTrackSet(show.resources.trackSet);
    // The stream goes before the device: musicFree joins the feeder thread and deletes the source
    // and its buffers, which needs the OpenAL context that musicShutdown destroys.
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
        beginFrame(show.resources, screenHeight);
        // Read once per frame and passed to both drawing passes: the music plays on in between,
        // and a second reading would give them different moments of the show.
        const double row = currentRow(show.music);
        drawFrameOffscreen(show.resources, row, screenWidth, screenHeight);
        musicUpdate(show.music);

        // Escape is asked for apart from the event queue, and either way out skips the on-screen
        // pass of this frame.
        if (escapeHeld()) shutdown(show);
        sf::Event event;
        while (window.pollEvent(event))
            if (handleWindowEvent(event)) shutdown(show);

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
    // SFML sleeps inside display() so that a frame lasts at least 1/120 s, about 8.3 ms.
    show.window->setFramerateLimit(120);
#if PLANETSHOW_VSYNC
    show.window->setVerticalSyncEnabled(true);
#endif

    // The settings above are only a request; the driver may grant others, so the ones in force are
    // read back for the log.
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
    // Gives null when musicInit left no output context. On success the first buffers are already
    // decoded and queued.
    show.music = musicOpen(musicFile);
    if (show.music == nullptr) showError("failed to open tune");

    TrackSet* set = openTrackSet(trackSetName);
    if (set == nullptr) {
        showError("out of memory?");
        shutdown(show);
    }
    useShowTracks(show.resources, set);

    // Started last, because the show's clock runs from here: until this call currentRow holds at
    // 0, so the loading above costs no rows.
    musicStart(show.music);
    glEnable(GL_TEXTURE_2D);
    runFrameLoop(show);
}

// The show: start-up, the frame loop and shutdown. Built twice, as planetshow (asks for
// vertical sync) and planetshow_novsync (does not); nothing else differs.

#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Window/Event.hpp>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

#include "frame.h"
#include "gl.h"
#include "logo_mesh.h"
#include "music.h"
#include "platform.h"
#include "screen.h"
#include "show_folder.h"
#include "show_script.h"
#include "show_tracks.h"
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

// What a show folder (show_folder.h) gives beside its data: the tracks compiled from its
// script and the texts of its shaders, when it has them.
struct FolderSources {
    TrackSet* tracks = nullptr;
    ShowSettings settings;
    bool shaders = false;
    std::map<std::string, std::string> shaderTexts;
};

// With PLANETSHOW_SHOW set, enters that folder and reads its script and shaders; false, with
// the reason written, when the folder cannot be entered or a source cannot be read or compiled.
bool readShowFolder(FolderSources& sources)
{
    const char* folder = std::getenv(showFolderVariable);
    if (folder == nullptr || *folder == '\0') return true;
    if (chdir(folder) != 0) {
        std::cerr << "planetshow: cannot enter the show folder '" << folder << "'\n";
        return false;
    }
    std::error_code ec;
    if (std::filesystem::exists(showFolderScript, ec)) {
        std::string text;
        ScriptError error;
        if (!readWholeFile(showFolderScript, text)) {
            std::cerr << "planetshow: " << folder << "/" << showFolderScript << ": cannot read the script\n";
            return false;
        }
        sources.tracks = compileShowScript(text, error, &sources.settings);
        if (sources.tracks == nullptr) {
            std::cerr << "planetshow: " << folder << "/" << showFolderScript << ":" << error.line << ": "
                      << error.message << "\n";
            return false;
        }
        // The pictures a script names are the folder's own: one that cannot be read is a fault
        // of the folder, as a shader file is.
        const ShowStory& story = sources.settings.story;
        if (const std::string unread = story.ownPictures ? unreadablePicture(picturesOf(story)) : std::string();
            !unread.empty()) {
            std::cerr << "planetshow: " << folder << "/" << unread << ": cannot read the picture\n";
            return false;
        }
        for (const ScriptError& note : captionGlyphNotes(story.captions))
            std::cerr << "planetshow: " << folder << "/" << showFolderScript << ":" << note.line << ": " << note.message
                      << "\n";
    }
    if (std::filesystem::is_directory(showFolderShaders, ec)) {
        std::string failed;
        if (!readShaderFolder(showFolderShaders, sources.shaderTexts, failed)) {
            std::cerr << "planetshow: " << folder << "/" << failed << ": cannot read the shader\n";
            return false;
        }
        sources.shaders = true;
    }
    return true;
}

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
    FolderSources sources;
    if (!readShowFolder(sources)) return 1;
    show.resources.settings = sources.settings;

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

    const ShaderTextOf textOf = sources.shaders ? shaderTextsOf(sources.shaderTexts) : nullptr;
    if (!startShowGraphics(show.resources, *show.window, Cursor::hidden, screenWidth, screenHeight, textOf)) {
        // Nothing of the music or the tracks exists yet: undo what start-up made so far,
        // newest first, and leave.
        show.resources.captions.reset();
        show.window.reset();
        closeTrackSet(sources.tracks);
        std::cout.flush();
        return 0;
    }

    if (!musicInit()) showError("failed to init bass");
    show.music = musicOpen(musicFile);
    if (show.music == nullptr) showError("failed to open tune");
    // The music's seconds are the show's rows at its own tempo.
    musicSetRowsPerSecond(show.music, rowsPerSecondOf(show.resources.settings.time.tempo));

    TrackSet* set = sources.tracks != nullptr ? sources.tracks : openShowTrackSet();
    if (set == nullptr) {
        showError("out of memory?");
        shutdown(show);
    }
    useShowTracks(show.resources, set);

    musicStart(show.music);
    glEnable(GL_TEXTURE_2D);
    runFrameLoop(show);
}

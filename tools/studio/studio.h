#pragma once

// planetshow_studio's pieces that need no window: the command line, the commands read from
// standard input, the events written to standard output, the transport's row arithmetic and
// which reload a saved file asks for. The program itself (main.cpp) puts them together with
// the show's start-up and frame.

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/RenderTarget.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "history/drawing_thread.h"
#include "show_tracks.h"

// The studio's clock for everything it times.
using Clock = std::chrono::steady_clock;

struct StudioOptions {
    std::string dataDirectory;    // the show's files; defaults to the build's generated show
    std::string scriptPath;       // empty: the tracks come from the data folder's track files
    std::string shaderDirectory;  // empty: the shader texts built into the program
    int width = 1280;
    int height = 720;
    double row = 0.0;             // where the studio starts
    double lead = 48.0;           // rows drawn ahead of a seek, so the feedback image has its history
    double leadFps = 10.0;        // frames a second of that warm-up
    bool bake = true;             // --bake on|off: the release render baked in the background
    double releaseFps = 60.0;     // its frames a second
    double bakeMemoryMiB = 1024;  // the bound on its checkpoints
    int bakeThreads = 1;          // --bake-threads: the threads it draws on (the default follows the machine)
    int bakeNice = ::bakeNice;    // --bake-nice: their nice value, and a render's
    std::string newShow;          // --new DIR: the show copied there and opened from there
};

// --new DIR: copies the show's data (music, pictures, fonts, mesh, tracks) and its sources (the
// script "show.txt" and the shaders, into "shaders/") into the new folder `options.newShow`,
// and points the data, the script and the shaders there. Refuses a folder that exists and is
// not empty. Empty when done, else what is wrong.
std::string makeShowOfOwn(StudioOptions& options);

// Parses the command line with CLI11. Returns -1 to go on, else the exit status (0 after
// --help or --version, 2 after a usage error, with the message already written).
int parseStudioArguments(int argc, char** argv, StudioOptions& options);

// Rows are 20 a second, 8 a beat, 32 a bar. "12.3" is bar 12, beat 3 (both from 1); time is
// "mm:ss.cc" (negative rows with a leading minus).
std::string barBeatText(double row);
std::string timeText(double row);

// A loop from `from` to `to` (from < to): a row at or past `to` goes back to `from`.
double wrapIntoLoop(double row, double from, double to);

// What a saved file asks the studio to reload.
enum class Reload { none, script, shaders, pictures, fonts, mesh, music, tracks };
inline constexpr const char* reloadNames[] = {"none",  "script", "shaders", "pictures",
                                              "fonts", "mesh",   "music",   "tracks"};

// Which reload a change to `fileName` in `directory` asks for. `dataDirectory`,
// `scriptPath` and `shaderDirectory` are absolute (script and shaders may be empty).
Reload reloadFor(const std::string& directory, const std::string& fileName, const StudioOptions& options);

// Directories watched with inotify, and the reloads their changes ask for. A burst of saves
// is gathered and reloaded once it has been quiet for a moment (or at the latest a second
// after it began), so that a storm of saves never queues up work.
struct Watcher {
    using Clock = std::chrono::steady_clock;
    int fd = -1;
    std::map<int, std::string> directories;  // watch descriptor -> absolute directory
    std::map<Reload, Clock::time_point> firstChange;
    std::map<Reload, Clock::time_point> lastChange;
};

// Opens the watcher (false when inotify is not at hand: the studio then reloads only on the
// reload command) and closes it.
bool openWatcher(Watcher& watcher);
void closeWatcher(Watcher& watcher);
// Watches one directory (once, however often it is asked).
void watchDirectory(Watcher& watcher, const std::string& directory);
// Takes every change noted since the last call, without waiting.
void pollWatcher(Watcher& watcher, const StudioOptions& options);
// The reloads whose burst of changes is over, each once.
std::vector<Reload> dueReloads(Watcher& watcher);

// What the HUD shows.
struct HudState {
    double row = 0.0;
    const ShowTracks* tracks = nullptr;
    bool playing = false;
    bool warming = false;
    bool looping = false;
    std::string frameKind;  // what the frame shown is: "release", "live", "warm-up" or "baking"
    std::string bake;       // how far the bake has come, or empty
    std::string render;     // what is being rendered, how far, the time left; or empty
    double framesPerSecond = 0.0;
    double frameMilliseconds = 0.0;
    bool music = false;
    std::vector<std::string> errors;  // "file: message", shown until a good save
    std::string recovery;             // a recovery file waiting to be taken in or discarded
    int width = 1280;                 // the window's width: the track values fill it in columns
    bool trackValues = true;          // off while the timeline lists them
    std::string selection;            // what is selected and copied, and the value being typed
    std::string hint;                 // a line of advice
};

// The HUD's lines: row, bar.beat, time and transport; frame rate; the scene, caption and
// picture; every track's value at the row (unless `trackValues` is off); the errors; a
// recovery file waiting, and the commands that settle it.
std::vector<std::string> hudLines(const HudState& state);
// Draws the lines over the top of the target on a dark band, inside the target's
// pushGLStates / popGLStates.
void drawHud(sf::RenderTarget& target, const sf::Font& font, const std::vector<std::string>& lines, int width,
             int height);
// Draws the help's lines on a panel in the middle of the target, over the frame darkened
// behind it so that they read over any frame, their letters made smaller until they fit
// the target; inside its pushGLStates / popGLStates.
void drawHelp(sf::RenderTarget& target, const sf::Font& font, const std::vector<std::string>& lines, int width,
              int height);

// The line number of the first error in a shader compiler's log ("0:12(3): error: ..." or
// "ERROR: 0:12: ..."), 0 when it names none.
int shaderLogLine(const std::string& log);

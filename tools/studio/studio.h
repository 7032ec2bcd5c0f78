#pragma once

// planetshow_studio's pieces that need no window: the command line and a show of one's own
// made from it, the transport's row arithmetic (bars, beats and times at the show's tempo) and
// the shader compiler's line numbers. The commands are commands.h's, the files watched
// watcher.h's and the HUD hud.h's; the program itself (main.cpp) puts them together with the
// show's start-up and frame.

#include <chrono>
#include <string>

#include "history/drawing_thread.h"
#include "show_time.h"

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
// writes the built-in captions and pictures into the script ([captions], [pictures]), and
// points the data, the script and the shaders there. Refuses a folder that exists and is
// not empty. Empty when done, else what is wrong.
std::string makeShowOfOwn(StudioOptions& options);

// Parses the command line with CLI11. Returns -1 to go on, else the exit status (0 after
// --help or --version, 2 after a usage error, with the message already written).
int parseStudioArguments(int argc, char** argv, StudioOptions& options);

// Bars and beats of `tempo` (the built-in show's: 8 rows a beat, 32 a bar): "12.3" is bar 12,
// beat 3 (both from 1); time is "mm:ss.cc" at `rowsPerSecond` (negative rows with a leading
// minus).
std::string barBeatText(double row, const Tempo& tempo);
std::string timeText(double row, double rowsPerSecond);

// A loop from `from` to `to` (from < to): a row at or past `to` goes back to `from`.
double wrapIntoLoop(double row, double from, double to);

// The line number of the first error in a shader compiler's log ("0:12(3): error: ..." or
// "ERROR: 0:12: ..."), 0 when it names none.
int shaderLogLine(const std::string& log);

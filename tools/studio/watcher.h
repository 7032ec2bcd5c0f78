#pragma once

// The files the studio watches (watcher.cpp): which reload a saved file asks for, and the
// folders watched with inotify, whose bursts of saves come out as the reloads due. The
// reloads themselves are reloads.cpp's.

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "studio.h"

// What a saved file asks the studio to reload.
enum class Reload { none, script, shaders, pictures, fonts, mesh, music, tracks };
inline constexpr const char* reloadNames[] = {"none",  "script", "shaders", "pictures",
                                              "fonts", "mesh",   "music",   "tracks"};

// Which reload a change to `fileName` in `directory` asks for. `dataDirectory`,
// `scriptPath` and `shaderDirectory` are absolute (script and shaders may be empty);
// `pictureFiles` are the show's own pictures' absolute paths (empty: the built-in ones in gfx/).
Reload reloadFor(const std::string& directory, const std::string& fileName, const StudioOptions& options,
                 const std::vector<std::string>& pictureFiles = {});

// Directories watched with inotify, and the reloads their changes ask for. A burst of saves
// is gathered and reloaded once it has been quiet for a moment (or at the latest a second
// after it began), so that a storm of saves never queues up work.
struct Watcher {
    using Clock = std::chrono::steady_clock;
    int fd = -1;
    std::map<int, std::string> directories;  // watch descriptor -> absolute directory
    // The pictures' files (absolute) when the show names its own; empty: the built-in ones.
    std::vector<std::string> pictureFiles;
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

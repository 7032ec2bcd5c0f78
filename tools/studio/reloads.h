#pragma once

// Reloads of what was saved (reloads.cpp): the watched folders, and the tracks (from the
// script or the track files), shaders, pictures, fonts, the logo mesh and the music read
// again. Each keeps what the studio had when the new version cannot be used. `Reloads` is
// changed only by the functions below.

#include <map>
#include <string>
#include <vector>

#include "gpu_resources.h"
#include "studio.h"
#include "watcher.h"

struct Studio;

struct Reloads {
    Watcher watcher;
    // The pictures the show draws, as its story names them (loaded, or tried).
    std::vector<ShowPicture> pictures = picturesOf(ShowStory{});
    // The shader texts of the programs in use, by source name, when read from --shaders.
    std::map<std::string, std::string> shaderTexts;
};

bool loadMeshQuietly();
// The shader files of --shaders, read at the start: each text is kept as the one in use, and a
// file that cannot be read is reported.
ShaderTextOf shaderFileReader(Studio& studio);
// The tracks of `set` become the show's; the bake keeps the checkpoints whose history they
// leave as it was.
void useTracks(Studio& studio, TrackSet* set);
// Reads the tracks again (from the script or the track files); true when they were read anew
// and the frame needs drawing again.
bool loadTracks(Studio& studio, bool atStart, bool dropEdits = false);
std::string shaderPath(const Studio& studio, const char* source);
bool reportProgramErrors(Studio& studio, const GpuResources& programs);
// The pictures of the show's story: loaded anew when they are others than those in use (an
// `error` naming each file that cannot be read, its slot left empty), their files watched.
void usePictures(Studio& studio, const std::vector<ShowPicture>& pictures);
// Watches the data folder, its pictures, the script's folder and the shaders' folder.
void startWatching(Studio& studio);
// Takes the changes to watched files noted so far, without running their reloads.
void noteChangedFiles(Studio& studio);
// Runs the reloads whose burst of saves is over.
void runDueReloads(Studio& studio);
void stopWatching(Studio& studio);
void runReload(Studio& studio, Reload reload);
void reloadEverything(Studio& studio);

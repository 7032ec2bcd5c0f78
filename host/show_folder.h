#pragma once

// A show folder, as `planetshow_studio --new DIR` makes it: the show's data (music, pictures,
// fonts, mesh, track files) with its sources beside them, the show script "show.txt" and the
// shaders in "shaders/". The show program, the capture tool and the studio read one the same way.

#include <map>
#include <string>

#include "gpu_resources.h"
#include "sync.h"

inline constexpr const char* showFolderScript = "show.txt";
inline constexpr const char* showFolderShaders = "shaders";
// The show program plays the show folder this names (planetshow-play sets it); unset or empty,
// the show in its working directory.
inline constexpr const char* showFolderVariable = "PLANETSHOW_SHOW";

// The file of a shader source in a folder of shaders: "DIR/fs_post.frag", "DIR/vs_fullscreen.vert".
std::string shaderFilePath(const std::string& directory, const char* source);
// Reads the text of every source that programTable names from `directory` into `texts`, by
// source name. False at the first file that cannot be read, its path in `failed`.
bool readShaderFolder(const std::string& directory, std::map<std::string, std::string>& texts, std::string& failed);
// The texts read by readShaderFolder as the programs take them (an unknown name gives "").
ShaderTextOf shaderTextsOf(const std::map<std::string, std::string>& texts);

// The track set of the data folder that is the working directory: the show's track files
// ("sync_NAME.track", read when first asked for) and those of the tracks of one's own there,
// in name order. nullptr when memory runs out.
TrackSet* openShowTrackSet();

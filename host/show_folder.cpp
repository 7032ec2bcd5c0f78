/*
 * Finds and reads the shader sources of a show folder and opens its track set. readShaderFolder
 * fills a map by source name, and shaderTextsOf turns that map into a lookup function;
 * openShowTrackSet works apart from them, on the working directory.
 */
#include "show_folder.h"

#include "frame.h"
#include "show_script.h"
#include "show_tracks.h"

std::string shaderFilePath(const std::string& directory, const char* source)
{
    const std::string stem = directory + "/" + source;
    return stem + (std::string(source).rfind("vs_", 0) == 0 ? ".vert" : ".frag");
}

bool readShaderFolder(const std::string& directory, std::map<std::string, std::string>& texts, std::string& failed)
{
    for (const ProgramEntry& entry : programTable)
        for (const char* source : {entry.vertexSource, entry.fragmentSource}) {
            // Programs may share a source or leave one out, so each text is read once and null
            // entries are skipped.
            if (source == nullptr || texts.count(source) > 0) continue;
            const std::string path = shaderFilePath(directory, source);
            if (!readWholeFile(path, texts[source])) {
                failed = path;
                return false;
            }
        }
    return true;
}

ShaderTextOf shaderTextsOf(const std::map<std::string, std::string>& texts)
{
    // The lambda holds its own copy of the map, so it stays usable after the caller's map is gone.
    return [texts](const char* name) {
        const auto text = texts.find(name);
        return text != texts.end() ? text->second : std::string();
    };
}

TrackSet* openShowTrackSet()
{
    TrackSet* set = openTrackSet(trackSetName);
    if (set == nullptr) return nullptr;
    for (const std::string& name : ownTrackFileNames(".", trackSetName))
        if (getTrack(set, name.c_str()) == nullptr) {
            // One failed track gives up the whole set, so no caller gets a partly filled one.
            closeTrackSet(set);
            return nullptr;
        }
    return set;
}

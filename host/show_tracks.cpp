/*
 * Decides which names can be tracks of one's own, and gathers those tracks from a track set, a
 * parsed script or a directory listing. ownTrackNameProblem is the shared gate: fetching and
 * listing silently pass over a name it refuses, while checkOwnTracks reports it as an error. The
 * remaining functions treat a ShowTracks as one indexed list, the table's tracks first and its own
 * after them. Its own tracks must stay sorted by name, because ownTrackNamed searches them by
 * halving.
 */
#include "show_tracks.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <system_error>

#include "show_settings.h"

namespace {

// The words of the shading language: its keywords and the words it keeps for later versions,
// up to version 4.60 and its ES forms, so that a uniform of that name builds in none of them.
constexpr const char* glslReservedWords[] = {
    "active",
    "asm",
    "atomic_uint",
    "attribute",
    "bool",
    "break",
    "buffer",
    "bvec2",
    "bvec3",
    "bvec4",
    "case",
    "cast",
    "centroid",
    "class",
    "coherent",
    "common",
    "const",
    "continue",
    "default",
    "discard",
    "dmat2",
    "dmat2x2",
    "dmat2x3",
    "dmat2x4",
    "dmat3",
    "dmat3x2",
    "dmat3x3",
    "dmat3x4",
    "dmat4",
    "dmat4x2",
    "dmat4x3",
    "dmat4x4",
    "do",
    "double",
    "dvec2",
    "dvec3",
    "dvec4",
    "else",
    "enum",
    "extern",
    "external",
    "false",
    "filter",
    "fixed",
    "flat",
    "float",
    "for",
    "fvec2",
    "fvec3",
    "fvec4",
    "goto",
    "half",
    "highp",
    "hvec2",
    "hvec3",
    "hvec4",
    "if",
    "iimage1D",
    "iimage1DArray",
    "iimage2D",
    "iimage2DArray",
    "iimage2DMS",
    "iimage2DMSArray",
    "iimage2DRect",
    "iimage3D",
    "iimageBuffer",
    "iimageCube",
    "iimageCubeArray",
    "image1D",
    "image1DArray",
    "image1DArrayShadow",
    "image1DShadow",
    "image2D",
    "image2DArray",
    "image2DArrayShadow",
    "image2DMS",
    "image2DMSArray",
    "image2DRect",
    "image2DShadow",
    "image3D",
    "imageBuffer",
    "imageCube",
    "imageCubeArray",
    "in",
    "inline",
    "inout",
    "input",
    "int",
    "interface",
    "invariant",
    "isampler1D",
    "isampler1DArray",
    "isampler2D",
    "isampler2DArray",
    "isampler2DMS",
    "isampler2DMSArray",
    "isampler2DRect",
    "isampler3D",
    "isamplerBuffer",
    "isamplerCube",
    "isamplerCubeArray",
    "isubpassInput",
    "isubpassInputMS",
    "itexture1D",
    "itexture1DArray",
    "itexture2D",
    "itexture2DArray",
    "itexture2DMS",
    "itexture2DMSArray",
    "itexture2DRect",
    "itexture3D",
    "itextureBuffer",
    "itextureCube",
    "itextureCubeArray",
    "ivec2",
    "ivec3",
    "ivec4",
    "layout",
    "long",
    "lowp",
    "main",
    "mat2",
    "mat2x2",
    "mat2x3",
    "mat2x4",
    "mat3",
    "mat3x2",
    "mat3x3",
    "mat3x4",
    "mat4",
    "mat4x2",
    "mat4x3",
    "mat4x4",
    "mediump",
    "namespace",
    "noinline",
    "noperspective",
    "out",
    "output",
    "packed",
    "partition",
    "patch",
    "precise",
    "precision",
    "public",
    "readonly",
    "resource",
    "restrict",
    "return",
    "sample",
    "sampler",
    "sampler1D",
    "sampler1DArray",
    "sampler1DArrayShadow",
    "sampler1DShadow",
    "sampler2D",
    "sampler2DArray",
    "sampler2DArrayShadow",
    "sampler2DMS",
    "sampler2DMSArray",
    "sampler2DRect",
    "sampler2DRectShadow",
    "sampler2DShadow",
    "sampler3D",
    "sampler3DRect",
    "samplerBuffer",
    "samplerCube",
    "samplerCubeArray",
    "samplerCubeArrayShadow",
    "samplerCubeShadow",
    "samplerShadow",
    "shared",
    "short",
    "sizeof",
    "smooth",
    "static",
    "struct",
    "subpassInput",
    "subpassInputMS",
    "subroutine",
    "superp",
    "switch",
    "template",
    "texture1D",
    "texture1DArray",
    "texture2D",
    "texture2DArray",
    "texture2DMS",
    "texture2DMSArray",
    "texture2DRect",
    "texture3D",
    "textureBuffer",
    "textureCube",
    "textureCubeArray",
    "this",
    "true",
    "typedef",
    "uimage1D",
    "uimage1DArray",
    "uimage2D",
    "uimage2DArray",
    "uimage2DMS",
    "uimage2DMSArray",
    "uimage2DRect",
    "uimage3D",
    "uimageBuffer",
    "uimageCube",
    "uimageCubeArray",
    "uint",
    "uniform",
    "union",
    "unsigned",
    "usampler1D",
    "usampler1DArray",
    "usampler2D",
    "usampler2DArray",
    "usampler2DMS",
    "usampler2DMSArray",
    "usampler2DRect",
    "usampler3D",
    "usamplerBuffer",
    "usamplerCube",
    "usamplerCubeArray",
    "using",
    "usubpassInput",
    "usubpassInputMS",
    "utexture1D",
    "utexture1DArray",
    "utexture2D",
    "utexture2DArray",
    "utexture2DMS",
    "utexture2DMSArray",
    "utexture2DRect",
    "utexture3D",
    "utextureBuffer",
    "utextureCube",
    "utextureCubeArray",
    "uvec2",
    "uvec3",
    "uvec4",
    "varying",
    "vec2",
    "vec3",
    "vec4",
    "void",
    "volatile",
    "while",
    "writeonly",
};

bool isLetter(char c)
{
    // Plain ASCII ranges keep the answer independent of the locale and refuse the bytes of
    // accented letters. '_' counts as a letter, so a name may start with it.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool lessByName(const Track* a, const Track* b)
{
    // Orders by bytes, capitals before small letters. ownTrackNamed compares the same way, and its
    // search depends on the two agreeing.
    return a->name < b->name;
}

}  // namespace

ShowTracks fetchShowTracks(TrackSet* set)
{
    ShowTracks tracks;
    // Each row's member pointer says which field receives the track, so a new track needs a field
    // and a row but no change here.
    for (const ShowTrackEntry& entry : showTrackTable) tracks.*entry.field = getTrack(set, entry.name);
    if (set == nullptr) return tracks;
    // Takes what the table did not claim. A name such as "my.glow" is left out without an error,
    // since '.' cannot stand in a uniform's name.
    for (Track* track : set->tracks)
        if (track != nullptr && showTrackNamed(track->name) == nullptr && ownTrackNameProblem(track->name) == nullptr)
            tracks.own.push_back(track);
    // Sorting comes before the cut, so which tracks survive depends on their names and not on
    // their order in the set.
    std::sort(tracks.own.begin(), tracks.own.end(), lessByName);
    if (tracks.own.size() > static_cast<size_t>(maxOwnTracks)) tracks.own.resize(static_cast<size_t>(maxOwnTracks));
    return tracks;
}

// The result is a string literal, so callers may keep it and must not free it. The empty test has
// to come first, because the next one reads the first character.
const char* ownTrackNameProblem(const std::string& name)
{
    if (name.empty()) return "an empty name";
    if (isDigit(name[0])) return "it starts with a digit";
    for (const char c : name)
        if (!isLetter(c) && !isDigit(c)) return "it holds a character other than letters, digits and '_'";
    if (name.rfind("gl_", 0) == 0) return "names starting with \"gl_\" are the shading language's";
    // Looks anywhere in the name: "a__b" is refused, "a_b" passes.
    if (name.find("__") != std::string::npos) return "names holding \"__\" are the shading language's";
    // The comparison is case-sensitive, as the shading language is: "float" is refused, "Float"
    // passes.
    for (const char* word : glslReservedWords)
        if (name == word) return "it is a word of the shading language";
    for (const char* uniform : showUniformNames)
        if (name == uniform) return "it is a uniform the show's programs set";
    if (settingsSectionNamed(name) != nullptr) return "it names a section of the show's settings";
    return nullptr;
}

// Walks the sections in script order and stops at the first fault, so the error carries the line
// of the earliest offending section. The show's own 22 names are skipped and do not count toward
// the limit.
bool checkOwnTracks(const std::vector<ScriptTrack>& sections, ScriptError& error)
{
    int own = 0;
    for (const ScriptTrack& section : sections) {
        if (showTrackNamed(section.name) != nullptr) continue;
        if (const char* problem = ownTrackNameProblem(section.name)) {
            error.line = section.line;
            error.message =
                "\"" + section.name + "\" is not one of the show's tracks and cannot be one of its own: " + problem;
            return false;
        }
        // Counts before comparing: with a limit of 64, the 64th such section passes and the 65th
        // is reported at its line.
        if (++own > maxOwnTracks) {
            error.line = section.line;
            error.message = "more than " + std::to_string(maxOwnTracks) + " tracks of one's own";
            return false;
        }
    }
    return true;
}

TrackSet* compileShowScript(const std::string& text, ScriptError& error, ShowSettings* settings)
{
    std::vector<ScriptTrack> sections;
    // The name check runs only on sections that parsed, so `error` comes from the first step that
    // failed.
    if (!parseShowScript(text, "sync", sections, error, settings) || !checkOwnTracks(sections, error)) return nullptr;
    TrackSet* set = trackSetFromScript(sections);
    if (set == nullptr) error = {0, "out of memory"};
    return set;
}

std::vector<std::string> ownTrackFileNames(const std::string& directory, const std::string& base)
{
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    const std::string prefix = base + "_";
    const std::string suffix = ".track";
    // With an error code the directory walk does not throw for file system errors: a directory
    // that cannot be opened gives an empty list, and a failure midway ends the loop with the names
    // found so far.
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        // The length test demands at least one character between prefix and suffix, and keeps the
        // subtraction below from wrapping. With base "sync" they take 5 + 6 characters, so
        // "sync_.track" (11) is skipped and "sync_glow.track" (15) gives "glow".
        if (file.size() <= prefix.size() + suffix.size() || file.rfind(prefix, 0) != 0 ||
            file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::string name = file.substr(prefix.size(), file.size() - prefix.size() - suffix.size());
        if (showTrackNamed(name) == nullptr && ownTrackNameProblem(name) == nullptr) names.push_back(std::move(name));
    }
    // Directory order is unspecified, so the names are sorted before the cut. fetchShowTracks
    // sorts and cuts by the same rule.
    std::sort(names.begin(), names.end());
    if (names.size() > static_cast<size_t>(maxOwnTracks)) names.resize(static_cast<size_t>(maxOwnTracks));
    return names;
}

int trackCount(const ShowTracks& tracks)
{
    // The table's tracks count even when their pointers are null, which keeps the indexes of the
    // own tracks fixed.
    return showTrackCount + static_cast<int>(tracks.own.size());
}

Track* trackAt(const ShowTracks& tracks, int index)
{
    if (index < 0) return nullptr;
    if (index < showTrackCount) return tracks.*showTrackTable[index].field;
    // The index is at least showTrackCount here, so the difference cannot be negative: 22 gives
    // own track 0, 23 gives own track 1.
    const auto own = static_cast<size_t>(index - showTrackCount);
    return own < tracks.own.size() ? tracks.own[own] : nullptr;
}

std::string trackNameAt(const ShowTracks& tracks, int index)
{
    // Takes the name from the table rather than the track, so it is known even when that track's
    // pointer is null.
    if (index >= 0 && index < showTrackCount) return showTrackTable[index].name;
    const Track* track = trackAt(tracks, index);
    return track != nullptr ? track->name : std::string();
}

int trackIndexNamed(const ShowTracks& tracks, std::string_view name)
{
    // The entry's distance from the start of the table is its index: "zoomy" is in the fourth row
    // and gives 3. This is the inverse of trackNameAt.
    if (const ShowTrackEntry* entry = showTrackNamed(name)) return static_cast<int>(entry - showTrackTable);
    for (size_t i = 0; i < tracks.own.size(); ++i)
        if (tracks.own[i]->name == name) return showTrackCount + static_cast<int>(i);
    return -1;
}

const Track* ownTrackNamed(const ShowTracks& tracks, std::string_view name)
{
    // lower_bound finds the first name not less than the one asked for, which may be a different
    // name, hence the equality test. With "beat" and "glow" held, "fade" lands on "glow" and gives
    // nullptr. The show's table is not searched.
    const auto at = std::lower_bound(tracks.own.begin(), tracks.own.end(), name,
                                     [](const Track* track, std::string_view n) { return track->name < n; });
    return at != tracks.own.end() && (*at)->name == name ? *at : nullptr;
}

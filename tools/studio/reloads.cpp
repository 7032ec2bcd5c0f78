// Reloads of what was saved: the tracks (from the script or the track files), shaders,
// pictures, fonts, the logo mesh and the music. Each keeps what the studio had when the new
// version cannot be used.

#include "studio_app.h"

#include <cmath>
#include <filesystem>
#include <iostream>

#include "gl.h"
#include "gl_program.h"
#include "logo_mesh.h"
#include "screen.h"

namespace fs = std::filesystem;

namespace {

void reloadShaders(Studio& studio)
{
    const Clock::time_point start = Clock::now();
    std::map<std::string, std::string> texts;
    for (const ProgramEntry& entry : programTable)
        for (const char* source : {entry.vertexSource, entry.fragmentSource}) {
            if (source == nullptr) continue;
            const std::string path = shaderPath(studio, source);
            clearError(studio, path);
            if (!readWholeFile(path, texts[source])) {
                reportError(studio, "shader", path, 0, "cannot read the shader file");
                return;
            }
        }
    // All six new programs, or none: with an error the studio keeps drawing with the old ones.
    GpuResources programs;
    createPrograms(programs, [&texts](const char* name) { return texts[name]; });
    const bool good = reportProgramErrors(studio, programs);
    for (const ProgramEntry& entry : programTable) {
        GLuint& kept = studio.show.gpu.get()->*entry.program;
        glDeleteProgram(good ? kept : programs.*entry.program);
        if (good) kept = programs.*entry.program;
    }
    if (!good) return;
    studio.shaderTexts = texts;
    // Which frames a program changes is not known: the bake starts again.
    resetBake(studio);
    emit(studio,
         studioEvent("reloaded", {{"what", "shaders"}, {"ms", std::round(millisecondsSince(start) * 100.0) / 100.0}}));
}

void reloadPictures(Studio& studio)
{
    const Clock::time_point start = Clock::now();
    bool allRead = true;
    for (const PictureEntry& picture : pictureTable) {
        sf::Image image;
        if (!image.loadFromFile(picture.file)) {
            reportError(studio, "picture", studio.options.dataDirectory + "/" + picture.file, 0,
                        "cannot read the picture; the old one stays");
            allRead = false;
            continue;
        }
        clearError(studio, studio.options.dataDirectory + "/" + picture.file);
        sf::Texture& texture = studio.show.gpu->pictures[static_cast<size_t>(picture.slot)];
        texture.loadFromImage(image);
        texture.setSmooth(picture.smooth);
    }
    emit(studio,
         studioEvent("reloaded",
                     {{"what", "pictures"},
                      {"ms", std::round(millisecondsSince(start) * 100.0) / 100.0},
                      {"complete", allRead}}));
}

void reloadFonts(Studio& studio)
{
    const Clock::time_point start = Clock::now();
    for (const char* font : {"gfx/CAMCORDER_INV.ttf", "gfx/CAMCORDER_REG.ttf"}) {
        sf::Font probe;
        if (!probe.loadFromFile(font)) {
            reportError(studio, "font", studio.options.dataDirectory + "/" + font, 0, "cannot read the font");
            return;
        }
        clearError(studio, studio.options.dataDirectory + "/" + font);
    }
    studio.show.captions = std::make_unique<Captions>();
    initCaptions(*studio.show.captions, screenWidth, screenHeight);
    // The captions' places come from the fonts' glyphs: the bake starts again.
    resetBake(studio);
    emit(studio,
         studioEvent("reloaded", {{"what", "fonts"}, {"ms", std::round(millisecondsSince(start) * 100.0) / 100.0}}));
}

void reloadMesh(Studio& studio)
{
    const Clock::time_point start = Clock::now();
    const std::string file = studio.options.dataDirectory + "/" + meshFile;
    // The loader writes the mesh in place: keep the old one to put back if the new fails.
    tinyobj::attrib_t attrib = logoAttrib;
    std::vector<tinyobj::shape_t> shapes = logoShapes;
    std::vector<tinyobj::material_t> materials = logoMaterials;
    if (!fs::exists(meshFile) || !loadMeshQuietly()) {
        logoAttrib = std::move(attrib);
        logoShapes = std::move(shapes);
        logoMaterials = std::move(materials);
        reportError(studio, "mesh", file, 0, "cannot read the mesh; the old one stays");
        return;
    }
    clearError(studio, file);
    emit(studio,
         studioEvent("reloaded", {{"what", "mesh"}, {"ms", std::round(millisecondsSince(start) * 100.0) / 100.0}}));
}

void reloadMusic(Studio& studio)
{
    const Clock::time_point start = Clock::now();
    const std::string file = studio.options.dataDirectory + "/" + musicFile;
    const double row = studio.row;
    musicFree(studio.music);
    studio.music = musicOpen(musicFile);
    studio.musicRows = musicLengthRows(studio.music);
    startWaveform(studio);
    if (studio.music == nullptr) {
        reportError(studio, "music", file, 0, "cannot play the music; the studio runs on its own clock");
    } else {
        clearError(studio, file);
        musicStart(studio.music);
        emit(
            studio,
            studioEvent("reloaded", {{"what", "music"}, {"ms", std::round(millisecondsSince(start) * 100.0) / 100.0}}));
    }
    setClock(studio, row);
    musicPause(studio.music, !studio.playing || studio.warming);
}

// The tracks of `set` become the show's; the bake keeps the checkpoints whose history they
// leave as it was.
void useTracks(Studio& studio, TrackSet* set)
{
    useShowTracks(studio.show, set);
    rekeyBake(studio);
}

}  // namespace

// The mesh loader writes its "Loading" line to standard output, which carries only the
// studio's JSON events: the line goes to standard error instead.
bool loadMeshQuietly()
{
    std::streambuf* events = std::cout.rdbuf(std::cerr.rdbuf());
    const bool loaded = loadMesh(meshFile, ".");
    std::cout.rdbuf(events);
    return loaded;
}

// Makes the script text the tracks the show reads; false (with the error shown) when it does
// not read.
bool useScriptText(Studio& studio, const std::string& text)
{
    std::vector<ScriptTrack> tracks;
    ScriptError error;
    if (!parseShowScript(text, trackSetName, tracks, error)) {
        reportError(studio, "script", studio.options.scriptPath, error.line, error.message);
        return false;
    }
    TrackSet* set = trackSetFromScript(tracks);
    if (set == nullptr) {
        reportError(studio, "script", studio.options.scriptPath, 0, "out of memory");
        return false;
    }
    useTracks(studio, set);
    studio.notes = readScriptNotes(text);
    clearError(studio, studio.options.scriptPath);
    return true;
}

// Reads the tracks again: from the script, or from the track files. A script whose bytes are
// what the studio last read or wrote is no change at all; a script changed on disk while the
// studio holds unsaved key edits is kept apart and the studio says so (unless `dropEdits`).
TracksLoad loadTracks(Studio& studio, bool atStart, bool dropEdits)
{
    const Clock::time_point start = Clock::now();
    if (!studio.options.scriptPath.empty()) {
        const std::string& file = studio.options.scriptPath;
        std::string text;
        if (!readWholeFile(file, text)) {
            reportError(studio, "script", file, 0, "cannot read the script");
            return TracksLoad::failed;
        }
        switch (judgeScriptFile(studio.script, text, atStart || dropEdits)) {
            case ScriptFileChange::none: return TracksLoad::unchanged;
            case ScriptFileChange::conflict:
                reportError(studio, "conflict", file, 0,
                            "the script changed on disk while the studio holds unsaved key edits; 'reload' takes "
                            "the file and drops the edits, 'save PATH' writes the studio's version to another file");
                return TracksLoad::failed;
            case ScriptFileChange::restored:
                // The file is back to the version the edits were made on: no conflict any more.
                clearError(studio, file);
                return TracksLoad::unchanged;
            case ScriptFileChange::take: break;
        }
        if (!useScriptText(studio, text)) return TracksLoad::failed;
        takeScriptFile(studio.script, text, !atStart);
        clearError(studio, file);
        if (!atStart) keepRecovery(studio);
    } else {
        const std::string file = studio.options.dataDirectory + "/" + trackSetName + "_*.track";
        TrackSet* set = openTrackSet(trackSetName);
        if (set == nullptr) {
            reportError(studio, "tracks", file, 0, "out of memory");
            return TracksLoad::failed;
        }
        useTracks(studio, set);
        clearError(studio, file);
    }
    if (!atStart)
        emit(studio,
             studioEvent("reloaded",
                         {{"what", studio.options.scriptPath.empty() ? "tracks" : "script"},
                          {"ms", std::round(millisecondsSince(start) * 100.0) / 100.0}}));
    return TracksLoad::loaded;
}

std::string shaderPath(const Studio& studio, const char* source)
{
    const std::string stem = studio.options.shaderDirectory + "/" + source;
    return stem + (std::string(source).rfind("vs_", 0) == 0 ? ".vert" : ".frag");
}

// Reports every shader of the six programs that did not compile and every program that did
// not link (a program whose shader failed is not reported again); false when there was one.
bool reportProgramErrors(Studio& studio, const GpuResources& programs)
{
    bool good = true;
    for (const ProgramEntry& entry : programTable) {
        const GLuint program = programs.*entry.program;
        GLuint shaders[2] = {0, 0};
        GLsizei count = 0;
        glGetAttachedShaders(program, 2, &count, shaders);
        bool compiled = true;
        std::string log;
        for (GLsizei i = 0; i < count; ++i) {
            if (shaderCompiled(shaders[i], log)) continue;
            GLint stage = 0;
            glGetShaderiv(shaders[i], GL_SHADER_TYPE, &stage);
            const char* source = stage == GL_VERTEX_SHADER ? entry.vertexSource : entry.fragmentSource;
            reportError(studio, "shader", shaderPath(studio, source), shaderLogLine(log), log);
            compiled = false;
        }
        if (!programLinked(program, log)) {
            if (compiled) reportError(studio, "shader", shaderPath(studio, entry.fragmentSource), 0, log);
            good = false;
        }
    }
    return good;
}

namespace {

void dispatchReload(Studio& studio, Reload reload)
{
    switch (reload) {
        case Reload::script:
        case Reload::tracks:
            if (loadTracks(studio, false) == TracksLoad::loaded) seek(studio, studio.row);
            break;
        case Reload::shaders:
            if (!studio.options.shaderDirectory.empty()) reloadShaders(studio);
            seek(studio, studio.row);
            break;
        case Reload::pictures:
            reloadPictures(studio);
            seek(studio, studio.row);
            break;
        case Reload::fonts:
            reloadFonts(studio);
            seek(studio, studio.row);
            break;
        case Reload::mesh: reloadMesh(studio); break;
        case Reload::music: reloadMusic(studio); break;
        case Reload::none: break;
    }
}

}  // namespace

void runReload(Studio& studio, Reload reload)
{
    guarded(studio, "reload", std::string("the ") + reloadNames[static_cast<int>(reload)] + " reload",
            [&] { dispatchReload(studio, reload); });
}

void reloadEverything(Studio& studio)
{
    for (Reload reload : {Reload::mesh, Reload::fonts, Reload::pictures, Reload::music}) runReload(studio, reload);
    if (!studio.options.shaderDirectory.empty()) reloadShaders(studio);
    // The reload command takes the script's file as it is, dropping key edits not saved.
    if (loadTracks(studio, false, true) == TracksLoad::loaded) seek(studio, studio.row);
}

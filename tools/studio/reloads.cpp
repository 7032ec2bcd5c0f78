// Reloads of what was saved: the tracks (from the script or the track files), shaders,
// pictures, fonts, the logo mesh and the music. Each keeps what the studio had when the new
// version cannot be used.

#include "studio_app.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "gl.h"
#include "gl_program.h"
#include "logo_mesh.h"
#include "screen.h"
#include "show_folder.h"

namespace fs = std::filesystem;

namespace {

// A `reloaded` event: what was read again, in how many milliseconds since `start`, and
// `fields` of its own.
void reportReloaded(Studio& studio, const char* what, Clock::time_point start,
                    nlohmann::json fields = nlohmann::json::object())
{
    fields["what"] = what;
    fields["ms"] = roundedMillisecondsSince(start, 2);
    emit(studio, studioEvent("reloaded", fields));
}

void reloadShaders(Studio& studio)
{
    const Clock::time_point start = Clock::now();
    std::map<std::string, std::string> texts;
    for (const ProgramEntry& entry : programTable)
        for (const char* source : {entry.vertexSource, entry.fragmentSource})
            if (source != nullptr) clearError(studio, shaderPath(studio, source));
    if (std::string failed; !readShaderFolder(studio.options.shaderDirectory, texts, failed)) {
        reportError(studio, "shader", failed, 0, "cannot read the shader file");
        return;
    }
    // All six new programs, or none: with an error the studio keeps drawing with the old ones.
    GpuResources programs;
    createPrograms(programs, shaderTextsOf(texts));
    const bool good = reportProgramErrors(studio, programs);
    for (const ProgramEntry& entry : programTable) {
        GLuint& kept = studio.show.gpu.get()->*entry.program;
        glDeleteProgram(good ? kept : programs.*entry.program);
        if (good) kept = programs.*entry.program;
    }
    if (!good) return;
    // The uniforms of one's own the new programs declare; the keys of the bake follow them.
    studio.show.gpu->ownUniforms = programs.ownUniforms;
    studio.reloads.shaderTexts = texts;
    // Which frames a program changes is not known: the bake starts again.
    resetBake(studio);
    reportReloaded(studio, "shaders", start);
}

// The pictures' files, as the watcher names them.
std::vector<std::string> pictureFilesOf(const Studio& studio, const std::vector<ShowPicture>& pictures)
{
    std::vector<std::string> files;
    for (const ShowPicture& picture : pictures) files.push_back(studio.options.dataDirectory + "/" + picture.file);
    return files;
}

void reloadPictures(Studio& studio)
{
    const Clock::time_point start = Clock::now();
    bool allRead = true;
    std::vector<sf::Texture>& textures = studio.show.gpu->pictures;
    for (const ShowPicture& picture : studio.reloads.pictures) {
        const std::string file = studio.options.dataDirectory + "/" + picture.file;
        sf::Image image;
        if (!image.loadFromFile(picture.file) || static_cast<size_t>(picture.slot) >= textures.size()) {
            reportError(studio, "picture", file, 0, "cannot read the picture; the old one stays");
            allRead = false;
            continue;
        }
        clearError(studio, file);
        sf::Texture& texture = textures[static_cast<size_t>(picture.slot)];
        texture.loadFromImage(image);
        texture.setSmooth(picture.smooth);
    }
    reportReloaded(studio, "pictures", start, {{"complete", allRead}});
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
    initCaptions(*studio.show.captions, screenWidth, screenHeight, captionTableOf(studio.show.settings.story));
    // The captions' places come from the fonts' glyphs: the bake starts again.
    resetBake(studio);
    reportReloaded(studio, "fonts", start);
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
    reportReloaded(studio, "mesh", start);
}

void reloadMusic(Studio& studio)
{
    const Clock::time_point start = Clock::now();
    const std::string file = studio.options.dataDirectory + "/" + musicFile;
    reopenMusic(studio);
    startWaveform(studio);
    if (studio.transport.music == nullptr) {
        reportError(studio, "music", file, 0, "cannot play the music; the studio runs on its own clock");
    } else {
        clearError(studio, file);
        reportReloaded(studio, "music", start);
    }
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

ShaderTextOf shaderFileReader(Studio& studio)
{
    return [&studio](const char* name) {
        std::string text;
        if (!readWholeFile(shaderPath(studio, name), text))
            reportError(studio, "shader", shaderPath(studio, name), 0, "cannot read the shader file");
        studio.reloads.shaderTexts[name] = text;
        return text;
    };
}

void useTracks(Studio& studio, TrackSet* set)
{
    // The picked track stays picked by its name while tracks of one's own come and go.
    const std::string picked = selectedTrackName(studio);
    useShowTracks(studio.show, set);
    const int count = trackCount(studio.show.tracks);
    const int index = trackIndexNamed(studio.show.tracks, picked);
    studio.timeline.shape.trackCount = count;
    studio.timeline.selected = index >= 0 ? index : std::min(studio.timeline.selected, count - 1);
    rekeyBake(studio);
    keepSelectionInTracks(studio);
}

bool loadTracks(Studio& studio, bool atStart, bool dropEdits)
{
    const Clock::time_point start = Clock::now();
    if (!studio.options.scriptPath.empty()) {
        if (!readScriptFile(studio, atStart, dropEdits)) return false;
    } else {
        const std::string file = studio.options.dataDirectory + "/" + trackSetName + "_*.track";
        TrackSet* set = openShowTrackSet();
        if (set == nullptr) {
            reportError(studio, "tracks", file, 0, "out of memory");
            return false;
        }
        useTracks(studio, set);
        clearError(studio, file);
    }
    if (!atStart) reportReloaded(studio, studio.options.scriptPath.empty() ? "tracks" : "script", start);
    return true;
}

std::string shaderPath(const Studio& studio, const char* source)
{
    return shaderFilePath(studio.options.shaderDirectory, source);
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
            if (loadTracks(studio, false)) seek(studio, studio.transport.row);
            break;
        case Reload::shaders:
            if (!studio.options.shaderDirectory.empty()) reloadShaders(studio);
            seek(studio, studio.transport.row);
            break;
        case Reload::pictures:
            reloadPictures(studio);
            seek(studio, studio.transport.row);
            break;
        case Reload::fonts:
            reloadFonts(studio);
            seek(studio, studio.transport.row);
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
    if (loadTracks(studio, false, true)) seek(studio, studio.transport.row);
}

void usePictures(Studio& studio, const std::vector<ShowPicture>& pictures)
{
    Reloads& reloads = studio.reloads;
    // The same files in the same slots, read in another order, are the same pictures.
    auto bySlot = [](std::vector<ShowPicture> list) {
        std::sort(list.begin(), list.end(), [](const ShowPicture& a, const ShowPicture& b) { return a.slot < b.slot; });
        return list;
    };
    if (bySlot(pictures) == bySlot(reloads.pictures)) return;
    for (const std::string& file : pictureFilesOf(studio, reloads.pictures)) clearError(studio, file);
    reloads.pictures = pictures;
    for (const std::string& unread : loadPictures(*studio.show.gpu, pictures))
        reportError(studio, "picture", studio.options.dataDirectory + "/" + unread, 0, "cannot read the picture");
    reloads.watcher.pictureFiles = pictureFilesOf(studio, pictures);
    for (const std::string& file : reloads.watcher.pictureFiles)
        watchDirectory(reloads.watcher, fs::path(file).parent_path().string());
}

void startWatching(Studio& studio)
{
    const StudioOptions& options = studio.options;
    Watcher& watcher = studio.reloads.watcher;
    openWatcher(watcher);
    watchDirectory(watcher, options.dataDirectory);
    watchDirectory(watcher, options.dataDirectory + "/gfx");
    if (!options.scriptPath.empty()) watchDirectory(watcher, fs::path(options.scriptPath).parent_path().string());
    watchDirectory(watcher, options.shaderDirectory);
    for (const std::string& file : watcher.pictureFiles) watchDirectory(watcher, fs::path(file).parent_path().string());
}

void noteChangedFiles(Studio& studio)
{
    pollWatcher(studio.reloads.watcher, studio.options);
}

void runDueReloads(Studio& studio)
{
    noteChangedFiles(studio);
    for (Reload reload : dueReloads(studio.reloads.watcher)) runReload(studio, reload);
}

void stopWatching(Studio& studio)
{
    closeWatcher(studio.reloads.watcher);
}

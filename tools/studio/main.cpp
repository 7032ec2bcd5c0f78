// planetshow_studio: a windowed player of the show for the people who make it. It draws what
// the show draws (the same start-up and frame), jumps to any row, holds or loops a stretch
// with its music, reloads whatever file is saved, shows a HUD, and takes commands on standard
// input while it writes one JSON event per line to standard output.

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Window/Event.hpp>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "capture.h"
#include "frame.h"
#include "gl_program.h"
#include "gl.h"
#include "logo_mesh.h"
#include "music.h"
#include "render_passes.h"
#include "screen.h"
#include "script_edit.h"
#include "show_script.h"
#include "studio.h"
#include "sync.h"
#include "timeline.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The mesh loader writes its "Loading" line to standard output, which carries only the
// studio's JSON events: the line goes to standard error instead.
bool loadMeshQuietly()
{
    std::streambuf* events = std::cout.rdbuf(std::cerr.rdbuf());
    const bool loaded = loadMesh(meshFile, ".");
    std::cout.rdbuf(events);
    return loaded;
}

void emit(const nlohmann::json& event)
{
    std::cout << event.dump() << std::endl;
}

// Lines of standard input, read on a thread of their own and taken by the frame loop.
struct CommandQueue {
    std::mutex mutex;
    std::deque<std::string> lines;
    bool closed = false;
};

void readCommands(CommandQueue* queue)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->lines.push_back(line);
    }
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->closed = true;
}

// The music's waveform, computed on a thread of its own so that the window never waits for it.
struct WaveformJob {
    std::atomic<bool> done{false};
    bool good = false;
    MusicEnvelope envelope;
    double milliseconds = 0.0;
};

// Fine enough for a column at the closest zoom: four beats across 1280 pixels is 40 a row.
constexpr int waveformBucketsPerRow = 32;

// What a press of the mouse button on the timeline started.
enum class Drag { none, seek, key };

struct Studio {
    StudioOptions options;
    std::string startDirectory;  // relative screenshot paths are taken from here
    // The studio's window (which SFML draws the captions, logo and HUD through) and the
    // output the frame is drawn into before it is copied to the window.
    OffscreenOutput out;
    ShowResources show;
    MusicStream* music = nullptr;
    double musicRows = 0.0;

    // Transport.
    bool playing = true;
    bool looping = false;
    double loopFrom = 0.0;
    double loopTo = 64.0;
    double heldRow = 0.0;          // the row while paused, or the own clock's start
    Clock::time_point clockStart;  // the own clock (no music) counts from here
    double row = 0.0;              // the row of the frame in the output

    // Warm-up after a seek: frames of rows target - lead ... target, drawn into a target of
    // their own, so that the window shows the frame drawn at once on the seek (from the history
    // that was there) until the exact one is ready.
    RenderTarget warmupOutput;
    bool warming = false;
    CaptureOptions warmup;
    int64_t warmupFrame = 0;
    int64_t warmupCount = 0;
    Clock::time_point warmupStart;

    std::vector<std::string> pendingScreenshots;  // asked for during a warm-up: taken once warmed

    // The script as the studio holds it (with its key edits), as it was last read from or
    // written to its file, and the texts before and after each edit.
    std::string scriptText;
    std::string scriptOnDisk;
    std::vector<std::string> undoTexts;
    std::vector<std::string> redoTexts;

    // The timeline: what it shows, the track whose curve it draws, the script's notes, the
    // music's waveform, and the pointer.
    bool timeline = true;
    TimelineView view;
    TimelineLayer timelineLayer;
    double showRows = 0.0;
    int selected = 0;
    ScriptNotes notes;
    std::shared_ptr<WaveformJob> waveformJob;
    std::thread waveformThread;
    std::shared_ptr<const MusicEnvelope> waveform;
    bool pointerIn = false;
    double pointerX = 0.0;
    double pointerY = 0.0;
    Drag drag = Drag::none;
    bool seekPending = false;  // the row the pointer dragged to, sought once per frame
    double pendingRow = 0.0;
    int32_t dragKeyRow = 0;  // the key being dragged, and where it would go
    float dragKeyValue = 0.0f;
    int32_t dragInterpolation = 0;
    int32_t dragRow = 0;
    float dragValue = 0.0f;

    bool hud = true;
    sf::Font hudFont;
    bool hudFontLoaded = false;
    std::map<std::string, std::string> errors;  // file -> message, shown until a good save
    Watcher watcher;
    CommandQueue commands;
    bool quit = false;

    // Frame rate, over the last second.
    std::deque<Clock::time_point> frameTimes;
    double lastFrameMs = 0.0;
    Clock::time_point lastStatus;
};

std::string resolveFrom(const std::string& base, const std::string& path)
{
    if (path.empty()) return path;
    std::error_code ec;
    const fs::path absolute = fs::path(path).is_absolute() ? fs::path(path) : fs::path(base) / path;
    const fs::path normal = fs::weakly_canonical(absolute, ec);
    return (ec ? absolute.lexically_normal() : normal).string();
}

void reportError(Studio& studio, const char* what, const std::string& file, int line, const std::string& message)
{
    studio.errors[file] = message + (line > 0 ? " (line " + std::to_string(line) + ")" : "");
    emit(studioEvent("error",
                     {{"what", what},
                      {"file", file},
                      {"line", line > 0 ? nlohmann::json(line) : nlohmann::json(nullptr)},
                      {"message", message}}));
}

void clearError(Studio& studio, const std::string& file)
{
    studio.errors.erase(file);
}

// The row the clock gives now: the music's position, or the studio's own clock.
double clockRow(const Studio& studio)
{
    if (studio.music != nullptr) return currentRow(studio.music);
    if (!studio.playing) return studio.heldRow;
    return studio.heldRow + std::chrono::duration<double>(Clock::now() - studio.clockStart).count() * rowsPerSecond;
}

void setClock(Studio& studio, double row)
{
    studio.heldRow = row;
    studio.clockStart = Clock::now();
    if (studio.music != nullptr) musicSeek(studio.music, row);
}

// Jumps to `row`: the clock waits there while the frames of the lead are drawn, from fresh
// images, exactly as the capture tool draws them from --from row-lead --to row.
void seek(Studio& studio, double row)
{
    studio.row = row;
    setClock(studio, row);
    musicPause(studio.music, true);
    // The new row at once, from the history there is; the warm-up then draws it exactly.
    drawOffscreenFrame(studio.show, studio.out, row, screenWidth, screenHeight);
    studio.warming = true;
    studio.warmup.fps = studio.options.leadFps;
    studio.warmup.fromRow = row - studio.options.lead;
    studio.warmup.toRow = row;
    studio.warmupCount = captureFrameCount(studio.warmup);
    studio.warmupFrame = 0;
    studio.warmupStart = Clock::now();
    emit(studioEvent("seeked", {{"row", row}}));
}

// Fresh feedback images and captions, as a new capture starts with.
void resetFrameHistory(Studio& studio)
{
    clearFeedbackImage(*studio.show.gpu);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    studio.show.gpu->feedbackTarget.current = 0;
    studio.show.captions = std::make_unique<Captions>();
    initCaptions(*studio.show.captions, screenWidth, screenHeight);
}

void present(Studio& studio);
void screenshot(Studio& studio, const std::string& requested);

// Draws warm-up frames for up to a few tens of milliseconds, so that events and commands
// (a new seek among them) are still taken during a long warm-up.
void stepWarmup(Studio& studio)
{
    if (studio.warmupFrame == 0) resetFrameHistory(studio);
    const Clock::time_point start = Clock::now();
    while (studio.warmupFrame < studio.warmupCount) {
        drawOffscreenFrame(studio.show, *studio.out.window, studio.warmupOutput,
                           captureFrameRow(studio.warmup, studio.warmupFrame), screenWidth, screenHeight);
        ++studio.warmupFrame;
        if (millisecondsSince(start) > 40.0) return;
    }
    studio.warming = false;
    glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, studio.warmupOutput.framebuffer);
    glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, studio.out.output.framebuffer);
    glBlitFramebufferEXT(0, 0, screenWidth, screenHeight, 0, 0, screenWidth, screenHeight, GL_COLOR_BUFFER_BIT,
                         GL_NEAREST);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    // The clock starts at the warmed row only now, so the next frame follows this one.
    setClock(studio, studio.row);
    musicPause(studio.music, !studio.playing);
    emit(studioEvent("warmed",
                     {{"row", studio.row},
                      {"frames", studio.warmupCount},
                      {"ms", std::round(millisecondsSince(studio.warmupStart) * 10.0) / 10.0}}));
    if (!studio.pendingScreenshots.empty()) {
        present(studio);
        for (const std::string& path : studio.pendingScreenshots) screenshot(studio, path);
        studio.pendingScreenshots.clear();
    }
}

void play(Studio& studio, bool playing)
{
    if (studio.playing == playing) return;
    if (!playing) studio.heldRow = studio.row;
    studio.playing = playing;
    if (studio.music != nullptr) {
        if (!studio.warming) musicPause(studio.music, !playing);
    } else {
        setClock(studio, studio.heldRow);
    }
}

const Track* selectedTrack(const Studio& studio)
{
    return studio.show.tracks.*showTrackTable[studio.selected].field;
}

// Where the timeline's lanes are and the rows they show, and where the picked track's curve
// lies and the values at its bottom and top, so that a client can point at a row or a key.
nlohmann::json timelineJson(const Studio& studio)
{
    if (!studio.timeline) return nullptr;
    const TimelineLayout layout = timelineLayout(screenWidth, screenHeight);
    const sf::IntRect& lanes = layout.lanes;
    const sf::IntRect& curve = layout.curve;
    const CurveScale scale = curveScale(selectedTrack(studio), studio.view, curve);
    return {{"lanes", {lanes.left, lanes.top, lanes.width, lanes.height}},
            {"from", studio.view.from},
            {"to", studio.view.to},
            {"track", showTrackTable[studio.selected].name},
            {"curve", {curve.left, curve.top, curve.width, curve.height}},
            {"values", {scale.low, scale.high}}};
}

nlohmann::json statusEvent(const Studio& studio)
{
    double fps = static_cast<double>(studio.frameTimes.size());
    return studioEvent(
        "status",
        {{"row", studio.row},
         {"playing", studio.playing},
         {"loop", studio.looping ? nlohmann::json{studio.loopFrom, studio.loopTo} : nlohmann::json(nullptr)},
         {"fps", fps},
         {"music", studio.music != nullptr},
         {"errors", studio.errors.size()},
         {"timeline", timelineJson(studio)}});
}

// ---------------------------------------------------------------------------------------------
// The timeline's waveform and extent.

void startWaveform(Studio& studio)
{
    if (studio.waveformThread.joinable()) studio.waveformThread.join();
    studio.waveform.reset();
    studio.waveformJob.reset();
    if (studio.music == nullptr) return;
    auto job = std::make_shared<WaveformJob>();
    studio.waveformJob = job;
    const std::string path = studio.options.dataDirectory + "/" + musicFile;
    studio.waveformThread = std::thread([job, path] {
        const Clock::time_point start = Clock::now();
        job->good = musicEnvelope(path, waveformBucketsPerRow, job->envelope);
        job->milliseconds = millisecondsSince(start);
        job->done = true;
    });
}

void takeWaveform(Studio& studio)
{
    if (!studio.waveformJob || !studio.waveformJob->done) return;
    studio.waveformThread.join();
    const std::shared_ptr<WaveformJob> job = std::move(studio.waveformJob);
    if (!job->good) return;
    emit(studioEvent("waveform",
                     {{"ms", std::round(job->milliseconds * 10.0) / 10.0},
                      {"rows", static_cast<double>(job->envelope.low.size()) / waveformBucketsPerRow}}));
    studio.waveform = std::make_shared<const MusicEnvelope>(std::move(job->envelope));
}

// The rows of the show changed (other music, other tracks): the view stays where it was if
// it still can, and shows the whole show when it showed it before.
void updateShowRows(Studio& studio)
{
    const double rows = showLengthRows(studio.show.tracks, studio.musicRows);
    const bool whole =
        studio.view.to <= studio.view.from || (studio.view.from <= 0.0 && studio.view.to >= studio.showRows);
    studio.showRows = rows;
    studio.view = whole ? wholeShowView(rows) : scrollTimeline(studio.view, 0.0, rows);
}

// ---------------------------------------------------------------------------------------------
// Reloads. Each keeps what the studio had when the new version cannot be used.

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
    useShowTracks(studio.show, set);
    studio.notes = readScriptNotes(text);
    clearError(studio, studio.options.scriptPath);
    return true;
}

bool unsavedEdits(const Studio& studio)
{
    return studio.scriptText != studio.scriptOnDisk;
}

// Reads the tracks again: from the script (unless the studio holds edits that the file does
// not have and `dropEdits` is false: then the two are kept apart and the studio says so), or
// from the track files.
bool loadTracks(Studio& studio, bool atStart, bool dropEdits = false)
{
    const Clock::time_point start = Clock::now();
    if (!studio.options.scriptPath.empty()) {
        const std::string& file = studio.options.scriptPath;
        std::string text;
        if (!readWholeFile(file, text)) {
            reportError(studio, "script", file, 0, "cannot read the script");
            return false;
        }
        if (!dropEdits && unsavedEdits(studio) && text != studio.scriptOnDisk) {
            reportError(studio, "conflict", file, 0,
                        "the script changed on disk while the studio holds unsaved key edits; 'reload' takes the "
                        "file and drops the edits, 'save PATH' writes the studio's version to another file");
            return false;
        }
        if (!dropEdits && unsavedEdits(studio)) return false;  // our own file, unchanged: keep the edits
        if (!useScriptText(studio, text)) return false;
        studio.scriptText = studio.scriptOnDisk = text;
        studio.undoTexts.clear();
        studio.redoTexts.clear();
        clearError(studio, file);
    } else {
        const std::string file = studio.options.dataDirectory + "/" + trackSetName + "_*.track";
        TrackSet* set = openTrackSet(trackSetName);
        if (set == nullptr) {
            reportError(studio, "tracks", file, 0, "out of memory");
            return false;
        }
        useShowTracks(studio.show, set);
        clearError(studio, file);
    }
    if (!atStart)
        emit(studioEvent("reloaded",
                         {{"what", studio.options.scriptPath.empty() ? "tracks" : "script"},
                          {"ms", std::round(millisecondsSince(start) * 100.0) / 100.0}}));
    return true;
}

// The first line of `after` that differs from `before`: its number (from 1) and text, or null
// when `after` only lost lines.
nlohmann::json changedLine(const std::string& before, const std::string& after)
{
    size_t at = 0;
    int line = 1;
    while (at < after.size() && at < before.size()) {
        const size_t endAfter = after.find('\n', at);
        const size_t endBefore = before.find('\n', at);
        if (endAfter != endBefore || after.compare(at, endAfter - at, before, at, endBefore - at) != 0) break;
        if (endAfter == std::string::npos) return nullptr;
        at = endAfter + 1;
        ++line;
    }
    if (at >= after.size()) return nullptr;
    const size_t end = after.find('\n', at);
    return {{"line", line}, {"text", after.substr(at, end == std::string::npos ? std::string::npos : end - at)}};
}

// A key edit, an undo or a redo: the new text becomes the tracks, the frame is warmed up again
// at the same row, and an `edited` event says what changed (the first line that differs from
// `since`, by default the text before the edit).
void applyEdit(Studio& studio, const char* what, const std::string& text, nlohmann::json fields,
               const std::string* since = nullptr)
{
    const std::string before = since != nullptr ? *since : studio.scriptText;
    if (!useScriptText(studio, text)) return;
    studio.scriptText = text;
    const nlohmann::json changed = changedLine(before, text);
    fields["what"] = what;
    fields["line"] = changed.is_null() ? nlohmann::json(nullptr) : changed["line"];
    fields["text"] = changed.is_null() ? nlohmann::json(nullptr) : changed["text"];
    fields["unsaved"] = unsavedEdits(studio);
    emit(studioEvent("edited", fields));
    seek(studio, studio.row);
}

void commandError(const std::string& message)
{
    emit(studioEvent("error", {{"what", "command"}, {"file", nullptr}, {"line", nullptr}, {"message", message}}));
}

// One edit of the script's text (one step of undo): `change` edits the text, or says why not.
using ScriptChange = std::function<bool(std::string& text, std::string& error)>;

void editScript(Studio& studio, const char* what, const nlohmann::json& fields, const ScriptChange& change,
                const std::string* since = nullptr)
{
    if (studio.options.scriptPath.empty()) {
        commandError("key edits need a script (--script)");
        return;
    }
    std::string text = studio.scriptText;
    std::string error;
    if (!change(text, error)) {
        emit(studioEvent(
            "error", {{"what", "edit"}, {"file", studio.options.scriptPath}, {"line", nullptr}, {"message", error}}));
        return;
    }
    studio.undoTexts.push_back(studio.scriptText);
    studio.redoTexts.clear();
    applyEdit(studio, what, text, fields, since);
}

void editKey(Studio& studio, const StudioCommand& command)
{
    nlohmann::json fields = {{"track", command.track}, {"row", command.keyRow}};
    if (command.kind == StudioCommand::keyDelete) {
        editScript(studio, "key delete", fields, [&](std::string& text, std::string& error) {
            return deleteScriptKey(text, command.track, command.keyRow, error);
        });
        return;
    }
    TrackKey key{command.keyRow, command.value, command.interpolation < 0 ? Linear : command.interpolation};
    if (command.interpolation < 0) {
        // An existing key keeps its interpolation.
        const Track* track = getTrack(studio.show.trackSet, command.track.c_str());
        const int32_t at = floorKeyIndex(track, command.keyRow);
        if (at >= 0 && track->keys[static_cast<size_t>(at)].row == command.keyRow)
            key.interpolation = track->keys[static_cast<size_t>(at)].interpolation;
    }
    fields["value"] = command.value;
    fields["interpolation"] = formatInterpolation(key.interpolation);
    editScript(studio, "key set", fields,
               [&](std::string& text, std::string& error) { return setScriptKey(text, command.track, key, error); });
}

void undoOrRedo(Studio& studio, bool undo)
{
    std::vector<std::string>& from = undo ? studio.undoTexts : studio.redoTexts;
    std::vector<std::string>& to = undo ? studio.redoTexts : studio.undoTexts;
    if (from.empty()) {
        emit(studioEvent("error",
                         {{"what", "edit"},
                          {"file", nullptr},
                          {"line", nullptr},
                          {"message", undo ? "nothing to undo" : "nothing to redo"}}));
        return;
    }
    const std::string text = from.back();
    from.pop_back();
    to.push_back(studio.scriptText);
    applyEdit(studio, undo ? "undo" : "redo", text, nlohmann::json::object());
}

// Writes through a temporary file renamed over the target, so that a crash never leaves half
// a script.
bool writeWholeFile(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".planetshow_studio.tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

void save(Studio& studio, const std::string& requested)
{
    const std::string& script = studio.options.scriptPath;
    if (script.empty()) {
        emit(studioEvent("error",
                         {{"what", "command"},
                          {"file", nullptr},
                          {"line", nullptr},
                          {"message", "save needs a script (--script)"}}));
        return;
    }
    const std::string path = requested.empty() ? script : resolveFrom(studio.startDirectory, requested);
    if (path == script) {
        // Never over someone else's change: the file must still be what the studio last read.
        std::string onDisk;
        if (readWholeFile(script, onDisk) && onDisk != studio.scriptOnDisk) {
            reportError(studio, "conflict", script, 0,
                        "the script changed on disk since the studio read it; not overwritten ('save PATH' writes "
                        "the studio's version to another file)");
            return;
        }
    }
    if (!writeWholeFile(path, studio.scriptText)) {
        reportError(studio, "save", path, 0, "cannot write the script");
        return;
    }
    if (path == script) {
        studio.scriptOnDisk = studio.scriptText;
        clearError(studio, script);
    }
    emit(studioEvent("saved", {{"path", path}}));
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
    if (good)
        emit(studioEvent("reloaded",
                         {{"what", "shaders"}, {"ms", std::round(millisecondsSince(start) * 100.0) / 100.0}}));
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
    emit(studioEvent(
        "reloaded",
        {{"what", "pictures"}, {"ms", std::round(millisecondsSince(start) * 100.0) / 100.0}, {"complete", allRead}}));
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
    emit(studioEvent("reloaded", {{"what", "fonts"}, {"ms", std::round(millisecondsSince(start) * 100.0) / 100.0}}));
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
    emit(studioEvent("reloaded", {{"what", "mesh"}, {"ms", std::round(millisecondsSince(start) * 100.0) / 100.0}}));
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
            studioEvent("reloaded", {{"what", "music"}, {"ms", std::round(millisecondsSince(start) * 100.0) / 100.0}}));
    }
    setClock(studio, row);
    musicPause(studio.music, !studio.playing || studio.warming);
}

void runReload(Studio& studio, Reload reload)
{
    switch (reload) {
        case Reload::script:
        case Reload::tracks:
            if (loadTracks(studio, false)) seek(studio, studio.row);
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

void reloadEverything(Studio& studio)
{
    for (Reload reload : {Reload::mesh, Reload::fonts, Reload::pictures, Reload::music}) runReload(studio, reload);
    if (!studio.options.shaderDirectory.empty()) reloadShaders(studio);
    // The reload command takes the script's file as it is, dropping key edits not saved.
    if (loadTracks(studio, false, true)) seek(studio, studio.row);
}

// ---------------------------------------------------------------------------------------------
// What is shown: the frame copied to the window, the HUD over it.

HudState hudState(const Studio& studio)
{
    HudState state;
    state.row = studio.row;
    state.tracks = &studio.show.tracks;
    state.playing = studio.playing;
    state.warming = studio.warming;
    state.looping = studio.looping;
    state.framesPerSecond = static_cast<double>(studio.frameTimes.size());
    state.frameMilliseconds = studio.lastFrameMs;
    state.music = studio.music != nullptr;
    state.width = screenWidth;
    state.trackValues = !studio.timeline;
    for (const auto& [file, message] : studio.errors) state.errors.push_back(file + ": " + message);
    return state;
}

TimelineState timelineState(const Studio& studio)
{
    TimelineState state;
    state.layout = timelineLayout(screenWidth, screenHeight);
    state.view = studio.view;
    state.row = studio.row;
    state.tracks = &studio.show.tracks;
    state.selected = studio.selected;
    state.envelope = studio.waveform.get();
    state.notes = &studio.notes;
    state.looping = studio.looping;
    state.loopFrom = studio.loopFrom;
    state.loopTo = studio.loopTo;
    state.pointerIn = studio.pointerIn;
    state.pointerX = studio.pointerX;
    state.pointerY = studio.pointerY;
    state.dragging = studio.drag == Drag::key;
    state.dragRow = studio.dragRow;
    state.dragValue = studio.dragValue;
    return state;
}

// Copies the frame to the window's back buffer and draws the HUD and the timeline over it.
void present(Studio& studio)
{
    const int width = screenWidth;
    const int height = screenHeight;
    glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, studio.out.output.framebuffer);
    glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, 0);
    glBlitFramebufferEXT(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (studio.hud && studio.hudFontLoaded)
        drawHud(*studio.out.window, studio.hudFont, hudLines(hudState(studio)), width, height);
    if (studio.timeline && studio.hudFontLoaded)
        drawTimeline(*studio.out.window, studio.hudFont, timelineState(studio), studio.timelineLayer);
}

bool overlaysShown(const Studio& studio)
{
    return (studio.hud || studio.timeline) && studio.hudFontLoaded;
}

bool writeScreenshot(Studio& studio, const std::string& path)
{
    // Without the HUD and the timeline the frame as shown is the output itself, alpha
    // included: read it there. With them, the window's back buffer, which has no alpha of its
    // own.
    const bool overlays = overlaysShown(studio);
    if (overlays) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glReadBuffer(GL_BACK);
    }
    std::vector<uint8_t> pixels;
    readFrame(overlays ? 0 : studio.out.output.framebuffer, screenWidth, screenHeight, pixels);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (overlays)
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    return writePng(pixels, screenWidth, screenHeight, path);
}

void screenshot(Studio& studio, const std::string& requested)
{
    const std::string path = resolveFrom(studio.startDirectory, requested);
    if (writeScreenshot(studio, path))
        emit(studioEvent("screenshot", {{"path", path}}));
    else
        reportError(studio, "screenshot", path, 0, "cannot write the screenshot");
}

// A new window size: new render targets and output at that size, and a warm-up there.
void resize(Studio& studio, int width, int height)
{
    if (width == screenWidth && height == screenHeight) return;
    GpuResources& gpu = *studio.show.gpu;
    deleteRenderTargets(gpu);
    deleteRenderTarget(studio.out.output);
    deleteRenderTarget(studio.warmupOutput);
    screenWidth = width;
    screenHeight = height;
    if (!createRenderTargets(gpu, width, height) || !createRenderTarget(studio.out.output, width, height) ||
        !createRenderTarget(studio.warmupOutput, width, height)) {
        reportError(studio, "window", "", 0, "cannot make render targets at the new size");
        studio.quit = true;
        return;
    }
    glViewport(0, 0, width, height);
    seek(studio, studio.row);
}

// ---------------------------------------------------------------------------------------------
// Input.

void runCommand(Studio& studio, const StudioCommand& command)
{
    switch (command.kind) {
        case StudioCommand::seek: seek(studio, command.row); break;
        case StudioCommand::play:
            play(studio, true);
            emit(statusEvent(studio));
            break;
        case StudioCommand::pause:
            play(studio, false);
            emit(statusEvent(studio));
            break;
        case StudioCommand::loop:
            studio.looping = true;
            studio.loopFrom = command.from;
            studio.loopTo = command.to;
            if (studio.row < command.from || studio.row >= command.to) seek(studio, command.from);
            emit(statusEvent(studio));
            break;
        case StudioCommand::loopOff:
            studio.looping = false;
            emit(statusEvent(studio));
            break;
        case StudioCommand::hud:
            studio.hud = command.on;
            emit(statusEvent(studio));
            break;
        case StudioCommand::timeline:
            studio.timeline = command.on;
            emit(statusEvent(studio));
            break;
        case StudioCommand::screenshot:
            // Of the frame as it stands, with the HUD as it is set now; after a seek, of the
            // frame at the row it sought.
            if (studio.warming) {
                studio.pendingScreenshots.push_back(command.path);
            } else {
                present(studio);
                screenshot(studio, command.path);
            }
            break;
        case StudioCommand::reload: reloadEverything(studio); break;
        case StudioCommand::keySet:
        case StudioCommand::keyDelete: editKey(studio, command); break;
        case StudioCommand::undo: undoOrRedo(studio, true); break;
        case StudioCommand::redo: undoOrRedo(studio, false); break;
        case StudioCommand::save: save(studio, command.path); break;
        case StudioCommand::status: emit(statusEvent(studio)); break;
        case StudioCommand::quit: studio.quit = true; break;
    }
}

void takeCommands(Studio& studio)
{
    std::deque<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(studio.commands.mutex);
        lines.swap(studio.commands.lines);
    }
    for (const std::string& line : lines) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::string error;
        const std::optional<StudioCommand> command = parseStudioCommand(line, error);
        if (command)
            runCommand(studio, *command);
        else
            emit(studioEvent("error", {{"what", "command"}, {"file", nullptr}, {"line", nullptr}, {"message", error}}));
        if (studio.quit) return;
    }
}

StudioCommand commandOf(StudioCommand::Kind kind)
{
    StudioCommand command;
    command.kind = kind;
    return command;
}

// Key edits at the playhead on the selected track, from the keyboard: each is the command a
// client would send, so that both take the same path.
void editAtPlayhead(Studio& studio, const sf::Event::KeyEvent& key)
{
    const char* name = showTrackTable[studio.selected].name;
    const Track* track = selectedTrack(studio);
    StudioCommand command = commandOf(StudioCommand::keySet);
    command.track = name;
    if (key.code == sf::Keyboard::K) {
        // A key with the value the track has at the playhead, on the nearest beat.
        command.keyRow = snapRow(studio.row, key.shift);
        command.value = static_cast<float>(trackValue(track, studio.row));
        runCommand(studio, command);
        return;
    }
    const int32_t at = keyAtPlayhead(track, studio.row);
    if (at < 0) {
        commandError(std::string("no key of ") + name + " within half a beat of the playhead");
        return;
    }
    const TrackKey& near = track->keys[static_cast<size_t>(at)];
    command.keyRow = near.row;
    command.value = near.value;
    command.interpolation = near.interpolation;
    if (key.code == sf::Keyboard::Delete) {
        command.kind = StudioCommand::keyDelete;
    } else if (key.code == sf::Keyboard::I) {
        command.interpolation = nextInterpolation(near.interpolation);
    } else {
        const bool up = key.code == sf::Keyboard::Add || key.code == sf::Keyboard::Equal;
        const float step = trackStep(track, studio.notes, name) * (key.control ? 0.1f : 1.0f);
        command.value = near.value + (up ? step : -step);
    }
    runCommand(studio, command);
}

void handleKey(Studio& studio, const sf::Event::KeyEvent& key)
{
    const double fine = key.shift ? 1.0 : rowsPerBeat;
    if (key.control) {
        if (key.code == sf::Keyboard::Z)
            runCommand(studio, commandOf(key.shift ? StudioCommand::redo : StudioCommand::undo));
        if (key.code == sf::Keyboard::S) runCommand(studio, commandOf(StudioCommand::save));
        if (key.code != sf::Keyboard::Add && key.code != sf::Keyboard::Equal && key.code != sf::Keyboard::Subtract &&
            key.code != sf::Keyboard::Hyphen)
            return;
    }
    switch (key.code) {
        case sf::Keyboard::Escape: studio.quit = true; break;
        case sf::Keyboard::Space:
            runCommand(studio, commandOf(studio.playing ? StudioCommand::pause : StudioCommand::play));
            break;
        case sf::Keyboard::Left: seek(studio, studio.row - fine); break;
        case sf::Keyboard::Right: seek(studio, studio.row + fine); break;
        case sf::Keyboard::Up: seek(studio, studio.row + rowsPerBar); break;
        case sf::Keyboard::Down: seek(studio, studio.row - rowsPerBar); break;
        case sf::Keyboard::PageUp: seek(studio, studio.row + 8 * rowsPerBar); break;
        case sf::Keyboard::PageDown: seek(studio, studio.row - 8 * rowsPerBar); break;
        case sf::Keyboard::Home: seek(studio, 0.0); break;
        case sf::Keyboard::LBracket:
            studio.loopFrom = std::floor(studio.row);
            if (studio.loopTo <= studio.loopFrom) studio.loopTo = studio.loopFrom + 64.0;
            emit(statusEvent(studio));
            break;
        case sf::Keyboard::RBracket:
            studio.loopTo = std::floor(studio.row);
            if (studio.loopTo <= studio.loopFrom) studio.loopFrom = std::max(0.0, studio.loopTo - 64.0);
            emit(statusEvent(studio));
            break;
        case sf::Keyboard::L: {
            StudioCommand command = commandOf(studio.looping ? StudioCommand::loopOff : StudioCommand::loop);
            command.from = studio.loopFrom;
            command.to = studio.loopTo;
            runCommand(studio, command);
            break;
        }
        case sf::Keyboard::H: studio.hud = !studio.hud; break;
        case sf::Keyboard::T: studio.timeline = !studio.timeline; break;
        case sf::Keyboard::Tab:
            studio.selected = (studio.selected + (key.shift ? showTrackCount - 1 : 1)) % showTrackCount;
            break;
        case sf::Keyboard::K:
        case sf::Keyboard::I:
        case sf::Keyboard::Delete:
        case sf::Keyboard::Add:
        case sf::Keyboard::Equal:
        case sf::Keyboard::Subtract:
        case sf::Keyboard::Hyphen: editAtPlayhead(studio, key); break;
        case sf::Keyboard::F12: {
            char name[64];
            std::snprintf(name, sizeof name, "planetshow_studio_row%.0f.png", std::floor(studio.row));
            screenshot(studio, name);
            break;
        }
        default: break;
    }
}

// The key point under the pointer moves to the row (snapped to a beat unless Shift is held)
// and value under it, its value rounded to a tenth of the track's step.
void dragKeyTo(Studio& studio, double x, double y)
{
    const TimelineLayout layout = timelineLayout(screenWidth, screenHeight);
    const Track* track = selectedTrack(studio);
    const CurveScale scale = curveScale(track, studio.view, layout.curve);
    const bool shift =
        sf::Keyboard::isKeyPressed(sf::Keyboard::LShift) || sf::Keyboard::isKeyPressed(sf::Keyboard::RShift);
    studio.dragRow = snapRow(rowAtX(studio.view, layout.curve, x), shift);
    const double fine = trackStep(track, studio.notes, showTrackTable[studio.selected].name) / 10.0;
    studio.dragValue = static_cast<float>(std::round(valueAtY(scale, layout.curve, y) / fine) * fine);
}

void dropKey(Studio& studio)
{
    const std::string name = showTrackTable[studio.selected].name;
    const TrackKey moved{studio.dragRow, studio.dragValue, studio.dragInterpolation};
    const int32_t from = studio.dragKeyRow;
    const nlohmann::json fields = {{"track", name}, {"row", moved.row}, {"from", from}, {"value", moved.value}};
    // The event names the key's new line: the one that differs from the text without the key.
    std::string withoutKey;
    editScript(
        studio, "key move", fields,
        [&](std::string& text, std::string& error) {
            if (!deleteScriptKey(text, name, from, error)) return false;
            withoutKey = text;
            return setScriptKey(text, name, moved, error);
        },
        &withoutKey);
}

void pressOnTimeline(Studio& studio, double x, double y)
{
    const TimelineLayout layout = timelineLayout(screenWidth, screenHeight);
    const int track = trackAtPoint(layout, x, y);
    if (track >= 0) {
        studio.selected = track;
        return;
    }
    if (!layout.lanes.contains(static_cast<int>(x), static_cast<int>(y))) return;
    const Track* selected = selectedTrack(studio);
    const int32_t key =
        keyAtPoint(selected, studio.view, layout, curveScale(selected, studio.view, layout.curve), x, y);
    if (key >= 0) {
        const TrackKey& picked = selected->keys[static_cast<size_t>(key)];
        studio.drag = Drag::key;
        studio.dragKeyRow = studio.dragRow = picked.row;
        studio.dragInterpolation = picked.interpolation;
        studio.dragKeyValue = studio.dragValue = picked.value;
        return;
    }
    studio.drag = Drag::seek;
    studio.seekPending = true;
    studio.pendingRow = rowAtX(studio.view, layout.lanes, x + 0.5);
}

void handlePointer(Studio& studio, const sf::Event& event)
{
    const TimelineLayout layout = timelineLayout(screenWidth, screenHeight);
    switch (event.type) {
        case sf::Event::MouseMoved:
            studio.pointerIn = true;
            studio.pointerX = event.mouseMove.x;
            studio.pointerY = event.mouseMove.y;
            if (studio.drag == Drag::seek) {
                const double x = std::clamp<double>(event.mouseMove.x, layout.lanes.left,
                                                    layout.lanes.left + layout.lanes.width - 1);
                studio.seekPending = true;
                studio.pendingRow = rowAtX(studio.view, layout.lanes, x + 0.5);
            }
            if (studio.drag == Drag::key) dragKeyTo(studio, event.mouseMove.x, event.mouseMove.y);
            break;
        case sf::Event::MouseLeft: studio.pointerIn = false; break;
        case sf::Event::MouseButtonPressed:
            if (studio.timeline && event.mouseButton.button == sf::Mouse::Left &&
                layout.band.contains(event.mouseButton.x, event.mouseButton.y))
                pressOnTimeline(studio, event.mouseButton.x, event.mouseButton.y);
            break;
        case sf::Event::MouseButtonReleased:
            if (event.mouseButton.button != sf::Mouse::Left) break;
            if (studio.drag == Drag::key &&
                (studio.dragRow != studio.dragKeyRow || studio.dragValue != studio.dragKeyValue))
                dropKey(studio);
            studio.drag = Drag::none;
            break;
        case sf::Event::MouseWheelScrolled: {
            const sf::Event::MouseWheelScrollEvent& wheel = event.mouseWheelScroll;
            if (!studio.timeline || !layout.lanes.contains(wheel.x, wheel.y)) break;
            const bool shift =
                sf::Keyboard::isKeyPressed(sf::Keyboard::LShift) || sf::Keyboard::isKeyPressed(sf::Keyboard::RShift);
            if (shift || wheel.wheel == sf::Mouse::HorizontalWheel)
                studio.view = scrollTimeline(studio.view, -wheel.delta * (studio.view.to - studio.view.from) * 0.1,
                                             studio.showRows);
            else
                studio.view =
                    zoomTimeline(studio.view, layout.lanes, wheel.x + 0.5, std::pow(0.8, wheel.delta), studio.showRows);
            emit(statusEvent(studio));
            break;
        }
        default: break;
    }
}

void handleEvents(Studio& studio)
{
    sf::Event event;
    int resizedWidth = 0, resizedHeight = 0;
    while (studio.out.window->pollEvent(event)) {
        if (event.type == sf::Event::Closed) studio.quit = true;
        if (event.type == sf::Event::KeyPressed) handleKey(studio, event.key);
        handlePointer(studio, event);
        // Of several resizes in a row, the last counts.
        if (event.type == sf::Event::Resized) {
            resizedWidth = static_cast<int>(event.size.width);
            resizedHeight = static_cast<int>(event.size.height);
        }
        if (studio.quit) return;
    }
    if (resizedWidth > 0 && resizedHeight > 0) resize(studio, resizedWidth, resizedHeight);
    // A drag along the timeline seeks once a frame, to where the pointer is now.
    if (studio.seekPending && !studio.quit) {
        studio.seekPending = false;
        seek(studio, studio.pendingRow);
    }
}

// ---------------------------------------------------------------------------------------------

bool start(Studio& studio)
{
    StudioOptions& options = studio.options;
    std::error_code ec;
    studio.startDirectory = fs::current_path(ec).string();
    options.dataDirectory = resolveFrom(studio.startDirectory, options.dataDirectory);
    options.scriptPath = resolveFrom(studio.startDirectory, options.scriptPath);
    options.shaderDirectory = resolveFrom(studio.startDirectory, options.shaderDirectory);
    if (chdir(options.dataDirectory.c_str()) != 0) {
        std::cerr << "planetshow_studio: cannot enter data directory '" << options.dataDirectory << "'\n";
        return false;
    }

    screenWidth = options.width;
    screenHeight = options.height;
    loadMeshQuietly();
    studio.out.window = std::make_unique<sf::RenderWindow>(
        sf::VideoMode(static_cast<unsigned>(options.width), static_cast<unsigned>(options.height), 32),
        "planetshow studio", sf::Style::Default, sf::ContextSettings(24, 8, 0, 3, 0));
    studio.out.window->setFramerateLimit(120);
    if (!studio.out.window->setActive(true)) {
        std::cerr << "planetshow_studio: no OpenGL context\n";
        return false;
    }
    ShaderTextOf textOf = nullptr;
    if (!options.shaderDirectory.empty())
        textOf = [&studio](const char* name) {
            std::string text;
            if (!readWholeFile(shaderPath(studio, name), text))
                reportError(studio, "shader", shaderPath(studio, name), 0, "cannot read the shader file");
            return text;
        };
    if (!startShowGraphics(studio.show, *studio.out.window, Cursor::shown, options.width, options.height, textOf) ||
        !createRenderTarget(studio.out.output, options.width, options.height) ||
        !createRenderTarget(studio.warmupOutput, options.width, options.height)) {
        std::cerr << "planetshow_studio: render targets are incomplete\n";
        return false;
    }
    // A broken shader file is reported from the start; the studio draws what the driver made.
    if (!options.shaderDirectory.empty()) reportProgramErrors(studio, *studio.show.gpu);
    if (!musicInit()) reportError(studio, "music", "", 0, "no audio device; the studio runs on its own clock");
    studio.music = musicOpen(musicFile);
    studio.musicRows = musicLengthRows(studio.music);
    if (studio.music == nullptr)
        reportError(studio, "music", options.dataDirectory + "/" + musicFile, 0,
                    "cannot play the music; the studio runs on its own clock");
    if (!loadTracks(studio, true)) useShowTracks(studio.show, trackSetFromScript({}));
    startWaveform(studio);
    updateShowRows(studio);
    musicStart(studio.music);
    glEnable(GL_TEXTURE_2D);

    for (const char* font :
         {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
          "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf", "gfx/CAMCORDER_REG.ttf"})
        if (!studio.hudFontLoaded) studio.hudFontLoaded = studio.hudFont.loadFromFile(font);

    openWatcher(studio.watcher);
    watchDirectory(studio.watcher, options.dataDirectory);
    watchDirectory(studio.watcher, options.dataDirectory + "/gfx");
    if (!options.scriptPath.empty())
        watchDirectory(studio.watcher, fs::path(options.scriptPath).parent_path().string());
    watchDirectory(studio.watcher, options.shaderDirectory);

    emit(studioEvent(
        "ready",
        {{"size", {options.width, options.height}},
         {"data", options.dataDirectory},
         {"script", options.scriptPath.empty() ? nlohmann::json(nullptr) : nlohmann::json(options.scriptPath)},
         {"shaders",
          options.shaderDirectory.empty() ? nlohmann::json(nullptr) : nlohmann::json(options.shaderDirectory)},
         {"music", studio.music != nullptr}}));
    seek(studio, options.row);
    return true;
}

void runFrame(Studio& studio)
{
    const Clock::time_point frameStart = Clock::now();
    if (studio.warming) {
        stepWarmup(studio);
    } else if (studio.playing) {
        double row = clockRow(studio);
        if (studio.looping && row >= studio.loopTo) {
            seek(studio, wrapIntoLoop(row, studio.loopFrom, studio.loopTo));
            stepWarmup(studio);
        } else {
            // The music can end: past its end, the row holds at the last one it played.
            studio.row = row;
            drawOffscreenFrame(studio.show, studio.out, row, screenWidth, screenHeight);
        }
    }
    takeWaveform(studio);
    updateShowRows(studio);
    if (studio.playing && studio.drag == Drag::none) studio.view = followRow(studio.view, studio.row, studio.showRows);
    present(studio);
    studio.out.window->display();

    const Clock::time_point now = Clock::now();
    studio.lastFrameMs = std::chrono::duration<double, std::milli>(now - frameStart).count();
    studio.frameTimes.push_back(now);
    while (!studio.frameTimes.empty() && now - studio.frameTimes.front() > std::chrono::seconds(1))
        studio.frameTimes.pop_front();
    if (studio.playing && !studio.warming && now - studio.lastStatus >= std::chrono::seconds(1)) {
        emit(statusEvent(studio));
        studio.lastStatus = now;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Studio studio;
    const int status = parseStudioArguments(argc, argv, studio.options);
    if (status >= 0) return status;
    if (!start(studio)) return 1;

    std::thread(readCommands, &studio.commands).detach();
    while (!studio.quit) {
        if (!studio.out.window->isOpen()) break;
        handleEvents(studio);
        if (studio.quit) break;
        takeCommands(studio);
        if (studio.quit) break;
        pollWatcher(studio.watcher, studio.options);
        for (Reload reload : dueReloads(studio.watcher)) runReload(studio, reload);
        runFrame(studio);
    }
    emit(studioEvent("bye"));
    std::cout.flush();
    // The command reader may still wait on standard input; it is left to the process's end.
    musicFree(studio.music);
    studio.music = nullptr;
    musicShutdown();
    closeTrackSet(studio.show.trackSet);
    studio.show.trackSet = nullptr;
    closeWatcher(studio.watcher);
    if (studio.waveformThread.joinable()) studio.waveformThread.join();
    studio.out.window->close();
    // Ended without destroying the studio: its window's context keeps the software GL driver
    // loaded, which frees blocks of its own only when it is unloaded (see the capture tool).
    std::exit(0);
}

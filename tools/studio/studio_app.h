#pragma once

// planetshow_studio's state and the functions of its parts, which work on it: the transport
// (transport.cpp), what is shown and the timeline's extent (view.cpp), reloads (reloads.cpp),
// key edits of the script (editing.cpp), commands, keys and the pointer (input.cpp), events
// and errors (studio_app.cpp), and the start-up and the frame loop (main.cpp).

#include <SFML/Graphics/Font.hpp>
#include <SFML/Window/Event.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "edited_script.h"
#include "frame.h"
#include "frame_history.h"
#include "history_cache.h"
#include "gl.h"
#include "music.h"
#include "show_script.h"
#include "studio.h"
#include "timeline.h"

using Clock = std::chrono::steady_clock;

// Lines of standard input, read on a thread of their own and taken by the frame loop.
struct CommandQueue {
    std::mutex mutex;
    std::deque<std::string> lines;
    bool closed = false;
};

// The music's waveform, computed on a thread of its own so that the window never waits for it.
struct WaveformJob {
    std::atomic<bool> done{false};
    bool good = false;
    MusicEnvelope envelope;
    std::string reason;  // why there is no envelope, when not good
    double milliseconds = 0.0;
};

// Fine enough for a column at the closest zoom: four beats across 1280 pixels is 40 a row.
constexpr int waveformBucketsPerRow = 32;

// The release render (frame n at row n x 20 / F, drawn after frames 0 to n-1 at the window's
// size: what the capture tool's video shows), baked in the background as checkpoints of its
// history, so that a paused frame can be shown as the release render draws it.
struct Bake {
    bool on = true;
    // The release render's checkpoints, found in memory and in the history cache or drawn,
    // and where its drawing stands (see history_cache.h).
    HistoryChain chain;
    double frameMs = 0.0;  // a baked frame's time, smoothed
    // The `baked` event: at most one a second while baking.
    Clock::time_point lastEvent;
    int64_t framesSinceEvent = 0;
    double drawingMsAtEvent = 0.0;  // the chain's drawing time at the last event
    bool reported = true;  // the end of the bake has been reported

    // The release frame of the paused row, wanted in the window: drawn from the nearest
    // checkpoint once the bake has come near enough, then shown.
    bool wanted = false;
    int64_t frame = 0;
    bool drawing = false;
    int64_t next = 0;    // the frame drawn next on the way to it
    bool shown = false;  // the window shows it
    RequestId request;   // the seek it answers
    Clock::time_point start;
};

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

    // The request whose seek the warm-up answers. A warm-up that starts over for a cause of
    // its own (a reload, a resize) still answers it.
    RequestId warmupRequest;

    // Asked for during a warm-up: taken once warmed, each answering its own request.
    struct PendingScreenshot {
        std::string path;
        RequestId request;
    };
    std::vector<PendingScreenshot> pendingScreenshots;

    Bake bake;
    // The shader texts of the programs in use, by source name, when read from --shaders.
    std::map<std::string, std::string> shaderTexts;

    // The script as the studio holds it (with its key edits), its file's version, and the
    // texts before and after each edit.
    EditedScript script;
    // A recovery file left by an earlier run that ended without saving: it waits, untouched,
    // until `recover` takes it in or `recover discard` drops it.
    bool recoveryFound = false;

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
    std::string waveformReason;  // why the music has no waveform, once its job failed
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
    RequestId request;  // the command being run: every event sent meanwhile carries its id
    bool quit = false;
    RequestId quitRequest;  // the quit command's id, for the `bye` event

    // Frame rate, over the last second.
    std::deque<Clock::time_point> frameTimes;
    double lastFrameMs = 0.0;
    Clock::time_point lastStatus;
};

// Events and errors (studio_app.cpp).
double millisecondsSince(Clock::time_point start);
// Writes one event as a line of JSON on standard output, with the id of the request being
// answered, if any.
void emit(const Studio& studio, nlohmann::json event);
// While it lives, the events sent answer `request` (none: they are the studio's own).
class Answering {
public:
    Answering(Studio& studio, RequestId request) : studio_(studio), outer_(studio.request) { studio.request = request; }
    ~Answering() { studio_.request = outer_; }
    Answering(const Answering&) = delete;
    Answering& operator=(const Answering&) = delete;

private:
    Studio& studio_;
    RequestId outer_;
};
// `path` made absolute from `base` (empty stays empty).
std::string resolveFrom(const std::string& base, const std::string& path);
// An error shown in the HUD (until cleared) and sent as an `error` event.
void reportError(Studio& studio, const char* what, const std::string& file, int line, const std::string& message);
void clearError(Studio& studio, const std::string& file);
// An `error` event about a command, with no file.
void commandError(Studio& studio, const std::string& message);
// Runs `work` (a command, a reload): an exception that escapes it is sent as an `error` event
// of kind `what` ("`doing` stopped on an exception: ..."), and the studio goes on, so that no
// text a command or a file holds can end it.
void guarded(Studio& studio, const char* what, const std::string& doing, const std::function<void()>& work);
const Track* selectedTrack(const Studio& studio);
nlohmann::json statusEvent(const Studio& studio);

// The transport (transport.cpp).
double clockRow(const Studio& studio);
void setClock(Studio& studio, double row);
void seek(Studio& studio, double row);
void stepWarmup(Studio& studio);
// Takes the screenshots asked for while the frame was settling, each answering its request.
void takePendingScreenshots(Studio& studio);
void play(Studio& studio, bool playing);

// What is shown (view.cpp).
void startWaveform(Studio& studio);
void takeWaveform(Studio& studio);
void updateShowRows(Studio& studio);
// Copies a whole frame (the window's size) from one framebuffer to another (0: the window's),
// then binds the window's.
void copyFrame(GLuint from, GLuint to);
void present(Studio& studio);
void screenshot(Studio& studio, const std::string& requested);
void resize(Studio& studio, int width, int height);

// The release render's bake (bake.cpp).
// A new bake from frame 0 (at the start, after a resize, or when everything drawn may change).
void resetBake(Studio& studio);
// The tracks changed: the checkpoints whose history they change go, and the chain follows
// whatever is held or cached for the new tracks.
void rekeyBake(Studio& studio);
// Bakes on for up to `budgetMs`, keeping the window's history as it was.
void stepBake(Studio& studio, double budgetMs);
// `bake on` / `bake off`.
void setBake(Studio& studio, bool on);
// Paused: the window is to show the release frame of its row (at or before it), once it can.
void wantReleaseFrame(Studio& studio);
// The frame shown is no longer the one the release render would show there (a seek, play).
void leaveReleaseFrame(Studio& studio);
// Draws toward the wanted release frame for a few tens of milliseconds; shows it when drawn.
void stepReleaseFrame(Studio& studio);
// True while a screenshot should wait: a warm-up, or a wanted release frame not shown yet.
bool frameSettling(const Studio& studio);
// The rows whose release frames a checkpoint reaches, [from, to], or null; and what the frame
// shown is ("release", "live", "warm-up", "baking").
nlohmann::json bakedRows(const Studio& studio);
const char* frameKind(const Studio& studio);
// The HUD's line about the bake: off, or the row it has come to, its rate and its memory.
std::string bakeLine(const Studio& studio);
// The bake's frames per second and how far it has come, as an event (at most once a second).
void reportBake(Studio& studio);

// Reloads (reloads.cpp).
bool loadMeshQuietly();
bool useScriptText(Studio& studio, const std::string& text);
// What reading the tracks again came to: reloaded (and the frame needs drawing again), or not.
enum class TracksLoad { loaded, unchanged, failed };
TracksLoad loadTracks(Studio& studio, bool atStart, bool dropEdits = false);
std::string shaderPath(const Studio& studio, const char* source);
bool reportProgramErrors(Studio& studio, const GpuResources& programs);
void runReload(Studio& studio, Reload reload);
void reloadEverything(Studio& studio);

// Key edits of the script (editing.cpp).
// One edit of the script's text (one step of undo): `change` edits the text, or says why not.
// The `edited` event names the first line that differs from `since` (by default the text
// before the edit).
using ScriptChange = std::function<bool(std::string& text, std::string& error)>;
// False (with the error sent) when the change or the changed script does not read.
bool editScript(Studio& studio, const char* what, const nlohmann::json& fields, const ScriptChange& change,
                const std::string* since = nullptr);
void editKey(Studio& studio, const StudioCommand& command);
void undoOrRedo(Studio& studio, bool undo);
// The key dragged on the timeline, moved to the row and value where it was dropped: one edit.
void dropKey(Studio& studio);
void save(Studio& studio, const std::string& requested);
// The recovery file holds the studio's text while it has unsaved edits and is gone otherwise;
// called after every change of the text or of the file's version. It leaves a recovery file
// of an earlier run alone.
void keepRecovery(Studio& studio);
// At the start: a recovery file beside the script is announced (a `recovery` event and a line
// in the HUD); one that holds just the script's bytes is stale and removed.
void findRecovery(Studio& studio);
// `recover`: the recovery file's text becomes the studio's, as unsaved edits (one step of undo
// goes back to the file's version). `recover discard`: the file is removed.
void recover(Studio& studio);
void discardRecovery(Studio& studio);
// At a normal end the studio's own recovery file is removed.
void endRecovery(Studio& studio);

// Input (input.cpp).
void readCommands(CommandQueue* queue);
void runCommand(Studio& studio, const StudioCommand& command);
void takeCommands(Studio& studio);
void handleEvents(Studio& studio);

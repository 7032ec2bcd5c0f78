#pragma once

// The studio's transport (transport.cpp): its clock (the music's, or its own), the row of the
// frame shown, the loop, play and pause, and jumps with their warm-up. The two records here
// are changed only by the functions below; other files read them.

#include <optional>
#include <string>
#include <vector>

#include "capture.h"
#include "commands.h"
#include "gpu_resources.h"
#include "history/warmup_worker.h"
#include "music.h"
#include "studio.h"

struct Studio;

// The clock, the row and the loop.
struct Transport {
    MusicStream* music = nullptr;  // none: the studio runs on its own clock
    double musicRows = 0.0;
    double rowsPerSecond = builtInRowsPerSecond;  // the show's tempo, which the clock counts rows in
    bool playing = true;
    bool looping = false;
    double loopFrom = 0.0;
    double loopTo = 64.0;
    double heldRow = 0.0;          // the row while paused, or the own clock's start
    Clock::time_point clockStart;  // the own clock (no music) counts from here
    double row = 0.0;              // the row of the frame in the output
    // The show is drawn at most once a window frame: a jump, an edit or a drag only asks for
    // the frame at the row (drawn from the images there are), and the window frame draws it
    // once, at the latest row asked for.
    bool frameOwed = false;
    bool drawnThisFrame = false;
    int64_t showFrames = 0;  // show frames drawn into the output since the start
};

// Warm-up after a seek: frames of rows target - lead ... target, the feedback images of all
// but the last drawn on the warm-up's thread (history/warmup_worker.h) from fresh images, so that
// the window goes on showing the frame drawn on the seek (from the history that was there)
// until the thread hands back the image the warmed frame is drawn over. Where that thread
// cannot run (no context of its own), the window draws the warm-up itself, into a target of
// its own, a few tens of milliseconds a window frame.
struct Warmup {
    WarmupWorker worker;
    bool threaded = false;                   // the thread runs and draws the warm-ups
    bool byWindow = false;                   // the warm-up now is drawn by the window (the thread cannot)
    uint64_t jobs = 0;                       // the last job handed to it: the warm-up now
    bool handed = false;                     // the warm-up now was handed to the thread
    std::optional<HistoryCheckpoint> drawn;  // the image handed back for it
    RenderTarget output;                     // the window's own warm-up, without the thread
    bool on = false;
    CaptureOptions capture;
    int64_t frame = 0;
    int64_t count = 0;
    Clock::time_point start;
    // The request whose seek the warm-up answers. A warm-up that starts over for a cause of
    // its own (a reload, a resize) still answers it.
    RequestId request;
    // Asked for during a warm-up: taken once warmed, each answering its own request.
    struct PendingScreenshot {
        std::string path;
        RequestId request;
    };
    std::vector<PendingScreenshot> pendingScreenshots;
};

// The row the clock gives now: the music's position, or the studio's own clock.
double clockRow(const Transport& transport);
// The clock (and the music) set to `row`.
void setClock(Transport& transport, double row);
// Opens the data folder's music (again: the one open is freed first); null when it cannot play.
void openMusic(Transport& transport);
// The music plays from the clock's row (at the start).
void startMusic(Transport& transport);
// The show's tempo (its settings) for the clock: after a change the clock counts rows at the new
// rate from the row it stands at, which stays (so the music goes on from that row's new second),
// and the music's length in rows follows.
void followTempo(Studio& studio);
// The music read again (after a save), going on from the row the transport is at, paused
// while it is paused or warming up.
void reopenMusic(Studio& studio);
// Frees the music at the end.
void closeMusic(Transport& transport);
// Starts the warm-up's thread (at the start) and stops it (at the end).
void startWarmupThread(Studio& studio);
void stopWarmupThread(Studio& studio);
// Jumps to `row` with its warm-up, the row held within the show (0 to the timeline's showRows):
// `seeked` says the row it landed on.
void seek(Studio& studio, double row);
// A new window frame: no show frame drawn in it yet.
void beginWindowFrame(Transport& transport);
// Draws the frame at `row` into the output from the history the show holds (once a window
// frame: the transport's, the warm-up's end or the bake's release frame).
void drawShowFrame(Studio& studio, double row);
// The frame of this window frame: the warm-up's end once its thread handed back its image,
// else the frame asked for at the row, or the clock's row while playing (back to the loop's
// start once past its end); paused, the frame stays. Without the thread, a warm-up step.
void stepTransport(Studio& studio);
// Takes the screenshots asked for while the frame was settling, each answering its request.
void takePendingScreenshots(Studio& studio);
// A screenshot of the frame as it stands, with the HUD as it is set now; after a seek, of the
// frame at the row it sought, taken once it has settled.
void screenshotWhenSettled(Studio& studio, const std::string& path);
// The warm-up's own target, made anew at the given size; false when it cannot be.
bool makeWarmupTarget(Warmup& warmup, int width, int height);
void play(Studio& studio, bool playing);
// `loop FROM TO`: loops the stretch, and jumps into it when the row lies outside.
void loop(Studio& studio, double from, double to);
// `loop off`.
void stopLooping(Transport& transport);
// The loop's start (`[`) or end (`]`) set at the whole row `row`, the other end moved when it
// would come before it.
void setLoopStart(Transport& transport, double row);
void setLoopEnd(Transport& transport, double row);

#pragma once

// The studio's transport (transport.cpp): its clock (the music's, or its own), the row of the
// frame shown, the loop, play and pause, and jumps with their warm-up. The two records here
// are changed only by the functions below; other files read them.

#include <string>
#include <vector>

#include "capture.h"
#include "commands.h"
#include "gpu_resources.h"
#include "music.h"
#include "studio.h"

struct Studio;

// The clock, the row and the loop.
struct Transport {
    MusicStream* music = nullptr;  // none: the studio runs on its own clock
    double musicRows = 0.0;
    bool playing = true;
    bool looping = false;
    double loopFrom = 0.0;
    double loopTo = 64.0;
    double heldRow = 0.0;          // the row while paused, or the own clock's start
    Clock::time_point clockStart;  // the own clock (no music) counts from here
    double row = 0.0;              // the row of the frame in the output
};

// Warm-up after a seek: frames of rows target - lead ... target, drawn into a target of their
// own, so that the window shows the frame drawn at once on the seek (from the history that was
// there) until the exact one is ready.
struct Warmup {
    RenderTarget output;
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
// The music read again (after a save), going on from the row the transport is at, paused
// while it is paused or warming up.
void reopenMusic(Studio& studio);
// Frees the music at the end.
void closeMusic(Transport& transport);
void seek(Studio& studio, double row);
// The frame of this window frame: a warm-up step, or the clock's row while playing (back to
// the loop's start once past its end); paused, the frame stays.
void stepTransport(Studio& studio);
void stepWarmup(Studio& studio);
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

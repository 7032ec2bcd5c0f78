#pragma once

// The studio's render (render.cpp): the release video of a range of rows, made in the
// background by the capture tool itself, so that the file is byte for byte what
// `planetshow_capture` writes for the same show. The show as it stands when the command comes
// (the script's text with its edits, the shader texts, the window's size, the release rate) is
// written into a private folder first, so that later edits change neither the render nor its
// file; the capture tool runs as a child process on it at the bake's priority, takes the
// checkpoints the bake and earlier captures left in the history cache, and draws on as many
// processes as its --jobs default gives. `Render` is changed only by the functions below.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "commands.h"
#include "history/checkpoint.h"
#include "studio.h"

struct Studio;

struct Render {
    pid_t process = -1;  // the capture tool, -1 when no render runs
    int output = -1;     // its standard output (the progress lines) and standard error, not blocking
    int errors = -1;
    std::string outputText;  // what has come from them and is not a whole line yet
    std::string errorText;
    std::string lastError;    // the last line of its standard error
    std::string folder;       // the private folder of the show's snapshot, removed at the end
    std::string path;         // the video, absolute
    RequestId request;        // the render command's: every event of the render carries it
    ReleaseRate releaseRate;  // the release rate it renders at
    int64_t firstFrame = 0;
    int64_t of = 0;      // the frames of the video
    int64_t frames = 0;  // the frames done
    double rate = 0.0;   // frames a second, as the capture tool last said
    bool cancelled = false;
    bool held = false;  // stopped (SIGSTOP) while the studio plays, as the bake rests
    Clock::time_point started;
    Clock::time_point lastEvent;
};

// `render PATH [FROM TO]` (FROM TO in `command` when rowsGiven): starts the render, or refuses
// with an `error` (`what` "render") when one runs or it cannot be started.
void startRender(Studio& studio, const StudioCommand& command);
// `render cancel`: the capture is told to stop (SIGTERM); the file then holds the frames done.
void cancelRender(Studio& studio);
// Once a frame: takes the capture's progress, sends `render` a second, and `rendered` or an
// `error` when it ends; while the studio plays it lets the capture draw a twentieth of the time.
void serviceRender(Studio& studio);
// The studio ends: a render running is stopped and waited for, at most about a second.
void stopRender(Studio& studio);
// The HUD's line ("render show.mp4: frame 120 of 900, 24.0 fps, 0:32 left"), empty when none runs.
std::string renderLine(const Studio& studio);
// The rows the running render has done, [from, to), for the ruler.
std::optional<std::pair<double, double>> renderedRows(const Studio& studio);
// The capture tool beside the studio's own program (the build tree's tools/capture, or the
// installed bin folder); empty when there is none.
std::string captureProgram();

#pragma once

// The studio's input (input.cpp): commands from standard input, keys, and the pointer on the
// timeline. `Pointer` and `Session` are changed only by the functions below.

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "commands.h"
#include "timeline.h"

struct Studio;

// Lines of standard input, read on a thread of their own and taken by the frame loop.
struct CommandQueue {
    std::mutex mutex;
    std::deque<std::string> lines;
    bool closed = false;
};

// What a press of the mouse button on the timeline started: a seek along the ruler and the
// lanes; a key point of the graph; a rectangle over the track rows; the selection along the
// rows; the band's top edge; a bound of a scene window in the lane of the logotype and clears.
enum class Drag { none, seek, key, box, keys, edge, window };

// The pointer over the window and what it drags on the timeline.
struct Pointer {
    bool in = false;
    double x = 0.0;
    double y = 0.0;
    Drag drag = Drag::none;
    bool seekPending = false;  // the row the pointer dragged to, sought once per frame
    double pendingRow = 0.0;
    int32_t keyRow = 0;  // the key being dragged, and where it would go
    float keyValue = 0.0f;
    int32_t interpolation = 0;
    int32_t row = 0;
    float value = 0.0f;
    double pressX = 0.0;  // where a rectangle or the selection's drag began
    double pressY = 0.0;
    bool adding = false;     // the rectangle adds to the selection (Shift)
    double anchorRow = 0.0;  // the row under the pointer when the selection's drag began
    int32_t movingRows = 0;  // how far it has been dragged, snapped
    SceneWindowRef window;   // the scene window whose bound is dragged (to `row`)
    // Shift and Ctrl as the window's key events left them, so that a press is read with the
    // keys that were held when it was made, however late the frame loop comes to it.
    bool shift = false;
    bool control = false;
    // The last press on the timeline, to tell a double click (a caption's text edited).
    std::chrono::steady_clock::time_point lastPress;
    double lastPressX = -1e9;
    double lastPressY = -1e9;
};

// The commands read and whether the studio is to end.
struct Session {
    CommandQueue commands;
    bool quit = false;
    RequestId quitRequest;  // the quit command's id, for the `bye` event
};

// Reads standard input into the session's queue on a thread of its own, left to the process's
// end (it may wait on standard input).
void startReadingCommands(Session& session);
// The studio ends after this frame; `request` is the quit command's id, if any.
void quit(Session& session, RequestId request);
void runCommand(Studio& studio, const StudioCommand& command);
void takeCommands(Studio& studio);
void handleEvents(Studio& studio);
// The keys and what they do, as the help overlay (F1) lists them.
const std::vector<std::string>& helpLines();

#pragma once

// The release render's bake (bake.cpp): the release render (frame n at row n x 20 / F, drawn
// after frames 0 to n-1 at the window's size: what the capture tool's video shows), baked in
// the background as checkpoints of its history, so that a paused frame can be shown as the
// release render draws it. `Bake` is changed only by the functions below.

#include <cstdint>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "history/chain.h"
#include "studio.h"

struct Studio;

struct Bake {
    bool on = true;
    // The release render's checkpoints, found in memory and in the history cache or drawn,
    // and where its drawing stands (see history/chain.h).
    HistoryChain chain;
    double frameMs = 0.0;  // a baked frame's time, smoothed
    // The `baked` event: at most one a second while baking.
    Clock::time_point lastEvent;
    int64_t framesSinceEvent = 0;
    double drawingMsAtEvent = 0.0;  // the chain's drawing time at the last event
    bool reported = true;           // the end of the bake has been reported

    // The release frame of the paused row, wanted in the window: drawn from the nearest
    // checkpoint once the bake has come near enough, then shown.
    bool wanted = false;
    int64_t frame = 0;
    bool drawing = false;
    int64_t next = 0;    // the frame drawn next on the way to it
    bool shown = false;  // the window shows it
    RequestId request;   // the seek it answers
    Clock::time_point start;
    // History frames drawn on the way to release frames (besides the chain's own), and the count
    // of all history frames when the frame was wanted: the `warmed` event tells how many it took.
    int64_t framesToShow = 0;
    int64_t drawnAtRequest = 0;
};

// A stretch of rows, [from, to].
struct RowSpan {
    double from = 0.0;
    double to = 0.0;
};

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
// True when the release frame of the row can be drawn at once: a checkpoint lies within a
// spacing before it.
bool releaseFrameAtHand(const Studio& studio);
// The wanted release frame, once shown, answers `request` (the seek whose warm-up led to it).
void answerWithReleaseFrame(Bake& bake, RequestId request);
// The frame shown is no longer the one the release render would show there (a seek, play).
void leaveReleaseFrame(Studio& studio);
// Draws toward the wanted release frame for a few tens of milliseconds; shows it when drawn.
void stepReleaseFrame(Studio& studio);
// True while a screenshot should wait: a warm-up, or a wanted release frame not shown yet.
bool frameSettling(const Studio& studio);
// The rows whose release frames a checkpoint reaches, as spans in order (several where the
// bake left gaps between feedback clears).
std::vector<RowSpan> bakedRows(const Bake& bake);
// The spans as a JSON list of [from, to] pairs.
nlohmann::json rowSpansJson(const std::vector<RowSpan>& spans);
// What the frame shown is ("release", "live", "warm-up", "baking").
const char* frameKind(const Studio& studio);
// The HUD's line about the bake: off, or the row it has come to, its rate and its memory.
std::string bakeLine(const Studio& studio);
// The bake's frames per second and how far it has come, as an event (at most once a second).
void reportBake(Studio& studio);

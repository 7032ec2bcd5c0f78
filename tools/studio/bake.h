#pragma once

// The release render's bake (bake.cpp): the release render (frame n at row n x R / F, R the
// show's rows a second, drawn after frames 0 to n-1 at the window's size: what the capture
// tool's video shows), baked as checkpoints of its history on the bake's own threads
// (history/bake_worker.h), so that a paused frame can be shown as the release render draws it
// while the window stays live. The window's thread keeps the chain (history/chain.h), hands the
// threads the version of the show it stands at and the stretches to draw, and takes back the
// checkpoints they make and the history of the frame it waits for, which it draws as one frame.
// `Bake` is changed only by the functions below.

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "history/bake_worker.h"
#include "history/chain.h"
#include "studio.h"

struct Studio;

// The job a bake thread was given, as the window knows it.
struct GivenJob {
    uint64_t id = 0;  // 0: none
    uint64_t version = 0;
    size_t stretch = 0;
    int64_t wanted = -1;
};

struct Bake {
    bool on = true;
    // A bake thread failed: the studio goes on as with the bake off until `bake on` starts the
    // threads again.
    bool broken = false;
    // The release render's checkpoints, found in memory and in the history cache or handed back
    // by the threads (see history/chain.h).
    HistoryChain chain;
    // The threads, the version of the show they draw, and the job each was given.
    BakeCrew crew;
    std::shared_ptr<const BakeVersion> version;
    uint64_t versions = 0;
    uint64_t jobs = 0;
    std::vector<GivenJob> given;
    // The `baked` event: at most one a second while baking.
    Clock::time_point lastEvent;
    int64_t framesAtEvent = 0;  // the threads' history frames at the last event
    double drawingMs = 0.0;     // the threads' time drawing, all told
    double drawingMsAtEvent = 0.0;
    bool reported = true;  // the end of the bake has been reported

    // The release frame of the paused row, wanted in the window: shown once its history is at
    // hand (a checkpoint of that very frame, or one a thread hands back).
    bool wanted = false;
    int64_t frame = 0;
    bool shown = false;          // the window shows it
    RequestId request;           // the seek it answers
    bool requestWarmed = false;  // that seek had its `warmed` of the warm-up already
    Clock::time_point start;
    // The jobs handed out for it since it was wanted, the history frames they drew (those of the
    // jobs that ended) and the earliest frame one drew from: the `warmed` event tells them.
    std::vector<uint64_t> towardWanted;
    int64_t framesTowardWanted = 0;
    int64_t firstDrawnTowardWanted = -1;
};

// A stretch of rows, [from, to].
struct RowSpan {
    double from = 0.0;
    double to = 0.0;
};

// A new bake from frame 0 (at the start, after a resize, or when everything drawn may change);
// starts the threads the first time.
void resetBake(Studio& studio);
// The tracks changed: the checkpoints whose history they change go, the chain follows whatever
// is held or cached for the new tracks, and the threads go on with the new version.
void rekeyBake(Studio& studio);
// Once a window frame: takes what the threads handed back, shows the wanted release frame once
// its history is at hand, and hands the threads what is left to draw, the wanted frame's
// stretch first. Hands out nothing new during a warm-up.
void serviceBake(Studio& studio);
// Joins the threads, at the end.
void stopBake(Studio& studio);
// `bake on` / `bake off`.
void setBake(Studio& studio, bool on);
// Paused: the window is to show the release frame of its row (at or before it), once it can.
void wantReleaseFrame(Studio& studio);
// True when the release frame of the row comes soon without a warm-up: a checkpoint lies within
// a spacing before it.
bool releaseFrameAtHand(const Studio& studio);
// The wanted release frame, once shown, answers `request` (the seek whose warm-up led to it,
// `warmed` when its warm-up's `warmed` was sent).
void answerWithReleaseFrame(Bake& bake, RequestId request, bool warmed);
// The seek still waiting for the wanted release frame that had no `warmed` yet, if any.
RequestId unansweredReleaseRequest(const Bake& bake);
// The frame shown is no longer the one the release render would show there (a seek, play).
void leaveReleaseFrame(Studio& studio);
// True while a screenshot should wait: a warm-up, or a wanted release frame not shown yet.
bool frameSettling(const Studio& studio);
// The rows whose release frames a checkpoint reaches, as spans in order (several where the
// bake left gaps between feedback clears); a stretch of which only its start is known adds none.
std::vector<RowSpan> bakedRows(const Bake& bake);
// The spans as a JSON list of [from, to] pairs.
nlohmann::json rowSpansJson(const std::vector<RowSpan>& spans);
// How many checkpoints the chain holds (the starts not counted).
size_t bakedCheckpoints(const Bake& bake);
// What the frame shown is ("release", "live", "warm-up", "baking").
const char* frameKind(const Studio& studio);
// The HUD's line about the bake: off, or how far it has come, its threads and its memory.
std::string bakeLine(const Studio& studio);
// The bake's frames per second and how far it has come, as an event (at most once a second).
void reportBake(Studio& studio);

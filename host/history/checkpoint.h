#pragma once

// The show's history: what one frame hands to the next. The feedback pass draws over the image
// the frame before drew, so a frame depends on every frame since the last feedback clear; the
// captions keep the caption their last change chose (its text and place are the show's story,
// taken anew whenever a state is put back, so that an edit of them leaves every history as it
// was). Everything else a frame draws (the tower's table and stencil, the composite image, the
// output) is drawn anew each frame.
//
// A release render is the show drawn from row 0 at a fixed rate: frame n at row
// n x rowsPerSecond / fps (the show's tempo gives its rows a second: 20 for the built-in one),
// after frames 0 to n-1 (what the capture tool writes into a video). Its history can be kept
// as checkpoints and put back, so that drawing on from a restored checkpoint gives the same
// bytes as drawing on without stopping: a frame late in the show is reached by restoring the
// nearest checkpoint before it and drawing the few frames between.
//
// The history starts again at every feedback clear: a frame whose row lies in a clear window
// draws its feedback image over an empty one, so from the last such frame of a window on the
// image depends on nothing drawn before. What the captions carry over from before is had
// without drawing, by stepping the caption logic over the frames before (stepCaptions). So the
// history of a start frame is its caption state alone, and the frames from it on are drawn
// from there with the bytes of the render from row 0.

#include <SFML/Graphics/RenderTarget.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "captions.h"
#include "frame.h"

// The rate of a release render: `fps` frames a second of a show of `rowsPerSecond` rows a
// second (rowsPerSecondOf its tempo, show_time.h).
struct ReleaseRate {
    double fps = 60.0;
    double rowsPerSecond = builtInRowsPerSecond;
    friend bool operator==(const ReleaseRate&, const ReleaseRate&) = default;
};
// The rate at `fps` of a show of `time`'s tempo.
ReleaseRate releaseRateOf(double fps, const ShowTime& time);

// Frame n of a release render lies at row n x rowsPerSecond / fps (the capture tool's rows
// from row 0, the same doubles).
double releaseRow(const ReleaseRate& rate, int64_t frame);
// The last frame whose row is at or before `row` (-1 when row 0 lies after it), and the first
// at or after it.
int64_t releaseFrameAtOrBefore(const ReleaseRate& rate, double row);
int64_t releaseFrameAtOrAfter(const ReleaseRate& rate, double row);

// The frames of a release render where its history starts again: frame 0 and, for every
// feedback clear of `scenes` after it, the last frame whose row lies in the clear's rows (none
// for a clear no frame's row falls in). Increasing.
std::vector<int64_t> historyStarts(const ReleaseRate& rate, const SceneRows& scenes);

// The history that frame `frame` of a release render is drawn from. Only the latest feedback
// image is kept: the feedback pass (with the tower, or alone) draws every pixel of the other
// one before anything reads it.
struct HistoryCheckpoint {
    int64_t frame = 0;                 // the frame drawn next from this history
    int side = 0;                      // the feedback image's edge, in pixels
    std::vector<uint8_t> latestImage;  // RGBA, bottom row first; empty at a start (see startCheckpoint)
    CaptionState captions;
};

// Bytes a checkpoint of a show `height` pixels high holds.
size_t checkpointBytes(int height);
// The history of `show` as it stands, as the history of frame `frame`.
HistoryCheckpoint takeCheckpoint(const ShowResources& show, int64_t frame);
// The same of the feedback image alone, with `captions` as the captions' state (for the bake's
// threads, which step no captions of their own).
HistoryCheckpoint takeImageCheckpoint(const GpuResources& gpu, int64_t frame, const CaptionState& captions);
// The history of a start frame (see historyStarts): its captions, and no feedback image, since
// the frame clears it before anything reads it. Restored, it leaves both images opaque black.
HistoryCheckpoint startCheckpoint(int64_t frame, int side, const CaptionState& captions);
// The caption state that frame `to` is drawn with, stepped without drawing from `captions`
// holding that of frame `from` (captions fresh from initCaptions hold that of frame 0).
void stepCaptionsTo(Captions& captions, const Track* textindex, const ReleaseRate& rate, int64_t from, int64_t to,
                    int width, int height);
// Puts a checkpoint's history back into `show`; false (with nothing changed) when the show's
// feedback images are not of the checkpoint's size.
bool restoreCheckpoint(ShowResources& show, const HistoryCheckpoint& checkpoint);
// The same of the feedback image alone.
bool restoreImage(GpuResources& gpu, const HistoryCheckpoint& checkpoint);
// The history a show starts with: both feedback images opaque black, the captions fresh.
void resetHistory(ShowResources& show, int width, int height);
// Draws the frame at `row` only as far as its feedback image goes (the clear, the feedback and
// the tower passes, by the scene rows `scenes`): what the bake's threads draw, whose captions
// come stepped apart.
void drawHistoryImage(GpuResources& gpu, const ShowTracks& tracks, const SceneRows& scenes, double row, int height);
// Draws the frame at `row` only as far as the history needs (the feedback image, and the
// caption step without drawing), by the scene rows of the show's settings, leaving the
// composite image and the output alone: for frames drawn only to reach a later one.
void drawHistoryFrame(ShowResources& show, double row, int width, int height);

// The frames between two checkpoints of a release render: at 640 x 360 on a software renderer
// a frame drawn as far as the history needs takes 15 to 35 ms, so that an exact jump (a
// checkpoint restored and at most this many frames drawn) stays well under a second.
inline constexpr int64_t historySpacing = 16;

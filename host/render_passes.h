#pragma once

// The full-screen passes of a frame. They draw into whatever the caller set up: the show
// draws into its window, tests and tools into framebuffers of their own.

#include "gl.h"
#include "gpu_resources.h"
#include "show_tracks.h"

// Row windows, bounds inclusive.
bool inFeedbackClearWindow(double row);  // exactly 0.0; 860 to 889; 3560 to 3589
bool inLogotypeWindow(double row);       // 1200 to 1360

// Offscreen stage, first step (before the row is read): binds the feedback framebuffer and
// sets its viewport (0, 0, height, height).
void beginOffscreenStage(GpuResources& gpu, int height);
// Offscreen stage, the rest: feedback clear, feedback and tower passes, then the logotype
// or the copy and the picture overlay into compositeTarget, then glFinish. Leaves
// compositeTarget's framebuffer bound.
void drawOffscreenStage(GpuResources& gpu, const ShowTracks& tracks, double row, int width, int height);
// Post pass: compositeTarget through the post-process into `outputFramebuffer` (0 for the
// window), then glFinish.
void drawPostPass(GpuResources& gpu, const ShowTracks& tracks, double row, GLuint outputFramebuffer, int width,
                  int height);

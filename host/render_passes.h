#pragma once

// The full-screen passes of a frame. They draw into whatever the caller set up: the show
// draws into its window, tests and tools into framebuffers of their own.

#include <functional>

#include "gl.h"
#include "gpu_resources.h"
#include "show_time.h"
#include "show_tracks.h"

// The steps of a frame, in the order they can run.
enum class Pass { clear, feedback, tower, logotype, copy, picture, captions, post, logo };
inline constexpr int passCount = 9;
inline constexpr const char* passNames[passCount] = {"clear",   "feedback", "tower", "logotype", "copy",
                                                     "picture", "captions", "post",  "logo"};

// When set, called after each step that a frame runs (benchmarks time the steps with it,
// the studio notes which scene drew); the show leaves it unset.
using AfterPass = std::function<void(Pass)>;

// How the picture overlay blends, from "picalpha" in single precision: by the minimum below
// 665, else by adding.
bool pictureBlendsByMinimum(float picalpha);

// Offscreen stage, first step (before the row is read): binds the framebuffer of the
// feedback image drawn next and sets its viewport (0, 0, height, height).
void beginOffscreenStage(GpuResources& gpu, int height);
// Offscreen stage, the rest: the history passes below, then the logotype (when `scene` says
// so) or the copy and the picture overlay into compositeTarget (as one pass when
// pictureDrawnInCopy), then glFinish. Leaves compositeTarget's framebuffer bound. `scene` is
// what the show's scene rows make of `row` (frameSceneAt, show_time.h).
void drawOffscreenStage(GpuResources& gpu, const ShowTracks& tracks, const FrameScene& scene, double row, int width,
                        int height, const AfterPass& afterPass = nullptr);
// The passes that draw the feedback image, the only image a frame hands to the next: the
// feedback clear (when `scene` clears), the feedback and tower passes (the tower left out in
// the logotype's rows; in the order that gpu.feedbackOrder chooses). They leave blending off
// and read nothing the composite passes draw, so a frame drawn only this far hands the next
// one the same image as a whole frame.
void drawHistoryPasses(GpuResources& gpu, const ShowTracks& tracks, const FrameScene& scene, double row, int height,
                       const AfterPass& afterPass = nullptr);
// Post pass: compositeTarget through the post-process into `outputFramebuffer` (0 for the
// window), then glFinish. Draws into the viewport in force.
void drawPostPass(GpuResources& gpu, const ShowTracks& tracks, double row, GLuint outputFramebuffer, int width,
                  int height);

// Where a pass takes the values of the uniforms of one's own its program declares (see
// show_tracks.h): the programs' list of them, the tracks, the frame's row.
struct OwnValues {
    const GpuResources* gpu = nullptr;
    const ShowTracks* tracks = nullptr;
    double row = 0.0;
};
// Selects a pass's program and sets the uniforms of one's own it declares, each the value of
// its track at the row (nothing more when `own` names no resources).
void useProgram(GLuint program, const OwnValues& own);

// The single passes the stages are made of, for measuring them one by one. Each selects
// its program with useProgram, feeds the show's uniforms and draws one rectangle over the
// viewport into the framebuffer that is bound; none waits for the GPU.
//
// Clears both feedback images, whole, to opaque black: the one the feedback pass reads
// next and the one it draws. Leaves the framebuffer of the image drawn next bound, as
// beginOffscreenStage does.
void clearFeedbackImage(GpuResources& gpu);
// Draws the next feedback image from the latest one (its framebuffer must be bound, as
// beginOffscreenStage leaves it), then makes the new image the latest.
void drawFeedbackPass(GpuResources& gpu, const ShowTracks& tracks, double row, int height);
// The tower pass. When the terrain table can hold the march's cells (and towerProgram reads
// it) it first draws the table and its bound table for this frame's "y", putting back the
// framebuffer and the viewport, and draws with towerProgram, the table bound on unit 0 and
// the bound table on unit 1; otherwise it draws with towerInlineProgram.
void drawTowerPass(GpuResources& gpu, const ShowTracks& tracks, double row, int height);

// The terrain table of the tower pass, for tests and tools that draw the tower themselves.
// The reach, in cells on x and on z, of every march for these values of "y" and "rot": no
// step leaves the square of cell columns from -reach to reach. -1 when the table cannot hold
// that square (or "y" is 0 or not a number).
int terrainTableReach(float y, float rot);
// The program the tower pass draws with at these values of "y" and "rot".
GLuint towerProgramFor(const GpuResources& gpu, float y, float rot);
// Draws the table for `y` over the square of `reach` with `program` (built from fs_terrain),
// then, when `maxProgram` (fs_terrain's maximum form) is given and the table has its bound
// table, the bound table; then puts back the framebuffer, the viewport, the stencil test and
// blending in force. Each program gets the uniforms of one's own from `own` (none when it
// names no resources).
void drawTerrainTable(const TerrainTable& table, GLuint program, float y, int reach, GLuint maxProgram = 0,
                      const OwnValues& own = {});
void drawLogotypePass(GpuResources& gpu, const ShowTracks& tracks, double row, int width, int height);
// Copies the latest feedback image through the feedback program; "zoom" is the one the
// last feedback pass set.
void drawCopyPass(GpuResources& gpu, const ShowTracks& tracks, double row, int width, int height);
// Blends the picture chosen by "pic" over what is bound; nothing when "pic" names no slot.
void drawPictureOverlay(GpuResources& gpu, const ShowTracks& tracks, double row, int width, int height);
// Whether the copy pass draws this frame's picture overlay itself: gpu.pictureOverlay allows
// it, "pic" names a picture, and "picalpha" selects the minimum mode and is finite.
bool pictureDrawnInCopy(const GpuResources& gpu, const ShowTracks& tracks, double row);
// The copy pass and the picture overlay in one pass, when pictureDrawnInCopy: the same bytes
// as the two, the image read on unit 1 and the picture on unit 0. Sets the blend function
// and equation the overlay would leave; blending stays off.
void drawCopyWithPicture(GpuResources& gpu, const ShowTracks& tracks, double row, int width, int height);

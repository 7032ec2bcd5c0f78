#pragma once

// Every GPU object the frame uses: the six shader programs, the two render targets and the
// 13 pictures. Created once at start-up in the window's context and kept for the whole run.

#include <SFML/Graphics/Texture.hpp>
#include <array>
#include <string>

#include "gl.h"

constexpr int pictureCount = 13;

// A colour-only render target: one texture and the framebuffer it is attached to.
struct RenderTarget {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    int width = 0;
    int height = 0;
};

// The square feedback image. The feedback pass reads last frame's image while it draws the
// new one, so it lives in two targets that swap roles every frame: `images[current]` holds
// the latest image, the other one is drawn next.
struct FeedbackTarget {
    RenderTarget images[2];
    int current = 0;
};

struct GpuResources {
    GLuint towerProgram = 0;
    GLuint logotypeProgram = 0;
    GLuint hexRainProgram = 0;
    GLuint feedbackProgram = 0;
    GLuint pictureProgram = 0;
    GLuint postProgram = 0;
    FeedbackTarget feedbackTarget;
    RenderTarget compositeTarget;
    std::array<sf::Texture, pictureCount> pictures;
};

// The picture files by slot; the "pic" track value of a slot is the slot number plus 1.
extern const char* const pictureFiles[pictureCount];

// Builds the six programs from the embedded shader texts, in their fixed order.
void createPrograms(GpuResources& gpu);
// One colour-only target: an RGBA8 texture (repeat, nearest, no mipmaps) attached to a new
// framebuffer, cleared to opaque black so that nothing reads undefined contents. Leaves
// framebuffer 0 bound. False when the framebuffer is incomplete.
bool createRenderTarget(RenderTarget& target, int width, int height);
// Creates feedbackTarget (height x height) and compositeTarget (width x height), both
// cleared to opaque black. False when a framebuffer is incomplete.
bool createRenderTargets(GpuResources& gpu, int width, int height);
// Loads the 13 pictures from "gfx/" (relative to the working directory) in their fixed
// order; smoothing on for slots 0 to 11.
void loadPictures(GpuResources& gpu);

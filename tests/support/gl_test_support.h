#pragma once

// Support for tests that draw with real OpenGL: a context on the X server named by DISPLAY
// (Xvfb with Mesa's software renderer in CI), offscreen targets and pixel read-back.

#include <SFML/Graphics/RenderWindow.hpp>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gl.h"
#include "gpu_resources.h"

// A hidden window whose context is current on return, created on first use and kept for the
// test program's life. Its size is only that of its own (unused) framebuffer. When the
// environment names a renderer (PLANETSHOW_TEST_RENDERER, e.g. "softpipe"), the context's
// GL_RENDERER must contain that name, or the test fails: a run meant for a second renderer
// must not pass on the first one unseen.
sf::RenderWindow& testWindow();

// How many scenes of a random series of `scenes` a test draws: all of them, or only the first
// N when the environment sets PLANETSHOW_SCENE_SAMPLE=N (a slow renderer draws a sample). A
// value that is not a whole number from 1 on fails the test.
int sampledScenes(int scenes);

// The show's six programs and its two render targets at width x height, in the test window's
// context (the test fails when a target is incomplete); no pictures.
std::unique_ptr<GpuResources> makeTestGpu(int width, int height);

// An RGBA8 colour texture with a framebuffer, nearest filtering, cleared to `clear`.
struct OffscreenTarget {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    int width = 0;
    int height = 0;
};
OffscreenTarget makeOffscreenTarget(int width, int height, std::array<float, 4> clear = {0, 0, 0, 1});
void destroyOffscreenTarget(OffscreenTarget& target);

// Uploads RGBA8 pixels (rows bottom to top) into a texture; returns the texture name.
GLuint makeTexture(int width, int height, const std::vector<uint8_t>& rgba, GLint filter = GL_NEAREST,
                   GLint wrap = GL_REPEAT);

struct Rgba8 {
    uint8_t r, g, b, a;
};
// Reads the pixels of a framebuffer, rows bottom to top, 4 bytes a pixel.
std::vector<uint8_t> readPixels(GLuint framebuffer, int width, int height);
Rgba8 pixelAt(GLuint framebuffer, int x, int y);

// Compiles and links a program for a test and fails the test (ADD_FAILURE) with the info
// log when the driver reports an error. `vertexSource` may be nullptr.
GLuint buildTestProgram(const char* vertexSource, const char* fragmentSource);

// Writes RGBA8 pixels (rows bottom to top) as a PNG, for looking at a test's output.
bool savePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

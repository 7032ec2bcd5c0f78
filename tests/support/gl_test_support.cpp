/*
 * Gives the OpenGL tests one shared context and the small tools that draw into it and read back
 * from it. testWindow makes the context on first use and makes it current again on each later
 * call, so it has to run before the other OpenGL helpers; makeTestGpu calls it itself. A test then
 * draws into an offscreen target, fetches the result with readPixels or pixelAt, and can hand the
 * bytes of readPixels to savePng. Bindings and pixel-store settings belong to the context, not to
 * a helper: makeOffscreenTarget, readPixels and pixelAt leave their framebuffer bound.
 */
#include "gl_test_support.h"

#include <SFML/Graphics/Image.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gl_program.h"
#include "gpu_resources.h"

sf::RenderWindow& testWindow()
{
    // Never destroyed: one context for the test program's whole life, made once. (That the
    // OpenGL driver stays loaded for the leak check at exit, whatever else a test makes and
    // destroys, is kept by the sanitizer build itself: tests/support/keep_loaded.cpp.)
    static sf::RenderWindow* window = nullptr;
    // Runs once, so a wrong renderer fails only the test that asks for the window first.
    if (window == nullptr) {
        // Depth 24 bits, stencil 8, no multisampling, OpenGL 3.0.
        sf::ContextSettings settings(24, 8, 0, 3, 0);
        window = new sf::RenderWindow(sf::VideoMode(64, 64, 32), "planetshow test", sf::Style::None, settings);
        window->setVisible(false);
        // glGetString needs a current context, so this comes before the renderer is read.
        window->setActive(true);
        const char* wanted = std::getenv("PLANETSHOW_TEST_RENDERER");
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        if (wanted != nullptr && *wanted != '\0') {
            EXPECT_TRUE(renderer != nullptr && std::strstr(renderer, wanted) != nullptr)
                << "the renderer is " << (renderer != nullptr ? renderer : "unknown") << ", not " << wanted;
        }
    }
    window->setActive(true);
    return *window;
}

int sampledScenes(int scenes)
{
    const char* sample = std::getenv("PLANETSHOW_SCENE_SAMPLE");
    if (sample == nullptr) return scenes;
    char* end = nullptr;
    const long n = std::strtol(sample, &end, 10);
    // The first test catches text without digits, the second a tail as in "12x".
    if (end == sample || *end != '\0' || n < 1) {
        ADD_FAILURE() << "PLANETSHOW_SCENE_SAMPLE is " << sample << ", not a whole number from 1 on";
        return scenes;
    }
    // The minimum is taken as long, so a huge number is cut to `scenes` before the narrowing cast.
    return static_cast<int>(std::min<long>(n, scenes));
}

OffscreenTarget makeOffscreenTarget(int width, int height, std::array<float, 4> clear)
{
    RenderTarget created;
    EXPECT_TRUE(createRenderTarget(created, width, height));
    const OffscreenTarget target{created.texture, created.framebuffer, width, height};
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target.framebuffer);
    glViewport(0, 0, width, height);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    // The clear colour is context state; without this reset a later glClear would reuse this
    // target's colour.
    glClearColor(0, 0, 0, 1);
    return target;
}

void destroyOffscreenTarget(OffscreenTarget& target)
{
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glDeleteFramebuffersEXT(1, &target.framebuffer);
    glDeleteTextures(1, &target.texture);
    // With the names zeroed, a second call deletes name 0, which OpenGL ignores.
    target = {};
}

GLuint makeTexture(int width, int height, const std::vector<uint8_t>& rgba, GLint filter, GLint wrap)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    // Only level 0 is uploaded, so a mipmap filter here would leave the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // Rows are tightly packed: at width 3 a row is 12 bytes, which an alignment of 8 would take as
    // 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

std::vector<uint8_t> readPixels(GLuint framebuffer, int width, int height)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

Rgba8 pixelAt(GLuint framebuffer, int x, int y)
{
    Rgba8 pixel{};
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    return pixel;
}

GLuint buildTestProgram(const char* vertexSource, const char* fragmentSource)
{
    std::string error;
    const GLuint program = buildProgram(vertexSource, fragmentSource, error);
    if (program == 0) ADD_FAILURE() << error;
    return program;
}

bool savePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba)
{
    // The image library wants rows top to bottom.
    std::vector<uint8_t> flipped(rgba.size());
    const size_t stride = static_cast<size_t>(width) * 4;
    // Row r goes to height - 1 - r: with three rows, 0 lands on 2, 1 stays and 2 lands on 0.
    for (int row = 0; row < height; ++row)
        std::copy_n(rgba.begin() + static_cast<std::ptrdiff_t>(row * stride), stride,
                    flipped.begin() + static_cast<std::ptrdiff_t>((height - 1 - row) * stride));
    sf::Image image;
    image.create(static_cast<unsigned>(width), static_cast<unsigned>(height), flipped.data());
    return image.saveToFile(path);
}

std::unique_ptr<GpuResources> makeTestGpu(int width, int height)
{
    // The programs and targets below need a current context.
    testWindow();
    auto gpu = std::make_unique<GpuResources>();
    createPrograms(*gpu);
    EXPECT_TRUE(createRenderTargets(*gpu, width, height));
    return gpu;
}

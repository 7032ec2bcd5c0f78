#include "render_passes.h"

#include <SFML/Graphics/Texture.hpp>

#include "sync.h"

namespace {

// Uniform locations are looked up by name at every set: nothing is kept between passes.
void setUniform1f(GLuint program, const char* name, float x)
{
    glUniform1f(glGetUniformLocation(program, name), x);
}

void setUniform2f(GLuint program, const char* name, float x, float y)
{
    glUniform2f(glGetUniformLocation(program, name), x, y);
}

void setUniform4f(GLuint program, const char* name, float x, float y, float z, float w)
{
    glUniform4f(glGetUniformLocation(program, name), x, y, z, w);
}

void setUniform1i(GLuint program, const char* name, GLint x)
{
    glUniform1i(glGetUniformLocation(program, name), x);
}

float value(const Track* track, double row)
{
    return static_cast<float>(trackValue(track, row));
}

// One rectangle over the whole viewport (identity matrices).
void drawRectangle()
{
    glRecti(1, 1, -1, -1);
}

RenderTarget& latestFeedbackImage(GpuResources& gpu)
{
    return gpu.feedbackTarget.images[gpu.feedbackTarget.current];
}

RenderTarget& nextFeedbackImage(GpuResources& gpu)
{
    return gpu.feedbackTarget.images[1 - gpu.feedbackTarget.current];
}

void clearToOpaqueBlack()
{
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace

bool inFeedbackClearWindow(double row)
{
    return row == 0.0 || (row >= 860.0 && row <= 889.0) || (row >= 3560.0 && row <= 3589.0);
}

bool inLogotypeWindow(double row)
{
    return row >= 1200.0 && row <= 1360.0;
}

void beginOffscreenStage(GpuResources& gpu, int height)
{
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, nextFeedbackImage(gpu).framebuffer);
    glViewport(0, 0, height, height);
}

void clearFeedbackImage(GpuResources& gpu)
{
    // Both images, whole: after a resize to a smaller height the pass draws only part of the
    // image it writes, and what it leaves there would come back through the wrapping reads
    // of a later frame. A clear ignores the viewport.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, latestFeedbackImage(gpu).framebuffer);
    clearToOpaqueBlack();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, nextFeedbackImage(gpu).framebuffer);
    clearToOpaqueBlack();
}

void drawFeedbackPass(GpuResources& gpu, const ShowTracks& tracks, double row, int height)
{
    const GLuint program = gpu.feedbackProgram;
    const float h = static_cast<float>(height);
    glUseProgram(program);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, latestFeedbackImage(gpu).texture);
    glActiveTexture(GL_TEXTURE0);
    setUniform1f(program, "y", static_cast<float>(row));
    setUniform1f(program, "rot", value(tracks.camRot, row));
    setUniform2f(program, "k", h, h);
    setUniform1i(program, "tex", 0);
    setUniform2f(program, "zoom", value(tracks.zoomx, row), value(tracks.zoomy, row));
    drawRectangle();
    // The image just drawn is now the latest; the older one is drawn over next frame.
    gpu.feedbackTarget.current = 1 - gpu.feedbackTarget.current;
}

void drawTowerPass(GpuResources& gpu, const ShowTracks& tracks, double row, int height)
{
    const GLuint program = gpu.towerProgram;
    const float h = static_cast<float>(height);
    glUseProgram(program);
    setUniform1f(program, "y", value(tracks.camDist, row));
    setUniform1f(program, "warpfactor", value(tracks.warpfactor, row));
    setUniform1f(program, "rot", value(tracks.camRot, row));
    setUniform2f(program, "k", h, h);
    setUniform4f(program, "tower", value(tracks.towerx, row), value(tracks.towery, row), value(tracks.waves, row),
                 value(tracks.wavelen, row));
    drawRectangle();
}

void drawLogotypePass(GpuResources& gpu, const ShowTracks& tracks, double row, int width, int height)
{
    const GLuint program = gpu.logotypeProgram;
    glUseProgram(program);
    setUniform1f(program, "y", value(tracks.camDist, row));
    setUniform1f(program, "rot", value(tracks.camRot, row));
    setUniform2f(program, "k", static_cast<float>(width), static_cast<float>(height));
    drawRectangle();
}

void drawCopyPass(GpuResources& gpu, const ShowTracks& tracks, double row, int width, int height)
{
    const GLuint program = gpu.feedbackProgram;
    glUseProgram(program);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, latestFeedbackImage(gpu).texture);
    glActiveTexture(GL_TEXTURE0);
    setUniform1f(program, "y", static_cast<float>(row));
    setUniform1f(program, "rot", value(tracks.camRot, row));
    setUniform2f(program, "k", static_cast<float>(width), static_cast<float>(height));
    setUniform1i(program, "tex", 0);
    drawRectangle();
}

void drawPictureOverlay(GpuResources& gpu, const ShowTracks& tracks, double row, int width, int height)
{
    const int32_t number = truncateToInt32(trackValue(tracks.pic, row));
    if (number < 1 || number > pictureCount) return;
    const int slot = number - 1;

    // The same single-precision value picks the blending here and the alpha in the shader.
    const float picalpha = value(tracks.picalpha, row);
    glEnable(GL_BLEND);
    if (picalpha < 665.0f) {
        glBlendFunc(GL_SRC_COLOR, GL_DST_ALPHA);
        glBlendEquation(GL_MIN);
    } else {
        glBlendFunc(GL_SRC_ALPHA, GL_DST_COLOR);
        glBlendEquation(GL_FUNC_ADD);
    }
    sf::Texture::bind(&gpu.pictures[static_cast<size_t>(slot)], sf::Texture::Normalized);

    const GLuint program = gpu.pictureProgram;
    glUseProgram(program);
    setUniform1f(program, "y", value(tracks.camDist, row));
    setUniform1f(program, "rot", value(tracks.camRot, row));
    setUniform2f(program, "k", static_cast<float>(width), static_cast<float>(height));
    setUniform1i(program, "tex", 0);
    setUniform2f(program, "zoom", 0.5f, 0.5f);
    setUniform1f(program, "picalpha", picalpha);
    drawRectangle();
    // Blending goes off; its function and equation stay as set.
    glDisable(GL_BLEND);
}

void drawOffscreenStage(GpuResources& gpu, const ShowTracks& tracks, double row, int width, int height,
                        const AfterPass& afterPass)
{
    auto done = [&afterPass](Pass pass) {
        if (afterPass) afterPass(pass);
    };
    if (inFeedbackClearWindow(row)) {
        clearFeedbackImage(gpu);
        done(Pass::clear);
    }
    const bool logotype = inLogotypeWindow(row);
    if (logotype) {
        drawFeedbackPass(gpu, tracks, row, height);
        done(Pass::feedback);
    } else if (gpu.feedbackOrder == FeedbackOrder::plain) {
        drawFeedbackPass(gpu, tracks, row, height);
        done(Pass::feedback);
        drawTowerPass(gpu, tracks, row, height);
        done(Pass::tower);
    } else {
        // Every pixel the tower draws is its own whatever the feedback pass drew there first,
        // and the feedback pass reads only the other image: so the tower goes first and marks
        // its pixels, and the feedback pass shades only the others. The renderer tests the
        // stencil before it runs the fragment program, and skips the program for groups of
        // pixels that all fail. Discarded tower fragments leave no mark.
        glClearStencil(0);
        glClear(GL_STENCIL_BUFFER_BIT);
        glEnable(GL_STENCIL_TEST);
        glStencilMask(0xff);
        glStencilFunc(GL_ALWAYS, 1, 0xff);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        drawTowerPass(gpu, tracks, row, height);
        done(Pass::tower);
        glStencilFunc(GL_EQUAL, 0, 0xff);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        drawFeedbackPass(gpu, tracks, row, height);
        glDisable(GL_STENCIL_TEST);
        done(Pass::feedback);
    }

    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, gpu.compositeTarget.framebuffer);
    glViewport(0, 0, width, height);
    clearToOpaqueBlack();
    if (logotype) {
        drawLogotypePass(gpu, tracks, row, width, height);
        done(Pass::logotype);
    } else {
        drawCopyPass(gpu, tracks, row, width, height);
        done(Pass::copy);
        drawPictureOverlay(gpu, tracks, row, width, height);
        done(Pass::picture);
    }
    glFinish();
}

void drawPostPass(GpuResources& gpu, const ShowTracks& tracks, double row, GLuint outputFramebuffer, int width,
                  int height)
{
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, outputFramebuffer);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, gpu.compositeTarget.texture);

    const GLuint program = gpu.postProgram;
    glUseProgram(program);
    setUniform2f(program, "k", static_cast<float>(width), static_cast<float>(height));
    setUniform1i(program, "tex", 0);
    setUniform2f(program, "zoom", 1.0f, 1.0f);
    setUniform1f(program, "contrast", value(tracks.contrast, row));
    setUniform1f(program, "brightness", value(tracks.brightness, row));
    setUniform1f(program, "multiple", value(tracks.multiple, row));
    drawRectangle();
    glFinish();
}

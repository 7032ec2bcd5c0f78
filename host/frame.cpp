#include "frame.h"

#include "logo_mesh.h"
#include "render_passes.h"

void drawFrame(GpuResources& gpu, const ShowTracks& tracks, Captions& captions, const FrameTargets& targets,
               double row, int width, int height)
{
    beginOffscreenStage(gpu, height);
    drawOffscreenStage(gpu, tracks, row, width, height);
    glBindTexture(GL_TEXTURE_2D, 0);
    captionStep(captions, *targets.sfmlTarget, tracks.textindex, row, width, height);
    drawPostPass(gpu, tracks, row, targets.outputFramebuffer, width, height);
    drawLogo(*targets.sfmlTarget, row);
}

void drawLogo(sf::RenderTarget& target, double row)
{
    // The logo goes wherever the post pass drew. The windowing library may bind the window's
    // own framebuffer when it first activates its target, so put the caller's binding back.
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    const int32_t shapes[3][2] = {{0, 0}, {1, 0}, {2, 1}};
    for (const auto& [shape, shade] : shapes) {
        target.pushGLStates();
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(framebuffer));
        drawLogoShape(shape, shade, row);
        target.popGLStates();
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(framebuffer));
    }
}

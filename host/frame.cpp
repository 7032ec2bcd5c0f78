#include "frame.h"

#include "logo_mesh.h"
#include "render_passes.h"
#include "screen.h"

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

bool handleWindowEvent(const sf::Event& event)
{
    if (event.type == sf::Event::Closed) return true;
    // A tap of Escape that began and ended between two tests of the key still ends the
    // show: its press waits in the queue.
    if (event.type == sf::Event::KeyPressed && event.key.code == sf::Keyboard::Escape) return true;
    if (event.type == sf::Event::Resized) {
        glViewport(0, 0, static_cast<GLsizei>(event.size.width), static_cast<GLsizei>(event.size.height));
        screenWidth = static_cast<int32_t>(event.size.width);
        screenHeight = static_cast<int32_t>(event.size.height);
    }
    return false;
}

#include "render_passes.h"

#include <SFML/Graphics/Texture.hpp>
#include <cmath>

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

void useProgram(GLuint program, const OwnValues& own)
{
    glUseProgram(program);
    if (own.gpu == nullptr) return;
    for (const OwnUniform& uniform : own.gpu->ownUniforms)
        if (uniform.program == program)
            glUniform1f(uniform.location, value(ownTrackNamed(*own.tracks, uniform.name), own.row));
}

bool pictureBlendsByMinimum(float picalpha)
{
    return picalpha < 665.0f;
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
    useProgram(program, {&gpu, &tracks, row});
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

int terrainTableReach(float y, float rot)
{
    // The ray starts within |camera| + 10 of the origin (the camera's turn keeps its length, then
    // 10 is added to its height) and moves by at most 200 unit steps; the margins cover the
    // rounding of the steps, of the unit direction and of the cell size.
    const double cell = std::fabs(static_cast<double>(y) * 0.1);
    const double dolly = static_cast<double>(rot) - 14.5;
    const double start = std::sqrt(0.25 + 0.09 + dolly * dolly) + 10.0;
    const double cells = (start + 200.0 * 1.001 + 1.0) / (cell * (1.0 - 1e-5)) + 3.0;
    if (!(cell > 0.0) || !(cells < terrainTableSize / 2 - 1)) return -1;
    return static_cast<int>(std::ceil(cells));
}

void drawTerrainTable(const TerrainTable& table, GLuint program, float y, int reach, GLuint maxProgram,
                      const OwnValues& own)
{
    GLint framebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    const bool stencil = glIsEnabled(GL_STENCIL_TEST) == GL_TRUE;
    const bool blend = glIsEnabled(GL_BLEND) == GL_TRUE;
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, table.framebuffer);
    const int side = 2 * reach + 1;
    glViewport(0, 0, side, side);
    useProgram(program, own);
    setUniform1f(program, "y", y);
    setUniform1f(program, "reach", static_cast<float>(reach));
    drawRectangle();
    if (maxProgram != 0 && table.bounded) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, table.boundFramebuffer);
        glViewport(0, 0, side, terrainBoundRows);
        useProgram(maxProgram, own);
        setUniform1f(maxProgram, "y", y);
        setUniform1f(maxProgram, "reach", static_cast<float>(reach));
        drawRectangle();
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(framebuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (stencil) glEnable(GL_STENCIL_TEST);
    if (blend) glEnable(GL_BLEND);
}

GLuint towerProgramFor(const GpuResources& gpu, float y, float rot)
{
    const bool table = gpu.terrainTable.usable && terrainTableReach(y, rot) >= 0 &&
        glGetUniformLocation(gpu.towerProgram, "terrain") >= 0;
    return table ? gpu.towerProgram : gpu.towerInlineProgram;
}

void drawTowerPass(GpuResources& gpu, const ShowTracks& tracks, double row, int height)
{
    const float y = value(tracks.camDist, row);
    const float rot = value(tracks.camRot, row);
    const GLuint program = towerProgramFor(gpu, y, rot);
    const bool table = program == gpu.towerProgram && program != gpu.towerInlineProgram;
    const int reach = terrainTableReach(y, rot);
    if (table)
        drawTerrainTable(gpu.terrainTable, gpu.terrainProgram, y, reach, gpu.terrainMaxProgram, {&gpu, &tracks, row});
    const float h = static_cast<float>(height);
    useProgram(program, {&gpu, &tracks, row});
    if (table) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, gpu.terrainTable.boundTexture);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, gpu.terrainTable.texture);
        setUniform1i(program, "terrain", 0);
        setUniform1f(program, "terrainReach", static_cast<float>(reach));
        setUniform1i(program, "terrainBound", 1);
        // No bound table: a widest window of 0 columns, which the march takes as no bound.
        setUniform1f(program, "terrainWindow",
                     gpu.terrainTable.bounded ? static_cast<float>(terrainBoundWidest) : 0.0f);
    }
    setUniform1f(program, "y", y);
    setUniform1f(program, "warpfactor", value(tracks.warpfactor, row));
    setUniform1f(program, "rot", rot);
    setUniform2f(program, "k", h, h);
    setUniform4f(program, "tower", value(tracks.towerx, row), value(tracks.towery, row), value(tracks.waves, row),
                 value(tracks.wavelen, row));
    drawRectangle();
}

void drawLogotypePass(GpuResources& gpu, const ShowTracks& tracks, double row, int width, int height)
{
    const GLuint program = gpu.logotypeProgram;
    useProgram(program, {&gpu, &tracks, row});
    setUniform1f(program, "y", value(tracks.camDist, row));
    setUniform1f(program, "rot", value(tracks.camRot, row));
    setUniform2f(program, "k", static_cast<float>(width), static_cast<float>(height));
    drawRectangle();
}

void drawCopyPass(GpuResources& gpu, const ShowTracks& tracks, double row, int width, int height)
{
    const GLuint program = gpu.feedbackProgram;
    useProgram(program, {&gpu, &tracks, row});
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, latestFeedbackImage(gpu).texture);
    glActiveTexture(GL_TEXTURE0);
    setUniform1f(program, "y", static_cast<float>(row));
    setUniform1f(program, "rot", value(tracks.camRot, row));
    setUniform2f(program, "k", static_cast<float>(width), static_cast<float>(height));
    setUniform1i(program, "tex", 0);
    drawRectangle();
}

namespace {

// The slot of the picture "pic" names at `row`, or -1 when it names none.
int pictureSlot(const GpuResources& gpu, const ShowTracks& tracks, double row)
{
    const int32_t number = truncateToInt32(trackValue(tracks.pic, row));
    return number >= 1 && number <= static_cast<int32_t>(gpu.pictures.size()) ? number - 1 : -1;
}

// The blend function and equation of the overlay for this "picalpha".
void setPictureBlending(float picalpha)
{
    if (pictureBlendsByMinimum(picalpha)) {
        glBlendFunc(GL_SRC_COLOR, GL_DST_ALPHA);
        glBlendEquation(GL_MIN);
    } else {
        glBlendFunc(GL_SRC_ALPHA, GL_DST_COLOR);
        glBlendEquation(GL_FUNC_ADD);
    }
}

}  // namespace

void drawPictureOverlay(GpuResources& gpu, const ShowTracks& tracks, double row, int width, int height)
{
    const int slot = pictureSlot(gpu, tracks, row);
    if (slot < 0) return;

    // The same single-precision value picks the blending here and the alpha in the shader.
    const float picalpha = value(tracks.picalpha, row);
    glEnable(GL_BLEND);
    setPictureBlending(picalpha);
    sf::Texture::bind(&gpu.pictures[static_cast<size_t>(slot)], sf::Texture::Normalized);

    const GLuint program = gpu.pictureProgram;
    useProgram(program, {&gpu, &tracks, row});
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

bool pictureDrawnInCopy(const GpuResources& gpu, const ShowTracks& tracks, double row)
{
    // An infinite alpha makes the picture's colour not a number, which the minimum of the
    // blending and the one in the shader need not treat alike.
    const float picalpha = value(tracks.picalpha, row);
    return gpu.pictureOverlay == PictureOverlay::inCopy && pictureSlot(gpu, tracks, row) >= 0 &&
        pictureBlendsByMinimum(picalpha) && std::isfinite(picalpha);
}

void drawCopyWithPicture(GpuResources& gpu, const ShowTracks& tracks, double row, int width, int height)
{
    const int slot = pictureSlot(gpu, tracks, row);
    const float picalpha = value(tracks.picalpha, row);
    const GLuint program = gpu.copyPictureProgram;
    useProgram(program, {&gpu, &tracks, row});
    glEnable(GL_TEXTURE_2D);
    // The image on unit 1; the picture on unit 0, where the separate overlay leaves it.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, latestFeedbackImage(gpu).texture);
    glActiveTexture(GL_TEXTURE0);
    sf::Texture::bind(&gpu.pictures[static_cast<size_t>(slot)], sf::Texture::Normalized);
    setUniform1f(program, "y", static_cast<float>(row));
    setUniform1f(program, "rot", value(tracks.camRot, row));
    setUniform2f(program, "k", static_cast<float>(width), static_cast<float>(height));
    // The zoom the feedback pass of this frame set in its own program.
    setUniform2f(program, "zoom", value(tracks.zoomx, row), value(tracks.zoomy, row));
    setUniform1i(program, "tex", 1);
    setUniform1i(program, "picture", 0);
    setUniform1f(program, "picalpha", picalpha);
    drawRectangle();
    // The blend state that the separate overlay would leave for the frames after.
    setPictureBlending(picalpha);
}

void drawHistoryPasses(GpuResources& gpu, const ShowTracks& tracks, const FrameScene& scene, double row, int height,
                       const AfterPass& afterPass)
{
    auto done = [&afterPass](Pass pass) {
        if (afterPass) afterPass(pass);
    };
    if (scene.clearsFeedback) {
        clearFeedbackImage(gpu);
        done(Pass::clear);
    }
    if (scene.logotype) {
        drawFeedbackPass(gpu, tracks, row, height);
        done(Pass::feedback);
    } else if (gpu.feedbackOrder == FeedbackOrder::plain || gpu.feedbackTarget.stencil == 0) {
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
}

void drawOffscreenStage(GpuResources& gpu, const ShowTracks& tracks, const FrameScene& scene, double row, int width,
                        int height, const AfterPass& afterPass)
{
    auto done = [&afterPass](Pass pass) {
        if (afterPass) afterPass(pass);
    };
    drawHistoryPasses(gpu, tracks, scene, row, height, afterPass);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, gpu.compositeTarget.framebuffer);
    glViewport(0, 0, width, height);
    clearToOpaqueBlack();
    if (scene.logotype) {
        drawLogotypePass(gpu, tracks, row, width, height);
        done(Pass::logotype);
    } else if (pictureDrawnInCopy(gpu, tracks, row)) {
        drawCopyWithPicture(gpu, tracks, row, width, height);
        done(Pass::copy);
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
    useProgram(program, {&gpu, &tracks, row});
    setUniform2f(program, "k", static_cast<float>(width), static_cast<float>(height));
    setUniform1i(program, "tex", 0);
    setUniform2f(program, "zoom", 1.0f, 1.0f);
    setUniform1f(program, "contrast", value(tracks.contrast, row));
    setUniform1f(program, "brightness", value(tracks.brightness, row));
    setUniform1f(program, "multiple", value(tracks.multiple, row));
    drawRectangle();
    glFinish();
}

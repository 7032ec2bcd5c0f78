#include "gpu_resources.h"

#include "shader_sources.h"

const char* const pictureFiles[pictureCount] = {
    "gfx/pfizer.png",  "gfx/pirna.png", "gfx/velda.png",  "gfx/tovri.png",          "gfx/luckystrike.png",
    "gfx/mesko.png",   "gfx/luckytext.png", "gfx/martini.png", "gfx/nopee.png",      "gfx/credut.png",
    "gfx/title.png",   "gfx/korvidal-tovri.png", "gfx/credut2.png",
};

void createPrograms(GpuResources& gpu)
{
    GLuint* programs[] = {&gpu.towerProgram,    &gpu.logotypeProgram, &gpu.hexRainProgram,
                          &gpu.feedbackProgram, &gpu.pictureProgram,  &gpu.postProgram};
    for (GLuint* program : programs) *program = glCreateProgram();

    // Source i of the table goes to this program; the vertex text and the tower text both
    // belong to the tower program.
    GLuint* owners[shaderSourceCount] = {&gpu.towerProgram,    &gpu.towerProgram,   &gpu.logotypeProgram,
                                         &gpu.hexRainProgram,  &gpu.feedbackProgram, &gpu.pictureProgram,
                                         &gpu.postProgram};
    GLuint shader = 0;
    for (int i = 0; i < shaderSourceCount; ++i) {
        shader = glCreateShader(i == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        const char* text = shaderSources[i];
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        glAttachShader(*owners[i], shader);
    }

    for (GLuint* program : programs) glLinkProgram(*program);
}

bool createRenderTarget(RenderTarget& target, int width, int height)
{
    target.width = width;
    target.height = height;
    glGenTextures(1, &target.texture);
    glBindTexture(GL_TEXTURE_2D, target.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);

    glGenFramebuffersEXT(1, &target.framebuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target.framebuffer);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target.texture, 0);
    const bool complete = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    if (complete) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    return complete;
}

bool createRenderTargets(GpuResources& gpu, int width, int height)
{
    for (RenderTarget& image : gpu.feedbackTarget.images)
        if (!createRenderTarget(image, height, height)) return false;
    gpu.feedbackTarget.current = 0;
    return createRenderTarget(gpu.compositeTarget, width, height);
}

void loadPictures(GpuResources& gpu)
{
    const int loadOrder[pictureCount] = {12, 11, 10, 9, 8, 7, 6, 5, 3, 4, 1, 2, 0};
    for (int slot : loadOrder) gpu.pictures[slot].loadFromFile(pictureFiles[slot]);
    for (int slot = 0; slot < 12; ++slot) gpu.pictures[slot].setSmooth(true);
}

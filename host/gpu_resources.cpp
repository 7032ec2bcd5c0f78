/*
 * Makes and deletes the GL objects a GpuResources holds, and reads its picture files into
 * textures. createPrograms makes, compiles and links the programs of programTable, then
 * findOwnUniforms asks the linked ones which float uniforms they declare. The render targets and
 * the terrain tables both come from makeTextureFramebuffer, which leaves its framebuffer bound, so
 * its callers set the binding afterwards. A change of size needs deleteRenderTargets before
 * createRenderTargets, because creating overwrites the names held. All but picturesOf and
 * unreadablePicture need a current context.
 */
#include "gpu_resources.h"

#include <SFML/Graphics/Image.hpp>

#include <algorithm>

#include "shader_sources.h"
#include "show_tracks.h"

namespace {

// Reads no compile status: a text that fails to compile makes the link fail, and findOwnUniforms
// then passes over that program.
GLuint compileAndAttach(GLuint program, GLenum kind, const std::string& text)
{
    const GLuint shader = glCreateShader(kind);
    const char* chars = text.c_str();
    glShaderSource(shader, 1, &chars, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    return shader;
}

}  // namespace

void createPrograms(GpuResources& gpu)
{
    createPrograms(gpu, [](const char* name) { return std::string(builtInShaderText(name)); });
}

void createPrograms(GpuResources& gpu, const ShaderTextOf& textOf)
{
    // Three passes: make all, compile all, link all. No status is asked for until findOwnUniforms,
    // after the last link, so the driver is not made to finish one program before it gets the
    // next.
    for (const ProgramEntry& entry : programTable) gpu.*entry.program = glCreateProgram();
    for (const ProgramEntry& entry : programTable) {
        if (entry.vertexSource != nullptr)
            compileAndAttach(gpu.*entry.program, GL_VERTEX_SHADER, textOf(entry.vertexSource));
        // A null `definitions` has to become an empty text here, since a std::string cannot be
        // built from a null pointer.
        const std::string definitions = entry.definitions != nullptr ? entry.definitions : "";
        compileAndAttach(gpu.*entry.program, GL_FRAGMENT_SHADER, definitions + textOf(entry.fragmentSource));
    }
    for (const ProgramEntry& entry : programTable) glLinkProgram(gpu.*entry.program);
    findOwnUniforms(gpu);
}

void findOwnUniforms(GpuResources& gpu)
{
    // Emptied first, so that a second call after the programs are rebuilt does not list their
    // uniforms twice.
    gpu.ownUniforms.clear();
    for (const ProgramEntry& entry : programTable) {
        const GLuint program = gpu.*entry.program;
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) continue;
        GLint count = 0;
        GLint longest = 0;
        glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
        glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
        // The longest length counts the terminating null: if the longest name is "glow" it is 5. A
        // program without uniforms may give 0, hence at least one character.
        std::string name(static_cast<size_t>(std::max(longest, 1)), '\0');
        for (GLint i = 0; i < count; ++i) {
            GLsizei length = 0;
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(program, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()), &length, &size,
                               &type, name.data());
            const std::string uniform(name.data(), static_cast<size_t>(std::max(length, 0)));
            // Leaves out vectors, samplers and arrays: a vec2 fails on its type, a float[4] on its
            // size of 4. A null from ownTrackNameProblem means that the name will do.
            if (type != GL_FLOAT || size != 1 || ownTrackNameProblem(uniform) != nullptr) continue;
            const GLint location = glGetUniformLocation(program, uniform.c_str());
            // An active uniform can still have no location, as the built-in gl_ ones do; those
            // cannot be set and are not listed.
            if (location >= 0) gpu.ownUniforms.push_back({program, location, uniform, entry.drawsHistory});
        }
    }
}

namespace {

// A texture of nearest filtering with a framebuffer drawing into it, which is left bound;
// true when the framebuffer is complete.
bool makeTextureFramebuffer(GLuint& texture, GLuint& framebuffer, int width, int height, GLint internalFormat,
                            GLenum format, GLenum type, GLint wrap)
{
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    // The default minifying filter reads mipmaps, and this texture has none: without this line it
    // would be incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The null pointer reserves storage with undefined contents; a caller that needs a known image
    // must clear it, as createRenderTarget does.
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, type, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffersEXT(1, &framebuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
    return glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
}

}  // namespace

bool createRenderTarget(RenderTarget& target, int width, int height)
{
    target.width = width;
    target.height = height;
    const bool complete = makeTextureFramebuffer(target.texture, target.framebuffer, width, height, GL_RGBA8, GL_RGBA,
                                                 GL_UNSIGNED_BYTE, GL_REPEAT);
    if (complete) {
        // Clears the new texture through the framebuffer that makeTextureFramebuffer left bound,
        // so this has to come before the binding of 0 below.
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    return complete;
}

bool createRenderTargets(GpuResources& gpu, int width, int height)
{
    FeedbackTarget& feedback = gpu.feedbackTarget;
    for (RenderTarget& image : feedback.images)
        if (!createRenderTarget(image, height, height)) return false;
    // The stencil buffer only saves work: where the driver cannot attach it, the images stay
    // colour-only and the stage draws in the plain order.
    glGenRenderbuffersEXT(1, &feedback.stencil);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, feedback.stencil);
    // As large as the images, because attachments of differing sizes make an EXT framebuffer
    // incomplete. In a 1920x1080 window all three are 1080x1080.
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH24_STENCIL8_EXT, height, height);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    bool attached = true;
    for (RenderTarget& image : feedback.images) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, image.framebuffer);
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                     feedback.stencil);
        attached = attached && glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    }
    // Both images get the stencil buffer or neither does, since they swap roles every frame. It is
    // detached from each by hand because deleting a renderbuffer detaches it only from the
    // framebuffer bound at that moment.
    if (!attached) {
        for (RenderTarget& image : feedback.images) {
            glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, image.framebuffer);
            glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 0);
        }
        glDeleteRenderbuffersEXT(1, &feedback.stencil);
        feedback.stencil = 0;
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    feedback.current = 0;
    // Without a table the tower pass computes the terrain's sines itself: not a failure.
    makeTerrainTable(gpu.terrainTable);
    return createRenderTarget(gpu.compositeTarget, width, height);
}

bool makeTerrainTable(TerrainTable& table)
{
    if (table.made) return table.usable;
    // Set before the attempt, so a failure is remembered too: later calls return the same answer
    // without trying again, until deleteTerrainTable empties the table.
    table.made = true;
    GLint framebuffer = 0;
    // The caller's framebuffer is noted and bound again at the end, so a call between passes does
    // not redirect the drawing that follows.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    table.usable = makeTextureFramebuffer(table.texture, table.framebuffer, terrainTableSize, terrainTableSize, GL_R32F,
                                          GL_RED, GL_FLOAT, GL_CLAMP_TO_EDGE);
    table.bounded = table.usable &&
        makeTextureFramebuffer(table.boundTexture, table.boundFramebuffer, terrainTableSize, terrainBoundRows, GL_R32F,
                               GL_RED, GL_FLOAT, GL_CLAMP_TO_EDGE);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(framebuffer));
    return table.usable;
}

void deleteRenderTarget(RenderTarget& target)
{
    // GL ignores the name 0 in these calls, so a target that was never made, or was already
    // deleted, passes through unharmed.
    glDeleteFramebuffersEXT(1, &target.framebuffer);
    glDeleteTextures(1, &target.texture);
    target = RenderTarget{};
}

void deleteTerrainTable(TerrainTable& table)
{
    for (GLuint* framebuffer : {&table.framebuffer, &table.boundFramebuffer})
        if (*framebuffer != 0) glDeleteFramebuffersEXT(1, framebuffer);
    for (GLuint* texture : {&table.texture, &table.boundTexture})
        if (*texture != 0) glDeleteTextures(1, texture);
    table = TerrainTable{};
}

void deleteRenderTargets(GpuResources& gpu)
{
    for (RenderTarget* target : {&gpu.feedbackTarget.images[0], &gpu.feedbackTarget.images[1], &gpu.compositeTarget})
        deleteRenderTarget(*target);
    glDeleteRenderbuffersEXT(1, &gpu.feedbackTarget.stencil);
    gpu.feedbackTarget.stencil = 0;
    deleteTerrainTable(gpu.terrainTable);
}

std::vector<ShowPicture> picturesOf(const ShowStory& story)
{
    std::vector<ShowPicture> pictures;
    // The flag decides, not the length of the list: a story with the flag set and no pictures gets
    // an empty list, not the built-in ones.
    if (!story.ownPictures) {
        for (const PictureEntry& picture : pictureTable)
            pictures.push_back({picture.slot, picture.file, picture.smooth});
        return pictures;
    }
    for (size_t i = 0; i < story.pictures.size(); ++i)
        pictures.push_back({static_cast<int>(i), story.pictures[i].file, story.pictures[i].smooth});
    return pictures;
}

void loadPictures(GpuResources& gpu)
{
    loadPictures(gpu, picturesOf(ShowStory{}));
}

std::vector<std::string> loadPictures(GpuResources& gpu, const std::vector<ShowPicture>& pictures)
{
    // Sized by the highest slot, not by the count: pictures in slots 0 and 4 give five textures,
    // of which 1 to 3 stay empty. Slots must not be negative.
    int slots = 0;
    for (const ShowPicture& picture : pictures) slots = std::max(slots, picture.slot + 1);
    // Textures are not copied: a vector of the new size is made whole and swapped in.
    std::vector<sf::Texture> textures(static_cast<size_t>(slots));
    std::vector<std::string> unread;
    for (const ShowPicture& picture : pictures)
        if (!textures[static_cast<size_t>(picture.slot)].loadFromFile(picture.file)) unread.push_back(picture.file);
    for (const ShowPicture& picture : pictures)
        if (picture.smooth) textures[static_cast<size_t>(picture.slot)].setSmooth(true);
    // Up to here gpu.pictures is untouched. The old textures move into the local vector and are
    // destroyed on return.
    gpu.pictures.swap(textures);
    return unread;
}

std::string unreadablePicture(const std::vector<ShowPicture>& pictures)
{
    for (const ShowPicture& picture : pictures) {
        sf::Image image;
        if (!image.loadFromFile(picture.file)) return picture.file;
    }
    return "";
}

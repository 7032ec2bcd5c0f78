#pragma once

// Every GPU object the frame uses: the six shader programs, the two render targets and the
// pictures (the built-in show's 13, or the show's own). Created once at start-up in the
// window's context and kept for the whole run.

#include <SFML/Graphics/Texture.hpp>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "gl.h"
#include "show_story.h"

// The built-in show's pictures.
constexpr int builtInPictureCount = 13;

// A colour-only render target: one texture and the framebuffer it is attached to.
struct RenderTarget {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    int width = 0;
    int height = 0;
};

// The square feedback image. The feedback pass reads last frame's image while it draws the
// new one, so it lives in two targets that swap roles every frame: `images[current]` holds
// the latest image, the other one is drawn next. Both framebuffers share one stencil buffer
// (a depth and stencil renderbuffer of the images' size; 0 where the driver cannot attach
// one): the tower pass marks in it the pixels it draws, so that the feedback pass can leave
// them out.
struct FeedbackTarget {
    RenderTarget images[2];
    int current = 0;
    GLuint stencil = 0;
};

// How the feedback and tower passes share the feedback image. The tower draws over the
// feedback image wherever it does not discard, so the feedback pass's work at those pixels
// is lost. `towerFirst` draws the tower first, marking its pixels in the stencil buffer, and
// then the feedback pass only where the tower drew nothing: the same bytes as `plain`, the
// feedback pass over the whole image and the tower over it, which is kept for the tests and
// the benchmark that compare the two, and used where there is no stencil buffer.
enum class FeedbackOrder { plain, towerFirst };
// How a picture overlay of the minimum mode is drawn: blended over the copy as a pass of its
// own, or by the copy pass itself (the same bytes; the additive mode is always blended).
enum class PictureOverlay { blended, inCopy };

// The terrain's sine sums of the cell columns the tower march can reach (see fs_terrain): a
// one-channel float texture of terrainTableSize x terrainTableSize texels and its framebuffer,
// made with the render targets. `usable` is false when the driver cannot draw into it.
// Beside it, the bound table the march reads to skip the cells that cannot be terrain (see
// fs_terrain's maximum form): terrainTableSize x terrainBoundRows texels, drawn with the table,
// whose rows hold the largest parts over windows of 1, 2, 4, ... terrainBoundWidest columns.
// `bounded` is false when the driver cannot draw into it; the march then does without.
inline constexpr int terrainTableSize = 1024;
inline constexpr int terrainBoundRows = 16;
inline constexpr int terrainBoundWidest = 32;
struct TerrainTable {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    GLuint boundTexture = 0;
    GLuint boundFramebuffer = 0;
    bool made = false;
    bool usable = false;
    bool bounded = false;
};

// A `uniform float` that a program declares beyond the uniforms the show sets: the track of
// one's own of that name sets it at every draw with the program (0 when the show has none of
// that name). `history` when the program draws the history.
struct OwnUniform {
    GLuint program = 0;
    GLint location = -1;
    std::string name;
    bool history = false;
};

struct GpuResources {
    GLuint towerProgram = 0;
    GLuint logotypeProgram = 0;
    GLuint hexRainProgram = 0;
    GLuint feedbackProgram = 0;
    GLuint pictureProgram = 0;
    GLuint postProgram = 0;
    // The tower text with the terrain's sines computed in place (for cells the table cannot
    // hold), the program that draws the table, and the one that reduces it to the bound table.
    GLuint towerInlineProgram = 0;
    GLuint terrainProgram = 0;
    GLuint terrainMaxProgram = 0;
    // The copy pass that also lays a picture over the image in the minimum mode.
    GLuint copyPictureProgram = 0;
    TerrainTable terrainTable;
    FeedbackTarget feedbackTarget;
    RenderTarget compositeTarget;
    FeedbackOrder feedbackOrder = FeedbackOrder::towerFirst;
    PictureOverlay pictureOverlay = PictureOverlay::inCopy;
    // By slot: "pic" n shows pictures[n - 1]. The built-in show's until loadPictures says otherwise.
    std::vector<sf::Texture> pictures = std::vector<sf::Texture>(builtInPictureCount);
    // The uniforms of one's own that the programs declare (findOwnUniforms).
    std::vector<OwnUniform> ownUniforms;
};

// The programs: the field that holds each and the shader sources it is built from (by name,
// see shader_sources.h; no vertex source means the fixed-function vertex stage). The six of
// the show come first; `definitions`, when set, goes before the fragment source's text.
// Put before fs_tower, this selects its form that computes the terrain's sines in place; the
// line directive keeps the compiler's line numbers those of the file.
inline constexpr const char* towerInlineDefinitions = "#define TERRAIN_INLINE\n#line 0\n";
// Put before fs_terrain, this selects its form that reduces a table to its maxima.
inline constexpr const char* terrainMaxDefinitions = "#define TERRAIN_MAX\n#line 0\n";
// Put before fs_feedback, this selects its form that also draws a picture overlay.
inline constexpr const char* pictureInCopyDefinitions = "#define PICTURE_IN_COPY\n#line 0\n";

// A program, its shader texts, and whether the show's history draws with it (the passes that
// draw into the feedback image; see history/checkpoint.h).
struct ProgramEntry {
    GLuint GpuResources::*program;
    const char* vertexSource;
    const char* fragmentSource;
    const char* definitions = nullptr;
    bool drawsHistory = false;
};

inline constexpr ProgramEntry programTable[] = {
    {&GpuResources::towerProgram, "vs_fullscreen", "fs_tower", nullptr, true},
    {&GpuResources::logotypeProgram, nullptr, "fs_letters_a"},
    {&GpuResources::hexRainProgram, nullptr, "fs_letters_b"},
    {&GpuResources::feedbackProgram, nullptr, "fs_feedback", nullptr, true},
    {&GpuResources::pictureProgram, nullptr, "fs_picture"},
    {&GpuResources::postProgram, nullptr, "fs_post"},
    {&GpuResources::towerInlineProgram, "vs_fullscreen", "fs_tower", towerInlineDefinitions, true},
    {&GpuResources::terrainProgram, nullptr, "fs_terrain", nullptr, true},
    {&GpuResources::terrainMaxProgram, nullptr, "fs_terrain", terrainMaxDefinitions, true},
    {&GpuResources::copyPictureProgram, nullptr, "fs_feedback", pictureInCopyDefinitions},
};

// The pictures, in the order their files are read. The "pic" track value of a slot is the
// slot number plus 1; smoothed pictures are filtered linearly, the others are nearest.
struct PictureEntry {
    int slot;
    const char* file;
    bool smooth;
};

inline constexpr PictureEntry pictureTable[builtInPictureCount] = {
    {12, "gfx/credut2.png", false},   {11, "gfx/korvidal-tovri.png", true}, {10, "gfx/title.png", true},
    {9, "gfx/credut.png", true},      {8, "gfx/nopee.png", true},           {7, "gfx/martini.png", true},
    {6, "gfx/luckytext.png", true},   {5, "gfx/mesko.png", true},           {3, "gfx/tovri.png", true},
    {4, "gfx/luckystrike.png", true}, {1, "gfx/pirna.png", true},           {2, "gfx/velda.png", true},
    {0, "gfx/pfizer.png", true},
};

// The picture files by slot, from pictureTable.
constexpr std::array<const char*, builtInPictureCount> picturesBySlot()
{
    std::array<const char*, builtInPictureCount> files{};
    for (const PictureEntry& picture : pictureTable) files[static_cast<size_t>(picture.slot)] = picture.file;
    return files;
}
inline constexpr std::array<const char*, builtInPictureCount> pictureFiles = picturesBySlot();

// The text of a shader source by name.
using ShaderTextOf = std::function<std::string(const char* sourceName)>;

// Builds the programs of programTable, in its order, from the embedded shader texts (or
// from the texts that `textOf` gives). Nothing is checked: a text that does not compile
// leaves a program that draws whatever the driver makes of it.
// Then finds the uniforms of one's own they declare (findOwnUniforms).
void createPrograms(GpuResources& gpu);
void createPrograms(GpuResources& gpu, const ShaderTextOf& textOf);
// Lists, in gpu.ownUniforms, every active uniform of a program of programTable that is a single
// float and whose name can be a track of one's own (show_tracks.h).
void findOwnUniforms(GpuResources& gpu);
// One colour-only target: an RGBA8 texture (repeat, nearest, no mipmaps) attached to a new
// framebuffer, cleared to opaque black so that nothing reads undefined contents. Leaves
// framebuffer 0 bound. False when the framebuffer is incomplete.
bool createRenderTarget(RenderTarget& target, int width, int height);
// Creates feedbackTarget (height x height, with its stencil buffer) and compositeTarget
// (width x height), both cleared to opaque black, and the terrain table. False when a
// framebuffer of the two targets is incomplete.
bool createRenderTargets(GpuResources& gpu, int width, int height);
// The terrain table and its bound table (see TerrainTable), made once; false when the driver
// cannot draw into the terrain table.
bool makeTerrainTable(TerrainTable& table);
// Deletes one target's framebuffer and texture, and empties it.
void deleteRenderTarget(RenderTarget& target);
// Deletes the terrain table's textures and framebuffers, and empties it.
void deleteTerrainTable(TerrainTable& table);
// Deletes what createRenderTargets made, so that they can be made again at another size.
void deleteRenderTargets(GpuResources& gpu);
// A picture of the show: its slot, its file (relative to the working directory) and its filter.
struct ShowPicture {
    int slot = 0;
    std::string file;
    bool smooth = true;
    friend bool operator==(const ShowPicture&, const ShowPicture&) = default;
};
// The pictures a story shows, in the order their files are read: its own, slot n - 1 for
// picture n, or the built-in thirteen of pictureTable.
std::vector<ShowPicture> picturesOf(const ShowStory& story);
// Loads the pictures of pictureTable, in its order, then turns smoothing on where the table
// asks for it.
void loadPictures(GpuResources& gpu);
// Loads `pictures` into slots of their own (as many as the highest slot needs), in their order,
// then turns smoothing on where they ask for it; a file that cannot be read leaves its slot
// empty. The files that could not be read.
std::vector<std::string> loadPictures(GpuResources& gpu, const std::vector<ShowPicture>& pictures);
// The first of `pictures` whose file cannot be read as a picture (decoded, with no GL context),
// or empty when every one can.
std::string unreadablePicture(const std::vector<ShowPicture>& pictures);

// Renders the scene shaders at a few parameter values to PNG files for looking at them.
// Usage: scene_pictures [output folder, default "."]. Tower pixels that the shader discards
// keep the dark blue clear colour.

#include <cstdio>
#include <string>
#include <vector>

#include "scene_gl.h"
#include "shader_sources.h"

namespace {

void render(GLuint program, int width, int height, const std::vector<UniformValue>& uniforms, const std::string& path)
{
    OffscreenTarget target = makeOffscreenTarget(width, height, {0.0f, 0.0f, 0.3f, 1.0f});
    drawScene(program, target, uniforms);
    std::vector<uint8_t> pixels = readPixels(target.framebuffer, width, height);
    destroyOffscreenTarget(target);
    // Shown opaque: the alpha a scene writes never reaches the screen on its own.
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    std::printf("%s %s\n", savePng(path, width, height, pixels) ? "wrote" : "could not write", path.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : ".";
    testWindow();
    const GLuint logotype = buildTestProgram(nullptr, fs_letters_a);
    const GLuint hex = buildTestProgram(nullptr, fs_letters_b);

    struct TowerShot {
        float y, rot, warp, tx, tz, waves, wavelen;
    };
    const TowerShot shots[] = {
        {10.0f, 0.0f, 0.0f, -240, -240, 0, 0},   {12.0f, 0.0f, 0.0f, 1000, 1000, 0.3f, 0.2f},
        {18.75f, 10.0f, 0.5f, 1000, 1000, 0, 0}, {27.4f, 10.0f, 0.0f, 1000, 1000, 0, 0},
        {35.0f, 2.0f, 1.0f, 1000, 1000, 0, 0},   {40.0f, 10.0f, 0.0f, -10, 30, 0.3f, 0.2f},
    };
    for (const TowerShot& s : shots) {
        char name[128];
        std::snprintf(name, sizeof name, "/tower_y%.1f_rot%.0f.png", s.y, s.rot);
        render(prepareTower(s.y, s.rot), 256, 256,
               {{"y", {s.y}},
                {"rot", {s.rot}},
                {"warpfactor", {s.warp}},
                {"tower", {s.tx, s.tz, s.waves, s.wavelen}},
                {"k", {256, 256}}},
               folder + name);
    }
    for (float y : {0.0f, 0.35f, 1.1f, 3.0f}) {
        char name[64];
        std::snprintf(name, sizeof name, "/logotype_y%.2f.png", y);
        render(logotype, 320, 180, {{"y", {y}}, {"rot", {0}}, {"k", {320, 180}}}, folder + name);
    }
    for (float y : {0.0f, 2.5f}) {
        char name[64];
        std::snprintf(name, sizeof name, "/hexrain_y%.1f.png", y);
        render(hex, 320, 180, {{"y", {y}}, {"rot", {0}}, {"k", {320, 180}}}, folder + name);
    }
    // Close-ups: k larger than the target shows the bottom-left corner magnified.
    render(hex, 320, 180, {{"y", {0}}, {"rot", {0}}, {"k", {1280, 720}}}, folder + "/hexrain_corner_y0.0.png");
    render(logotype, 640, 360, {{"y", {0}}, {"rot", {0}}, {"k", {640, 360}}}, folder + "/logotype_large_y0.00.png");
    return 0;
}

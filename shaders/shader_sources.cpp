#include "shader_sources.h"

namespace {
const char* const sourceTable[shaderSourceCount] = {
    vs_fullscreen, fs_tower, fs_letters_a, fs_letters_b, fs_feedback, fs_picture, fs_post,
};
}  // namespace

const char* const* const shaderSources = sourceTable;
const char* const shaderSourceNames[shaderSourceCount] = {
    "vs_fullscreen", "fs_tower", "fs_letters_a", "fs_letters_b", "fs_feedback", "fs_picture", "fs_post",
};

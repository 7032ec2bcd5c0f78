#pragma once

// The GLSL source texts of every full-screen pass. Each is GLSL 1.10 (no version line),
// NUL-terminated, embedded at build time from the file of the same name in this folder
// (fs_tower.frag becomes `fs_tower`); shaderSourceTable lists them all by name.

struct ShaderSource {
    const char* name;  // the file name without its extension
    const char* text;
};

#include "shader_texts.h"

extern const ShaderSource shaderSourceTable[shaderSourceCount];

// The embedded text of the source with this name, or nullptr when there is none.
const char* builtInShaderText(const char* name);

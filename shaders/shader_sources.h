#pragma once

// The GLSL source texts of every full-screen pass. Each is GLSL 1.10 (no version line),
// NUL-terminated, embedded at build time from the file of the same name in this folder.
extern const char* const vs_fullscreen;
extern const char* const fs_tower;
extern const char* const fs_letters_a;
extern const char* const fs_letters_b;
extern const char* const fs_feedback;
extern const char* const fs_picture;
extern const char* const fs_post;

// The seven texts in build order: vs_fullscreen, fs_tower, fs_letters_a, fs_letters_b,
// fs_feedback, fs_picture, fs_post.
constexpr int shaderSourceCount = 7;
extern const char* const* const shaderSources;
extern const char* const shaderSourceNames[shaderSourceCount];

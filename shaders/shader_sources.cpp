/*
 * Looks up shader text by linear search; names must match exactly, case included.
 */
#include "shader_sources.h"

#include <cstring>

const char* builtInShaderText(const char* name)
{
    for (const ShaderSource& source : shaderSourceTable)
        if (std::strcmp(source.name, name) == 0) return source.text;
    return nullptr;
}

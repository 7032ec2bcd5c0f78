#pragma once

// OpenGL with the entry points beyond 1.1 declared; the system's GL library resolves them.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

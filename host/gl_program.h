#pragma once

// Building one shader program from its texts and saying why it failed: for the tests and the
// benchmarks, which build programs of their own beside the show's (the show builds its six
// from the program table and takes whatever the driver makes of them).

#include <string>

#include "gl.h"

// Compiles `vertexText` (nullptr: no vertex stage) and `fragmentText`, links them, and
// returns the program. On a compile or link error returns 0, deletes what it made, and puts
// "shader does not compile:\n<log>" or "program does not link:\n<log>" into `error`.
// Needs a current context.
GLuint buildProgram(const char* vertexText, const char* fragmentText, std::string& error);

// The driver's verdict on a compiled shader and on a linked program: true, or false with the
// object's info log in `log`. For programs built without checks (the show's six), whose
// status a tool wants to report.
bool shaderCompiled(GLuint shader, std::string& log);
bool programLinked(GLuint program, std::string& log);

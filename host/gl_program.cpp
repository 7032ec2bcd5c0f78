#include "gl_program.h"

namespace {

// True when the driver set `status` on the shader or program; otherwise `what` and the
// object's info log go into `error`.
template <typename GetInt, typename GetLog>
bool driverAccepted(GLuint object, GLenum status, GetInt getInt, GetLog getLog, const char* what, std::string& error)
{
    GLint ok = GL_FALSE;
    getInt(object, status, &ok);
    if (ok == GL_TRUE) return true;
    char log[4096] = {};
    getLog(object, sizeof log, nullptr, log);
    error = std::string(what) + ":\n" + log;
    return false;
}

}  // namespace

GLuint buildProgram(const char* vertexText, const char* fragmentText, std::string& error)
{
    const GLuint program = glCreateProgram();
    const char* texts[2] = {vertexText, fragmentText};
    const GLenum stages[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    for (int i = 0; i < 2; ++i) {
        if (texts[i] == nullptr) continue;
        const GLuint shader = glCreateShader(stages[i]);
        glShaderSource(shader, 1, &texts[i], nullptr);
        glCompileShader(shader);
        const bool compiled = driverAccepted(shader, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog,
                                             "shader does not compile", error);
        if (compiled) glAttachShader(program, shader);
        // Freed now, or with the program it is attached to.
        glDeleteShader(shader);
        if (!compiled) {
            glDeleteProgram(program);
            return 0;
        }
    }
    glLinkProgram(program);
    if (driverAccepted(program, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, "program does not link", error))
        return program;
    glDeleteProgram(program);
    return 0;
}

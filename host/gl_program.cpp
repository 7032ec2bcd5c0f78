/*
 * Builds a program from up to two shader texts and stops at the first error, so that a failure
 * gives back 0 and the driver's log. The compile and link checks share one template, which takes
 * the pair of GL query functions that fits the object.
 */
#include "gl_program.h"

namespace {

// True when the driver set `status` on the shader or program; otherwise its info log goes
// into `log`.
template <typename GetInt, typename GetLog>
bool driverAccepted(GLuint object, GLenum status, GetInt getInt, GetLog getLog, std::string& log)
{
    // Starts false, so a query that fails and writes nothing counts as a refusal.
    GLint ok = GL_FALSE;
    getInt(object, status, &ok);
    if (ok == GL_TRUE) return true;
    char text[4096] = {};
    getLog(object, sizeof text, nullptr, text);
    log = text;
    return false;
}

}  // namespace

bool shaderCompiled(GLuint shader, std::string& log)
{
    return driverAccepted(shader, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, log);
}

bool programLinked(GLuint program, std::string& log)
{
    return driverAccepted(program, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, log);
}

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
        std::string log;
        const bool compiled = shaderCompiled(shader, log);
        if (compiled) glAttachShader(program, shader);
        // Freed now, or with the program it is attached to.
        glDeleteShader(shader);
        if (!compiled) {
            error = "shader does not compile:\n" + log;
            // A vertex shader attached on the first turn goes with the program: it was only marked
            // for deletion while attached.
            glDeleteProgram(program);
            return 0;
        }
    }
    // Reached only when each text given has compiled.
    glLinkProgram(program);
    std::string log;
    if (programLinked(program, log)) return program;
    error = "program does not link:\n" + log;
    glDeleteProgram(program);
    return 0;
}

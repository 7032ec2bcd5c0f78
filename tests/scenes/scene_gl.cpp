#include "scene_gl.h"

void drawScene(GLuint program, const OffscreenTarget& target, const std::vector<UniformValue>& uniforms)
{
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target.framebuffer);
    glViewport(0, 0, target.width, target.height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glUseProgram(program);
    for (const UniformValue& u : uniforms) {
        const GLint at = glGetUniformLocation(program, u.name);
        const float* v = u.values.data();
        switch (u.values.size()) {
            case 1: glUniform1f(at, v[0]); break;
            case 2: glUniform2f(at, v[0], v[1]); break;
            case 4: glUniform4f(at, v[0], v[1], v[2], v[3]); break;
            default: break;
        }
    }
    glRecti(1, 1, -1, -1);
    glUseProgram(0);
}

std::string withoutMain(const std::string& source)
{
    const std::string entry = "void main()";
    const size_t at = source.find(entry);
    if (at == std::string::npos) return {};
    std::string out = source;
    out.replace(at, entry.size(), "void sceneMain()");
    return out;
}

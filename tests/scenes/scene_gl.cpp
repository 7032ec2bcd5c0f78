/*
 * Draws a scene program over the whole of an offscreen target, and picks and readies the tower
 * program for such a draw. prepareTower builds both forms once per definitions text, redraws one
 * shared terrain table and leaves its textures bound; the program it returns then goes to
 * drawScene with the remaining uniforms. A later prepareTower call may redraw that table, so draw
 * with one result before preparing the next.
 */
#include "scene_gl.h"

#include <map>

#include "render_passes.h"
#include "shader_sources.h"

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
        // A name the linked program does not use gives location -1, which glUniform ignores, so a
        // list may hold uniforms that a program lacks.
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

GLuint prepareTower(float y, float rot, TowerForm form, const char* definitions)
{
    testWindow();
    static std::map<std::string, std::pair<GLuint, GLuint>> built;  // by definitions: table form, inline form
    const std::string extra = definitions != nullptr ? definitions : "";
    auto found = built.find(extra);
    if (found == built.end()) {
        const GLuint tableForm = buildTestProgram(vs_fullscreen, (extra + fs_tower).c_str());
        const GLuint inlineForm = buildTestProgram(vs_fullscreen, (extra + towerInlineDefinitions + fs_tower).c_str());
        found = built.emplace(extra, std::make_pair(tableForm, inlineForm)).first;
    }
    const auto [tableForm, inlineForm] = found->second;
    // These two take none of the caller's definitions, so one build serves every text.
    static const GLuint terrain = buildTestProgram(nullptr, fs_terrain);
    static const GLuint terrainMax =
        buildTestProgram(nullptr, (std::string(terrainMaxDefinitions) + fs_terrain).c_str());
    static TerrainTable table;
    const int reach = terrainTableReach(y, rot);
    // Tested left to right: a request for inline sines or a negative reach returns before a table
    // is made.
    if (form == TowerForm::inlineSines || reach < 0 || !makeTerrainTable(table)) return inlineForm;
    drawTerrainTable(table, terrain, y, reach, terrainMax);
    // On units 1 and 2, where making a target (which binds its texture on unit 0) leaves them
    // alone.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, table.texture);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, table.boundTexture);
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(tableForm);
    // Uniform values are kept in the program object, so they outlast the glUseProgram(0) below and
    // are still set when drawScene selects the program again.
    glUniform1i(glGetUniformLocation(tableForm, "terrain"), 1);
    glUniform1f(glGetUniformLocation(tableForm, "terrainReach"), static_cast<float>(reach));
    glUniform1i(glGetUniformLocation(tableForm, "terrainBound"), 2);
    glUniform1f(glGetUniformLocation(tableForm, "terrainWindow"),
                table.bounded ? static_cast<float>(terrainBoundWidest) : 0.0f);
    glUseProgram(0);
    return tableForm;
}

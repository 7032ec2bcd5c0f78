#include "logo_mesh.h"

#include <GL/gl.h>

#include <iostream>
#include <string>

tinyobj::attrib_t logoAttrib;
std::vector<tinyobj::shape_t> logoShapes;
std::vector<tinyobj::material_t> logoMaterials;
LogoTracks logoTracks;

namespace {

// A track the host could not fetch reads 0, like a track without keys.
double logoTrackValue(const Track* track, double row)
{
    return track != nullptr ? trackValue(track, row) : 0.0;
}

// The three position numbers of vertex `vertex`, or nullptr when the file's index names no
// position that exists (the loader passes some such indices through unchecked).
const float* positionOf(const tinyobj::attrib_t& attrib, int vertex)
{
    if (vertex < 0) return nullptr;
    const size_t first = static_cast<size_t>(vertex) * 3;
    if (first + 2 >= attrib.vertices.size()) return nullptr;
    return &attrib.vertices[first];
}

}  // namespace

bool loadMesh(const char* fileName, const char* baseDirectory)
{
    std::cout << "Loading " << fileName << std::endl;
    std::string warnings;
    std::string error;
    const bool loaded =
        tinyobj::LoadObj(&logoAttrib, &logoShapes, &logoMaterials, &warnings, &error, fileName, baseDirectory);
    if (!error.empty()) {
        std::cerr << error << std::endl;
        return false;
    }
    // Warnings alone (a missing material file, say) do not make the mesh unusable.
    return loaded;
}

void drawLogoShape(int32_t shape, int32_t shade, double row)
{
    if (shape < 0 || static_cast<size_t>(shape) >= logoShapes.size()) return;
    const std::vector<tinyobj::index_t>& indices = logoShapes[static_cast<size_t>(shape)].mesh.indices;

    glPushMatrix();
    glLoadIdentity();
    glTranslatef(static_cast<float>(logoTrackValue(logoTracks.logox, row)),
                 static_cast<float>(logoTrackValue(logoTracks.logoy, row)),
                 static_cast<float>(logoTrackValue(logoTracks.logoz, row)));
    glScalef(0.1f, 0.15f, 0.1f);
    glRotatef(static_cast<float>(logoTrackValue(logoTracks.rotatez, row)), 0.0f, 0.0f, 1.0f);
    glRotatef(static_cast<float>(logoTrackValue(logoTracks.rotatey, row)), 0.0f, 1.0f, 0.0f);
    glRotatef(static_cast<float>(logoTrackValue(logoTracks.rotatex, row)), 1.0f, 0.0f, 0.0f);

    const float color = static_cast<float>(logoTrackValue(logoTracks.logocolor, row));
    const double shadeFactor = shade == 0 ? 0.5 : 0.8;
    const float grey = static_cast<float>(static_cast<double>(color) * shadeFactor);
    glColor3f(grey, grey, grey);

    const float vertexFactor = 0.4f;
    glBegin(GL_TRIANGLES);
    const size_t triangles = indices.size() / 3;
    for (size_t j = 0; j < triangles; ++j) {
        const float* corners[3];
        bool whole = true;
        for (size_t c = 0; c < 3; ++c) {
            corners[c] = positionOf(logoAttrib, indices[3 * j + c].vertex_index);
            whole = whole && corners[c] != nullptr;
        }
        // A triangle with a corner that names no position is left out rather than read
        // from outside the list.
        if (!whole) continue;
        for (const float* p : corners) glVertex3f(vertexFactor * p[0], vertexFactor * p[1], vertexFactor * p[2]);
    }
    glEnd();

    glPopMatrix();
}

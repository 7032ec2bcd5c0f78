#pragma once

// The 3D logo: an OBJ mesh read once at start-up, drawn every frame as flat grey triangles
// placed, turned and shaded by seven tracks.

#include <tiny_obj_loader.h>

#include <cstdint>
#include <vector>

#include "sync.h"

struct LogoTracks {
    const Track* rotatex = nullptr;
    const Track* rotatey = nullptr;
    const Track* rotatez = nullptr;
    const Track* logox = nullptr;
    const Track* logoy = nullptr;
    const Track* logoz = nullptr;
    const Track* logocolor = nullptr;
};

extern tinyobj::attrib_t logoAttrib;  // the positions of the whole file
extern std::vector<tinyobj::shape_t> logoShapes;
extern std::vector<tinyobj::material_t> logoMaterials;
extern LogoTracks logoTracks;

// Writes "Loading <file>" to standard output and reads the mesh into logoShapes. On an
// error the loader's text goes to standard error and the result is false.
bool loadMesh(const char* fileName, const char* baseDirectory);

// Draws shape `shape` of logoShapes (nothing when there is no such shape) in grey shade 0
// (darker) or 1 (lighter), with the logo tracks at the row, into whatever is bound.
void drawLogoShape(int32_t shape, int32_t shade, double row);

#include "logo_mesh.h"

// Not yet written: lands with the logo.
tinyobj::attrib_t logoAttrib;
std::vector<tinyobj::shape_t> logoShapes;
std::vector<tinyobj::material_t> logoMaterials;
LogoTracks logoTracks;

bool loadMesh(const char*, const char*) { return false; }
void drawLogoShape(int32_t, int32_t, double) {}

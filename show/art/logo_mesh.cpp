// show_logo_mesh OUT.obj: writes the hive corporation's 3D emblem for the default show: a
// hexagonal ring with the letter K inside it, extruded along z.
//
// The show draws three shapes in order without depth testing: shapes 0 and 1 in a darker grey,
// shape 2 in a lighter one on top. So the walls and backs go to the dark shapes (0: the ring,
// 1: the K) and the front faces of both go to shape 2, which is drawn last and reads as the face
// turned to the viewer. The front is at negative z, the near side of the clip volume.
//
// Units: the show scales a vertex by 0.4 and then by (0.1, 0.15, 0.1), so one unit here is 0.04
// of the half-screen across and 0.06 up; the ring is 22 units across (about 0.9 clip units).

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "usage_error.h"

namespace {

constexpr double pi = 3.14159265358979323846;

struct Vec3 {
    double x, y, z;
};

struct Shape {
    std::string name;
    std::vector<Vec3> vertices;
    std::vector<int> triangles;  // three vertex numbers (0-based, within the shape) each
};

struct Point {
    double x, y;
};

int addVertex(Shape& shape, Vec3 v)
{
    shape.vertices.push_back(v);
    return static_cast<int>(shape.vertices.size()) - 1;
}

void addTriangle(Shape& shape, Vec3 a, Vec3 b, Vec3 c)
{
    int ia = addVertex(shape, a);
    int ib = addVertex(shape, b);
    int ic = addVertex(shape, c);
    shape.triangles.insert(shape.triangles.end(), {ia, ib, ic});
}

// Two triangles for the quad a-b-c-d (corners in order around it).
void addQuad(Shape& shape, Vec3 a, Vec3 b, Vec3 c, Vec3 d)
{
    addTriangle(shape, a, b, c);
    addTriangle(shape, a, c, d);
}

Vec3 at(Point p, double z)
{
    return {p.x, p.y, z};
}

// A convex outline extruded from z = -depth (front) to +depth (back): the front face goes to
// `front`, the back face and the walls to `body`.
void extrudeConvex(const std::vector<Point>& outline, double depth, Shape& body, Shape& front)
{
    const size_t n = outline.size();
    for (size_t i = 1; i + 1 < n; ++i) {
        addTriangle(front, at(outline[0], -depth), at(outline[i], -depth), at(outline[i + 1], -depth));
        addTriangle(body, at(outline[0], depth), at(outline[i + 1], depth), at(outline[i], depth));
    }
    for (size_t i = 0; i < n; ++i) {
        Point a = outline[i];
        Point b = outline[(i + 1) % n];
        addQuad(body, at(a, -depth), at(b, -depth), at(b, depth), at(a, depth));
    }
}

Point hexCorner(double radius, int i)
{
    double angle = pi / 2.0 + i * pi / 3.0;
    return {radius * std::cos(angle), radius * std::sin(angle)};
}

// The hexagonal ring between two radii, pointy at top and bottom.
void addRing(double outer, double inner, double depth, Shape& body, Shape& front)
{
    for (int i = 0; i < 6; ++i) {
        Point o0 = hexCorner(outer, i);
        Point o1 = hexCorner(outer, i + 1);
        Point i0 = hexCorner(inner, i);
        Point i1 = hexCorner(inner, i + 1);
        addQuad(front, at(o0, -depth), at(o1, -depth), at(i1, -depth), at(i0, -depth));
        addQuad(body, at(o0, depth), at(i0, depth), at(i1, depth), at(o1, depth));
        addQuad(body, at(o0, -depth), at(o0, depth), at(o1, depth), at(o1, -depth));
        addQuad(body, at(i0, -depth), at(i1, -depth), at(i1, depth), at(i0, depth));
    }
}

// A bar of the given thickness from a to b, as a rectangle outline.
std::vector<Point> bar(Point a, Point b, double thickness)
{
    double dx = b.x - a.x;
    double dy = b.y - a.y;
    double length = std::sqrt(dx * dx + dy * dy);
    double nx = -dy / length * thickness / 2.0;
    double ny = dx / length * thickness / 2.0;
    return {{a.x + nx, a.y + ny}, {a.x - nx, a.y - ny}, {b.x - nx, b.y - ny}, {b.x + nx, b.y + ny}};
}

// The letter K from three bars: the stem, the upper arm and the lower leg.
void addLetterK(double depth, Shape& body, Shape& front)
{
    const double thickness = 2.0;
    extrudeConvex(bar({-3.2, -5.0}, {-3.2, 5.0}, thickness), depth, body, front);
    extrudeConvex(bar({-2.4, -0.2}, {2.9, 4.6}, thickness), depth, body, front);
    extrudeConvex(bar({-1.2, 0.9}, {3.1, -4.6}, thickness), depth, body, front);
}

bool writeObj(const char* path, const std::vector<Shape>& shapes)
{
    std::FILE* file = std::fopen(path, "w");
    if (!file) {
        return false;
    }
    std::fprintf(file, "# The hive emblem: a hexagonal ring with the letter K, in three shapes.\n");
    int base = 1;
    for (const Shape& shape : shapes) {
        std::fprintf(file, "o %s\n", shape.name.c_str());
        for (const Vec3& v : shape.vertices) {
            std::fprintf(file, "v %.4f %.4f %.4f\n", v.x, v.y, v.z);
        }
        for (size_t i = 0; i + 2 < shape.triangles.size(); i += 3) {
            std::fprintf(file, "f %d %d %d\n", base + shape.triangles[i], base + shape.triangles[i + 1],
                         base + shape.triangles[i + 2]);
        }
        base += static_cast<int>(shape.vertices.size());
    }
    bool ok = std::ferror(file) == 0;
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return reportUsageError("show_logo_mesh", "one output file is needed", "usage: show_logo_mesh OUT.obj");
    std::vector<Shape> shapes(3);
    shapes[0].name = "ring";
    shapes[1].name = "letter";
    shapes[2].name = "faces";
    addRing(11.0, 8.2, 2.0, shapes[0], shapes[2]);
    addLetterK(1.4, shapes[1], shapes[2]);
    if (!writeObj(argv[1], shapes)) {
        std::fprintf(stderr, "show_logo_mesh: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

// geometry.h - the parameterised primitives of scene sources, built into the
// points and faces of one object.
//
// Model space is the space of the object files: at rest an object sits 3.212
// in front of the viewer, larger x is further left on the screen and larger y
// higher up; a face is seen from the side its outward normal points to.
// Texture coordinates follow the pictures: u grows to the right and v
// downward as the face is seen from outside, with the face upright.
//
// Every rectangle is built as a grid of (cols + 1) x (rows + 1) shared points
// and 2 x cols x rows triangles wound so that the renderer's back-face test
// keeps them when their outward side faces the viewer.
#pragma once

#include "engine/scene/scene.h"

#include <array>
#include <vector>

namespace vyn::tools {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Texture rectangle: (u, v) at the face's top-left corner and at its
// bottom-right corner, as seen from outside.
struct UvRect {
    double u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

// The six sides of a box, and the orientation of a single rectangle: the side
// its outward normal points to. Front faces the viewer at rest (-z).
enum class Side { front, back, left, right, top, bottom };

// Right and up directions of a side as seen from outside, once the object has
// turned that side toward the viewer (back, left, right about the y axis, top
// and bottom about the x axis). Outward normal = right x up.
struct SideFrame {
    Vec3 right, up;
};
SideFrame sideFrame(Side side);

struct Triangle {
    std::array<int, 3> vertex;
    int surface;
    std::array<double, 6> uv; // u0 v0 u1 v1 u2 v2
};

class ObjectBuilder {
public:
    // A grid over the rectangle centre ± right·(width/2) ± up·(height/2),
    // outward normal right × up. Returns the index of its first point; point
    // (i, j) (column i from the left, row j from the top) is first + j·(cols+1) + i.
    int addRectangle(Vec3 centre, Vec3 right, Vec3 up, double width, double height, int cols, int rows, int surface,
                     UvRect uv);

    // A point added on its own; the caller adds the triangles.
    int addPoint(Vec3 p);

    // Adds a triangle, wound so that it is kept when `outward` faces the viewer.
    void addTriangle(int a, int b, int c, Vec3 outward, int surface, std::array<double, 6> uv);

    std::vector<Vec3>& points() { return points_; }
    const std::vector<Vec3>& points() const { return points_; }
    const std::vector<Triangle>& triangles() const { return triangles_; }

private:
    std::vector<Vec3> points_;
    std::vector<Triangle> triangles_;
};

// Converts built geometry into the records of an object file.
std::vector<ModelPoint> modelPoints(const ObjectBuilder& builder);
std::vector<Face> modelFaces(const ObjectBuilder& builder);

} // namespace vyn::tools

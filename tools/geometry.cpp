// geometry.cpp - grids of points and consistently wound triangles.
#include "tools/geometry.h"

#include <cstring>

namespace vyn::tools {

SideFrame sideFrame(Side side) {
    // Screen right is -x for a side that faces the viewer at rest. A side
    // brought to the front by a turn about y keeps y as up; top and bottom,
    // brought there by a turn about x, get +z (top) or -z (bottom) as up.
    switch (side) {
    case Side::front: return {{-1, 0, 0}, {0, 1, 0}};
    case Side::back: return {{1, 0, 0}, {0, 1, 0}};
    case Side::left: return {{0, 0, -1}, {0, 1, 0}};
    case Side::right: return {{0, 0, 1}, {0, 1, 0}};
    case Side::top: return {{-1, 0, 0}, {0, 0, 1}};
    case Side::bottom: return {{-1, 0, 0}, {0, 0, -1}};
    }
    return {{-1, 0, 0}, {0, 1, 0}};
}

int ObjectBuilder::addPoint(Vec3 p) {
    points_.push_back(p);
    return static_cast<int>(points_.size()) - 1;
}

void ObjectBuilder::addTriangle(int a, int b, int c, Vec3 outward, int surface, std::array<double, 6> uv) {
    // The renderer keeps a triangle whose normal (C2 - C1) x (C1 - C0) points
    // toward the viewer; it must therefore point along the outward side.
    Vec3 n = cross(points_[c] - points_[b], points_[b] - points_[a]);
    if (dot(n, outward) < 0) {
        std::swap(b, c);
        std::swap(uv[2], uv[4]);
        std::swap(uv[3], uv[5]);
    }
    triangles_.push_back({{a, b, c}, surface, uv});
}

int ObjectBuilder::addRectangle(Vec3 centre, Vec3 right, Vec3 up, double width, double height, int cols, int rows,
                                int surface, UvRect uv) {
    int first = static_cast<int>(points_.size());
    Vec3 topLeft = centre - right * (width / 2) + up * (height / 2);
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= cols; ++i) addPoint(topLeft + right * (width * i / cols) - up * (height * j / rows));
    Vec3 outward = cross(right, up);
    auto u = [&](int i) { return uv.u0 + (uv.u1 - uv.u0) * i / cols; };
    auto v = [&](int j) { return uv.v0 + (uv.v1 - uv.v0) * j / rows; };
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < cols; ++i) {
            int p00 = first + j * (cols + 1) + i;
            int p10 = p00 + 1;
            int p01 = p00 + cols + 1;
            int p11 = p01 + 1;
            addTriangle(p00, p10, p11, outward, surface, {u(i), v(j), u(i + 1), v(j), u(i + 1), v(j + 1)});
            addTriangle(p00, p11, p01, outward, surface, {u(i), v(j), u(i + 1), v(j + 1), u(i), v(j + 1)});
        }
    }
    return first;
}

std::vector<ModelPoint> modelPoints(const ObjectBuilder& builder) {
    std::vector<ModelPoint> points;
    points.reserve(builder.points().size());
    for (const Vec3& p : builder.points())
        points.push_back({static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
    return points;
}

std::vector<Face> modelFaces(const ObjectBuilder& builder) {
    std::vector<Face> faces;
    faces.reserve(builder.triangles().size());
    for (const Triangle& t : builder.triangles()) {
        Face face;
        std::memset(&face, 0, sizeof face);
        face.vertex0 = t.vertex[0];
        face.vertex1 = t.vertex[1];
        face.vertex2 = t.vertex[2];
        face.surface = t.surface;
        face.u0 = static_cast<float>(t.uv[0]);
        face.v0 = static_cast<float>(t.uv[1]);
        face.u1 = static_cast<float>(t.uv[2]);
        face.v1 = static_cast<float>(t.uv[3]);
        face.u2 = static_cast<float>(t.uv[4]);
        face.v2 = static_cast<float>(t.uv[5]);
        faces.push_back(face);
    }
    return faces;
}

} // namespace vyn::tools

// planar_coordinates.cpp - texture coordinates of the picture surfaces as a
// flat picture over the area they cover.
//
// Surface 1 is mapped over its extent at scene time 0, surface 2 over its
// extent at the end of the scene; the mapping projects along z, u against x
// and v against y, so that u grows to the right and v downward on screen.
#include <cstring>

#include "engine/anim/planar_coordinates.h"

#include "engine/anim/placement.h"

namespace vyn {
namespace {

struct Bounds {
    // The box starts at 1000 below and 0 above, so it always reaches 0 and
    // 1000 on the side where the points do not.
    double minX = 1000.0, minY = 1000.0, minZ = 1000.0;
    double maxX = 0.0, maxY = 0.0, maxZ = 0.0;

    void include(const Point3& p) {
        if (p.x < minX) minX = p.x;
        if (p.y < minY) minY = p.y;
        if (p.z < minZ) minZ = p.z;
        if (p.x > maxX) maxX = p.x;
        if (p.y > maxY) maxY = p.y;
        if (p.z > maxZ) maxZ = p.z;
    }
};

bool isPlaced(const Scene& scene, int i) { return !isPlaceholder(scene.entries[i]) && !scene.models[i].empty(); }

bool cornerInModel(const Model& model, int32_t v) { return v >= 0 && v < model.pointCount; }

bool cornersInModel(const Model& model, const Face& face) {
    return cornerInModel(model, face.vertex0) && cornerInModel(model, face.vertex1) &&
           cornerInModel(model, face.vertex2);
}

// Calls visit(model, face) for each face of `surface` of every placed entry,
// with the entry placed into worldPoints at the scene's time.
template <typename Visit>
void forEachSurfaceFace(Scene& scene, int32_t surface, Point3* worldPoints, Visit visit) {
    for (int i = 0; i < kModelSlots && scene.entries[i].name[0] != '\0'; ++i) {
        if (!isPlaced(scene, i)) continue;
        placeEntry(scene, i, worldPoints);
        Model& model = scene.models[i];
        for (int f = 0; f < model.faceCount; ++f) {
            Face& face = model.faces[f];
            if (face.surface == surface && cornersInModel(model, face)) visit(face);
        }
    }
}

void mapSurface(Scene& scene, int32_t surface, float time, Point3* worldPoints) {
    scene.time = time;
    Bounds box;
    forEachSurfaceFace(scene, surface, worldPoints, [&](const Face& face) {
        box.include(worldPoints[face.vertex0]);
        box.include(worldPoints[face.vertex1]);
        box.include(worldPoints[face.vertex2]);
    });

    // A box without extent along an axis defines no coordinate along it: the
    // faces keep the coordinates of the file there.
    const double width = box.maxX - box.minX;
    const double height = box.maxY - box.minY;
    const bool mapU = width != 0.0;
    const bool mapV = height != 0.0;
    forEachSurfaceFace(scene, surface, worldPoints, [&](Face& face) {
        const int32_t corners[3] = {face.vertex0, face.vertex1, face.vertex2};
        float* u[3] = {&face.u0, &face.u1, &face.u2};
        float* v[3] = {&face.v0, &face.v1, &face.v2};
        for (int j = 0; j < 3; ++j) {
            const Point3& p = worldPoints[corners[j]];
            if (mapU) *u[j] = static_cast<float>(1.0 - (p.x - box.minX) / width);
            if (mapV) *v[j] = static_cast<float>(1.0 - (p.y - box.minY) / height);
        }
    });
}

} // namespace

void generatePlanarCoordinates(Scene& scene, Point3* worldPoints) {
    if (scene.entries == nullptr || scene.models == nullptr) {
        scene.time = kSceneEndTime;
        return;
    }
    mapSurface(scene, 1, 0.0f, worldPoints);
    mapSurface(scene, 2, kSceneEndTime, worldPoints);
}

} // namespace vyn

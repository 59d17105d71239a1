// Until the animation library is built: places a model at rest (no track is
// read), 3.212 in front of the viewer, without snapping.
#include "engine/anim/placement.h"

namespace vyn {

void placeEntry(const Scene& scene, int entry, Point3* worldPoints)
{
    const Model& model = scene.models[entry];
    for (int i = 0; i < model.pointCount; ++i) {
        const ModelPoint& p = model.points[i];
        worldPoints[i] = {p.x, p.y, p.z + 3.212};
    }
    worldPoints[model.pointCount] = kPointTerminator;
}

} // namespace vyn

// planar_coordinates.h - texture coordinates of the picture surfaces laid
// flat over the area the placed surfaces cover.
#pragma once

#include "engine/scene/scene.h"

namespace vyn {

// Replaces the texture coordinates of surfaces 1 and 2 by a planar mapping
// over their extent at the start and at the end of the scene. Leaves the
// scene's time at kSceneEndTime.
void generatePlanarCoordinates(Scene& scene, Point3* worldPoints);

} // namespace vyn

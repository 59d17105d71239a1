// track.h - the value of a keyframe track at the scene's time.
#pragma once

#include "engine/scene/scene.h"

namespace vyn {

// Value of `track` at time t (single precision, as the scene holds it).
double evaluateTrack(const Track& track, float t);

// Value of track k of entry e of the scene at the scene's time.
double evaluateTrack(const Scene& scene, int entry, int track);

} // namespace vyn

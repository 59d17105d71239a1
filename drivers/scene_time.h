// scene_time.h - how far the transition has gone at a field, and the scene
// time that follows from it.
#pragma once

#include <cstdint>

namespace vyn::drivers {

struct SceneTime {
    float progress = 0.0f; // 0 at the first field, 1 at the last
    float time = 0.0f;     // progress x 16.666666
};

// Forward: m = fieldIndex x 20; backward: m = (fieldCount - fieldIndex - 1)
// x 20; l = (fieldCount - 1) x 20 (unsigned 32-bit products converted to
// floats). An m beyond l wraps (modulo of the truncations, held in 64 bits).
// progress = m / l and time = progress x 16.666666 in single precision. A
// transition of 0 or 1 fields (or any whose l is 0) stays at time 0.
SceneTime sceneTimeAt(uint32_t fieldCount, uint32_t fieldIndex, bool backward);

} // namespace vyn::drivers

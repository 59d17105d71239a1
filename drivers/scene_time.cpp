/*
 * Turns a field's position in the transition into progress and scene time, counted from either
 * end.
 */
#include "drivers/scene_time.h"

#include "engine/scene/scene.h"

namespace vyn::drivers {

SceneTime sceneTimeAt(uint32_t fieldCount, uint32_t fieldIndex, bool backward) {
    if (fieldCount <= 1) return {};
    const float l = static_cast<float>((fieldCount - 1u) * 20u);
    float m = static_cast<float>((backward ? fieldCount - fieldIndex - 1u : fieldIndex) * 20u);
    if (l == 0.0f) return {};
    // With 5 fields, index 6 gives 120 against 80, wrapping to 40.
    if (m > l) m = static_cast<float>(static_cast<uint64_t>(m) % static_cast<uint64_t>(l));
    const float progress = m / l;
    return {progress, progress * kSceneEndTime};
}

} // namespace vyn::drivers

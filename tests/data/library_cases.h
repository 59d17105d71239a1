// library_cases.h - the scenes of the library as cases of the checks that
// render them: an operator, its scene and, for VYN2, the second scene.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>

#include "ops/variant.h"

#if defined(__SANITIZE_ADDRESS__)
#define VYN_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VYN_UNDER_SANITIZER 1
#endif
#endif

namespace vyn::test {

struct SceneCase {
    int op;     // 1..5
    int scene;  // sceneNumber
    int second; // VYN2: secondSceneNumber; -1 otherwise
    std::string name() const {
        char text[48];
        if (second >= 0) std::snprintf(text, sizeof text, "vyn%d_%02d_then_%02d", op, scene + 1, second + 1);
        else std::snprintf(text, sizeof text, "vyn%d_%02d", op, scene + 1);
        return text;
    }
};

// Printed by its name, so that test listings stay one short line.
inline void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name(); }

inline const OperatorVariant& variantOf(int op) {
    switch (op) {
    case 1: return vyn1Variant();
    case 2: return vyn2Variant();
    case 3: return vyn3Variant();
    case 4: return vyn4Variant();
    default: return vyn5Variant();
    }
}

} // namespace vyn::test

// Feeds arbitrary bytes to the object reader as an object file. A model that
// reads successfully must be one the engine can place and draw safely: its
// counts fit worldPoints, its lists end with terminators, its corners name
// its own points; it is then placed once.
#include <cstdint>
#include <cstdlib>

#include "engine/anim/placement.h"
#include "engine/scene/scene_files.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

vyn::Point3 world[vyn::kPointArraySize];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vyn::Model model;
    const int result = vyn::parseObject(std::span(data, size), model);
    if (result == 1) {
        check(model.points != nullptr && model.faces != nullptr);
        check(model.pointCount >= 0 && model.pointCount <= vyn::kMaxModelPoints);
        check(vyn::isTerminator(model.points[model.pointCount]));
        check(model.faces[model.faceCount].vertex0 == -1);
        for (int f = 0; f < model.faceCount; ++f) {
            const vyn::Face& face = model.faces[f];
            for (int32_t v : {face.vertex0, face.vertex1, face.vertex2}) check(v >= 0 && v < model.pointCount);
        }
        vyn::scaleRotateZ(model.points, model.pointCount, 30.0, 1.0, 1.0, 1.0, world);
        check(vyn::isTerminator(world[model.pointCount]));
    } else {
        check(result == 0 && model.points == nullptr && model.faces == nullptr);
    }
    vyn::clearModel(model);
    return 0;
}

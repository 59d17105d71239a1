/*
 * Plans one or two render passes for a field from the operator's pass rule and settings. Each pass
 * gets its mirror flags, light point, texture slots and scene time, and the returned plan holds
 * them in drawing order. Planning is not free of side effects: a mirror mode in range also
 * overwrites the render state's light point, which later passes and fields may inherit. The
 * memory's light position must therefore be up to date before planning starts.
 */
#include "drivers/render_passes.h"

#include "drivers/field_light.h"

namespace vyn::drivers {
namespace {

constexpr uint32_t kHighestMirrorMode = 3;

RenderPass::SlotAssignment slotOf(int slot, uint32_t* pixels, int width, int height) {
    return {slot, pixels, static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
}

// One field's passes being planned.
struct Planner {
    const FieldSettings& field;
    FieldMemory& memory;
    RenderState& render;
    const FieldPictures& pictures;

    // Slots 0, 3, 4, 5 carry the colour texture, 1 and 2 the given pictures.
    void assignSlots(RenderPass& pass, uint32_t* first, uint32_t* second) const {
        uint32_t* colour = memory.colourTexture;
        pass.slots[0] = slotOf(0, colour, kColourTextureSide, kColourTextureSide);
        pass.slots[1] = slotOf(1, first, pictures.width, pictures.height);
        pass.slots[2] = slotOf(2, second, pictures.width, pictures.height);
        for (int i = 3; i < kFilledTextureSlots; ++i)
            pass.slots[i] = slotOf(i, colour, kColourTextureSide, kColourTextureSide);
    }

    // Mirror flags and light point of a pass from its mirror mode.
    void mirrorPass(RenderPass& pass, uint32_t mirrorMode) const {
        // Kept: a mode outside 0..3 leaves the light point of the last pass
        // that had a mode in range (possibly of an earlier field).
        if (mirrorFlagsFor(mirrorMode, pass.mirrorX, pass.mirrorY))
            render.lightPoint = Point3{memory.lightX, memory.lightY, kLightZ};
        pass.lightPoint = render.lightPoint;
    }

    // Passes must be planned in drawing order, because the light point carries over: if the first
    // pass has mode 1 and the second mode 7, the second is unmirrored and uses the light point the
    // first has just stored.
    PassPlan plan(int sceneIndex, uint32_t mirrorMode, uint32_t* first, uint32_t* second, bool backward) const {
        PassPlan p;
        p.pass.sceneIndex = sceneIndex;
        mirrorPass(p.pass, mirrorMode);
        assignSlots(p.pass, first, second);
        p.sceneTime = sceneTimeAt(field.fieldCount, field.fieldIndex, backward);
        return p;
    }
};

} // namespace

bool mirrorFlagsFor(uint32_t mode, bool& mirrorX, bool& mirrorY) {
    mirrorX = false;
    mirrorY = false;
    if (mode > kHighestMirrorMode) return false;
    mirrorX = (mode & 1u) != 0;
    mirrorY = (mode & 2u) != 0;
    return true;
}

FieldPlan planField(const FieldSettings& field, FieldMemory& memory, RenderState& render, const FieldPictures& p) {
    const PipelineVariant& v = field.rules;
    const Planner planner{field, memory, render, p};
    const bool reversed = field.reversed;
    FieldPlan plan;
    plan.preview = field.preview;
    // The two flags cancel out: a variant that runs backward by default plays forward when the
    // field is reversed.
    const bool backward = v.backwardByDefault != reversed;
    switch (v.passes) {
    case PassRule::oneScene: {
        // With fixed slots a reversal changes only the scene time, and the pictures stay where
        // they are.
        const bool swap = reversed && !v.fixedSlots;
        plan.passes[0] =
            planner.plan(0, field.mirrorMode, swap ? p.pictureB : p.pictureA, swap ? p.pictureA : p.pictureB, backward);
        plan.count = 1;
        break;
    }
    case PassRule::incomingOverOutgoing: {
        uint32_t* incoming = reversed ? p.pictureA : p.pictureB;
        plan.passes[0] = planner.plan(0, field.mirrorMode, incoming, incoming, backward);
        plan.count = 1;
        break;
    }
    // The scenes run in opposite directions. At field 1 of 5, with backward false, the first pass
    // has progress 20 / 80 = 0.25 and the second 60 / 80 = 0.75.
    case PassRule::twoScenes:
        plan.passes[0] = planner.plan(0, field.mirrorMode, p.pictureA, p.pictureA, backward);
        plan.passes[1] = planner.plan(1, field.secondMirrorMode, p.pictureB, p.pictureB, !backward);
        plan.count = 2;
        break;
    }
    return plan;
}

} // namespace vyn::drivers

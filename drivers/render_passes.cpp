#include "drivers/render_passes.h"

#include "drivers/light.h"
#include "frame/settings.h"

namespace vyn::drivers {
namespace {

constexpr uint32_t kHighestMirrorMode = 3;

RenderPass::SlotAssignment slotOf(int slot, uint32_t* pixels, int width, int height) {
    return {slot, pixels, static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
}

// Slots 0, 3, 4, 5 carry the colour texture, 1 and 2 the given pictures.
void assignSlots(RenderPass& pass, frame::ModuleState& s, uint32_t* first, uint32_t* second,
                 const FieldPictures& p) {
    uint32_t* colour = s.colourTexture;
    pass.slots[0] = slotOf(0, colour, kColourTextureSide, kColourTextureSide);
    pass.slots[1] = slotOf(1, first, p.width, p.height);
    pass.slots[2] = slotOf(2, second, p.width, p.height);
    for (int i = 3; i < kFilledTextureSlots; ++i) pass.slots[i] = slotOf(i, colour, kColourTextureSide, kColourTextureSide);
}

// Mirror flags and light point of a pass from its mirror mode setting.
void mirrorPass(RenderPass& pass, frame::ModuleState& s, Setting mirrorSetting) {
    if (mirrorFlagsFor(frame::readSetting(mirrorSetting), pass.mirrorX, pass.mirrorY))
        s.render.lightPoint = Point3{s.lightX, s.lightY, kLightZ};
    pass.lightPoint = s.render.lightPoint;
}

PassPlan planPass(frame::ModuleState& s, const ActionMessage& m, const FieldPictures& p, int sceneIndex,
                  Setting mirrorSetting, uint32_t* first, uint32_t* second, bool backward) {
    PassPlan plan;
    plan.pass.sceneIndex = sceneIndex;
    mirrorPass(plan.pass, s, mirrorSetting);
    assignSlots(plan.pass, s, first, second, p);
    plan.sceneTime = sceneTimeAt(m.fieldCount, m.fieldIndex, backward);
    return plan;
}

} // namespace

bool isReversed() {
    const uint32_t reverse = frame::readSetting(Setting::reverse);
    switch (thisOperator().pipeline.reverse) {
    case ReverseRule::never: return false;
    case ReverseRule::nonZero: return reverse != 0;
    case ReverseRule::exactlyOne: return reverse == 1;
    }
    return false;
}

bool mirrorFlagsFor(uint32_t mode, bool& mirrorX, bool& mirrorY) {
    mirrorX = false;
    mirrorY = false;
    if (mode > kHighestMirrorMode) return false;
    mirrorX = (mode & 1u) != 0;
    mirrorY = (mode & 2u) != 0;
    return true;
}

FieldPlan planField(frame::ModuleState& s, const ActionMessage& m, const FieldPictures& p, bool reversed) {
    const PipelineVariant& v = thisOperator().pipeline;
    FieldPlan plan;
    plan.preview = (m.flags & ACTION_FLAG_PREVIEW) != 0;
    const bool backward = v.backwardByDefault != reversed;
    switch (v.passes) {
    case PassRule::oneScene: {
        const bool swap = reversed && !v.fixedSlots;
        plan.passes[0] = planPass(s, m, p, 0, Setting::mirrorMode, swap ? p.pictureB : p.pictureA,
                                  swap ? p.pictureA : p.pictureB, backward);
        plan.count = 1;
        break;
    }
    case PassRule::incomingOverOutgoing: {
        uint32_t* incoming = reversed ? p.pictureA : p.pictureB;
        plan.passes[0] = planPass(s, m, p, 0, Setting::mirrorMode, incoming, incoming, backward);
        plan.count = 1;
        break;
    }
    case PassRule::twoScenes:
        plan.passes[0] = planPass(s, m, p, 0, Setting::mirrorMode, p.pictureA, p.pictureA, backward);
        plan.passes[1] = planPass(s, m, p, 1, Setting::secondMirrorMode, p.pictureB, p.pictureB, !backward);
        plan.count = 2;
        break;
    }
    return plan;
}

void applyPass(frame::ModuleState& s, const PassPlan& plan, int passNumber) {
    RenderState& r = s.render;
    for (const RenderPass::SlotAssignment& a : plan.pass.slots)
        r.textureSlots[a.slot] = TextureSlot{a.pixels, a.width, a.height};
    r.lightPoint = plan.pass.lightPoint;
    r.progress = static_cast<double>(plan.sceneTime.progress);
    s.scenes[plan.pass.sceneIndex].time = plan.sceneTime.time;
    r.renderPasses[passNumber] = plan.pass;
    r.renderPassCount = passNumber + 1;
    r.sampling = false;
}

} // namespace vyn::drivers

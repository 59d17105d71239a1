#include "drivers/background.h"

#include <algorithm>
#include <cstddef>

#include "colour/ycbcr.h"
#include "host/hostmain.h"
#include "host/hostopcommon.h"

namespace vyn::drivers {
namespace {

constexpr uint32_t kColourMode = 0;
constexpr uint32_t kStoryboardMode = 2;
constexpr int32_t kNoSuchScene = -1;

// One field's background being laid: where it goes and in which colour.
struct Layer {
    const FieldSettings& field;
    const FieldPictures& pictures;
    RenderState& render;
    FieldMemory& memory;

    void fillWithColour() const {
        const uint32_t colour = ycbcrToBgrWord(field.backgroundColour, 0);
        const int width = pictures.width;
        const int height = pictures.height;
        const FieldMemory::LaidColour laid{render.backgroundBuffer, colour, width, height};
        // The fill keeps byte 3, so a buffer holding this colour already is
        // exactly what filling it again would make of it.
        const bool holdsIt = laid.buffer != nullptr && memory.laidColour == laid;
        fillBackground(nullptr, holdsIt ? nullptr : render.backgroundBuffer, width, height, colour);
        // So is the frame, where nothing was drawn since it was filled with
        // this colour at this size: only the rows drawn into are filled again.
        const FieldMemory::LaidColour frame{render.frameBuffer, colour, width, height};
        if (frame.buffer != nullptr && memory.laidFrame == frame) {
            const RowRange rows = rowsDrawnSinceFill(memory.frameDrawn, width, height);
            fillBackground(render.frameBuffer + static_cast<std::size_t>(rows.first) * static_cast<std::size_t>(width),
                           nullptr, width, rows.end - rows.first, colour);
        } else {
            fillBackground(render.frameBuffer, nullptr, width, height, colour);
        }
        memory.laidColour = laid;
        memory.laidFrame = frame;
        memory.frameDrawn = {};
    }

    void copyFromImage(const OpImage* image) const {
        memory.laidColour = {};
        memory.laidFrame = {};
        convertIntoBackground(visibleArea(image), render.frameBuffer, render.backgroundBuffer, pictures.width,
                              pictures.height, ycbcrToBgrWord(field.backgroundColour, 0));
    }
};

// A texture background without prepared textures (the mode changed after the
// initialise command) shows the colour.
void layTexture(const Layer& layer, const BackgroundTextures& textures) {
    const OpImage* texture = layer.field.alternateTexture ? textures.second : textures.first;
    if (texture == nullptr) layer.fillWithColour();
    else layer.copyFromImage(texture);
}

void layStoryboardField(const Layer& layer, int32_t length) {
    // A scene without fields has nothing to show at any index.
    if (length <= 0) return layer.fillWithColour();
    const uint32_t index = storyboardFieldIndex(layer.field.fieldIndex, length);
    OpImage* image = mainGetFieldFromSceneID(layer.field.backgroundScene, index, 1, 0);
    if (image == nullptr) return layer.fillWithColour();
    layer.copyFromImage(image);
    opFreeImage(image);
}

BackgroundOutcome layColourTextureOrScene(const Layer& layer, const BackgroundTextures& textures) {
    const int32_t length = mainGetSceneLengthFromID(layer.field.backgroundScene, 0);
    const uint32_t mode = layer.field.backgroundMode;
    if (length == kNoSuchScene && mode == kStoryboardMode) {
        layer.fillWithColour();
        return {.becomesColour = true};
    }
    if (mode == kColourMode) layer.fillWithColour();
    else if (mode == kStoryboardMode) layStoryboardField(layer, length);
    else layTexture(layer, textures);
    return {};
}

void layColourOrTexture(const Layer& layer, const BackgroundTextures& textures) {
    if (layer.field.backgroundMode == kColourMode) layer.fillWithColour();
    else layTexture(layer, textures);
}

// The frame starts as the outgoing picture, which also serves as the clean
// background for this field.
void layOutgoingPicture(const FieldSettings& field, FieldPictures& p, RenderState& r, FieldMemory& memory) {
    memory.laidFrame = {};
    uint32_t* outgoing = field.reversed ? p.pictureB : p.pictureA;
    std::copy_n(outgoing, static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height), r.frameBuffer);
    r.backgroundBuffer = outgoing;
}

} // namespace

Spare pictureSpare(BackgroundRule rule) { return rule == BackgroundRule::outgoingPicture ? Spare::zero : Spare::luma; }

uint32_t storyboardFieldIndex(uint32_t fieldIndex, int32_t length) {
    return fieldIndex % (2u * static_cast<uint32_t>(length));
}

BackgroundOutcome layBackground(const FieldSettings& field, const BackgroundTextures& textures, FieldPictures& p,
                                RenderState& r, FieldMemory& memory) {
    memory.takeDrawn(r);
    const Layer layer{field, p, r, memory};
    switch (field.rules.background) {
    case BackgroundRule::outgoingPicture: layOutgoingPicture(field, p, r, memory); return {};
    case BackgroundRule::colourTextureOrScene: return layColourTextureOrScene(layer, textures);
    case BackgroundRule::colourOrTexture: layColourOrTexture(layer, textures); return {};
    }
    return {};
}

void endBackground(const FieldSettings& field, RenderState& r) {
    if (field.rules.background == BackgroundRule::outgoingPicture) r.backgroundBuffer = nullptr;
}

} // namespace vyn::drivers

#include "drivers/background.h"

#include "colour/ycbcr.h"
#include "frame/settings.h"
#include "host/hostmain.h"
#include "host/hostopcommon.h"

namespace vyn::drivers {
namespace {

constexpr uint32_t kDefaultBackground = 0x108080FFu; // Y 16: black
constexpr uint32_t kColourMode = 0;
constexpr uint32_t kStoryboardMode = 2;
constexpr int32_t kNoSuchScene = -1;

// Input-converts a picture in place; byte 3 stays (it holds Y).
void convertPicture(uint32_t* pixels, int count) {
    for (int i = 0; i < count; ++i) pixels[i] = ycbcrToBgrWord(pixels[i], pixels[i] >> 24);
}

// Input-converts a picture in place with byte 3 = 0, copying each pixel to
// `copy` as well when given.
void convertPictureClearingSpare(uint32_t* pixels, uint32_t* copy, int count) {
    for (int i = 0; i < count; ++i) {
        pixels[i] = ycbcrToBgrWord(pixels[i], 0);
        if (copy) copy[i] = pixels[i];
    }
}

void fillWithColour(frame::ModuleState& s, const FieldPictures& p) {
    fillBackground(s.render.frameBuffer, s.render.backgroundBuffer, p.width, p.height, backgroundColourBgr());
}

void copyFromImage(frame::ModuleState& s, const FieldPictures& p, const OpImage* image) {
    convertIntoBackground(visibleArea(image), s.render.frameBuffer, s.render.backgroundBuffer, p.width, p.height,
                          backgroundColourBgr());
}

// A texture background without prepared textures (the mode changed after the
// initialise command) shows the colour.
void layTexture(frame::ModuleState& s, const ActionMessage& m, const FieldPictures& p) {
    const OpImage* texture = (m.flags & ACTION_FLAG_ALTERNATE_TEXTURE) ? s.secondTexture : s.firstTexture;
    if (texture == nullptr) fillWithColour(s, p);
    else copyFromImage(s, p, texture);
}

void layStoryboardField(frame::ModuleState& s, const ActionMessage& m, const FieldPictures& p, uint32_t scene,
                        int32_t length) {
    // A scene without fields has nothing to show at any index.
    if (length <= 0) return fillWithColour(s, p);
    OpImage* image = mainGetFieldFromSceneID(scene, storyboardFieldIndex(m.fieldIndex, length), 1, 0);
    if (image == nullptr) return fillWithColour(s, p);
    copyFromImage(s, p, image);
    opFreeImage(image);
}

void layColourTextureOrScene(frame::ModuleState& s, const ActionMessage& m, const FieldPictures& p) {
    const uint32_t scene = frame::readSetting(Setting::backgroundScene);
    const int32_t length = mainGetSceneLengthFromID(scene, 0);
    const uint32_t mode = frame::readSetting(Setting::backgroundMode);
    if (length == kNoSuchScene && mode == kStoryboardMode) {
        // The scene is gone: the background stays a colour from now on.
        frame::writeSetting(Setting::backgroundMode, kColourMode);
        fillWithColour(s, p);
    } else if (mode == kColourMode) {
        fillWithColour(s, p);
    } else if (mode == kStoryboardMode) {
        layStoryboardField(s, m, p, scene, length);
    } else {
        layTexture(s, m, p);
    }
}

void layColourOrTexture(frame::ModuleState& s, const ActionMessage& m, const FieldPictures& p) {
    if (frame::readSetting(Setting::backgroundMode) == kColourMode) fillWithColour(s, p);
    else layTexture(s, m, p);
}

// The frame starts as the outgoing picture, which also serves as the clean
// background for this field.
void layOutgoingPicture(frame::ModuleState& s, FieldPictures& p, bool reversed) {
    uint32_t* outgoing = reversed ? p.pictureB : p.pictureA;
    uint32_t* incoming = reversed ? p.pictureA : p.pictureB;
    const int count = p.width * p.height;
    convertPictureClearingSpare(outgoing, s.render.frameBuffer, count);
    convertPictureClearingSpare(incoming, nullptr, count);
    s.render.backgroundBuffer = outgoing;
}

} // namespace

uint32_t backgroundColourBgr() {
    return ycbcrToBgrWord(frame::readSetting(Setting::backgroundColour, kDefaultBackground), 0);
}

uint32_t missingPixelColour() { return frame::readSetting(Setting::backgroundColour, kDefaultBackground); }

uint32_t storyboardFieldIndex(uint32_t fieldIndex, int32_t length) {
    return fieldIndex % (2u * static_cast<uint32_t>(length));
}

void layBackground(frame::ModuleState& s, const ActionMessage& m, FieldPictures& p, bool reversed) {
    const int count = p.width * p.height;
    switch (thisOperator().pipeline.background) {
    case BackgroundRule::outgoingPicture: return layOutgoingPicture(s, p, reversed);
    case BackgroundRule::colourTextureOrScene:
        convertPicture(p.pictureA, count);
        convertPicture(p.pictureB, count);
        return layColourTextureOrScene(s, m, p);
    case BackgroundRule::colourOrTexture:
        convertPicture(p.pictureA, count);
        convertPicture(p.pictureB, count);
        return layColourOrTexture(s, m, p);
    }
}

void endBackground(frame::ModuleState& s) {
    if (thisOperator().pipeline.background == BackgroundRule::outgoingPicture) s.render.backgroundBuffer = nullptr;
}

} // namespace vyn::drivers

#include "frame/texture_preparation.h"

#include "frame/reduce_picture.h"
#include "frame/settings.h"
#include "host/hostopcommon.h"
#include "host/hosttex.h"

namespace vyn::frame {
namespace {

// A reduction to 3 pixels or fewer in either direction is not made.
constexpr int kSmallestReduction = 4;

void freeImage(OpImage*& image) {
    opFreeImage(image);
    image = nullptr;
}

// Replaces the picture by its reduction to the preview scale when that is
// worth making. False when the reduced image cannot be had (the picture has
// then been released).
bool reduceForPreview(OpImage*& picture, const ActionMessage& message) {
    const int width = picture->stride;
    const int height = picture->bufferHeight;
    int w = 0;
    int h = 0;
    if (!previewSize(message, width, height, w, h)) return true;
    if (w < kSmallestReduction || h < kSmallestReduction) return true;
    OpImage* reduced = opAllocImage(w, h, 1, 0);
    if (reduced == nullptr) {
        freeImage(picture);
        return false;
    }
    if (picture->pixels != nullptr && reduced->pixels != nullptr && width > 0 && height > 0 && reduced->stride > 0 &&
        reduced->bufferHeight > 0)
        reducePicture(picture->pixels, reduced->pixels, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                      static_cast<uint32_t>(reduced->stride), static_cast<uint32_t>(reduced->bufferHeight));
    opFreeImage(picture);
    picture = reduced;
    return true;
}

// a x b in 32-bit two's complement: a product beyond 32 bits wraps as the
// signed 32-bit arithmetic of the preview size asks, without overflowing.
int32_t wrappingProduct(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

} // namespace

bool backgroundNeedsTextures() {
    const PipelineVariant& p = thisOperator().pipeline;
    if (!p.preparesTextures) return false;
    const uint32_t mode = readSetting(Setting::backgroundMode);
    switch (p.background) {
    case BackgroundRule::colourTextureOrScene: return mode != 0 && mode != 2;
    case BackgroundRule::colourOrTexture: return mode != 0;
    case BackgroundRule::outgoingPicture: return false;
    }
    return false;
}

bool previewSize(const ActionMessage& message, int width, int height, int& reducedWidth, int& reducedHeight) {
    const int32_t numerator = message.scaleNumerator;
    const int32_t denominator = message.scaleDenominator;
    if (denominator <= 0) return false;
    reducedWidth = wrappingProduct(numerator, width) / denominator;
    reducedHeight = wrappingProduct(numerator, height) / denominator;
    return true;
}

int prepareTextures(ModuleState& state, const ActionMessage& message) {
    state.firstTexture = nullptr;
    state.secondTexture = nullptr;
    if (!backgroundNeedsTextures()) return 0;

    state.secondTexture = opAllocImage(-1, -1, 1, 0);
    if (state.secondTexture == nullptr) return -1;
    state.firstTexture = opAllocImage(-1, -1, 1, 0);
    if (state.firstTexture == nullptr) {
        freeImage(state.secondTexture);
        return -1;
    }
    void* prefs = texturePrefs();
    OpImage* picture = txGetOpImage(prefs, 1, 0);
    if (picture == nullptr) {
        freeImage(state.firstTexture);
        freeImage(state.secondTexture);
        return -1;
    }
    // A failed reduction leaves both tiled images for the release command.
    if ((message.flags & ACTION_FLAG_PREVIEW) != 0 && !reduceForPreview(picture, message)) return -1;

    txTileOpImagePrefs(state.firstTexture, picture, prefs, 4);
    txTileOpImagePrefs(state.secondTexture, picture, prefs, 12);
    opFreeImage(picture);
    return 0;
}

} // namespace vyn::frame

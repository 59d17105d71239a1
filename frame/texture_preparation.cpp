#include "frame/texture_preparation.h"

#include <algorithm>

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

uint32_t averageBlock(const uint32_t* source, uint32_t sourceWidth, uint32_t x0, uint32_t x1, uint32_t y0,
                      uint32_t y1) {
    uint64_t sums[4] = {0, 0, 0, 0};
    for (uint32_t y = y0; y < y1; ++y) {
        const uint32_t* row = source + static_cast<std::size_t>(y) * sourceWidth;
        for (uint32_t x = x0; x < x1; ++x) {
            const uint32_t p = row[x];
            sums[0] += p & 0xFFu;
            sums[1] += (p >> 8) & 0xFFu;
            sums[2] += (p >> 16) & 0xFFu;
            sums[3] += p >> 24;
        }
    }
    const uint64_t count = static_cast<uint64_t>(x1 - x0) * (y1 - y0);
    uint32_t result = 0;
    for (int b = 0; b < 4; ++b) result |= static_cast<uint32_t>(sums[b] / count) << (8 * b);
    return result;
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
    if (picture->pixels != nullptr && reduced->pixels != nullptr && width > 0 && height > 0 &&
        reduced->stride > 0 && reduced->bufferHeight > 0)
        reducePicture(picture->pixels, reduced->pixels, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                      static_cast<uint32_t>(reduced->stride), static_cast<uint32_t>(reduced->bufferHeight));
    opFreeImage(picture);
    picture = reduced;
    return true;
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
    reducedWidth = numerator * width / denominator;
    reducedHeight = numerator * height / denominator;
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

void reducePicture(const uint32_t* source, uint32_t* destination, uint32_t sourceWidth, uint32_t sourceHeight,
                   uint32_t destinationWidth, uint32_t destinationHeight) {
    // An empty destination (either side) has nothing to fill and no step; an
    // empty source has no pixel to take; 16.16 positions address at most
    // 65535 pixels.
    if (destinationHeight == 0 || destinationWidth == 0) return;
    if (sourceWidth == 0 || sourceHeight == 0 || sourceWidth > 0xFFFFu || sourceHeight > 0xFFFFu) return;
    const uint32_t stepX = (sourceWidth * 65536u) / destinationWidth;
    const uint32_t stepY = (sourceHeight * 65536u) / destinationHeight;
    uint32_t fy = 0;
    uint32_t* out = destination;
    for (uint32_t row = 0; row < destinationHeight; ++row, fy += stepY) {
        const uint32_t y0 = fy >> 16;
        const uint32_t y1 = std::min((fy + stepY) >> 16, sourceHeight);
        uint32_t fx = 0;
        for (uint32_t column = 0; column < destinationWidth; ++column, fx += stepX) {
            const uint32_t x0 = fx >> 16;
            const uint32_t x1 = std::min((fx + stepX) >> 16, sourceWidth);
            *out++ = (x1 == x0 || y1 <= y0)
                         ? source[static_cast<std::size_t>(y0) * sourceWidth + x0]
                         : averageBlock(source, sourceWidth, x0, x1, y0, y1);
        }
    }
}

} // namespace vyn::frame

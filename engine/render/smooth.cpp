// smooth.cpp - the edge smoothing pass.
//
// Every pixel on a marked outline, or next to one in its row or column, is
// replaced by the average of n x n samples (n = smoothingFactor). The samples
// come from rendering the field's passes again into an n x n tile of a
// virtual frame n times as wide and high, positioned over the pixel; each
// tile starts from the clean background, so the order of the refined pixels
// does not matter. The edge mask is only read: the rasteriser writes no
// marks while `sampling` is set.
#include <algorithm>
#include <cstring>

#include "engine/render/numeric.h"
#include "engine/render/renderer.h"

namespace vyn {

namespace {

inline constexpr uint8_t kMarked = 0xFF;
// Far above the factors offered (4, 8, 16); keeps n * n and the virtual
// frame's size inside int.
inline constexpr int kMaxSmoothingFactor = 256;

// What the pass changes and puts back.
struct SavedState {
    uint32_t* frameBuffer;
    float frameWidth, frameHeight;
    int rowStride;
    float scaleX, scaleY, centreX, centreY;
    int tileOriginX, tileOriginY;
    bool mirrorX, mirrorY;
    Point3 lightPoint;
    TextureSlot slots[kTextureSlotCount];

    explicit SavedState(const RenderState& s)
        : frameBuffer(s.frameBuffer), frameWidth(s.frameWidth), frameHeight(s.frameHeight), rowStride(s.rowStride),
          scaleX(s.scaleX), scaleY(s.scaleY), centreX(s.centreX), centreY(s.centreY), tileOriginX(s.tileOriginX),
          tileOriginY(s.tileOriginY), mirrorX(s.mirrorX), mirrorY(s.mirrorY), lightPoint(s.lightPoint)
    {
        std::copy_n(s.textureSlots, kTextureSlotCount, slots);
    }

    void restore(RenderState& s) const
    {
        s.frameBuffer = frameBuffer;
        s.frameWidth = frameWidth;
        s.frameHeight = frameHeight;
        s.rowStride = rowStride;
        s.scaleX = scaleX;
        s.scaleY = scaleY;
        s.centreX = centreX;
        s.centreY = centreY;
        s.tileOriginX = 0;
        s.tileOriginY = 0;
        s.mirrorX = mirrorX;
        s.mirrorY = mirrorY;
        s.lightPoint = lightPoint;
        std::copy_n(slots, kTextureSlotCount, s.textureSlots);
        s.sampling = false;
    }
};

// The projection of a frame n times as wide and high (single precision, from
// the integer sizes).
void useVirtualFrame(RenderState& s, int width, int height, int n)
{
    const float virtualWidth = static_cast<float>(width * n);
    const float virtualHeight = static_cast<float>(height * n);
    s.scaleY = virtualHeight;
    s.scaleX = 0.8f * virtualWidth;
    s.centreX = 0.5f * virtualWidth;
    s.centreY = 0.5f * virtualHeight;
    s.frameWidth = static_cast<float>(n);
    s.frameHeight = static_cast<float>(n);
    s.rowStride = n;
    s.sampling = true;
}

bool needsRefinement(const uint8_t* mask, int row, int column, int rows, int columns)
{
    const uint8_t* here = mask + static_cast<size_t>(row) * columns + column;
    if (here[0] == kMarked) return true;
    if (column > 0 && here[-1] == kMarked) return true;
    if (column + 1 < columns && here[1] == kMarked) return true;
    if (row > 0 && here[-columns] == kMarked) return true;
    return row + 1 < rows && here[columns] == kMarked;
}

void replayPasses(RenderState& s)
{
    const int passes = std::clamp(s.renderPassCount, 0, kMaxRenderPasses);
    for (int p = 0; p < passes; ++p) {
        const RenderPass& pass = s.renderPasses[p];
        s.lightPoint = pass.lightPoint;
        for (const RenderPass::SlotAssignment& assignment : pass.slots) {
            if (assignment.slot < 0 || assignment.slot >= kTextureSlotCount) continue;
            s.textureSlots[assignment.slot] = {assignment.pixels, assignment.width, assignment.height};
        }
        renderScene(s, pass.sceneIndex, pass.mirrorX, pass.mirrorY);
    }
}

// The average of each of the four bytes over the tile, truncated.
uint32_t averageTile(const uint32_t* tile, int count)
{
    uint64_t sums[4] = {0, 0, 0, 0};
    for (int k = 0; k < count; ++k) {
        for (int b = 0; b < 4; ++b) sums[b] += (tile[k] >> (8 * b)) & 0xFFu;
    }
    uint32_t result = 0;
    for (int b = 0; b < 4; ++b) result |= static_cast<uint32_t>(sums[b] / static_cast<uint64_t>(count)) << (8 * b);
    return result;
}

void refinePixel(RenderState& s, uint32_t* frame, int row, int column, int stride, int n)
{
    const int samples = n * n;
    std::fill_n(s.sampleTile, samples, s.backgroundBuffer[static_cast<size_t>(row) * stride + column]);
    s.tileOriginX = column * n + n / 2;
    s.tileOriginY = row * n + n / 2;
    std::fill_n(s.depthBuffer, samples, 0.0f);
    replayPasses(s);
    frame[static_cast<size_t>(row) * stride + column] = averageTile(s.sampleTile, samples);
}

} // namespace

void smoothEdges(RenderState& s)
{
    const int n = s.smoothingFactor;
    if (n <= 0 || n > kMaxSmoothingFactor || n * n > s.sampleTileCapacity || s.sampleTile == nullptr || s.textureSlots == nullptr) return;
    const int width = truncToInt(s.frameWidth);
    const int height = truncToInt(s.frameHeight);
    const int stride = s.rowStride;
    if (width <= 0 || height <= 0 || stride <= 0) return;

    const SavedState saved(s);
    uint32_t* frame = s.frameBuffer;
    useVirtualFrame(s, width, height, n);
    s.frameBuffer = s.sampleTile;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < stride; ++column) {
            if (needsRefinement(s.edgeMask, row, column, height, stride)) refinePixel(s, frame, row, column, stride, n);
        }
    }
    saved.restore(s);
}

} // namespace vyn

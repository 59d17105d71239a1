// smooth_tile.h - the parts of the edge smoothing pass that every way of
// rendering its tiles shares: the virtual picture, which pixels are refined,
// the tile's start and its average, and putting the state back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/render/face_setup.h"
#include "engine/render/numeric.h"
#include "engine/render/render_state.h"

namespace vyn::smoothing {

inline constexpr uint8_t kMarked = 0xFF;
// Far above the factors offered (4, 8, 16); keeps n * n and the virtual
// frame's size inside int.
inline constexpr int kMaxFactor = 256;

// What the pass changes and puts back.
struct SavedState {
    uint32_t* frameBuffer;
    float frameWidth, frameHeight;
    int rowStride;
    float scaleX, scaleY, centreX, centreY;
    bool mirrorX, mirrorY;
    Point3 lightPoint;
    Point3* worldPoints;
    Point3* screenPoints;
    TextureSlot slots[kTextureSlotCount];

    explicit SavedState(const RenderState& s)
        : frameBuffer(s.frameBuffer), frameWidth(s.frameWidth), frameHeight(s.frameHeight), rowStride(s.rowStride),
          scaleX(s.scaleX), scaleY(s.scaleY), centreX(s.centreX), centreY(s.centreY), mirrorX(s.mirrorX),
          mirrorY(s.mirrorY), lightPoint(s.lightPoint), worldPoints(s.worldPoints), screenPoints(s.screenPoints) {
        std::copy_n(s.textureSlots, kTextureSlotCount, slots);
    }

    void restore(RenderState& s) const {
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
        s.worldPoints = worldPoints;
        s.screenPoints = screenPoints;
        std::copy_n(slots, kTextureSlotCount, s.textureSlots);
        s.sampling = false;
    }
};

// The frame buffer being refined, read before the pass switches to the tile.
struct RefinedPicture {
    uint32_t* pixels;
    int width, height, stride, n;
};

// The tiles the pass draws: every column of the stride (as
// forEachRefinedColumn walks them) of every row.
inline TileGrid tileGridOf(const RefinedPicture& picture) { return {picture.stride, picture.height, picture.n}; }

// Whether the pass can run on this state; fills `picture` when it can.
inline bool canSmooth(const RenderState& s, RefinedPicture& picture) {
    const int n = s.smoothingFactor;
    if (n <= 0 || n > kMaxFactor || n * n > s.sampleTileCapacity) return false;
    if (s.sampleTile == nullptr || s.textureSlots == nullptr || s.frameBuffer == nullptr) return false;
    if (s.backgroundBuffer == nullptr || s.depthBuffer == nullptr || s.edgeMask == nullptr) return false;
    picture = {s.frameBuffer, truncToInt(s.frameWidth), truncToInt(s.frameHeight), s.rowStride, n};
    return picture.width > 0 && picture.height > 0 && picture.stride > 0;
}

// The projection of a frame n times as wide and high (single precision, from
// the integer sizes), drawing into the n x n sample tile.
inline void useVirtualFrame(RenderState& s, const RefinedPicture& picture) {
    const int n = picture.n;
    const float virtualWidth = static_cast<float>(picture.width * n);
    const float virtualHeight = static_cast<float>(picture.height * n);
    s.scaleY = virtualHeight;
    s.scaleX = 0.8f * virtualWidth;
    s.centreX = 0.5f * virtualWidth;
    s.centreY = 0.5f * virtualHeight;
    s.frameWidth = static_cast<float>(n);
    s.frameHeight = static_cast<float>(n);
    s.rowStride = n;
    s.sampling = true;
    s.frameBuffer = s.sampleTile;
}

// A pixel is refined when it or one of its row and column neighbours inside
// the frame is marked.
inline bool needsRefinement(const uint8_t* mask, int row, int column, int rows, int columns) {
    const uint8_t* here = mask + static_cast<size_t>(row) * columns + column;
    if (here[0] == kMarked) return true;
    if (column > 0 && here[-1] == kMarked) return true;
    if (column + 1 < columns && here[1] == kMarked) return true;
    if (row > 0 && here[-columns] == kMarked) return true;
    return row + 1 < rows && here[columns] == kMarked;
}

// Calls refine(column) for every pixel of `row` that needsRefinement picks,
// left to right; sixteen columns at a time where the row holds both
// neighbours of all sixteen.
template <class Refine>
inline void forEachRefinedColumn(const uint8_t* mask, int row, int rows, int columns, Refine&& refine) {
    int column = 0;
    const auto oneByOne = [&](int end) {
        for (; column < end; ++column) {
            if (needsRefinement(mask, row, column, rows, columns)) refine(column);
        }
    };
#if defined(__SSE2__)
    oneByOne(std::min(1, columns));
    const uint8_t* line = mask + static_cast<size_t>(row) * columns;
    const uint8_t* above = row > 0 ? line - columns : nullptr;
    const uint8_t* below = row + 1 < rows ? line + columns : nullptr;
    const __m128i marked = _mm_set1_epi8(static_cast<char>(kMarked));
    const auto markedAt = [&](const uint8_t* at) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), marked);
    };
    for (; column + 17 <= columns; column += 16) {
        __m128i hit = _mm_or_si128(markedAt(line + column), markedAt(line + column - 1));
        hit = _mm_or_si128(hit, markedAt(line + column + 1));
        if (above != nullptr) hit = _mm_or_si128(hit, markedAt(above + column));
        if (below != nullptr) hit = _mm_or_si128(hit, markedAt(below + column));
        for (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit)); bits != 0; bits &= bits - 1)
            refine(column + __builtin_ctz(bits));
    }
#endif
    oneByOne(columns);
}

// The background of pixel (column, row), which every tile sample starts from.
inline uint32_t tileBackground(const RenderState& s, const RefinedPicture& picture, int row, int column) {
    return s.backgroundBuffer[static_cast<size_t>(row) * picture.stride + column];
}

// Fills the n x n tile with one colour.
inline void fillTile(RenderState& s, const RefinedPicture& picture, uint32_t colour) {
    const int count = picture.n * picture.n;
    int k = 0;
#if defined(__SSE2__)
    const __m128i four = _mm_set1_epi32(static_cast<int>(colour));
    for (; k + 4 <= count; k += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(s.sampleTile + k), four);
#endif
    std::fill(s.sampleTile + k, s.sampleTile + count, colour);
}

// Positions the tile over pixel (column, row) and clears its depth entries,
// which the tile's faces then draw into (recorded as drawn).
inline void positionTile(RenderState& s, const RefinedPicture& picture, int row, int column) {
    const int n = picture.n;
    s.tileOriginX = column * n + n / 2;
    s.tileOriginY = row * n + n / 2;
    // Stored in place: a call of memset for the 16 entries of a 4 x 4 tile
    // cost more than the stores.
    const int count = n * n;
    s.drawn.widen(0, static_cast<size_t>(count));
    int k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= count; k += 4) _mm_storeu_ps(s.depthBuffer + k, _mm_setzero_ps());
#endif
    std::fill(s.depthBuffer + k, s.depthBuffer + count, 0.0f);
}

// Positions the tile over pixel (column, row), fills it with the pixel's
// background and clears its depth entries.
inline void startTile(RenderState& s, const RefinedPicture& picture, int row, int column) {
    fillTile(s, picture, tileBackground(s, picture, row, column));
    positionTile(s, picture, row, column);
}

// The average of each of the four bytes over the tile, truncated. The sums
// are exact integers, so adding four pixels per step gives the same sums.
inline uint32_t averageTile(const uint32_t* tile, int count) {
    ByteSums sums;
    int k = 0;
#if defined(__SSE2__)
    // Bytes 0 and 2 of four pixels are added in 16-bit lanes, and so are
    // bytes 1 and 3: up to kGroups groups of four pixels (at most 255 *
    // kGroups in a lane) before they are widened into 32-bit lane sums,
    // which stay below 2^32: at most 255 * kMaxFactor^2 / 4.
    constexpr int kGroups = 256;
    const __m128i bytes02 = _mm_set1_epi32(0x00FF00FF);
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    __m128i sum[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    while (k + 4 <= count) {
        const int end = k + std::min(count - k, 4 * kGroups);
        __m128i sum02 = _mm_setzero_si128(), sum13 = _mm_setzero_si128();
        for (; k + 4 <= end; k += 4) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tile + k));
            sum02 = _mm_add_epi16(sum02, _mm_and_si128(p, bytes02));
            sum13 = _mm_add_epi16(sum13, _mm_srli_epi16(p, 8));
        }
        sum[0] = _mm_add_epi32(sum[0], _mm_and_si128(sum02, low16));
        sum[1] = _mm_add_epi32(sum[1], _mm_and_si128(sum13, low16));
        sum[2] = _mm_add_epi32(sum[2], _mm_srli_epi32(sum02, 16));
        sum[3] = _mm_add_epi32(sum[3], _mm_srli_epi32(sum13, 16));
    }
    for (int b = 0; b < 4; ++b) {
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum[b]);
        sums.sums[b] = uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
    }
#endif
    for (; k < count; ++k) sums.add(tile[k]);
    // Each sum is below 2^32; a power-of-two count (every factor offered)
    // divides by a shift, any other by a 32-bit division: the same quotients.
    const uint32_t divisor = static_cast<uint32_t>(count);
    const int shift = __builtin_ctz(divisor);
    const bool powerOfTwo = (divisor & (divisor - 1)) == 0;
    uint32_t average = 0;
    for (int b = 0; b < 4; ++b) {
        const uint32_t sum = static_cast<uint32_t>(sums.sums[b]);
        average |= (powerOfTwo ? sum >> shift : sum / divisor) << (8 * b);
    }
    return average;
}

inline void finishTile(const RenderState& s, const RefinedPicture& picture, int row, int column) {
    picture.pixels[static_cast<size_t>(row) * picture.stride + column] =
        averageTile(s.sampleTile, picture.n * picture.n);
}

// Puts a recorded pass's light and slot assignments into the state.
inline void restorePass(RenderState& s, const RenderPass& pass) {
    s.lightPoint = pass.lightPoint;
    for (const RenderPass::SlotAssignment& assignment : pass.slots) {
        if (assignment.slot < 0 || assignment.slot >= kTextureSlotCount) continue;
        s.textureSlots[assignment.slot] = {assignment.pixels, assignment.width, assignment.height};
    }
    s.mirrorX = pass.mirrorX;
    s.mirrorY = pass.mirrorY;
}

inline int passCount(const RenderState& s) { return std::clamp(s.renderPassCount, 0, kMaxRenderPasses); }

} // namespace vyn::smoothing

// render_state.h - everything the renderer works with: the buffers, the frame
// geometry, the appearance of the field and what the rasteriser remembers
// between triangles.
//
// Screen space: x grows to the right, y downward, (0, 0) is the top-left
// corner; pixel (c, r) is sampled at the screen point (c + 1, r + 1).
// World space: the viewer sits at the origin looking along +z; larger x is
// shown further left, larger y higher up.
// Pixels in every buffer are 32-bit words, byte 0 blue, byte 1 green, byte 2
// red, byte 3 not interpreted by the renderer; rows are packed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/scene/scene.h"

namespace vyn {

inline constexpr int kMaxFrameWidth = 3840;
inline constexpr int kMaxFrameHeight = 2160;
inline constexpr int kMaxFramePixels = kMaxFrameWidth * kMaxFrameHeight;
inline constexpr int kTextureSlotCount = 10;
inline constexpr int kFilledTextureSlots = 6;
inline constexpr int kMaxRenderPasses = 2;
inline constexpr int kColourTextureSide = 32;

struct TextureSlot {
    uint32_t* pixels = nullptr; // width x height pixels, top row first
    uint16_t width = 0;
    uint16_t height = 0;
};

// One call of renderScene and what it needs around it, kept so that the
// smoothing pass can render the field again.
struct RenderPass {
    struct SlotAssignment {
        int slot = 0;
        uint32_t* pixels = nullptr;
        uint16_t width = 0;
        uint16_t height = 0;
    };
    int sceneIndex = 0;
    bool mirrorX = false;
    bool mirrorY = false;
    SlotAssignment slots[kFilledTextureSlots];
    Point3 lightPoint{0.0, 0.0, 0.0};
};

// A range of buffer entries, from .. to - 1; empty while from >= to (as it
// starts). Widening an empty range gives the range widened by.
struct EntryRange {
    std::size_t from = SIZE_MAX;
    std::size_t to = 0;

    bool empty() const { return from >= to; }
    void widen(std::size_t first, std::size_t end) {
        from = first < from ? first : from;
        to = end > to ? end : to;
    }
    void widen(const EntryRange& other) { widen(other.from, other.to); }
};

struct RenderState {
    // Buffers: allocated by the initialise command for the largest frame; the
    // renderer never allocates.
    uint32_t* frameBuffer = nullptr;      // picture being drawn
    uint32_t* backgroundBuffer = nullptr; // clean copy of the field's background
    float* depthBuffer = nullptr;         // 2000 - z of the nearest point, 0 = nothing
    uint8_t* edgeMask = nullptr;          // 0xFF on outlines, read by the smoothing pass
    uint32_t* sampleTile = nullptr;       // one smoothing tile, smoothingFactor^2 pixels
    int sampleTileCapacity = 0;           // pixels sampleTile holds; a larger tile is not smoothed
    Point3* worldPoints = nullptr;        // kPointArraySize placed points
    Point3* screenPoints = nullptr;       // kPointArraySize projected points
    TextureSlot* textureSlots = nullptr;  // kTextureSlotCount slots, zero-filled
    Scene* scenes = nullptr;              // the kSceneSlots scene slots

    // Called once for every face drawTriangle is given, before any test; the
    // shell passes the host's abort poll. Its answer is not used. May be null.
    int (*pollAbort)() = nullptr;

    // Frame geometry: set by the pipeline every field, changed for a while by
    // the smoothing pass.
    float frameWidth = 0.0f;
    float frameHeight = 0.0f;
    int rowStride = 0;
    float scaleX = 0.0f;  // 0.8 * frame width
    float scaleY = 0.0f;  // frame height
    float centreX = 0.0f; // half the frame width
    float centreY = 0.0f; // half the frame height
    int tileOriginX = 0;
    int tileOriginY = 0;
    float clipLeft = 0.0f;
    bool mirrorX = false;
    bool mirrorY = false;
    bool sampling = false; // set while the smoothing pass re-renders a tile

    // Appearance: set by the pipeline.
    double progress = 0.0;
    int lightingMode = 0;                    // 0 none, 1 per triangle, 2 per pixel
    double lightStrength = 0.0;              // intensity / 100 + 1
    double lightLevels[3] = {0.0, 0.0, 0.0}; // blue, green, red, 0..100
    Point3 lightPoint{0.0, 0.0, 0.0};
    bool drawBackFaces = false;
    bool lightBothSides = false;
    bool bilinear = false;
    int smoothingFactor = 4; // 0, 4, 8 or 16
    RenderPass renderPasses[kMaxRenderPasses];
    int renderPassCount = 0; // passes recorded for this field, 0..kMaxRenderPasses

    // What the rasteriser keeps from one triangle to the next: the edge slopes
    // (an edge without height keeps the slope of the last triangle that had
    // one) and the index of the last selected texture slot, -1 before any.
    // The slot's pixels are read from textureSlots when a triangle is drawn.
    double slope01 = 0.0;
    double slope02 = 0.0;
    double slope12 = 0.0;
    int selectedSlot = -1;

    // The entries of the depth buffer, the edge mask and the frame that faces
    // may have written since the pipeline last took this record: every row
    // a half covers outside the smoothing pass (rows times rowStride), and
    // the n x n depth entries of every smoothing tile. The smoothing pass
    // writes no marks and refines only frame pixels on or next to a marked
    // one, so its frame writes lie within one row of the record.
    EntryRange drawn;
};

// The geometry of a whole frame of width x height pixels, as the pipeline sets
// it for every field: projection scales and centre in single precision from
// the integer size, no tile offset, nothing clipped on the left.
inline void setFrameGeometry(RenderState& r, int width, int height) {
    r.scaleX = 0.8f * static_cast<float>(width);
    r.scaleY = static_cast<float>(height);
    r.centreX = 0.5f * static_cast<float>(width);
    r.centreY = 0.5f * static_cast<float>(height);
    r.frameWidth = static_cast<float>(width);
    r.frameHeight = static_cast<float>(height);
    r.rowStride = width;
    r.clipLeft = 0.0f;
    r.tileOriginX = 0;
    r.tileOriginY = 0;
}

} // namespace vyn

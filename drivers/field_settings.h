// field_settings.h - everything one field is drawn by, decoded once by the
// operator shell from the operator's variant, its settings block and the
// render command. The pipeline steps read this value and their buffers and
// nothing else.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/render/render_state.h"
#include "ops/variant.h"

namespace vyn::drivers {

// Y 16, Cb and Cr 128: black, for an operator without a background colour.
inline constexpr uint32_t kDefaultBackground = 0x108080FFu;

struct FieldSettings {
    PipelineVariant rules{};       // the operator's own steps
    bool preview = false;          // the host asks for a quick preview field
    bool alternateTexture = false; // the texture background uses the second picture
    bool reversed = false;         // by the operator's reverse rule
    uint32_t fieldIndex = 0;
    uint32_t fieldCount = 0;

    uint32_t lightPosition = 0; // 0..8; any other value keeps the light where it was
    int32_t lightIntensity = 0; // percent added to full strength
    uint32_t lightingMode = 0;  // 0..2; any other value keeps the previous field's mode
    uint32_t lightColour = 0;   // Y'CbCr word
    uint32_t surfaceColour = 0; // Y'CbCr word
    uint32_t mirrorMode = 0;    // 0..3; any other value: no mirroring, light point kept
    uint32_t secondMirrorMode = 0;

    uint32_t backgroundMode = 0;
    uint32_t backgroundScene = 0;                   // storyboard scene identifier
    uint32_t backgroundColour = kDefaultBackground; // Y'CbCr word, also the fill for missing pixels
};

// What the pipeline keeps from one field to the next (zero at load).
struct FieldMemory {
    // The light's x and y (z is fixed): a light position outside 0..8 leaves
    // the light where the previous field put it.
    double lightX = 0.0;
    double lightY = 0.0;
    // The surface colour texture of slots 0 and 3..5 (byte 3 stays 0); kept
    // here because the recorded passes point into it.
    uint32_t colourTexture[kColourTextureSide * kColourTextureSide] = {};
    // What the operator's own background buffer holds, when the last thing
    // laid into it was a colour over a whole W x H field: laying the same
    // colour at the same size again leaves the buffer as it is. Only the
    // background steps write that buffer; they and the allocation and
    // release of the working buffers keep this up to date.
    struct LaidColour {
        const uint32_t* buffer = nullptr; // null: nothing known
        uint32_t colour = 0;              // blue, green, red in bytes 0..2
        int width = 0;
        int height = 0;
        bool operator==(const LaidColour&) const = default;
    } laidColour;

    // Faces given to the rasteriser so far, counted by the render state's
    // abort poll (called once for every face the rasteriser is given) when
    // countsFaces is set. What the pipeline knows of its buffers between
    // fields is used only under that poll; under another one every clear and
    // fill is done in full.
    uint64_t facesGiven = 0;
    bool countsFaces = false;
    // The frame as the last colour fill left it: outside the entries drawn
    // since (frameDrawn and the render state's record), every pixel holds
    // laidFrame.colour in bytes 0..2 (the fill keeps byte 3).
    LaidColour laidFrame;
    // How many leading entries of the depth buffer and of the edge mask hold
    // zero, but for the entries drawn since their last clear.
    std::size_t zeroDepth = 0;
    std::size_t zeroMask = 0;
    // The entries the render state recorded as drawn (RenderState::drawn),
    // gathered since the last clear of the depth buffer, of the edge mask
    // (previews leave the mask as it is) and the last fill of the frame.
    EntryRange depthDrawn;
    EntryRange maskDrawn;
    EntryRange frameDrawn;

    // True when `frame`, at this size, was last laid by a colour fill and
    // the poll counts faces.
    bool frameLaidByFill(const uint32_t* frame, int width, int height) const {
        return countsFaces && frame != nullptr && laidFrame.buffer == frame && laidFrame.width == width &&
               laidFrame.height == height;
    }
    // Takes the render state's record of drawn entries into the three
    // ranges, leaving the record empty.
    void takeDrawn(RenderState& render) {
        depthDrawn.widen(render.drawn);
        maskDrawn.widen(render.drawn);
        frameDrawn.widen(render.drawn);
        render.drawn = {};
    }
    // Nothing known about the working buffers any more (new or released
    // buffers, a poll that does not count).
    void forgetWorkingBuffers() {
        laidColour = {};
        laidFrame = {};
        zeroDepth = 0;
        zeroMask = 0;
        depthDrawn = {};
        maskDrawn = {};
        frameDrawn = {};
    }
};

// Rows first .. end - 1 of a frame.
struct RowRange {
    int first = 0;
    int end = 0;
};

// The rows of a width x height frame that may hold other than its fill
// colour when faces drew the entries `drawn` (at this width) since the fill:
// the rows of those entries and the row on either side, where the smoothing
// pass may have refined a pixel next to an outline.
inline RowRange rowsDrawnSinceFill(const EntryRange& drawn, int width, int height) {
    if (drawn.empty() || width <= 0 || height <= 0) return {};
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const std::size_t first = drawn.from / w;
    const std::size_t end = std::min(h, drawn.to / w + (drawn.to % w != 0));
    if (first >= end) return {};
    return {static_cast<int>(first == 0 ? 0 : first - 1), static_cast<int>(std::min(h, end + 1))};
}

} // namespace vyn::drivers

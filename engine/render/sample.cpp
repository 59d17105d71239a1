// sample.cpp - surface selection and the mirroring of texture coordinates.
// The samplers themselves are inline in sample.h.
#include "engine/render/sample.h"

namespace vyn {

namespace {

// Both functions prepare a triangle before its pixels are drawn; selectSurface depends on call
// order, because each choice stays in state.selectedSlot for later faces.
inline constexpr int kColourSlot = 0;

bool isPictureSurface(int surface) { return surface == 1 || surface == 2; }

} // namespace

SurfaceChoice selectSurface(RenderState& state, int surface) {
    if (surface != -1) {
        // Surface 7 stores slot 0, so a following -1 face gets slot 0, not the earlier one.
        state.selectedSlot = (surface >= 0 && surface < kFilledTextureSlots) ? surface : kColourSlot;
    }
    const int slot = state.selectedSlot >= 0 ? state.selectedSlot : kColourSlot;

    SurfaceChoice choice;
    choice.texture = state.textureSlots ? &state.textureSlots[slot] : nullptr;
    // Tests the face's own surface, not the slot: -1 after surface 1 keeps slot 1 but is drawn
    // flat.
    choice.textured = isPictureSurface(surface);
    // Returns with drawable still false, yet the new selection stays remembered.
    if (choice.texture == nullptr || choice.texture->pixels == nullptr) return choice;
    if (choice.textured) {
        choice.drawable = choice.texture->width > 0 && choice.texture->height > 0;
    } else {
        choice.flatColour = choice.texture->pixels[0];
        choice.drawable = true;
    }
    return choice;
}

TexCoords mirrorTexCoords(const Face& face, bool mirrorX, bool mirrorY) {
    const float u[3] = {face.u0, face.u1, face.u2};
    const float v[3] = {face.v0, face.v1, face.v2};
    TexCoords coords;
    for (int k = 0; k < 3; ++k) {
        // Widened before subtracting, so the difference is formed in double; nothing is clamped,
        // and 1.25 becomes -0.25.
        coords.u[k] = mirrorX ? 1.0 - static_cast<double>(u[k]) : static_cast<double>(u[k]);
        coords.v[k] = mirrorY ? 1.0 - static_cast<double>(v[k]) : static_cast<double>(v[k]);
    }
    return coords;
}

} // namespace vyn

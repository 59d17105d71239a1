// face_setup.h - drawTriangle in steps, for callers that draw the same face
// into many tiles of one virtual frame (the smoothing pass).
//
// What a face's triangle gets from its world points, its depths, the light
// and the mirror flags (the orientation) is the same in every tile; only
// the corners' positions relative to the tile change. drawTriangle is
// exactly: the abort poll, validCorners, placeCorners, orientFace,
// drawPlacedFace; a caller may orient a face once and place and draw it in
// many tiles, as long as the light, the mirror flags and the options stay
// as they were when it was oriented.
#pragma once

#include "engine/render/light.h"
#include "engine/render/numeric.h"
#include "engine/render/render_state.h"
#include "engine/render/sample.h"
#include "engine/render/span_avx2.h"

namespace vyn {

// What the triangle of a face keeps from one tile to the next.
struct FaceOrientation {
    int index[3];            // the face's corners in the model's points
    TriangleLight light;     // normal, facing, fade and the mode 1 add values
    double edgeLength[3];    // world length of the edge opposite corner k
    double inverseDepth[3];  // 1 / z of each corner
    TexCoords tex;           // texture coordinates after mirroring
    // The per-pixel light's quick constants for the vector loop, when
    // prepareQuickLight formed them (orientFace leaves them unformed, and
    // drawPlacedFace then forms them for each draw).
    bool quickReady;
    avx2::QuickLight quick;
    // Drawn into the smoothing tiles of the grid prepareUnlitInTiles was
    // given, the face gets no light in any tile where its corners are placed
    // without a snap onto the tile's edge (orientFace leaves it false).
    bool unlitInTiles;
};

// The smoothing tiles over a picture of `columns` x `rows` pixels, each n x
// n samples of the virtual frame, with origins (j n + n / 2, i n + n / 2).
struct TileGrid {
    int columns, rows, n;
};

// The corners' screen positions relative to the tile, x near its left edge
// snapped onto it before the rejection test and y after it.
struct PlacedCorners {
    double x[3], y[3];
};

// The face's corner indices, or false when one is -1 or outside 0 ..
// pointCount - 1 (the face is dropped).
bool validCorners(const Face& face, int pointCount, int (&index)[3]);

// False when the triangle is dropped in this tile: a corner not finite, or
// the triangle wholly outside the drawn area.
bool placeCorners(const RenderState& state, const Point3* screenPoints, const int (&index)[3],
                  PlacedCorners& corners);

// The corners as placeCorners places them, for a caller that knows the
// triangle is kept in this tile: its corners finite, and not all of them
// below or above the drawn area's rows, nor left of -0.1 or right of its
// width (the rejection test in the corners' bounds, which a difference
// with the tile origin keeps in order).
inline void placeKeptCorners(const RenderState& state, const Point3* screenPoints, const int (&index)[3],
                             PlacedCorners& corners) {
    for (int k = 0; k < 3; ++k) {
        const Point3& p = screenPoints[index[k]];
        const double x = p.x - state.tileOriginX;
        const double y = p.y - state.tileOriginY;
        corners.x[k] = snappedToEdge(x);
        corners.y[k] = snappedToEdge(y);
    }
}

// False when the triangle is dropped as seen from the back.
bool orientFace(const RenderState& state, const Face& face, const int (&index)[3], const Point3* screenPoints,
                const Point3* worldPoints, FaceOrientation& orientation);

// Forms the orientation's quick light constants from the state's light (as
// drawPlacedFace would for every draw), for a caller that draws the face
// many times with the same light.
void prepareQuickLight(const RenderState& state, FaceOrientation& orientation);

// Decides, once for a face oriented for the smoothing tiles (with the quick
// light formed), whether it is drawn without the per-pixel light in the
// tiles of `grid`, for a caller that keeps the state's virtual frame, light
// and options as they are now for every tile. screenPoints are the points
// the face's corners are placed from.
void prepareUnlitInTiles(const RenderState& state, const Point3* screenPoints, const TileGrid& grid,
                         FaceOrientation& orientation);

// The rest of drawTriangle: surface selection, setup and the spans.
void drawPlacedFace(RenderState& state, const Face& face, const FaceOrientation& orientation,
                    const PlacedCorners& corners);

} // namespace vyn

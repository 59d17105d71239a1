// smooth.cpp - the edge smoothing pass.
//
// Every pixel on a marked outline, or next to one in its row or column, is
// replaced by the average of n x n samples (n = smoothingFactor). The samples
// come from rendering the field's passes again into an n x n tile of a
// virtual frame n times as wide and high, positioned over the pixel; each
// tile starts from the clean background, so the order of the refined pixels
// does not matter. The edge mask is only read: the rasteriser writes no
// marks while `sampling` is set.
//
// smoothEdgesReference renders every tile with renderScene, placing and
// projecting every object again. smoothEdges gives the same bytes with
// placement and projection done once per field (smooth_cached.cpp), and
// falls back to the reference when the scene is too large for that cache.
#include "engine/render/renderer.h"
#include "engine/render/smooth_tile.h"

namespace vyn {

bool smoothEdgesCached(RenderState& state); // smooth_cached.cpp

void smoothEdgesReference(RenderState& s) {
    using namespace smoothing;
    RefinedPicture picture;
    if (!canSmooth(s, picture)) return;
    const SavedState saved(s);
    useVirtualFrame(s, picture);
    for (int row = 0; row < picture.height; ++row) {
        for (int column = 0; column < picture.stride; ++column) {
            if (!needsRefinement(s.edgeMask, row, column, picture.height, picture.stride)) continue;
            startTile(s, picture, row, column);
            for (int p = 0; p < passCount(s); ++p) {
                const RenderPass& pass = s.renderPasses[p];
                restorePass(s, pass);
                renderScene(s, pass.sceneIndex, pass.mirrorX, pass.mirrorY);
            }
            finishTile(s, picture, row, column);
        }
    }
    saved.restore(s);
}

void smoothEdges(RenderState& s) {
    if (!smoothEdgesCached(s)) smoothEdgesReference(s);
}

} // namespace vyn

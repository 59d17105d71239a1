// renderer.h - the renderer's stages, in the order one field uses them:
// renderScene walks a scene (placement, projectPoints, drawFaces), drawFaces
// hands each face to drawTriangle, which selects and samples the surface and
// lights each pixel; smoothEdges renders the outlines again at n x n samples.
//
// Nothing here allocates or fails: entries without a model, faces with an
// index of -1 or outside the model's points, degenerate, off-frame and
// back-facing triangles are dropped silently. The caller provides buffers
// that hold rowStride x frameHeight pixels.
#pragma once

#include "engine/render/render_state.h"

namespace vyn {

// Draws every object of scene `sceneIndex` into frameBuffer, in entry order,
// through depthBuffer; marks outlines in edgeMask unless `sampling` is set.
// Stores the mirror flags in the state first.
void renderScene(RenderState& state, int sceneIndex, bool mirrorX, bool mirrorY);

// Projects the first `count` worldPoints into screenPoints and writes the
// terminator's screen point (x = y = -1) at index `count`. Coordinates of x
// and y below 0.01 in magnitude are zeroed in worldPoints itself.
void projectPoints(RenderState& state, int count);

// Draws a model's faces (at most faceCount, ending early at a face whose
// vertex0 is -1): those of surfaces 1 and 2 first, then the rest, each pass
// in list order. Vertex indices refer to the first pointCount points.
void drawFaces(RenderState& state, const Face* faces, int faceCount, int pointCount);

// Draws one face through the depth buffer. A face with an index outside
// 0 .. pointCount - 1 is dropped (after the abort poll and the -1 test).
void drawTriangle(RenderState& state, const Face& face, const Point3* screenPoints, const Point3* worldPoints,
                  int pointCount);

// The loop that draws the pixels of a span: four at a time in AVX2 vector
// doubles where the processor has AVX2, else one at a time. Both give the
// same pixels, bit for bit. VYN_SPAN_LOOP=scalar in the environment (read
// when the first triangle is drawn) chooses the scalar loop; setSpanLoop
// chooses either (false, and no change, when the processor lacks AVX2).
enum class SpanLoop { scalar, vector };
SpanLoop spanLoop();
bool setSpanLoop(SpanLoop loop);

// The vector loop's per-pixel light takes a quick estimate with a proven
// error bound wherever the bound decides the add values, else the exact
// formulas; either way the same pixels. For checks: the bound is multiplied
// by `scale` (1 unless changed); infinity sends every pixel through the exact
// formulas.
void setQuickLightBoundScale(double scale);

// Refines every pixel on or next to a marked outline by the average of
// smoothingFactor x smoothingFactor samples of the recorded render passes.
// Does nothing when smoothingFactor is not positive or its tile does not fit
// sampleTileCapacity. Leaves the state as it found it apart from the refined
// pixels, the first n x n depth entries and the rasteriser's memory.
void smoothEdges(RenderState& state);

// The same pass rendering every tile with renderScene: the reference that
// smoothEdges matches byte for byte.
void smoothEdgesReference(RenderState& state);

} // namespace vyn

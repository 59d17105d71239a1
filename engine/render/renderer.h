// renderer.h - the renderer's stages, in the order one field uses them:
// renderScene walks a scene (placement, projectPoints, drawFaces), drawFaces
// hands each face to drawTriangle, which selects and samples the surface and
// lights each pixel; smoothEdges renders the outlines again at n x n samples.
#pragma once

#include "engine/render/render_state.h"

namespace vyn {

// Draws every object of scene `sceneIndex` into frameBuffer.
void renderScene(RenderState& state, int sceneIndex, bool mirrorX, bool mirrorY);

// Projects worldPoints (count points) into screenPoints.
void projectPoints(RenderState& state, int count);

// Draws a face list: faces of surfaces 1 and 2 first, then the rest.
void drawFaces(RenderState& state, const Face* faces);

// Draws one face through the depth buffer.
void drawTriangle(RenderState& state, const Face& face, const Point3* screenPoints, const Point3* worldPoints);

// Refines every pixel on or next to a marked outline.
void smoothEdges(RenderState& state);

} // namespace vyn

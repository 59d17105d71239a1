// placement.h - placing an entry's model into worldPoints for the scene time:
// scale and turn about z, turn about x, turn about y, move by the entry's
// position and 3.212 further along z, with the snapping of each step.
#pragma once

#include "engine/scene/scene.h"

namespace vyn {

// Places entry e's model (which must not be empty) into worldPoints:
// element i for model point i, then the terminator.
void placeEntry(const Scene& scene, int entry, Point3* worldPoints);

// The steps, each over `count` points (count points are read, the terminator
// is written after them by scaleRotateZ).
void scaleRotateZ(const ModelPoint* points, int count, double degrees, double sx, double sy, double sz,
                  Point3* worldPoints);
void rotateX(Point3* worldPoints, int count, double degrees);
void rotateY(Point3* worldPoints, int count, double degrees);
void translate(Point3* worldPoints, int count, double dx, double dy, double dz);

// snap(v, c, tol): -c or c (by the sign of v) when ||v| - c| < tol.
double snap(double v, double c, double tol);

} // namespace vyn

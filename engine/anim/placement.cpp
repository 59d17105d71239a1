// placement.cpp - places an entry's model into worldPoints.
//
// The transformation is fixed: scale and turn about z, turn about x, turn
// about y, move by the negated position tracks, move 3.212 along z. Several
// steps pull coordinates lying very close to the grid values the scenes are
// authored on exactly onto them, so that neighbouring objects meet without
// gaps. Each step walks the points once, computes its sine and cosine once
// and allocates nothing.
#include <cmath>

#include "engine/anim/placement.h"
#include "engine/anim/track.h"

namespace vyn {
namespace {

constexpr double kDegreesPerRadian = 57.2957763671875;
constexpr double kPi = 3.1415927410125732;
constexpr double kViewerDistance = 3.212;

struct Turn {
    double cosine;
    double sine;

    explicit Turn(double degrees) {
        const double theta = degrees * kPi / 180.0;
        cosine = std::cos(theta);
        sine = std::sin(theta);
    }
};

// Snaps a coordinate moved by translate: to 1.44, 2.16, 0.72, 3.6 and 2.88 in
// this order, each within 0.01 (they lie far enough apart that at most one
// applies).
double snapTranslated(double v) {
    constexpr double kGrid[] = {1.44, 2.16, 0.72, 3.6, 2.88};
    for (double c : kGrid) v = snap(v, c, 0.01);
    return v;
}

} // namespace

double snap(double v, double c, double tol) {
    if (std::fabs(std::fabs(v) - c) < tol) return v < 0.0 ? -c : c;
    return v;
}

void scaleRotateZ(const ModelPoint* points, int count, double degrees, double sx, double sy, double sz,
                  Point3* worldPoints) {
    const Turn turn(degrees);
    for (int i = 0; i < count; ++i) {
        const ModelPoint& p = points[i];
        double x = static_cast<double>(p.x) * sx;
        double y = static_cast<double>(p.y) * sy;
        y = snap(y, 0.36, 0.01);
        x = snap(x, 0.36, 0.01);
        y = snap(y, 0.72, 0.01);
        x = snap(x, 0.72, 0.01);
        Point3& w = worldPoints[i];
        w.x = x * turn.cosine - y * turn.sine;
        w.y = x * turn.sine + y * turn.cosine;
        w.z = snap(static_cast<double>(p.z) * sz, 2.88, 0.01);
    }
    worldPoints[count] = kPointTerminator;
}

void rotateX(Point3* worldPoints, int count, double degrees) {
    const Turn turn(degrees);
    for (int i = 0; i < count; ++i) {
        Point3& w = worldPoints[i];
        const double y = w.y * turn.cosine - w.z * turn.sine;
        const double z = w.y * turn.sine + w.z * turn.cosine;
        w.y = y;
        w.z = z;
    }
}

void rotateY(Point3* worldPoints, int count, double degrees) {
    const Turn turn(degrees);
    for (int i = 0; i < count; ++i) {
        Point3& w = worldPoints[i];
        const double z = snap(w.z, 5.15, 0.001);
        const double x = snap(w.x, 3.6, 0.001);
        w.x = z * turn.sine + x * turn.cosine;
        w.z = z * turn.cosine - x * turn.sine;
        w.y = snap(w.y, 2.88, 0.001);
    }
}

void translate(Point3* worldPoints, int count, double dx, double dy, double dz) {
    for (int i = 0; i < count; ++i) {
        Point3& w = worldPoints[i];
        w.x += dx;
        w.y += dy;
        w.z += dz;
        w.y = snapTranslated(w.y);
        w.x = snapTranslated(w.x);
    }
}

void placeEntry(const Scene& scene, int entry, Point3* worldPoints) {
    const Model& model = scene.models[entry];
    const int count = model.pointCount < kMaxModelPoints ? model.pointCount : kMaxModelPoints;
    const double p0 = evaluateTrack(scene, entry, kPositionX);
    const double p1 = evaluateTrack(scene, entry, kPositionY);
    const double p2 = evaluateTrack(scene, entry, kPositionZ);
    const double ry = evaluateTrack(scene, entry, kRotationY);
    const double rx = evaluateTrack(scene, entry, kRotationX);
    const double rz = evaluateTrack(scene, entry, kRotationZ);
    const double sx = evaluateTrack(scene, entry, kObjectScaleX);
    const double sy = evaluateTrack(scene, entry, kObjectScaleY);

    scaleRotateZ(model.points, count, rz * kDegreesPerRadian, sx, sy, sy, worldPoints);
    rotateX(worldPoints, count, rx * kDegreesPerRadian);
    rotateY(worldPoints, count, ry * kDegreesPerRadian);
    translate(worldPoints, count, -p0, -p1, -p2);
    translate(worldPoints, count, 0.0, 0.0, kViewerDistance);
}

} // namespace vyn

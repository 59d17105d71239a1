// smooth_cached.cpp - the edge smoothing pass with placement and projection
// done once per field.
//
// Every tile of the pass sees the same virtual picture; only the tile origin
// moves. So the objects of every recorded pass are placed and projected once
// into a cache, and their faces are listed in the order the scene walk draws
// them (pass by pass, entry by entry, picture faces first), each oriented
// once (normal, back-face test, triangle light, depths, texture
// coordinates: orientFace, which depends on nothing that changes between
// tiles). A tile then places and draws only the faces that its rejection
// test would not drop for this tile, as drawTriangle does; the dropped ones
// touch nothing (no selection, no slope), so the tile's bytes and the
// rasteriser's memory come out exactly as when the tile renders every pass
// in full. Faces that drawTriangle drops in every tile (an end index, an
// index outside the points, a coordinate that is not finite, seen from the
// back) are left out of the list. The one visible difference: the abort poll
// is called only for the faces a tile looks at, so a field polls less often
// than with the reference; the answer is not used.
//
// The cache is module state sized for the largest scenes; a field whose
// faces do not fit is smoothed by the reference pass instead.
#include <algorithm>
#include <cmath>

#include "engine/anim/placement.h"
#include "engine/render/face_setup.h"
#include "engine/render/renderer.h"
#include "engine/render/scene_walk.h"
#include "engine/render/smooth_tile.h"

namespace vyn {

namespace {

using namespace smoothing;

inline constexpr int kMaxObjects = kMaxRenderPasses * kModelSlots;
inline constexpr int kPointPool = 1 << 16;      // placed points of all passes' objects
inline constexpr int kMaxListedFaces = 1 << 15; // faces of all passes
inline constexpr int kBucketColumns = 8;        // columns of tiles per bucket
inline constexpr int kMaxBuckets = kMaxFrameWidth / kBucketColumns + 1;
inline constexpr int kMaxBucketEntries = 1 << 20;

struct CachedObject {
    int pass;
    int pointCount;
    Point3* world;
    Point3* screen;
};

// A face in drawing order with the bounds of its screen corners.
struct ListedFace {
    const Face* face;
    int object;
    double minX, maxX, minY, maxY;
};

struct Cache {
    Point3 world[kPointPool];
    Point3 screen[kPointPool];
    CachedObject objects[kMaxObjects];
    ListedFace faces[kMaxListedFaces];
    FaceOrientation orientations[kMaxListedFaces]; // of faces[f]
    int rowFaces[kMaxListedFaces]; // the faces that reach the current row of tiles
    int faceBuckets[kMaxListedFaces][2]; // the first and last bucket of faces[f], the same in every row
    // The row's faces by the columns of tiles they can reach: bucket b
    // holds, in list order, the row faces that may reach a tile of columns
    // b * kBucketColumns .. (b + 1) * kBucketColumns - 1.
    int bucketStart[kMaxBuckets + 1];
    int bucketFaces[kMaxBucketEntries];
    int bucketNext[kMaxBuckets]; // where each bucket's next face goes while filling
    bool bucketed;               // false: the row's faces did not fit the buckets
    int objectCount;
    int faceCount;
    int rowFaceCount;
    int statePass; // the pass whose light, slots and mirror flags the state holds, -1 for none
};

Cache cache;

// Lists one face, oriented for the tiles of `grid`; false when the list is
// full.
bool listFace(const RenderState& s, const Face& face, int object, const TileGrid& grid) {
    const CachedObject& o = cache.objects[object];
    int index[3];
    if (!validCorners(face, o.pointCount, index)) return true; // dropped before rejection
    ListedFace listed{&face, object, 0, 0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        const Point3& p = o.screen[index[k]];
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return true;
        listed.minX = k == 0 ? p.x : std::min(listed.minX, p.x);
        listed.maxX = k == 0 ? p.x : std::max(listed.maxX, p.x);
        listed.minY = k == 0 ? p.y : std::min(listed.minY, p.y);
        listed.maxY = k == 0 ? p.y : std::max(listed.maxY, p.y);
    }
    if (cache.faceCount == kMaxListedFaces) return false;
    // A face seen from the back is dropped in every tile.
    FaceOrientation& orientation = cache.orientations[cache.faceCount];
    if (!orientFace(s, face, index, o.screen, o.world, orientation)) return true;
    // Formed with the pass's light: a tile restores the pass before it draws the face.
    prepareQuickLight(s, orientation);
    prepareUnlitInTiles(s, o.screen, grid, orientation);
    cache.faces[cache.faceCount++] = listed;
    return true;
}

// Places and projects every object of every pass into the cache (in the
// virtual picture) and lists their faces. False when they do not fit.
bool fillCache(RenderState& s, const TileGrid& grid) {
    cache.objectCount = 0;
    cache.faceCount = 0;
    cache.statePass = -1;
    int pointsUsed = 0;
    bool fits = true;
    for (int p = 0; p < passCount(s) && fits; ++p) {
        const RenderPass& pass = s.renderPasses[p];
        if (s.scenes == nullptr || pass.sceneIndex < 0 || pass.sceneIndex >= kSceneSlots) continue;
        const Scene& scene = s.scenes[pass.sceneIndex];
        restorePass(s, pass); // the light and mirror flags the faces are oriented with
        cache.statePass = p;
        forEachDrawnEntry(scene, [&](int i) {
            const Model& model = scene.models[i];
            if (!fits || pointsUsed + model.pointCount + 1 > kPointPool) {
                fits = false;
                return;
            }
            const int object = cache.objectCount++;
            CachedObject& o = cache.objects[object];
            o = {p, model.pointCount, cache.world + pointsUsed, cache.screen + pointsUsed};
            pointsUsed += model.pointCount + 1;
            placeEntry(scene, i, o.world);
            s.worldPoints = o.world;
            s.screenPoints = o.screen;
            projectPoints(s, model.pointCount);
            forEachFaceInOrder(model.faces, model.faceCount, [&](const Face& face) {
                if (fits) fits = listFace(s, face, object, grid);
            });
        });
    }
    return fits;
}

// The faces whose rows are not all outside this row of tiles: the
// rasteriser drops a face when all its y (relative to the tile) are below 0
// or all above n.
void listRowFaces(int tileOriginY, int n) {
    const double origin = tileOriginY;
    const double height = static_cast<float>(n);
    cache.rowFaceCount = 0;
    for (int f = 0; f < cache.faceCount; ++f) {
        const ListedFace& listed = cache.faces[f];
        if (listed.maxY - origin < 0.0 || listed.minY - origin > height) continue;
        cache.rowFaces[cache.rowFaceCount++] = f;
    }
}

// The rasteriser drops a face when all its x relative to the tile lie below
// 0 once x within 0.1 of the edge has been snapped onto it (that is, all at
// or below -0.1), or all above n.
bool outsideTileColumns(const ListedFace& listed, double origin, double width) {
    return listed.maxX - origin <= -kSnapToEdge || listed.minX - origin > width;
}

// The buckets of the columns of tiles a face may reach: a tile of column j
// starts at x = j n + n/2 and the face reaches it only when that lies in
// [minX - n, maxX + 0.1); one column more on each side for safety.
void bucketRange(const ListedFace& listed, int n, int buckets, int& first, int& last) {
    const double limit = static_cast<double>(buckets) * kBucketColumns;
    auto column = [&](double x) { return std::clamp(std::floor((x - n / 2) / n), -1.0, limit); };
    const int from = static_cast<int>(column(listed.minX - n)) - 1;
    const int to = static_cast<int>(column(listed.maxX + kSnapToEdge)) + 1;
    first = std::clamp(from, 0, buckets * kBucketColumns - 1) / kBucketColumns;
    last = std::clamp(to, 0, buckets * kBucketColumns - 1) / kBucketColumns;
}

int bucketCount(int columns) { return (columns + kBucketColumns - 1) / kBucketColumns; }

// The bucket range of every listed face, once a field: it depends on the
// face's columns, not on the row.
void bucketListedFaces(int n, int columns) {
    const int buckets = bucketCount(columns);
    if (buckets < 1 || buckets > kMaxBuckets) return;
    for (int f = 0; f < cache.faceCount; ++f)
        bucketRange(cache.faces[f], n, buckets, cache.faceBuckets[f][0], cache.faceBuckets[f][1]);
}

// Sorts the row's faces into the buckets of `columns` columns of tiles,
// keeping their order; leaves the row unbucketed when they do not fit.
void bucketRowFaces(int columns) {
    const int buckets = bucketCount(columns);
    cache.bucketed = false;
    if (buckets < 1 || buckets > kMaxBuckets) return;
    int* start = cache.bucketStart;
    std::fill(start, start + buckets + 1, 0);
    long entries = 0;
    for (int r = 0; r < cache.rowFaceCount; ++r) {
        const int first = cache.faceBuckets[cache.rowFaces[r]][0];
        const int last = cache.faceBuckets[cache.rowFaces[r]][1];
        entries += last - first + 1;
        if (entries > kMaxBucketEntries) return;
        for (int b = first; b <= last; ++b) ++start[b + 1];
    }
    for (int b = 0; b < buckets; ++b) start[b + 1] += start[b];
    int* next = cache.bucketNext;
    std::copy(start, start + buckets, next);
    for (int r = 0; r < cache.rowFaceCount; ++r) {
        const int face = cache.rowFaces[r];
        const int first = cache.faceBuckets[face][0], last = cache.faceBuckets[face][1];
        for (int b = first; b <= last; ++b) cache.bucketFaces[next[b]++] = face;
    }
    cache.bucketed = true;
}

// Draws the faces that the tile's rejection test keeps, filling the tile
// with `background` before the first; returns how many it kept.
int renderCachedTile(RenderState& s, const RefinedPicture& picture, int column, uint32_t background) {
    const double origin = s.tileOriginX;
    const double width = s.frameWidth;
    const int* faces = cache.rowFaces;
    int count = cache.rowFaceCount;
    if (cache.bucketed) {
        const int bucket = column / kBucketColumns;
        faces = cache.bucketFaces + cache.bucketStart[bucket];
        count = cache.bucketStart[bucket + 1] - cache.bucketStart[bucket];
    }
    int kept = 0;
    for (int r = 0; r < count; ++r) {
        const ListedFace& listed = cache.faces[faces[r]];
        if (outsideTileColumns(listed, origin, width)) continue;
        if (s.pollAbort != nullptr) s.pollAbort(); // as drawTriangle does for every face it is given
        const FaceOrientation& orientation = cache.orientations[faces[r]];
        const CachedObject& o = cache.objects[listed.object];
        // Listed with finite corners and past the row and column filters,
        // which are exactly placeCorners' rejection: it keeps the face.
        PlacedCorners corners;
        placeKeptCorners(s, o.screen, orientation.index, corners);
        if (kept++ == 0) fillTile(s, picture, background);
        if (o.pass != cache.statePass) {
            cache.statePass = o.pass;
            restorePass(s, s.renderPasses[o.pass]);
        }
        drawPlacedFace(s, *listed.face, orientation, corners);
    }
    return kept;
}

} // namespace

bool smoothEdgesCached(RenderState& s) {
    RefinedPicture picture;
    if (!canSmooth(s, picture)) return true; // nothing to do, as in the reference
    const SavedState saved(s);
    useVirtualFrame(s, picture);
    if (!fillCache(s, tileGridOf(picture))) {
        saved.restore(s);
        return false;
    }
    bucketListedFaces(picture.n, picture.stride);
    for (int row = 0; row < picture.height; ++row) {
        bool rowListed = false;
        forEachRefinedColumn(s.edgeMask, row, picture.height, picture.stride, [&](int column) {
            if (!rowListed) {
                listRowFaces(row * picture.n + picture.n / 2, picture.n);
                bucketRowFaces(picture.stride);
                rowListed = true;
            }
            positionTile(s, picture, row, column);
            const uint32_t background = tileBackground(s, picture, row, column);
            if (renderCachedTile(s, picture, column, background) != 0) {
                finishTile(s, picture, row, column);
            } else {
                // No face reached the tile: every sample is the background,
                // and so is their average.
                picture.pixels[static_cast<size_t>(row) * picture.stride + column] = background;
            }
        });
    }
    saved.restore(s);
    return true;
}

} // namespace vyn

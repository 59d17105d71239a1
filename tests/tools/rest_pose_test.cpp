// The rest pose of the scene sources: what "at rest" compiles to, and where
// the engine's own placement and projection put a frame-sized picture so
// posed, at the sizes the operators render (and the virtual frames of edge
// smoothing). A pixel is drawn when its sampling point, one pixel right of and
// below its corner, lies inside the picture, so the picture must reach past
// the frame's right and bottom edge; corners within 0.1 pixel of the left or
// top edge are moved onto it by the rasteriser. Past the right edge the
// picture may reach only a tiny fraction of a pixel: every pixel then reads
// its own texel, with a weight of less than 0.002 on a neighbour.
#include "engine/anim/placement.h"
#include "engine/render/render_state.h"
#include "engine/render/renderer.h"
#include "tools/scene_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vyn::tools {
namespace {

constexpr double kLargestOverhang = 0.0015; // pixels past the right and bottom edge

CompiledScene compile(const std::string& text) {
    CompiledScene scene;
    std::string error;
    EXPECT_TRUE(compileScene(text, "t.vsc", "t", scene, error)) << error;
    return scene;
}

// A compiled scene held as the engine holds a loaded one.
class PlacedScene {
public:
    explicit PlacedScene(CompiledScene compiled) : compiled_(std::move(compiled)) {
        entries_ = compiled_.entries;
        entries_.emplace_back(); // the empty name that ends the table
        models_.resize(entries_.size());
        for (size_t e = 0; e < compiled_.entries.size(); ++e) {
            const std::string name = compiled_.entries[e].name;
            for (ObjectFile& o : compiled_.objects)
                if (name == std::string(kEntryDirectory) + o.fileName) {
                    models_[e].points = o.points.data();
                    models_[e].faces = o.faces.data();
                    models_[e].pointCount = static_cast<int32_t>(o.points.size());
                    models_[e].faceCount = static_cast<int32_t>(o.faces.size());
                }
        }
        scene_.entries = entries_.data();
        scene_.models = models_.data();
        world_.resize(kPointArraySize + 1);
    }
    ~PlacedScene() {
        scene_.entries = nullptr; // the vectors own the tables
        scene_.models = nullptr;
    }
    PlacedScene(const PlacedScene&) = delete;
    PlacedScene& operator=(const PlacedScene&) = delete;

    int entryCount() const { return static_cast<int>(compiled_.entries.size()); }
    const Model& model(int e) const { return models_[e]; }
    const SceneEntry& entry(int e) const { return entries_[e]; }

    // World points of entry e at `time`, the points of its faces of `surface`.
    std::vector<Point3> place(int e, float time, int surface) {
        scene_.time = time;
        placeEntry(scene_, e, world_.data());
        std::vector<Point3> out;
        const Model& m = models_[e];
        for (int f = 0; f < m.faceCount; ++f)
            if (m.faces[f].surface == surface)
                for (const int v : {m.faces[f].vertex0, m.faces[f].vertex1, m.faces[f].vertex2})
                    out.push_back(world_[v]);
        return out;
    }

private:
    CompiledScene compiled_;
    std::vector<SceneEntry> entries_;
    std::vector<Model> models_;
    Scene scene_;
    std::vector<Point3> world_;
};

struct Extent {
    double left, right, top, bottom;
};

// Screen extent of `points` projected by the renderer into a frame.
Extent project(std::vector<Point3> points, int width, int height) {
    RenderState state;
    std::vector<Point3> screen(points.size() + 1);
    points.push_back({-1, -1, -1});
    state.worldPoints = points.data();
    state.screenPoints = screen.data();
    setFrameGeometry(state, width, height);
    projectPoints(state, static_cast<int>(points.size()) - 1);
    Extent e{1e30, -1e30, 1e30, -1e30};
    for (size_t k = 0; k + 1 < points.size(); ++k) {
        e.left = std::min(e.left, screen[k].x);
        e.right = std::max(e.right, screen[k].x);
        e.top = std::min(e.top, screen[k].y);
        e.bottom = std::max(e.bottom, screen[k].y);
    }
    return e;
}

struct Size {
    int width, height;
    int samples; // 1, or the side of the smoothing grid whose virtual frame this is
};
// The sizes of the operators' fields, and the virtual frames of 4 x 4 and
// 16 x 16 smoothing of the two smallest.
constexpr Size kSizes[] = {{720, 576, 1},   {1280, 720, 1},  {1920, 1080, 1},   {3840, 2160, 1},  {721, 577, 1},
                           {2880, 2304, 4}, {2884, 2308, 4}, {11520, 9216, 16}, {11536, 9232, 16}};

void expectCoversTheFrame(const std::vector<Point3>& points, const std::string& what) {
    ASSERT_FALSE(points.empty()) << what;
    for (const Size s : kSizes) {
        const Extent e = project(points, s.width, s.height);
        SCOPED_TRACE(what + " at " + std::to_string(s.width) + "x" + std::to_string(s.height));
        EXPECT_LT(e.left, 0.0);
        EXPECT_GT(e.left, -0.1);
        EXPECT_LT(e.top, 0.0);
        EXPECT_GT(e.top, -0.1);
        EXPECT_GT(e.right, s.width);
        EXPECT_LT(e.right, s.width + kLargestOverhang * s.samples);
        EXPECT_GT(e.bottom, s.height);
        EXPECT_LT(e.bottom, s.height + kLargestOverhang * s.samples);
    }
}

TEST(RestPose, AQuadAtRestCoversTheFrameByATinyFractionOfAPixelAtEverySize) {
    PlacedScene s(compile("object card\n quad cols 2 rows 2\nend\nentry card\nend\n"));
    const std::vector<Point3> points = s.place(0, 0.0f, 1);
    expectCoversTheFrame(points, "quad");
    // The edges sit on a value that placement snaps to, so they stay exactly
    // there; the middle column of points too.
    for (const Point3& p : points) {
        EXPECT_TRUE(p.x == 1.44 || p.x == -1.44 || p.x == 0.0) << p.x;
        EXPECT_NEAR(p.z, 3.212 + 0.0152107, 1e-7);
    }
}

// A sheet's sides lie half its thickness in front of and behind its middle;
// whichever side is turned to the viewer, at the start or after a half turn,
// lies at rest.
TEST(RestPose, TheSideOfASheetTurnedToTheViewerLiesAtRest) {
    PlacedScene s(compile(R"(
object card
  sheet cols 4 rows 3 thickness 0.04
end
entry card
  rotationY 0 0
  rotationY T pi
end
object flap
  sheet turn x
end
entry flap
  rotationX 0 0
  rotationX T pi
end
)"));
    expectCoversTheFrame(s.place(0, 0.0f, 1), "front at the start");
    expectCoversTheFrame(s.place(0, kSceneEndTime, 2), "back after a turn about y");
    expectCoversTheFrame(s.place(1, 0.0f, 1), "front of a sheet that turns about x");
    expectCoversTheFrame(s.place(1, kSceneEndTime, 2), "back after a turn about x");
}

// A box's front lies half its depth in front of its middle: the source moves
// it back by as much.
TEST(RestPose, PositionZIsMeasuredFromTheRestDepth) {
    PlacedScene s(compile(R"(
object cube
  box size W H W front 1 left 2
end
entry cube
  positionZ 0 (-W/2) ease
  positionZ 8 (-W/2-1) ease
  positionZ T (-W/2) ease
  rotationY 0 0
  rotationY T (pi/2)
end
object far
  quad
end
entry far
  positionZ 0 (D-D/0.5)
end
)"));
    expectCoversTheFrame(s.place(0, 0.0f, 1), "front of a cube");
    expectCoversTheFrame(s.place(0, kSceneEndTime, 2), "left side of a cube turned");
    // D names the rest depth: at twice the depth a quad spans half the frame.
    const Extent half = project(s.place(1, 0.0f, 1), 720, 576);
    EXPECT_NEAR(half.left, 180.0, 1e-3);
    EXPECT_NEAR(half.right, 540.0, 1e-3);
}

// A rest card's rim lies wholly outside the frame, every part of it past
// one edge (or two, at a corner), and repeats the picture's edge.
TEST(RestPose, ARimLiesOutsideTheFrameAndRepeatsThePicturesEdge) {
    PlacedScene s(compile("rest end 2 rim\n"));
    const Model& m = s.model(0);
    ASSERT_EQ(m.faceCount, 18);
    std::vector<Point3> world = s.place(0, kSceneEndTime, 2);
    for (int f = 2; f < m.faceCount; ++f) {
        const std::vector<Point3> corners(world.begin() + 3 * f, world.begin() + 3 * f + 3);
        for (const Size size : kSizes) {
            const Extent e = project(corners, size.width, size.height);
            EXPECT_TRUE(e.right <= 0.0 || e.left >= size.width || e.bottom <= 0.0 || e.top >= size.height)
                << "rim face " << f << " at " << size.width << "x" << size.height;
        }
        // Across its edge a part of the rim reads one column (or row) of the
        // picture, one strictly inside it.
        const Face& face = m.faces[f];
        auto acrossTheEdge = [](float a, float b, float c) { return a == b && b == c && a > 0.0f && a < 1.0f; };
        EXPECT_TRUE(acrossTheEdge(face.u0, face.u1, face.u2) || acrossTheEdge(face.v0, face.v1, face.v2))
            << "rim face " << f;
    }
}

// A rest card is drawn before everything else and is there only at its end
// of the scene; otherwise it is folded to a point, which draws nothing.
TEST(RestPose, RestCardsComeFirstAndAreThereOnlyAtTheirEnd) {
    PlacedScene s(compile(R"(
object card
  tiles cols 4 rows 3
end
entry card
  positionZ 0 -0.5
end
rest start 1
rest end 2 rim
)"));
    ASSERT_EQ(s.entryCount(), 3);
    EXPECT_STREQ(s.entry(0).name, "objects/t_rest_start.hlw");
    EXPECT_STREQ(s.entry(1).name, "objects/t_rest_end.hlw");
    EXPECT_STREQ(s.entry(2).name, "objects/t_card.hlw");
    EXPECT_EQ(s.model(0).faceCount, 2);
    EXPECT_EQ(s.model(1).faceCount, 2 + 8 * 2); // the card and the eight parts of its rim
    expectCoversTheFrame(s.place(0, 0.0f, 1), "start card at the start");
    const std::vector<Point3> end = s.place(1, kSceneEndTime, 2);
    expectCoversTheFrame({end.begin(), end.begin() + 6}, "end card at the end (its first two faces, before its rim)");
    auto folded = [](const std::vector<Point3>& points) {
        return !points.empty() && std::all_of(points.begin(), points.end(), [&](const Point3& p) {
            return p.x == points[0].x && p.y == points[0].y && p.z == points[0].z;
        });
    };
    const float justAfterTheStart = 16.666666f / 10000.0f; // field 1 of 10001
    const float justBeforeTheEnd = 16.666666f - justAfterTheStart;
    for (const float t : {justAfterTheStart, 8.0f, justBeforeTheEnd, kSceneEndTime})
        EXPECT_TRUE(folded(s.place(0, t, 1))) << "start card at " << t;
    for (const float t : {0.0f, justAfterTheStart, 8.0f, justBeforeTheEnd})
        EXPECT_TRUE(folded(s.place(1, t, 2))) << "end card at " << t;
}

} // namespace
} // namespace vyn::tools

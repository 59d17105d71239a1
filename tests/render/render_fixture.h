// render_fixture.h - a small frame with every buffer the renderer needs, and
// scenes built in memory.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/render_state.h"
#include "engine/scene/file_writers.h"
#include "engine/scene/scene.h"

namespace vyn::testing {

// A triangle corner given on the screen; its world position is the inverse
// of the projection at depth z (unmirrored), so that a flat triangle of one
// depth is planar in the world as well.
struct Corner {
    double x = 0.0, y = 0.0, z = 5.0;
    float u = 0.0f, v = 0.0f;
};

using Corners = std::array<Corner, 3>;

inline constexpr uint32_t kBackground = 0x40101010;
inline constexpr uint32_t kFlatColour = 0x7F203040; // byte 3 0x7F, red 0x20, green 0x30, blue 0x40

struct TestFrame {
    TestFrame(int width, int height, uint32_t background = kBackground);
    TestFrame(const TestFrame&) = delete;
    TestFrame& operator=(const TestFrame&) = delete;

    // Frame geometry of a W x H field, as the pipeline sets it.
    void setGeometry(int width, int height);
    // Fills slot `slot` with a 32 x 32 texture of one colour.
    void fillColourSlot(int slot, uint32_t colour);
    // Points slot `slot` at `pixels` (owned by the caller).
    void setSlot(int slot, uint32_t* pixels, int width, int height);
    // The pipeline's single render pass for scene 0 with the current slots.
    void recordPass(int sceneIndex = 0, bool mirrorX = false, bool mirrorY = false);
    void clearField(); // background into both buffers, depth and mask cleared

    Point3 worldOf(const Corner& corner) const;
    Face face(const Corners& corners, int surface) const;
    // Draws the corners as one face (vertices 0, 1, 2 in the given order).
    void draw(const Corners& corners, int surface);
    void draw(const Corners& corners, int surface, const std::array<Point3, 3>& world);

    uint32_t pixel(int c, int r) const { return frame[static_cast<size_t>(r) * width + c]; }
    uint32_t& pixel(int c, int r) { return frame[static_cast<size_t>(r) * width + c]; }
    uint8_t maskAt(int c, int r) const { return mask[static_cast<size_t>(r) * width + c]; }
    float depthAt(int c, int r) const { return depth[static_cast<size_t>(r) * width + c]; }
    bool drawn(int c, int r) const { return depthAt(c, r) != 0.0f; }

    // Rows first..last of the frame as text: '#' drawn (depth set), '.' not.
    std::string drawnRows(int first, int last) const;
    // The same for the edge mask: '#' marked.
    std::string maskRows(int first, int last) const;

    int width;
    int height;
    uint32_t backgroundColour;
    std::vector<uint32_t> frame, background, tile;
    std::vector<float> depth;
    std::vector<uint8_t> mask;
    std::vector<Point3> world, screen;
    std::array<std::vector<uint32_t>, kTextureSlotCount> slotPixels;
    std::array<TextureSlot, kTextureSlotCount> slots{};
    std::array<Scene, kSceneSlots> scenes{};
    RenderState state;
};

// Constant track values of a test entry: position (px, py, pz), rotations
// (ry, rx, rz) in radians, scales (sx, sy).
struct Placement {
    float px = 0, py = 0, pz = 0;
    float ry = 0, rx = 0, rz = 0;
    float sx = 1, sy = 1;
};

// A scene built in memory: entries with constant tracks and their models.
class TestScene {
public:
    TestScene();
    // Adds an entry with constant tracks (see Placement).
    void add(const std::string& name, std::vector<ModelPoint> points, std::vector<Face> faces,
             const Placement& placement = {});
    void addPlaceholder(const std::string& name); // an entry without a model
    Scene scene();

private:
    std::vector<SceneEntry> entries_;
    std::vector<Model> models_;
    std::vector<std::vector<ModelPoint>> points_;
    std::vector<std::vector<Face>> faces_;
    int count_ = 0;
};

using writers::makeFace; // faces of the test scenes, as the file writers make them
Face endFace();

// A picture quad spanning x -extentX..extentX, y -extentY..extentY at model
// depth z, cut into cells x cells squares of two triangles, with u = 0 at
// +extentX and v = 0 at +extentY.
void addPictureQuad(std::vector<ModelPoint>& points, std::vector<Face>& faces, int cells, float extentX, float extentY,
                    float z, int surface);

// FNV-1a over the frame's bytes, little-endian words.
uint64_t fnv1a(const std::vector<uint32_t>& pixels);

} // namespace vyn::testing

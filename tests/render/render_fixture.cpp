/*
 * Owns the buffers a render test needs and hands the renderer raw pointers into them. A test fills
 * texture slots, draws triangles or renders a scene, then reads colour, depth and mask back as
 * pixels, text rows or a hash. Slots and the light must be set before a pass is recorded, because
 * recording copies them. Scenes built in memory lend out pointers too, so their builder must
 * outlive the rendering.
 */
#include "tests/render/render_fixture.h"

#include <algorithm>
#include <cstring>

#include "engine/render/renderer.h"

namespace vyn::testing {

namespace {

// The tile buffer holds n x n samples for a smoothing factor n, so 16 is the largest factor that
// fits; the default factor 4 uses 16 of the 256 entries.
inline constexpr int kLargestTile = 16 * 16;

Track constantTrack(float value) {
    Track track{};
    track.keyCount = 1;
    track.keys[0].value = value;
    track.keys[0].interpolation = kInterpolationLinear;
    return track;
}

std::string rowsAsText(int first, int last, int width, auto&& marked) {
    std::string text;
    for (int r = first; r <= last; ++r) {
        for (int c = 0; c < width; ++c) text += marked(c, r) ? '#' : '.';
        text += '\n';
    }
    return text;
}

} // namespace

// The state keeps pointers into these vectors, so they must not be resized after construction. It
// also points at the slot and scene arrays themselves, so later assignments to their elements
// reach the renderer without another hookup.
TestFrame::TestFrame(int w, int h, uint32_t backgroundColour_)
    : width(w), height(h), backgroundColour(backgroundColour_), frame(static_cast<size_t>(w) * h),
      background(static_cast<size_t>(w) * h), tile(kLargestTile), depth(static_cast<size_t>(w) * h),
      mask(static_cast<size_t>(w) * h), world(kPointArraySize), screen(kPointArraySize) {
    state.frameBuffer = frame.data();
    state.backgroundBuffer = background.data();
    state.depthBuffer = depth.data();
    state.edgeMask = mask.data();
    state.sampleTile = tile.data();
    state.sampleTileCapacity = kLargestTile;
    state.worldPoints = world.data();
    state.screenPoints = screen.data();
    state.textureSlots = slots.data();
    state.scenes = scenes.data();
    state.progress = 0.5;
    state.lightingMode = 0;
    state.lightStrength = 1.9;
    state.drawBackFaces = true;
    state.bilinear = false;
    state.smoothingFactor = 4;
    setGeometry(w, h);
    fillColourSlot(0, kFlatColour);
    clearField();
}

// Changes only the state's geometry; the buffers and the row width used by pixel() keep their
// constructed size.
void TestFrame::setGeometry(int w, int h) { setFrameGeometry(state, w, h); }

void TestFrame::fillColourSlot(int slot, uint32_t colour) {
    slotPixels[slot].assign(kColourTextureSide * kColourTextureSide, colour);
    // Must follow assign(), which may move the storage.
    setSlot(slot, slotPixels[slot].data(), kColourTextureSide, kColourTextureSide);
}

void TestFrame::setSlot(int slot, uint32_t* pixels, int w, int h) {
    slots[slot] = {pixels, static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
}

// Copies slot pointers and sizes, not pixels: a later setSlot leaves the pass as it was, but
// writing into the same pixel array shows through. It rewrites pass 0 and resets the count to 1,
// so further passes must be added afterwards.
void TestFrame::recordPass(int sceneIndex, bool mirrorX, bool mirrorY) {
    RenderPass& pass = state.renderPasses[0];
    pass.sceneIndex = sceneIndex;
    pass.mirrorX = mirrorX;
    pass.mirrorY = mirrorY;
    for (int s = 0; s < kFilledTextureSlots; ++s) {
        pass.slots[s] = {s, slots[s].pixels, slots[s].width, slots[s].height};
    }
    pass.lightPoint = state.lightPoint;
    state.renderPassCount = 1;
}

void TestFrame::clearField() {
    std::fill(frame.begin(), frame.end(), backgroundColour);
    std::fill(background.begin(), background.end(), backgroundColour);
    // Depth 0 is what drawn() takes as untouched.
    std::fill(depth.begin(), depth.end(), 0.0f);
    std::fill(mask.begin(), mask.end(), 0);
}

// Solves screen = centre - scale * f * world for the world point. With z = 2.8014, f is 0.5; a
// corner 10 pixels left of the centre at scale 20 gives x = 10 / (20 * 0.5) = 1. z must not be
// zero.
Point3 TestFrame::worldOf(const Corner& c) const {
    const double f = 1.4007 / c.z;
    return {(state.centreX - c.x) / (state.scaleX * f), (state.centreY - c.y) / (state.scaleY * f), c.z};
}

Face TestFrame::face(const Corners& corners, int surface) const {
    return makeFace(0, 1, 2, surface,
                    {corners[0].u, corners[0].v, corners[1].u, corners[1].v, corners[2].u, corners[2].v});
}

void TestFrame::draw(const Corners& corners, int surface) {
    draw(corners, surface, {worldOf(corners[0]), worldOf(corners[1]), worldOf(corners[2])});
}

// Explicit world points serve projections that worldOf does not invert, such as mirrored ones.
// Corner k goes to index k, which is what the indices in face() rely on.
void TestFrame::draw(const Corners& corners, int surface, const std::array<Point3, 3>& worldPoints) {
    for (int k = 0; k < 3; ++k) {
        screen[k] = {corners[k].x, corners[k].y, corners[k].z};
        world[k] = worldPoints[k];
    }
    drawTriangle(state, face(corners, surface), screen.data(), world.data(), 3);
}

std::string TestFrame::drawnRows(int first, int last) const {
    return rowsAsText(first, last, width, [&](int c, int r) { return drawn(c, r); });
}

std::string TestFrame::maskRows(int first, int last) const {
    return rowsAsText(first, last, width, [&](int c, int r) { return maskAt(c, r) == 0xFF; });
}

// Both arrays get their full size here, so pointers handed out by scene() stay valid while entries
// are added.
TestScene::TestScene() : entries_(kEntryCapacity), models_(kModelSlots) {
    std::memset(entries_.data(), 0, entries_.size() * sizeof(SceneEntry));
}

void TestScene::add(const std::string& name, std::vector<ModelPoint> points, std::vector<Face> faces,
                    const Placement& placement) {
    SceneEntry& entry = entries_[count_];
    std::snprintf(entry.name, sizeof entry.name, "%s", name.c_str());
    // The order is the track index order, with ry ahead of rx.
    const float values[kTrackCount] = {placement.px, placement.py, placement.pz, placement.ry,
                                       placement.rx, placement.rz, placement.sx, placement.sy};
    for (int t = 0; t < kTrackCount; ++t) entry.tracks[t] = constantTrack(values[t]);

    Model& model = models_[count_];
    model.pointCount = static_cast<int32_t>(points.size());
    model.faceCount = static_cast<int32_t>(faces.size());
    // The end markers go in after the counts are taken: four points give pointCount 4 and five
    // stored elements.
    points.push_back({-1.0f, -1.0f, -1.0f});
    faces.push_back(endFace());
    points_.push_back(std::move(points));
    faces_.push_back(std::move(faces));
    // Taken after the move into the member list. When that list grows, its inner vectors are moved
    // and keep their storage, so earlier models' pointers hold.
    model.points = points_.back().data();
    model.faces = faces_.back().data();
    ++count_;
}

// Uses up an index without filling the model there, which keeps later entries and models paired.
void TestScene::addPlaceholder(const std::string& name) {
    SceneEntry& entry = entries_[count_];
    std::snprintf(entry.name, sizeof entry.name, "%s", name.c_str());
    ++count_;
}

Scene TestScene::scene() {
    Scene scene;
    scene.entries = entries_.data();
    scene.models = models_.data();
    return scene;
}

Face endFace() { return makeFace(-1, -1, -1, 0); }

// Appends (cells + 1)² shared points and 2 * cells² faces, so cells = 2 adds 9 and 8. cells must
// be at least 1, as it is a divisor.
void addPictureQuad(std::vector<ModelPoint>& points, std::vector<Face>& faces, int cells, float extentX, float extentY,
                    float z, int surface) {
    // Offsets the new indices past points already in the list, so several quads can share one
    // model.
    const int base = static_cast<int>(points.size());
    for (int j = 0; j <= cells; ++j) {
        for (int i = 0; i <= cells; ++i) {
            const float x = extentX - 2.0f * extentX * static_cast<float>(i) / static_cast<float>(cells);
            const float y = extentY - 2.0f * extentY * static_cast<float>(j) / static_cast<float>(cells);
            points.push_back({x, y, z});
        }
    }
    auto index = [&](int i, int j) { return base + j * (cells + 1) + i; };
    auto u = [&](int i) { return static_cast<float>(i) / static_cast<float>(cells); };
    for (int j = 0; j < cells; ++j) {
        for (int i = 0; i < cells; ++i) {
            faces.push_back(makeFace(index(i, j), index(i + 1, j), index(i, j + 1), surface,
                                     {u(i), u(j), u(i + 1), u(j), u(i), u(j + 1)}));
            // Shares the diagonal with the first triangle and turns the same way, so both halves
            // face the same side.
            faces.push_back(makeFace(index(i + 1, j), index(i + 1, j + 1), index(i, j + 1), surface,
                                     {u(i + 1), u(j), u(i + 1), u(j + 1), u(i), u(j + 1)}));
        }
    }
}

uint64_t fnv1a(const std::vector<uint32_t>& pixels) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint32_t p : pixels) {
        for (int b = 0; b < 4; ++b) {
            // Shifting takes the low byte first on any host, so the hash doesn't depend on its
            // byte order.
            hash ^= (p >> (8 * b)) & 0xFFu;
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

} // namespace vyn::testing

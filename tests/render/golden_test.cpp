// Whole fields of small scenes built in memory, compared by checksum with
// tests/render/golden/fields.txt. VYN_REGENERATE_GOLDEN=1 rewrites that file.
// Every field is also written as <name>.png next to the test; a field that
// does not match writes <name>.actual.png and <name>.diff.png as well.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "engine/render/renderer.h"
#include "tests/render/png_image.h"
#include "tests/render/render_fixture.h"

namespace vyn::testing {
namespace {

// The first test picture is made in this same size. The stored checksums depend on both numbers,
// so changing either one means regenerating them.
constexpr int kWidth = 96;
constexpr int kHeight = 72;
const std::string kGoldenFile = std::string(VYN_GOLDEN_DIR) + "/fields.txt";

// A picture that shows its orientation: colour ramps, a grid every 8 texels,
// a red block at the top left and a green one at the bottom right.
std::vector<uint32_t> testPicture(int width, int height, uint32_t tint) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Integer division keeps the ramp just short of full: at width 96 the last column
            // gives 255 * 95 / 96 = 252.
            uint32_t blue = static_cast<uint32_t>(255 * x / width);
            uint32_t green = static_cast<uint32_t>(255 * y / height);
            uint32_t red = 96;
            if (x % 8 == 0 || y % 8 == 0) blue = green = red = 230;
            // The blocks are painted after the grid and so cover it. For 96 x 72 the red one takes
            // columns 0 to 18 and rows 0 to 13, the green one columns 76 to 95 and rows 57 to 71.
            if (x < width / 5 && y < height / 5) {
                red = 250;
                green = blue = 20;
            }
            if (x >= width * 4 / 5 && y >= height * 4 / 5) {
                green = 250;
                red = blue = 20;
            }
            // Only the top byte of the tint is used. It marks which picture a texel came from
            // without changing the visible colours.
            pixels[static_cast<size_t>(y) * width + x] = (tint & 0xFF000000u) | red << 16 | green << 8 | blue;
        }
    }
    return pixels;
}

// The name serves as the key in the checksum file and as the picture's file name. It must not
// contain blanks, because the checksum file is read word by word. The function sets the render
// state and appends the scenes in the order they are drawn.
struct GoldenField {
    std::string name;
    std::function<void(TestFrame&, std::vector<TestScene>&)> setUp;
};

// A picture quad filling the frame at rest, cut into cells x cells squares.
TestScene pictureScene(int cells, int surface, const Placement& placement = {}) {
    TestScene scene;
    std::vector<ModelPoint> points;
    std::vector<Face> faces;
    addPictureQuad(points, faces, cells, 1.44f, 1.152f, 0.0f, surface);
    scene.add("objects/picture.hlw", std::move(points), std::move(faces), placement);
    return scene;
}

// Tiles turned this way and that, two with the pictures, one flat.
TestScene tiltedTiles() {
    TestScene scene;
    struct Tile {
        int surface;
        Placement placement;
    };
    const Tile tiles[] = {
        {1, {.px = 0.9f, .py = 0.4f, .pz = -0.5f, .ry = 0.6f, .rx = 0.3f, .rz = 0.2f, .sx = 0.5f, .sy = 0.5f}},
        {2, {.px = -0.8f, .py = -0.3f, .pz = 0.3f, .ry = -0.9f, .rx = -0.4f, .rz = -0.3f, .sx = 0.6f, .sy = 0.6f}},
        {0, {.px = 0.1f, .py = -0.1f, .pz = 1.0f, .ry = 0.2f, .rx = 1.1f, .rz = 0.7f, .sx = 0.9f, .sy = 0.4f}},
    };
    for (const Tile& tile : tiles) {
        std::vector<ModelPoint> points;
        std::vector<Face> faces;
        // The vectors are declared inside the loop because each pair is moved into the scene
        // below.
        addPictureQuad(points, faces, 3, 1.44f, 1.152f, 0.0f, tile.surface);
        scene.add("objects/tile.hlw", std::move(points), std::move(faces), tile.placement);
    }
    return scene;
}

// A cube of side 1.2 (two triangles per side), surfaces 1, 2 and 0.
TestScene cubeScene(const Placement& placement) {
    const float h = 0.6f;
    std::vector<ModelPoint> points = {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h},
                                      {-h, -h, h},  {h, -h, h},  {h, h, h},  {-h, h, h}};
    // Each row goes round one side by corner index, and all six go round in the same sense as seen
    // from outside. That matters because standardSlots turns the drawing of back faces off.
    const int sides[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7}, {1, 5, 6, 2}, {3, 2, 6, 7}, {4, 5, 1, 0}};
    std::vector<Face> faces;
    for (int s = 0; s < 6; ++s) {
        const int* q = sides[s];
        // Sides 0 to 5 get surfaces 1, 2, 5, 0, 4 and 5. The first two carry the pictures;
        // standardSlots gives slots 0, 4 and 5 one and the same flat colour.
        const int surface = s < 2 ? s + 1 : (s % 3 == 0 ? 0 : 3 + s % 3);
        // The two triangles share the diagonal from corner 0 to corner 2. Both give these corners
        // the coordinates 1,1 and 0,0, so the picture runs on across the diagonal.
        faces.push_back(makeFace(q[0], q[1], q[2], surface, {1, 1, 0, 1, 0, 0}));
        faces.push_back(makeFace(q[0], q[2], q[3], surface, {1, 1, 0, 0, 1, 0}));
    }
    TestScene scene;
    // Takes model index 0, which puts the cube at index 1, where cubeWithInheritedSurfaces looks
    // for it.
    scene.addPlaceholder("NULL");
    scene.add("objects/cube.hlw", std::move(points), std::move(faces), placement);
    return scene;
}

// A cube whose faces alternate with faces of surface -1, which take the
// flat colour of whatever slot the last drawn face selected.
TestScene cubeWithInheritedSurfaces(const Placement& placement) {
    TestScene scene = cubeScene(placement);
    // For the edit to reach the returned scene, this view must refer to the scene's own faces and
    // not to a copy of them.
    Scene s = scene.scene();
    Model& model = s.models[1];
    // Of the twelve faces this changes 1, 4, 7 and 10. Starting at 1 leaves face 0 with a surface
    // of its own ahead of the first one that inherits.
    for (int f = 1; f < model.faceCount; f += 3) model.faces[f].surface = -1;
    return scene;
}

struct Pictures {
    std::vector<uint32_t> a = testPicture(kWidth, kHeight, 0x11000000);
    std::vector<uint32_t> b = testPicture(40, 30, 0x22000000);
};

// The texture slots hold plain pointers to these pixels, so the pictures must outlive every frame.
// The static object is built on first use and lasts until the program ends.
Pictures& pictures() {
    static Pictures p;
    return p;
}

// Sets the common starting state. A field calls this first and then overrides what it needs;
// called later, it would undo those settings.
void standardSlots(TestFrame& f) {
    f.fillColourSlot(0, 0x00C08040);
    f.fillColourSlot(3, 0x00C08040);
    f.fillColourSlot(4, 0x00C08040);
    f.fillColourSlot(5, 0x00C08040);
    f.setSlot(1, pictures().a.data(), kWidth, kHeight);
    f.setSlot(2, pictures().b.data(), 40, 30);
    f.state.lightStrength = 1.9;
    f.state.lightLevels[0] = f.state.lightLevels[1] = f.state.lightLevels[2] = 92.0;
    f.state.lightPoint = {0.0, 0.0, 8.37};
    f.state.drawBackFaces = false;
    f.state.bilinear = true;
}

// Each entry feeds three tests: its own checksum, the comparison with the reference smoothing and
// the pinned smoothed sums. Changing a name or a setting here makes the stored values of that
// field out of date in both checksum files.
const GoldenField kFields[] = {
    {"picture_at_rest_nearest",
     [](TestFrame& f, std::vector<TestScene>& s) {
         standardSlots(f);
         f.state.bilinear = false;
         s.push_back(pictureScene(4, 1));
     }},
    {"picture_at_rest_bilinear_mirrored",
     [](TestFrame& f, std::vector<TestScene>& s) {
         standardSlots(f);
         // Set on the state only; renderFieldWith copies both flags to the passes and hands them
         // to renderScene.
         f.state.mirrorX = f.state.mirrorY = true;
         s.push_back(pictureScene(16, 2));
     }},
    {"tilted_tiles_light1",
     [](TestFrame& f, std::vector<TestScene>& s) {
         standardSlots(f);
         f.state.lightingMode = 1;
         f.state.lightBothSides = true;
         f.state.lightPoint = {3.6, 2.88, 8.37};
         s.push_back(tiltedTiles());
     }},
    {"tilted_tiles_light2_smooth4",
     [](TestFrame& f, std::vector<TestScene>& s) {
         standardSlots(f);
         f.state.lightingMode = 2;
         f.state.lightBothSides = true;
         f.state.lightPoint = {-3.6, 0.0, 8.37};
         f.state.smoothingFactor = 4;
         s.push_back(tiltedTiles());
     }},
    {"cube_light2_fading_smooth8",
     [](TestFrame& f, std::vector<TestScene>& s) {
         standardSlots(f);
         f.state.lightingMode = 2;
         f.state.progress = 0.03;
         f.state.lightPoint = {0.0, 2.88, 8.37};
         f.state.smoothingFactor = 8;
         s.push_back(cubeScene({.pz = -1.5f, .ry = 0.7f, .rx = 0.5f, .rz = 0.1f, .sx = 1, .sy = 1}));
     }},
    {"picture_over_scene_two_passes_smooth4",
     [](TestFrame& f, std::vector<TestScene>& s) {
         standardSlots(f);
         f.state.smoothingFactor = 4;
         s.push_back(pictureScene(2, 1, {.px = -1.2f, .pz = -2.0f, .rz = 0.25f, .sx = 0.5f, .sy = 0.5f}));
         // The second scene pushed becomes render pass 1 and is drawn after the picture, into the
         // same frame and depth buffer.
         s.push_back(cubeScene({.px = 0.5f, .pz = -1.0f, .ry = -0.5f, .rx = 0.9f, .rz = 0.0f, .sx = 0.6f, .sy = 0.6f}));
     }},
    {"cube_inherited_surfaces_mirrored_smooth4",
     [](TestFrame& f, std::vector<TestScene>& s) {
         standardSlots(f);
         f.state.mirrorX = true;
         f.state.lightingMode = 1;
         f.state.smoothingFactor = 4;
         // The tiles are drawn first, so the cube's pass starts with a slot already selected by an
         // earlier pass.
         s.push_back(tiltedTiles());
         s.push_back(cubeWithInheritedSurfaces(
             {.px = 0.6f, .py = 0.3f, .pz = 0.9f, .ry = 2.2f, .rx = -0.6f, .rz = 0.4f, .sx = 0.4f, .sy = 0.4f}));
     }},
};

// Renders one field as the pipeline does: background, passes, smoothing.
using Smoother = void (*)(RenderState&);

// Holds the rasteriser's leftover state beside the pixels, so tests can tell apart two smoothing
// passes that give the same frame but leave different memory behind. The buffers are copies,
// because the frame they come from ends with renderFieldWith.
struct FieldResult {
    std::vector<uint32_t> frame;
    std::vector<float> depth;
    int selectedSlot;
    double slopes[3];
};

// A factor of 0 or more replaces the field's own, and 0 switches smoothing off. The default of -1
// keeps what the field set up.
FieldResult renderFieldWith(const GoldenField& field, Smoother smooth, int factor = -1, int width = kWidth,
                            int height = kHeight) {
    TestFrame f(width, height, 0x00202830);
    std::vector<TestScene> scenes;
    scenes.reserve(2);
    // Cleared before the set-up, so a field that names no factor is rendered without smoothing.
    f.state.smoothingFactor = 0;
    field.setUp(f, scenes);
    const bool mirrorX = f.state.mirrorX, mirrorY = f.state.mirrorY;
    for (size_t i = 0; i < scenes.size(); ++i) {
        // Taken only after the set-up has appended its last scene, since a growing vector may move
        // its elements. The scenes must then stay alive until smoothing is done.
        f.scenes[i] = scenes[i].scene();
        RenderPass& pass = f.state.renderPasses[i];
        pass.sceneIndex = static_cast<int>(i);
        pass.mirrorX = mirrorX;
        pass.mirrorY = mirrorY;
        for (int k = 0; k < kFilledTextureSlots; ++k)
            pass.slots[k] = {k, f.slots[k].pixels, f.slots[k].width, f.slots[k].height};
        pass.lightPoint = f.state.lightPoint;
    }
    f.state.renderPassCount = static_cast<int>(scenes.size());
    // Has to follow the set-up, which may write a factor of its own.
    if (factor >= 0) f.state.smoothingFactor = factor;
    // All passes are drawn before the single smoothing call, so smoothing works on the finished
    // frame with its full depth buffer.
    for (size_t i = 0; i < scenes.size(); ++i) renderScene(f.state, static_cast<int>(i), mirrorX, mirrorY);
    if (f.state.smoothingFactor != 0) smooth(f.state);
    return {f.frame, f.depth, f.state.selectedSlot, {f.state.slope01, f.state.slope02, f.state.slope12}};
}

std::vector<uint32_t> renderField(const GoldenField& field) { return renderFieldWith(field, smoothEdges).frame; }

// A file that cannot be opened gives an empty map, which the tests then report as a missing
// checksum. If a name occurs twice, the later line wins.
std::map<std::string, std::string> readGolden(const std::string& file = kGoldenFile) {
    std::map<std::string, std::string> sums;
    std::ifstream in(file);
    std::string name, sum;
    while (in >> name >> sum) sums[name] = sum;
    return sums;
}

// Writes no leading zeros. Checksums are compared as text, so the stored ones must be written by
// this same function.
std::string hex(uint64_t value) {
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

// Only the exact value 1 counts; an unset variable or any other text leaves the stored files
// alone.
bool regenerating() {
    const char* flag = std::getenv("VYN_REGENERATE_GOLDEN");
    return flag != nullptr && std::string(flag) == "1";
}

TEST(GoldenFields, MatchTheStoredChecksums) {
    const std::map<std::string, std::string> golden = readGolden();
    std::ostringstream regenerated;
    for (const GoldenField& field : kFields) {
        SCOPED_TRACE(field.name);
        const std::vector<uint32_t> frame = renderField(field);
        const std::string sum = hex(fnv1a(frame));
        writePng(field.name + ".png", kWidth, kHeight, frame);
        regenerated << field.name << ' ' << sum << '\n';
        // When regenerating, the reference picture is stored along with the new checksum and the
        // comparison is skipped, so missing or outdated entries cannot stop the run halfway.
        if (regenerating()) {
            writePng(std::string(VYN_GOLDEN_DIR) + "/" + field.name + ".png", kWidth, kHeight, frame);
            continue;
        }
        const auto stored = golden.find(field.name);
        // Ends the whole test at the first field without an entry, whereas a checksum that differs
        // is only recorded and the remaining fields are still compared.
        ASSERT_NE(stored, golden.end()) << "no checksum in " << kGoldenFile << "; run with VYN_REGENERATE_GOLDEN=1";
        if (stored->second != sum) {
            // The reference picture beside the checksum holds the colour
            // bytes; the difference image shows where they differ.
            writePng(field.name + ".actual.png", kWidth, kHeight, frame);
            int w = 0, h = 0;
            std::vector<uint32_t> reference;
            // The difference is drawn only if the reference can be read and has the frame's size,
            // as the two are compared pixel by pixel.
            if (readPng(std::string(VYN_GOLDEN_DIR) + "/" + field.name + ".png", w, h, reference) && w == kWidth &&
                h == kHeight) {
                writePng(field.name + ".diff.png", kWidth, kHeight, differenceImage(frame, reference));
            }
        }
        EXPECT_EQ(stored->second, sum) << "see " << field.name << ".actual.png";
    }
    // The file is opened only after the last field has been rendered, so the old checksums stay in
    // place until the full new set is ready.
    if (regenerating()) {
        std::ofstream out(kGoldenFile);
        out << regenerated.str();
        ASSERT_TRUE(out.good()) << "cannot write " << kGoldenFile;
    }
}

// The smoothing pass that places and projects once per field must give the
// reference's bytes, and leave the rasteriser's memory as the reference does.
TEST(GoldenFields, CachedSmoothingMatchesTheReferenceByteForByte) {
    for (const GoldenField& field : kFields) {
        // Overrides the factor of every field, so those that normally have no smoothing are
        // compared too: seven fields at three factors make 21 pairs.
        for (int factor : {4, 8, 16}) {
            SCOPED_TRACE(field.name + " n=" + std::to_string(factor));
            const FieldResult reference = renderFieldWith(field, smoothEdgesReference, factor);
            const FieldResult cached = renderFieldWith(field, smoothEdges, factor);
            // Compared as one truth value, so a mismatch does not print the 6912 pixels of each
            // frame.
            EXPECT_TRUE(reference.frame == cached.frame);
            EXPECT_EQ(reference.selectedSlot, cached.selectedSlot);
            // Exact equality is intended: both passes have to do the same arithmetic, not merely
            // come close.
            for (int k = 0; k < 3; ++k) EXPECT_EQ(reference.slopes[k], cached.slopes[k]);
        }
    }
}

// Every field above smoothed at each factor offered and at two odd ones
// (tiles whose origin truncates n / 2, averages that are not a shift), at
// the golden size and at an odd one, pinned by a checksum of the frame, the depth buffer and what the
// rasteriser remembers (tests/render/golden/smoothed_fields.txt, rewritten by
// VYN_REGENERATE_GOLDEN=1). Guards the smoothing pass's own steps (which
// pixels are refined, the tile's start, its average), which the reference
// pass shares with the cached one.
TEST(GoldenFields, SmoothedFieldsMatchTheirPinnedChecksums) {
    const std::string file = std::string(VYN_GOLDEN_DIR) + "/smoothed_fields.txt";
    const std::map<std::string, std::string> golden = readGolden(file);
    struct Size {
        int width, height;
    };
    std::ostringstream regenerated;
    for (const GoldenField& field : kFields) {
        // At 57 x 43 the first picture keeps its 96 x 72 texels, so it no longer has the size of
        // the frame.
        for (const Size size : {Size{kWidth, kHeight}, Size{57, 43}}) {
            // For 3 and 5, n / 2 truncates to 1 and 2. Seven fields, two sizes and five factors
            // make 70 checksums.
            for (int factor : {3, 4, 5, 8, 16}) {
                const std::string name = field.name + "_" + std::to_string(size.width) + "x" +
                                         std::to_string(size.height) + "_n" + std::to_string(factor);
                SCOPED_TRACE(name);
                const FieldResult result = renderFieldWith(field, smoothEdges, factor, size.width, size.height);
                uint64_t hash = fnv1a(result.frame);
                // Carries the frame's checksum on over further raw bytes, so the order of the
                // three calls below is part of the stored value. The bytes are read as unsigned,
                // since a negative char would spread its sign into the upper bits of the hash.
                const auto mix = [&hash](const void* data, size_t bytes) {
                    const auto* p = static_cast<const unsigned char*>(data);
                    for (size_t k = 0; k < bytes; ++k) hash = (hash ^ p[k]) * 0x100000001b3ull;
                };
                // Hashes the exact bits of each float, so even a difference that would not change
                // a pixel alters the checksum.
                mix(result.depth.data(), result.depth.size() * sizeof(float));
                mix(&result.selectedSlot, sizeof result.selectedSlot);
                mix(result.slopes, sizeof result.slopes);
                const std::string sum = hex(hash);
                regenerated << name << ' ' << sum << '\n';
                // The line for the new file has been collected by now, so the lookup in the old
                // one is skipped.
                if (regenerating()) continue;
                const auto stored = golden.find(name);
                ASSERT_NE(stored, golden.end()) << "no checksum in " << file << "; run with VYN_REGENERATE_GOLDEN=1";
                EXPECT_EQ(stored->second, sum);
            }
        }
    }
    if (regenerating()) {
        std::ofstream out(file);
        out << regenerated.str();
        ASSERT_TRUE(out.good()) << "cannot write " << file;
    }
}

} // namespace
} // namespace vyn::testing

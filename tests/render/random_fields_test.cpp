// Seeded random triangles straight through drawTriangle, every field pinned
// by a checksum of all it writes (frame, depth, edge mask) and of what the
// rasteriser remembers (slopes, selected slot), in
// tests/render/golden/random_fields.txt. VYN_REGENERATE_GOLDEN=1 rewrites it.
//
// The fields cover every case of the span loop: textured (both samplers,
// coordinates far outside the texture so that they fold), flat, surfaces -1,
// 0..5 and 7, light modes 0, 1 and 2 with and without light on both sides,
// the fade, mirroring, back faces drawn or dropped, tiles of a virtual frame
// (tile origin, sampling set) and a clipped left edge; and triangles off the
// frame, degenerate, with equal y, with corners near the edges and beyond
// the far limit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>

#include "engine/render/renderer.h"
#include "tests/render/render_fixture.h"

namespace vyn::testing {
namespace {

const std::string kGoldenFile = std::string(VYN_GOLDEN_DIR) + "/random_fields.txt";
constexpr int kFieldCount = 96;
constexpr int kTrianglesPerField = 80;
constexpr int kWidth = 64;
constexpr int kHeight = 48;

struct Random {
    explicit Random(uint32_t seed) : engine(seed) {}
    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(engine); }
    int integer(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine); }
    bool chance(double p) { return uniform(0.0, 1.0) < p; }
    std::mt19937 engine;
};

uint64_t mix(uint64_t hash, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t k = 0; k < size; ++k) {
        hash ^= bytes[k];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// A screen coordinate: mostly inside the drawn area, sometimes beyond it,
// sometimes on a whole number or within the snap distance of 0.
double coordinate(Random& random, double size) {
    const int kind = random.integer(0, 9);
    if (kind == 0) return random.uniform(-0.12, 0.12);
    if (kind == 1) return static_cast<double>(random.integer(-3, static_cast<int>(size) + 3));
    if (kind == 2) return random.uniform(-3.0 * size, 4.0 * size);
    return random.uniform(-0.3 * size, 1.3 * size);
}

double depth(Random& random) {
    const int kind = random.integer(0, 19);
    if (kind == 0) return random.uniform(1999.0, 2200.0);
    if (kind == 1) return 10.0;
    return random.uniform(0.2, 60.0);
}

float texCoord(Random& random) {
    if (random.chance(0.5)) return static_cast<float>(random.uniform(0.0, 1.0));
    return static_cast<float>(random.uniform(-2.5, 3.5));
}

struct Field {
    explicit Field(uint32_t seed) : random(seed), frame(kWidth, kHeight, 0x5A304050) {
        for (int s = 0; s < kFilledTextureSlots; ++s) {
            const int w = s == 1 ? 40 : s == 2 ? 17 : 32;
            const int h = s == 1 ? 30 : s == 2 ? 23 : 32;
            textures[s].resize(static_cast<size_t>(w) * h);
            for (uint32_t& texel : textures[s]) texel = static_cast<uint32_t>(random.engine());
            frame.setSlot(s, textures[s].data(), w, h);
        }
    }

    void configure() {
        RenderState& s = frame.state;
        s.bilinear = random.chance(0.5);
        s.lightingMode = random.integer(0, 2);
        s.lightBothSides = random.chance(0.5);
        s.drawBackFaces = random.chance(0.6);
        s.mirrorX = random.chance(0.5);
        s.mirrorY = random.chance(0.5);
        const double progress[] = {0.0, 0.02, 0.5, 0.97, 1.0, random.uniform(0.0, 1.0)};
        s.progress = progress[random.integer(0, 5)];
        s.lightStrength = random.uniform(1.0, 2.0);
        for (double& level : s.lightLevels) level = random.uniform(0.0, 100.0);
        s.lightPoint = {random.uniform(-3.0, 3.0), random.uniform(-3.0, 3.0), random.uniform(-2.0, 12.0)};
        s.selectedSlot = random.chance(0.3) ? -1 : random.integer(0, 5);
        s.slope01 = random.uniform(-3.0, 3.0);
        s.slope02 = random.uniform(-3.0, 3.0);
        s.slope12 = random.uniform(-3.0, 3.0);
        if (random.chance(0.4)) {
            // One tile of a virtual frame n times the size, as the smoothing
            // pass draws it.
            const int n = random.chance(0.5) ? 8 : 16;
            const int virtualWidth = kWidth * 4, virtualHeight = kHeight * 4;
            s.scaleX = 0.8f * static_cast<float>(virtualWidth);
            s.scaleY = static_cast<float>(virtualHeight);
            s.centreX = 0.5f * static_cast<float>(virtualWidth);
            s.centreY = 0.5f * static_cast<float>(virtualHeight);
            s.frameWidth = static_cast<float>(n);
            s.frameHeight = static_cast<float>(n);
            s.rowStride = n;
            s.tileOriginX = random.integer(0, virtualWidth - n);
            s.tileOriginY = random.integer(0, virtualHeight - n);
            s.sampling = random.chance(0.8);
        } else {
            setFrameGeometry(s, kWidth, kHeight);
            if (random.chance(0.3)) s.clipLeft = static_cast<float>(random.integer(1, 20));
            s.sampling = random.chance(0.2);
        }
    }

    void drawTriangles() {
        RenderState& s = frame.state;
        const double width = s.frameWidth, height = s.frameHeight;
        const double originX = s.tileOriginX, originY = s.tileOriginY;
        const int surfaces[] = {-1, 0, 1, 2, 3, 4, 5, 7, 1, 2, 1, 2};
        for (int t = 0; t < kTrianglesPerField; ++t) {
            Point3 screen[3], world[3];
            for (int k = 0; k < 3; ++k) {
                screen[k] = {originX + coordinate(random, width), originY + coordinate(random, height), depth(random)};
                world[k] = {random.uniform(-2.0, 2.0), random.uniform(-2.0, 2.0), random.uniform(0.5, 8.0)};
            }
            const int kind = random.integer(0, 11);
            if (kind == 0) screen[1] = screen[0];     // a corner twice
            if (kind == 1) screen[1].y = screen[0].y; // flat top
            if (kind == 2) screen[2].y = screen[1].y; // flat bottom
            if (kind == 3) {                          // a line
                screen[2].x = 2.0 * screen[1].x - screen[0].x;
                screen[2].y = 2.0 * screen[1].y - screen[0].y;
            }
            if (kind == 4) world[1] = world[0]; // no normal
            if (kind == 5) {                    // a large triangle
                for (Point3& p : screen) {
                    p.x = originX + random.uniform(-width, 2.0 * width);
                    p.y = originY + random.uniform(-height, 2.0 * height);
                }
            }
            for (int k = 0; k < 3; ++k) {
                frame.screen[k] = screen[k];
                frame.world[k] = world[k];
            }
            const int surface = surfaces[random.integer(0, 11)];
            Face face = makeFace(0, 1, 2, surface,
                                 {texCoord(random), texCoord(random), texCoord(random), texCoord(random),
                                  texCoord(random), texCoord(random)});
            if (random.chance(0.02)) face.vertex2 = -1;
            drawTriangle(s, face, frame.screen.data(), frame.world.data(), 3);
        }
    }

    uint64_t checksum() const {
        const RenderState& s = frame.state;
        uint64_t hash = 0xcbf29ce484222325ull;
        hash = mix(hash, frame.frame.data(), frame.frame.size() * sizeof(uint32_t));
        hash = mix(hash, frame.tile.data(), frame.tile.size() * sizeof(uint32_t));
        hash = mix(hash, frame.depth.data(), frame.depth.size() * sizeof(float));
        hash = mix(hash, frame.mask.data(), frame.mask.size());
        const double slopes[] = {s.slope01, s.slope02, s.slope12};
        hash = mix(hash, slopes, sizeof slopes);
        return mix(hash, &s.selectedSlot, sizeof s.selectedSlot);
    }

    Random random;
    TestFrame frame;
    std::vector<uint32_t> textures[kFilledTextureSlots];
};

uint64_t renderField(uint32_t seed) {
    Field field(seed);
    field.configure();
    RenderState& s = field.frame.state;
    if (s.rowStride != kWidth) {
        // A tile draws into the sample tile.
        s.frameBuffer = field.frame.tile.data();
        std::fill(field.frame.tile.begin(), field.frame.tile.end(), 0x11223344u);
    }
    // Marks beforehand show that sampling leaves the mask alone.
    if (s.sampling) {
        for (size_t p = 0; p < field.frame.mask.size(); p += 3) field.frame.mask[p] = 0xFF;
    }
    field.drawTriangles();
    return field.checksum();
}

std::map<std::string, std::string> readTable() {
    std::map<std::string, std::string> table;
    std::ifstream in(kGoldenFile);
    std::string name, value;
    while (in >> name >> value) table[name] = value;
    return table;
}

std::string hex(uint64_t value) {
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

// Both span loops draw every field to the same checksum, the vector one also
// with its per-pixel light forced onto the exact formulas for every pixel.
struct LoopChoice {
    SpanLoop loop;
    double quickLightBound; // the quick light's bound scale
    const char* name;
};

class RandomFields : public ::testing::TestWithParam<LoopChoice> {
protected:
    void SetUp() override {
        before_ = spanLoop();
        if (!setSpanLoop(GetParam().loop)) GTEST_SKIP() << "this processor has no AVX2";
        setQuickLightBoundScale(GetParam().quickLightBound);
    }
    void TearDown() override {
        setSpanLoop(before_);
        setQuickLightBoundScale(1.0);
    }

private:
    SpanLoop before_ = SpanLoop::scalar;
};

TEST_P(RandomFields, EveryFieldMatchesItsPinnedChecksum) {
    const char* flag = std::getenv("VYN_REGENERATE_GOLDEN");
    const bool regenerate = flag != nullptr && std::strcmp(flag, "1") == 0;
    const std::map<std::string, std::string> table = readTable();
    std::ostringstream written;
    for (int f = 0; f < kFieldCount; ++f) {
        const std::string name = "field_" + std::to_string(f);
        const std::string actual = hex(renderField(0x9E3779B9u * static_cast<uint32_t>(f + 1)));
        written << name << ' ' << actual << '\n';
        if (regenerate) continue;
        const auto stored = table.find(name);
        ASSERT_NE(stored, table.end()) << "no checksum in " << kGoldenFile << "; run with VYN_REGENERATE_GOLDEN=1";
        EXPECT_EQ(stored->second, actual) << name;
    }
    if (regenerate && GetParam().loop == SpanLoop::scalar) std::ofstream(kGoldenFile) << written.str();
}

INSTANTIATE_TEST_SUITE_P(SpanLoops, RandomFields,
                         ::testing::Values(LoopChoice{SpanLoop::scalar, 1.0, "scalar"},
                                           LoopChoice{SpanLoop::vector, 1.0, "vector"},
                                           LoopChoice{SpanLoop::vector, std::numeric_limits<double>::infinity(),
                                                      "vector_exact_light"}),
                         [](const ::testing::TestParamInfo<LoopChoice>& info) { return info.param.name; });

// The checksums are worth something only when the fields draw: most fields
// change most of their frame, and no two fields come out the same.
TEST(RandomFields, FieldsDrawAndDiffer) {
    std::map<uint64_t, int> seen;
    int drawing = 0;
    for (int f = 0; f < kFieldCount; ++f) {
        Field field(0x9E3779B9u * static_cast<uint32_t>(f + 1));
        field.configure();
        if (field.frame.state.rowStride != kWidth) continue;
        field.drawTriangles();
        const auto drawn =
            std::count_if(field.frame.depth.begin(), field.frame.depth.end(), [](float d) { return d != 0.0f; });
        drawing += drawn > kWidth * kHeight / 4;
        ++seen[field.checksum()];
    }
    EXPECT_GT(drawing, kFieldCount / 3);
    for (const auto& [hash, count] : seen) EXPECT_EQ(count, 1) << std::hex << hash;
}

// Every entry of the frame, the depth buffer and the edge mask that a field
// writes outside the smoothing tiles lies in the rows the rasteriser records
// as drawn, which are all the pipeline clears and fills again; spans drawn
// while sampling record nothing.
TEST(RandomFields, EveryWriteLiesInTheRecordedRows) {
    int recorded = 0;
    for (int f = 0; f < kFieldCount; ++f) {
        Field field(0x9E3779B9u * static_cast<uint32_t>(f + 1));
        field.configure();
        RenderState& s = field.frame.state;
        if (s.rowStride != kWidth) continue; // a tile: the sample tile and the first n x n depth entries
        TestFrame& frame = field.frame;
        for (size_t p = 0; p < frame.mask.size(); p += 5) frame.mask[p] = 0x33;
        const std::vector<uint32_t> pixels = frame.frame;
        const std::vector<float> depth = frame.depth;
        const std::vector<uint8_t> mask = frame.mask;
        s.drawn = {};
        field.drawTriangles();
        if (s.sampling) {
            EXPECT_TRUE(s.drawn.empty()) << "field " << f;
            continue;
        }
        recorded += !s.drawn.empty();
        for (size_t k = 0; k < pixels.size(); ++k) {
            if (k >= s.drawn.from && k < s.drawn.to) continue;
            ASSERT_EQ(frame.frame[k], pixels[k]) << "field " << f << ", entry " << k;
            ASSERT_EQ(frame.depth[k], depth[k]) << "field " << f << ", entry " << k;
            ASSERT_EQ(frame.mask[k], mask[k]) << "field " << f << ", entry " << k;
        }
    }
    EXPECT_GT(recorded, kFieldCount / 3);
}

} // namespace
} // namespace vyn::testing

// The scene library as the operators see it: loaded with the engine's own
// loader and placed with its placement, sampled on a coarse grid of the
// frame with the renderer's projection and back-face rule.
#include "engine/anim/placement.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_files.h"
#include "ops/variant.h"

#include <gtest/gtest.h>

#include "hostsim/host.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vyn {
namespace {

const std::string kHome = VYN_TEST_HOSTHOME;

struct Operator {
    int number;
    int scenes;
};
constexpr Operator kOperators[] = {{1, 14}, {3, 10}, {4, 13}, {5, 13}};

std::string sceneFile(int op, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "vyn%d_%02d.sce", op, n);
    return name;
}

class LoadedScene {
public:
    explicit LoadedScene(const std::string& file) {
        std::string path = kHome + "/programs/vyn/scenes/" + file;
        std::string objects = kHome + "/programs/vyn/objects";
        status = loadScene(scene, path.c_str(), objects.c_str());
        world.resize(kPointArraySize);
    }
    ~LoadedScene() { releaseScene(scene); }
    LoadedScene(const LoadedScene&) = delete;
    LoadedScene& operator=(const LoadedScene&) = delete;

    int entryCount() const {
        int n = 0;
        while (scene.entries && n < kEntryCapacity && scene.entries[n].name[0] != 0) ++n;
        return n;
    }
    bool isNull(int e) const { return vyn::isPlaceholder(scene.entries[e]); }

    Scene scene;
    int status = -1;
    std::vector<Point3> world;
};

// One projected triangle in frame units (0..1 across the frame).
struct ScreenTriangle {
    std::array<double, 2> p[3];
    double z[3];
    int surface;
};

// The renderer's projection (f = 1.4007 / z, horizontal scale 0.8 of the
// width) in units of the frame, and its back-face test.
std::vector<ScreenTriangle> visibleTriangles(LoadedScene& s, float time, bool backFaces) {
    std::vector<ScreenTriangle> out;
    s.scene.time = time;
    for (int e = 0; e < s.entryCount(); ++e) {
        const Model& m = s.scene.models[e];
        if (s.isNull(e) || m.empty()) continue;
        placeEntry(s.scene, e, s.world.data());
        for (int f = 0; f < m.faceCount; ++f) {
            const Face& face = m.faces[f];
            const Point3& c0 = s.world[face.vertex0];
            const Point3& c1 = s.world[face.vertex1];
            const Point3& c2 = s.world[face.vertex2];
            double a[3] = {c1.x - c0.x, c1.y - c0.y, c1.z - c0.z}, b[3] = {c2.x - c1.x, c2.y - c1.y, c2.z - c1.z};
            double n[3] = {b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2], b[0] * a[1] - b[1] * a[0]};
            if (!backFaces && c0.x * n[0] + c0.y * n[1] + c0.z * n[2] > 0) continue;
            ScreenTriangle t;
            t.surface = face.surface;
            const Point3* c[3] = {&c0, &c1, &c2};
            for (int k = 0; k < 3; ++k) {
                double z = std::max(c[k]->z, 0.01);
                t.p[k] = {0.5 - 0.8 * 1.4007 * c[k]->x / z, 0.5 - 1.4007 * c[k]->y / z};
                t.z[k] = z;
            }
            out.push_back(t);
        }
    }
    return out;
}

// The surface seen at each sample of a 32 x 24 grid over the frame (-1: the
// background).
std::vector<int> surfacesSeen(const std::vector<ScreenTriangle>& triangles) {
    std::vector<int> seen;
    for (int j = 0; j < 24; ++j) {
        for (int i = 0; i < 32; ++i) {
            double x = (i + 0.5) / 32, y = (j + 0.5) / 24;
            double nearest = 1e30;
            int surface = -1;
            for (const ScreenTriangle& t : triangles) {
                double d = (t.p[1][0] - t.p[0][0]) * (t.p[2][1] - t.p[0][1]) -
                           (t.p[2][0] - t.p[0][0]) * (t.p[1][1] - t.p[0][1]);
                if (std::fabs(d) < 1e-12) continue;
                double l1 = ((x - t.p[0][0]) * (t.p[2][1] - t.p[0][1]) - (t.p[2][0] - t.p[0][0]) * (y - t.p[0][1])) / d;
                double l2 = ((t.p[1][0] - t.p[0][0]) * (y - t.p[0][1]) - (x - t.p[0][0]) * (t.p[1][1] - t.p[0][1])) / d;
                double l0 = 1 - l1 - l2;
                if (l0 < 0 || l1 < 0 || l2 < 0) continue;
                double z = 1 / (l0 / t.z[0] + l1 / t.z[1] + l2 / t.z[2]);
                if (z < nearest) {
                    nearest = z;
                    surface = t.surface;
                }
            }
            seen.push_back(surface);
        }
    }
    return seen;
}

int countOf(const std::vector<int>& seen, int surface) {
    return static_cast<int>(std::count(seen.begin(), seen.end(), surface));
}

TEST(SceneLibrary, HoldsExactlyTheScenesOfEveryOperator) {
    std::vector<std::string> expected, found;
    for (const Operator& op : kOperators)
        for (int n = 1; n <= op.scenes; ++n) expected.push_back(sceneFile(op.number, n));
    for (const auto& item : std::filesystem::directory_iterator(kHome + "/programs/vyn/scenes"))
        found.push_back(item.path().filename().string());
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    for (int d = 1; d <= 5; ++d)
        EXPECT_TRUE(std::filesystem::is_directory(kHome + "/programs/vyn/vyn" + std::to_string(d))) << d;
}

// Every scene has a name, texts 111 onward of its operator's installed
// texts, distinct within the operator; VYN2 shows the names of VYN1's scenes.
TEST(SceneLibrary, EveryOperatorNamesEachOfItsScenesOnce) {
    std::map<int, std::map<int, std::string>> texts;
    for (int op = 1; op <= 5; ++op) {
        std::string why;
        ASSERT_TRUE(
            hostsim::readResourceTexts(kHome + "/programs/vyn/texts/vyn" + std::to_string(op) + ".txt", texts[op], why))
            << why;
    }
    EXPECT_EQ(texts[2], texts[1]);
    for (const Operator& op : kOperators) {
        std::set<std::string> names;
        for (int k = 0; k < op.scenes; ++k) {
            const auto name = texts[op.number].find(111 + k);
            ASSERT_NE(name, texts[op.number].end()) << "VYN" << op.number << " scene " << k;
            EXPECT_LE(name->second.size(), 47u);
            EXPECT_TRUE(names.insert(name->second).second) << "VYN" << op.number << ": " << name->second << " twice";
        }
        EXPECT_EQ(texts[op.number].count(111 + op.scenes), 0u) << "no name past the last scene";
        for (const int shared : {110, 150, 160, 180, 189, 197, 299, 997})
            EXPECT_EQ(texts[op.number].count(shared), 1u) << shared;
    }
}

// Every picture the panels ask for is installed as a small PNG: the
// toolkit's 21 to 30, 33 and 551 and the operators' own 600.
TEST(SceneLibrary, PanelPicturesAreInstalledAsSmallPngs) {
    std::vector<std::string> names;
    for (const int n : {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 33, 551}) names.push_back("gui_" + std::to_string(n));
    names.push_back("vyn_ops_600");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::ifstream file(kHome + "/programs/vyn/pictures/" + name + ".png", std::ios::binary);
        ASSERT_TRUE(file);
        unsigned char head[24] = {};
        file.read(reinterpret_cast<char*>(head), sizeof head);
        ASSERT_EQ(file.gcount(), 24);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(head), 8), "\x89PNG\r\n\x1a\n");
        EXPECT_EQ(std::string(reinterpret_cast<char*>(head) + 12, 4), "IHDR");
        const auto be32 = [&](int at) {
            return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3];
        };
        EXPECT_EQ(be32(16), 24);
        EXPECT_EQ(be32(20), 24);
    }
}

// Every object file of the tree reads with the engine's reader, as a model
// whose faces name only its own points.
TEST(SceneLibrary, EveryObjectFileReads) {
    int files = 0;
    for (const auto& item : std::filesystem::directory_iterator(kHome + "/programs/vyn/objects")) {
        std::string path = item.path().string();
        Model model;
        ASSERT_EQ(readObject(path.data(), model), 1) << path;
        EXPECT_GT(model.pointCount, 0) << path;
        EXPECT_GT(model.faceCount, 0) << path;
        for (int f = 0; f < model.faceCount; ++f)
            for (const int v : {model.faces[f].vertex0, model.faces[f].vertex1, model.faces[f].vertex2})
                ASSERT_TRUE(v >= 0 && v < model.pointCount) << path << " face " << f;
        clearModel(model);
        ++files;
    }
    EXPECT_GT(files, 50);
}

class EveryScene : public testing::TestWithParam<std::string> {};

// Every object loads, and no placed point goes behind the viewer or beyond
// the depth buffer's range at any time.
TEST_P(EveryScene, LoadsAndStaysInFrontOfTheViewer) {
    LoadedScene s(GetParam());
    ASSERT_EQ(s.status, 0);
    int entries = s.entryCount();
    ASSERT_GT(entries, 0);
    ASSERT_LE(entries, kModelSlots);
    for (int e = 0; e < entries; ++e)
        if (!s.isNull(e)) {
            EXPECT_FALSE(s.scene.models[e].empty()) << s.scene.entries[e].name;
        }
    for (int step = 0; step <= 100; ++step) {
        s.scene.time = static_cast<float>(step) / 100.0f * kSceneEndTime;
        for (int e = 0; e < entries; ++e) {
            const Model& m = s.scene.models[e];
            if (s.isNull(e) || m.empty()) continue;
            placeEntry(s.scene, e, s.world.data());
            for (int p = 0; p < m.pointCount; ++p) {
                ASSERT_GT(s.world[p].z, 0.05) << "entry " << e << " at time " << s.scene.time;
                ASSERT_LT(s.world[p].z, 1990.0) << "entry " << e << " at time " << s.scene.time;
            }
        }
    }
}

// What the frame shows at the start and at the end of the scene, as its
// operator plays it.
TEST_P(EveryScene, ShowsTheRightPictureAtTheStartAndTheEnd) {
    const std::string& file = GetParam();
    int op = file[3] - '0';
    LoadedScene s(file);
    ASSERT_EQ(s.status, 0);
    bool backFaces = op == 3;
    auto start = surfacesSeen(visibleTriangles(s, 0.0f, backFaces));
    auto end = surfacesSeen(visibleTriangles(s, kSceneEndTime, backFaces));
    const int all = 32 * 24;
    if (op == 1) {
        // Played backward: at time 0 the card covers the frame, at the end it
        // is out of view.
        EXPECT_EQ(countOf(start, 1) + countOf(start, 2), all);
        EXPECT_LE(all - countOf(end, -1), all / 50) << "the card is still in view at the end";
    } else {
        EXPECT_EQ(countOf(start, 1), all) << "A fills the frame at the start";
        EXPECT_EQ(countOf(end, 2), all) << "B fills the frame at the end";
    }
}

// VYN4 maps A over the extent of the surface-1 faces at the start and B over
// that of the surface-2 faces at the end: both must be the frame, or the
// pictures come out stretched.
class EveryPlanarScene : public EveryScene {};

TEST_P(EveryPlanarScene, PicturesSpanTheFrame) {
    const std::string& file = GetParam();
    LoadedScene s(file);
    ASSERT_EQ(s.status, 0);
    for (int surface : {1, 2}) {
        s.scene.time = surface == 1 ? 0.0f : kSceneEndTime;
        double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
        for (int e = 0; e < s.entryCount(); ++e) {
            const Model& m = s.scene.models[e];
            if (s.isNull(e) || m.empty()) continue;
            placeEntry(s.scene, e, s.world.data());
            for (int f = 0; f < m.faceCount; ++f) {
                if (m.faces[f].surface != surface) continue;
                for (int v : {m.faces[f].vertex0, m.faces[f].vertex1, m.faces[f].vertex2}) {
                    minX = std::min(minX, s.world[v].x);
                    maxX = std::max(maxX, s.world[v].x);
                    minY = std::min(minY, s.world[v].y);
                    maxY = std::max(maxY, s.world[v].y);
                }
            }
        }
        EXPECT_NEAR(minX, -1.44, 0.02) << "surface " << surface;
        EXPECT_NEAR(maxX, 1.44, 0.02) << "surface " << surface;
        EXPECT_NEAR(minY, -1.152, 0.02) << "surface " << surface;
        EXPECT_NEAR(maxY, 1.152, 0.02) << "surface " << surface;
    }
}

std::vector<std::string> allScenes() {
    std::vector<std::string> files;
    for (const Operator& op : kOperators)
        for (int n = 1; n <= op.scenes; ++n) files.push_back(sceneFile(op.number, n));
    return files;
}

// The scenes of the operators that make planar texture coordinates (VYN4).
std::vector<std::string> planarScenes() {
    std::vector<std::string> files;
    for (const OperatorVariant& variant : allVariants())
        if (variant.pipeline.planarCoordinates)
            for (int n = 1; n <= variant.sceneCount; ++n) files.push_back(sceneFile(variant.number, n));
    return files;
}

std::string sceneTestName(const testing::TestParamInfo<std::string>& info) { return info.param.substr(0, 7); }

INSTANTIATE_TEST_SUITE_P(Library, EveryScene, testing::ValuesIn(allScenes()), sceneTestName);
INSTANTIATE_TEST_SUITE_P(Library, EveryPlanarScene, testing::ValuesIn(planarScenes()), sceneTestName);

} // namespace
} // namespace vyn

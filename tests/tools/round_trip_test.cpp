// Compiled files read back with the engine's own loaders hold exactly what
// the compiler built.
#include "engine/scene/scene_files.h"
#include "tests/support/temp_dir.h"
#include "tools/scene_build.h"
#include "tools/scene_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace vyn::tools {
namespace {

// The same scene text goes two ways: compileScene turns it into objects in memory, and buildScenes
// writes it to disk, from where loadScene reads it into a Scene. The test then walks both results
// by entry index, comparing names and tracks first, then the points and faces of each model. The
// in-memory result is the expected side throughout. The text mixes record lengths, kinds of key,
// an entry without an object and a repeat block, so that one pass covers them together.
const char* const kSource = R"(
object Slab record 156
  sheet size 1 0.5 cols 3 thickness 0.02 turn x
end
object cube header
  box size 1 0.8 0.6 front 1 left 2 top 3 back none
end
object page record 24
  page cols 4 curl 0.3 1.2 edge topleft
end
entry Slab
  positionX 0 0.25
  rotationY 0 0 ease
  rotationY 8 2.5 bezier -1 0 1 0
  rotationY T 3 tcb 0.5 0.25 -0.5
end
entry NULL
end
entry cube
  objectScaleX 0 1
  objectScaleX 9 0.5 tangents 1 -1
end
repeat cols 2 rows 2
  object tile
    cylinder segments 6 radius 0.3 height 0.5 caps 0 at cx cy 0
  end
  entry tile
    positionZ 0 0
    positionZ (1+cell) (-cell) linear
  end
end
entry page
end
)";

TEST(RoundTrip, LoadedSceneAndModelsMatchTheCompiledOnes) {
    CompiledScene compiled;
    std::string error;
    ASSERT_TRUE(compileScene(kSource, "r.vsc", "round", compiled, error)) << error;

    const vyn::testing::TempDir dir;
    const fs::path root = dir.path();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before buildScenes reads it.
    std::ofstream(root / "round.vsc") << kSource;
    std::ostringstream messages;
    ASSERT_EQ(buildScenes({{(root / "round.vsc").string()}, (root / "home").string()}, messages), 0) << messages.str();

    std::string scenePath = (root / "home/programs/vyn/scenes/round.sce").string();
    std::string objectsPath = (root / "home/programs/vyn/objects").string();
    Scene scene;
    ASSERT_EQ(loadScene(scene, scenePath.c_str(), objectsPath.c_str()), 0);
    // Slab, NULL, cube and page give four entries and the 2 x 2 repeat one tile per cell: 4 + 4 =
    // 8.
    ASSERT_EQ(compiled.entries.size(), 8u);
    for (size_t e = 0; e < compiled.entries.size(); ++e) {
        const SceneEntry& want = compiled.entries[e];
        const SceneEntry& got = scene.entries[e];
        EXPECT_STREQ(got.name, want.name);
        // A byte comparison of the whole array, so track slots that the source leaves unused must
        // match too.
        EXPECT_EQ(std::memcmp(got.tracks, want.tracks, sizeof want.tracks), 0) << "tracks of entry " << e;
        const Model& model = scene.models[e];
        // A placeholder keeps its index in the list but has no object to look up.
        if (vyn::isPlaceholderName(want.name)) {
            EXPECT_TRUE(model.empty());
            continue;
        }
        // Entry names carry a directory prefix that ObjectFile::fileName lacks, so it is cut off
        // before the search.
        std::string file = std::string(want.name).substr(kEntryDirectory.size());
        auto object = std::find_if(compiled.objects.begin(), compiled.objects.end(),
                                   [&](const ObjectFile& o) { return o.fileName == file; });
        ASSERT_NE(object, compiled.objects.end()) << file;
        ASSERT_FALSE(model.empty()) << file;
        // The counts are fatal checks because the loops below index both sides with them.
        ASSERT_EQ(model.pointCount, static_cast<int>(object->points.size())) << file;
        ASSERT_EQ(model.faceCount, static_cast<int>(object->faces.size())) << file;
        for (int p = 0; p < model.pointCount; ++p) {
            EXPECT_EQ(model.points[p].x, object->points[p].x);
            EXPECT_EQ(model.points[p].y, object->points[p].y);
            EXPECT_EQ(model.points[p].z, object->points[p].z);
        }
        // u and v survive only in records of length 156 or more: Slab's are compared with the
        // compiled values, while page, with 24, must load zeros.
        bool withUv = object->recordLength >= 156;
        for (int f = 0; f < model.faceCount; ++f) {
            const Face& a = model.faces[f];
            const Face& b = object->faces[f];
            EXPECT_EQ(a.vertex0, b.vertex0);
            EXPECT_EQ(a.vertex1, b.vertex1);
            EXPECT_EQ(a.vertex2, b.vertex2);
            EXPECT_EQ(a.surface, b.surface);
            EXPECT_EQ(a.u1, withUv ? b.u1 : 0.0f) << file;
            EXPECT_EQ(a.v2, withUv ? b.v2 : 0.0f) << file;
        }
    }
    // An empty name directly after the last entry ends the list.
    EXPECT_EQ(scene.entries[compiled.entries.size()].name[0], 0);
    releaseScene(scene);
    fs::remove_all(root);
}

} // namespace
} // namespace vyn::tools

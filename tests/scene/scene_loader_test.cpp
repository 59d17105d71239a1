// Scene loader: records, their end rules and limits, and how each entry's
// object path is built from the objects directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/file_writers.h"
#include "engine/scene/scene_files.h"
#include "tests/support/byte_edit.h"
#include "tests/support/temp_dir.h"

namespace vyn {
namespace {

using writers::restingRecord;
using writers::SceneRecordData;

// The number of points is the mark by which tests tell which file was read: 3 for the cube, 5 for
// the ball. The face is built from 0, 1 and points - 1, so the three values differ only from three
// points up, and no caller here asks for fewer.
std::vector<uint8_t> objectWithPoints(int points) {
    writers::ObjectData object;
    for (int i = 0; i < points; ++i) object.points.push_back({0.1f * static_cast<float>(i), 0.5f, 0.25f});
    object.faces.push_back(writers::makeFace(0, 1, points - 1, 1));
    object.mainHeader.assign(244, 0);
    return writers::encodeObject(object);
}

// Gives each test an objects directory holding two files and one Scene that all loads of the test
// share. A test that loads twice therefore also tests replacing a loaded scene.
class SceneLoaderTest : public ::testing::Test {
protected:
    SceneLoaderTest() {
        // An installation directory with capital letters and a space.
        objects = dir.makeDirectory("Host Home/programs/vyn/objects");
        dir.write("Host Home/programs/vyn/objects/cube.hlw", objectWithPoints(3));
        dir.write("Host Home/programs/vyn/objects/ball.hlw", objectWithPoints(5));
    }
    // Runs after a failed assertion or a refused load too, so releaseScene has to accept a scene
    // in whatever state the test left it.
    ~SceneLoaderTest() override { releaseScene(scene); }

    int load(const std::vector<SceneRecordData>& records) { return loadBytes(writers::encodeScene(records)); }
    // Goes through a real file, so the path handling and the reading are tested together. The
    // result is that of loadScene: 0 when the scene was read, -1 when the file was refused.
    int loadBytes(const std::vector<uint8_t>& bytes) {
        const std::string path = dir.write("scene.sce", bytes);
        return loadScene(scene, path.c_str(), objects.c_str());
    }
    // The table holds no count here; it ends at the first empty name. The capacity is compared
    // first, so a full table is not read past its end. scene.entries must not be null.
    int entryCount() const {
        int n = 0;
        while (n < kEntryCapacity && scene.entries[n].name[0] != '\0') ++n;
        return n;
    }

    testing::TempDir dir;
    std::string objects;
    Scene scene;
};

// A "NULL" record takes an entry and a model slot but loads nothing, so entry i and model i stay
// paired: the ball in the fourth record lands in models[3], not in models[1].
TEST_F(SceneLoaderTest, LoadsEachNamedObjectIntoTheModelOfItsEntry) {
    ASSERT_EQ(load({restingRecord("NULL"), restingRecord("objects/cube.hlw"), restingRecord("NULL"),
                    restingRecord("objects/ball.hlw")}),
              0);
    EXPECT_EQ(entryCount(), 4);
    EXPECT_TRUE(scene.models[0].empty());
    EXPECT_EQ(scene.models[1].pointCount, 3);
    EXPECT_TRUE(scene.models[2].empty());
    EXPECT_EQ(scene.models[3].pointCount, 5);
    EXPECT_STREQ(scene.entries[3].name, "objects/ball.hlw");
    EXPECT_EQ(scene.entries[3].tracks[kObjectScaleY].keyCount, 1);
    EXPECT_EQ(scene.entries[3].tracks[kObjectScaleY].keys[0].value, 1.0f);
}

// The path is the objects directory plus the name from its last separator on, in lower case:
// ".../Path/CUBE.HLW" adds "/cube.hlw". The directory itself keeps its capitals, since "Host Home"
// would not be found in lower case on a case-sensitive file system.
TEST_F(SceneLoaderTest, OnlyTheLastComponentOfTheNameCountsAndIsLowerCased) {
    struct Case {
        const char* name;
        bool loads;
    } cases[] = {
        {"C:\\Work\\Scenes/Deep/Path/CUBE.HLW", true},
        {"objects\\Cube.hlw", true}, // a backslash joins as '/'
        {"elsewhere/ball.HLW", true},
        {"cube.hlw", false}, // no separator: "objectscube.hlw"
        {"objects/missing.hlw", false},
    };
    for (const Case& c : cases) {
        // An object that cannot be found does not fail the scene: the load still returns 0 and
        // only the model stays empty.
        ASSERT_EQ(load({restingRecord(c.name)}), 0);
        EXPECT_EQ(!scene.models[0].empty(), c.loads) << c.name;
        EXPECT_STREQ(scene.entries[0].name, c.name) << "the entry keeps the name as stored";
    }
}

// With no separator in the name, "objects" and "plain.hlw" run together as "objectsplain.hlw", a
// file beside the directory. Its 4 points set it apart from the cube and the ball.
TEST_F(SceneLoaderTest, NameWithoutSeparatorIsAppendedWithoutOne) {
    dir.write("Host Home/programs/vyn/objectsplain.hlw", objectWithPoints(4));
    ASSERT_EQ(load({restingRecord("PLAIN.HLW")}), 0);
    EXPECT_EQ(scene.models[0].pointCount, 4);
}

TEST_F(SceneLoaderTest, EmptyDotAndDotDotComponentsOpenNothing) {
    // What each name would reach if it were opened or its fallback tried.
    dir.write("Host Home/programs/vyn/objects/.hlw", objectWithPoints(3));
    dir.write("Host Home/programs/vyn/objects..", objectWithPoints(3));
    dir.write("Host Home/programs/vyn/objects.", objectWithPoints(3));
    dir.write("Host Home/programs/vyn/objects.hlw", objectWithPoints(3));
    // The names end in an empty, "." or ".." component, with either separator or none. The cube in
    // the second record shows that a refused name leaves the following records alone.
    for (const char* name : {"objects/", "objects/.", "objects/..", "a\\..", "..", ".", "x\\"}) {
        ASSERT_EQ(load({restingRecord(name), restingRecord("objects/cube.hlw")}), 0);
        EXPECT_TRUE(scene.models[0].empty()) << name;
        EXPECT_FALSE(scene.models[1].empty()) << name;
    }
}

TEST_F(SceneLoaderTest, RecordsEndAtAZeroFirstByte) {
    // The third record is complete and names an existing object, so its absence shows that reading
    // stops at the empty name instead of skipping it.
    ASSERT_EQ(load({restingRecord("objects/cube.hlw"), restingRecord(""), restingRecord("objects/ball.hlw")}), 0);
    EXPECT_EQ(entryCount(), 1);
    EXPECT_TRUE(scene.models[2].empty());
    EXPECT_EQ(scene.entries[2].name[0], '\0') << "records after the end are not taken";

    ASSERT_EQ(load({restingRecord("")}), 0);
    EXPECT_EQ(entryCount(), 0);
    // A scene that was read but has no entries still gets its model table; a null table is what a
    // failed load leaves.
    ASSERT_NE(scene.models, nullptr);
}

TEST_F(SceneLoaderTest, EmptyFileGivesNoEntries) {
    ASSERT_EQ(loadBytes({}), 0);
    EXPECT_EQ(entryCount(), 0);
}

TEST_F(SceneLoaderTest, RecordCutShortKeepsZerosInItsMissingPart) {
    // The cut leaves 4266 bytes of the second record (1024 + 3 * 1084 - 10): the name, two whole
    // tracks of 1084 bytes and 1074 bytes of the third. The name is complete, so the entry counts
    // and its object still loads, while tracks after the cut have no keys.
    std::vector<uint8_t> bytes =
        writers::encodeScene(std::vector{restingRecord("objects/cube.hlw"), restingRecord("objects/ball.hlw")});
    // The second record ends inside its third track.
    testing::shrinkTo(bytes, kSceneRecordSize + 1024 + 3 * 1084 - 10);
    ASSERT_EQ(loadBytes(bytes), 0);
    ASSERT_EQ(entryCount(), 2);
    EXPECT_EQ(scene.entries[1].tracks[kPositionZ].keyCount, 1);
    EXPECT_EQ(scene.entries[1].tracks[kRotationY].keyCount, 0);
    EXPECT_EQ(scene.entries[1].tracks[kObjectScaleY].keyCount, 0);
    EXPECT_EQ(scene.models[1].pointCount, 5);
}

TEST_F(SceneLoaderTest, KeyCountsAreClampedToTheThirtyKeysOfATrack) {
    // Negative counts become 0 and counts above 30 become 30; 30 and 31 sit on either side of the
    // limit. The lowest value is written as a subtraction because 2147483648 does not fit an int.
    const struct {
        int32_t stored;
        int32_t kept;
    } cases[] = {{-1, 0}, {-2147483647 - 1, 0}, {0, 0}, {30, 30}, {31, 30}, {1000000, 30}};
    std::vector<SceneRecordData> records;
    // One record per case, so that case i can be checked in entry i after a single load.
    for (const auto& c : cases) {
        SceneRecordData record = restingRecord("NULL");
        record.tracks[kRotationX].keyCount = c.stored;
        records.push_back(record);
    }
    ASSERT_EQ(load(records), 0);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(scene.entries[i].tracks[kRotationX].keyCount, cases[i].kept) << cases[i].stored;
}

TEST_F(SceneLoaderTest, LongNamesAreCutTo255Characters) {
    const std::string directories(400, 'd');
    // The lengths are the longest that is kept whole, one more, and 1024, the size of the name
    // part in a record. In the fourth record the cut at 255 falls within the 400 directory
    // letters, so both the separator and "cube.hlw" are lost and no object is found.
    ASSERT_EQ(load({restingRecord(std::string(255, 'n')), restingRecord(std::string(256, 'n')),
                    restingRecord(std::string(1024, 'n')), restingRecord(directories + "/cube.hlw")}),
              0);
    ASSERT_EQ(entryCount(), 4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::strlen(scene.entries[i].name), 255u) << i;
    // The cut name's last component is what is left of it.
    EXPECT_EQ(std::string(scene.entries[3].name), directories.substr(0, 255));
    EXPECT_TRUE(scene.models[3].empty());
}

TEST_F(SceneLoaderTest, OnlyFortyEntriesAreTaken) {
    // Five more than fit. The last slot is checked as well, so the limit may not cost the fortieth
    // entry its model.
    std::vector<SceneRecordData> records(45, restingRecord("objects/cube.hlw"));
    ASSERT_EQ(load(records), 0);
    EXPECT_EQ(entryCount(), kModelSlots);
    EXPECT_FALSE(scene.models[kModelSlots - 1].empty());
}

TEST_F(SceneLoaderTest, NullEntriesCountTowardTheFortyModelSlots) {
    std::vector<SceneRecordData> records(kModelSlots, restingRecord("NULL"));
    // The cube is the 41st record. It is dropped although none of the forty slots holds an object,
    // because the limit counts entries and not loaded models.
    records.push_back(restingRecord("objects/cube.hlw"));
    ASSERT_EQ(load(records), 0);
    EXPECT_EQ(entryCount(), kModelSlots);
    for (int i = 0; i < kModelSlots; ++i) EXPECT_TRUE(scene.models[i].empty()) << i;
}

TEST_F(SceneLoaderTest, LoadingAgainReleasesTheFirstScene) {
    ASSERT_EQ(load({restingRecord("objects/cube.hlw"), restingRecord("objects/ball.hlw")}), 0);
    // The second scene is shorter, so a model left over from the first would show in slot 1.
    ASSERT_EQ(load({restingRecord("objects/ball.hlw")}), 0);
    EXPECT_EQ(entryCount(), 1);
    EXPECT_EQ(scene.models[0].pointCount, 5);
    EXPECT_TRUE(scene.models[1].empty());
}

TEST_F(SceneLoaderTest, UnopenableSceneFileFailsWithAnEmptyEntryTable) {
    // Starts from a loaded scene, so the checks below also show that a failed load clears the
    // earlier entries and models.
    ASSERT_EQ(load({restingRecord("objects/cube.hlw")}), 0);
    const struct {
        std::string path;
        SceneStatus reason;
    } cases[] = {{dir.file("missing.sce"), SceneStatus::cannotOpen},
                 {objects, SceneStatus::isDirectory},
                 {dir.file("fifo.sce"), SceneStatus::notRegularFile}}; // refused without waiting for a writer
    ASSERT_EQ(::mkfifo(dir.file("fifo.sce").c_str(), 0600), 0);
    for (const auto& c : cases) {
        EXPECT_EQ(loadScene(scene, c.path.c_str(), objects.c_str()), -1) << c.path;
        // entryCount() reads through this pointer. After a failed load the entry table is there
        // but empty, while the model table is null.
        ASSERT_NE(scene.entries, nullptr);
        EXPECT_EQ(entryCount(), 0);
        EXPECT_EQ(scene.models, nullptr);
        // Same refusal through the function that gives the reason; loadScene turns each of these
        // reasons into -1.
        EXPECT_EQ(loadSceneFile(scene, c.path.c_str(), objects.c_str()), c.reason) << c.path;
        EXPECT_EQ(entryCount(), 0);
    }
    EXPECT_EQ(loadSceneFile(scene, nullptr, objects.c_str()), SceneStatus::noPath);
    EXPECT_EQ(loadScene(scene, nullptr, objects.c_str()), -1);
    EXPECT_STREQ(describe(SceneStatus::isDirectory), "the path names a directory");
}

TEST_F(SceneLoaderTest, WithoutAnObjectsDirectoryNoObjectIsRead) {
    const std::string path =
        dir.write("scene.sce", writers::encodeScene(std::vector{restingRecord("objects/cube.hlw")}));
    // A null objects directory is accepted: the entry is kept with its name and only its model
    // stays empty.
    ASSERT_EQ(loadScene(scene, path.c_str(), nullptr), 0);
    EXPECT_EQ(entryCount(), 1);
    EXPECT_TRUE(scene.models[0].empty());
}

TEST(SceneRelease, IsSafeOnAnEmptySceneAndTwice) {
    Scene scene;
    releaseScene(scene);
    releaseScene(scene);
    EXPECT_EQ(scene.entries, nullptr);
    EXPECT_EQ(scene.models, nullptr);
}

TEST(SceneBytes, LoadsFromMemoryLikeAFile) {
    testing::TempDir dir;
    const std::string objects = dir.makeDirectory("objects");
    dir.write("objects/cube.hlw", objectWithPoints(3));
    // The directory "x" does not exist; only "/cube.hlw" is taken from the name, just as when
    // loading from a file.
    const std::vector<uint8_t> bytes = writers::encodeScene(std::vector{restingRecord("x/cube.hlw")});
    Scene scene;
    loadSceneBytes(scene, bytes, objects.c_str());
    EXPECT_EQ(scene.models[0].pointCount, 3);
    releaseScene(scene);
}

} // namespace
} // namespace vyn

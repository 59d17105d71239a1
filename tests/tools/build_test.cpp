// Building an installation tree from sources.
#include "tools/scene_build.h"
#include "tools/scene_preview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace vyn::tools {
namespace {

class BuildTree : public testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("vyn_build_test_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "src");
    }
    void TearDown() override { fs::remove_all(root); }
    void write(const std::string& name, const std::string& text) { std::ofstream(root / "src" / name) << text; }
    fs::path root;
};

TEST_F(BuildTree, LaysOutScenesObjectsAndDataDirectories) {
    write("vyn5_01.vsc", "object cube\n box front 1 left 2\nend\nentry cube\nend\n");
    write("vyn5_02.vsc", "object card\n quad\nend\nentry card\nend\n");
    write("notes.txt", "not a source");
    std::ostringstream messages;
    EXPECT_EQ(buildScenes({{(root / "src").string()}, (root / "home").string()}, messages), 0) << messages.str();
    fs::path vyn = root / "home" / "programs" / "vyn";
    EXPECT_EQ(fs::file_size(vyn / "scenes" / "vyn5_01.sce"), 9696u);
    EXPECT_TRUE(fs::is_regular_file(vyn / "scenes" / "vyn5_02.sce"));
    EXPECT_TRUE(fs::is_regular_file(vyn / "objects" / "vyn5_01_cube.hlw"));
    EXPECT_TRUE(fs::is_regular_file(vyn / "objects" / "vyn5_02_card.hlw"));
    for (const char* d : {"vyn1", "vyn2", "vyn3", "vyn4", "vyn5"}) EXPECT_TRUE(fs::is_directory(vyn / d)) << d;
    EXPECT_EQ(std::distance(fs::directory_iterator(vyn / "scenes"), fs::directory_iterator()), 2);
}

TEST_F(BuildTree, UnchangedFilesAreNotRewritten) {
    write("a.vsc", "object q\n quad\nend\nentry q\nend\n");
    std::ostringstream messages;
    BuildRequest request{{(root / "src" / "a.vsc").string()}, (root / "home").string()};
    ASSERT_EQ(buildScenes(request, messages), 0);
    fs::path scene = root / "home" / "programs" / "vyn" / "scenes" / "a.sce";
    auto old = fs::last_write_time(scene) - std::chrono::hours(1);
    fs::last_write_time(scene, old);
    ASSERT_EQ(buildScenes(request, messages), 0);
    EXPECT_EQ(fs::last_write_time(scene), old);
}

TEST_F(BuildTree, AFailedSourceWritesNothingAndNamesItsLine) {
    write("good.vsc", "object q\n quad\nend\nentry q\nend\n");
    write("bad.vsc", "object q\n quad\nend\nentry q\n wobble 0 0\nend\n");
    std::ostringstream messages;
    EXPECT_EQ(buildScenes({{(root / "src").string()}, (root / "home").string()}, messages), 1);
    EXPECT_NE(messages.str().find("bad.vsc:5: unknown keyword 'wobble'"), std::string::npos) << messages.str();
    EXPECT_FALSE(fs::exists(root / "home" / "programs" / "vyn" / "scenes" / "bad.sce"));
    EXPECT_FALSE(fs::exists(root / "home" / "programs" / "vyn" / "objects" / "bad_q.hlw"));
    EXPECT_TRUE(fs::exists(root / "home" / "programs" / "vyn" / "scenes" / "good.sce"));
}

TEST_F(BuildTree, CommandLineReportsUsageAndFailures) {
    write("bad.vsc", "nonsense\n");
    std::ostringstream out, err;
    std::string src = (root / "src" / "bad.vsc").string();
    char build[] = "build", check[] = "--check", dashO[] = "-o";
    std::string home = (root / "home").string();
    std::vector<char*> noArgs{build};
    EXPECT_EQ(sceneBuildCommand(1, noArgs.data(), out, err), 2);
    std::vector<char*> args{build, check, src.data()};
    EXPECT_EQ(sceneBuildCommand(3, args.data(), out, err), 1);
    EXPECT_NE(err.str().find("bad.vsc:1: unknown keyword 'nonsense'"), std::string::npos) << err.str();
    std::vector<char*> toHome{build, dashO, home.data(), src.data()};
    EXPECT_EQ(sceneBuildCommand(4, toHome.data(), out, err), 1);
    EXPECT_FALSE(fs::exists(root / "home" / "programs" / "vyn" / "scenes" / "bad.sce"));
}

TEST_F(BuildTree, DumpCommandReadsFilesAndRefusesDirectories) {
    write("a.vsc", "object q\n quad\nend\nentry q\nend\n");
    std::ostringstream messages, out, err;
    ASSERT_EQ(buildScenes({{(root / "src").string()}, (root / "home").string()}, messages), 0);
    std::string scene = (root / "home" / "programs" / "vyn" / "scenes" / "a.sce").string();
    std::string dir = (root / "home").string();
    char dump[] = "dump";
    std::vector<char*> args{dump, scene.data()};
    EXPECT_EQ(sceneDumpCommand(2, args.data(), out, err), 0);
    EXPECT_NE(out.str().find("entry 0 \"objects/a_q.hlw\""), std::string::npos) << out.str();
    std::vector<char*> dirArgs{dump, dir.data()};
    EXPECT_EQ(sceneDumpCommand(2, dirArgs.data(), out, err), 1);
}

} // namespace
} // namespace vyn::tools

namespace vyn::tools {
namespace {

uint32_t big32(const std::string& b, size_t at) {
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) | (uint32_t(uint8_t(b[at + 2])) << 8) |
           uint8_t(b[at + 3]);
}

TEST_F(BuildTree, PreviewSheetHasARowPerSceneAndAColumnPerTime) {
    write("vyn4_01.vsc", "object q\n sheet\nend\nentry q\n rotationY 0 0\n rotationY T pi ease\nend\n");
    write("vyn1_01.vsc", "object q\n quad\nend\nentry q\n positionX 0 0\n positionX T 4 ease\nend\n");
    std::ostringstream messages;
    ASSERT_EQ(buildScenes({{(root / "src").string()}, (root / "home").string()}, messages), 0);
    fs::path scenes = root / "home" / "programs" / "vyn" / "scenes";
    PreviewRequest request;
    request.sceneFiles = {(scenes / "vyn4_01.sce").string(), (scenes / "vyn1_01.sce").string()};
    request.objectsDirectory = (root / "home" / "programs" / "vyn" / "objects").string();
    request.output = (root / "sheet.png").string();
    request.frameWidth = 40;
    request.frameHeight = 30;
    request.frames = 3;
    ASSERT_TRUE(writePreview(request, messages)) << messages.str();
    std::ifstream in(root / "sheet.png", std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(big32(png, 16), 3u * (40 + 4) + 4);  // width
    EXPECT_EQ(big32(png, 20), 2u * (30 + 4) + 4);  // height

    request.sceneFiles.push_back((scenes / "missing.sce").string());
    std::ostringstream why;
    EXPECT_FALSE(writePreview(request, why));
    EXPECT_NE(why.str().find("missing.sce: cannot be read"), std::string::npos);
}

} // namespace
} // namespace vyn::tools

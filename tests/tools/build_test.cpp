// Building an installation tree from sources.
#include "tests/support/temp_dir.h"
#include "tools/scene_build.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace vyn::tools {
namespace {

// Runs the scene builder and the two command functions on real files in a temporary directory and
// checks exit statuses, messages and the resulting tree. Each test writes its sources to root/src
// with write, builds into root/home, and then looks below home/programs/vyn. The fixture is made
// anew for every test, so no test sees another's output.
class BuildTree : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(root / "src"); }
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the build reads it.
    void write(const std::string& name, const std::string& text) { std::ofstream(root / "src" / name) << text; }
    // Must stay declared before root, which is initialised from its path.
    vyn::testing::TempDir dir;
    const fs::path root = dir.path();
};

TEST_F(BuildTree, LaysOutScenesObjectsAndDataDirectories) {
    write("vyn5_01.vsc", "object cube\n box front 1 left 2\nend\nentry cube\nend\n");
    write("vyn5_02.vsc", "object card\n quad\nend\nentry card\nend\n");
    write("notes.txt", "not a source");
    std::ostringstream messages;
    EXPECT_EQ(buildScenes({{(root / "src").string()}, (root / "home").string()}, messages), 0) << messages.str();
    fs::path vyn = root / "home" / "programs" / "vyn";
    // One entry is one record: a 1024-byte name and 8 tracks of 1084 bytes make 9696.
    EXPECT_EQ(fs::file_size(vyn / "scenes" / "vyn5_01.sce"), 9696u);
    EXPECT_TRUE(fs::is_regular_file(vyn / "scenes" / "vyn5_02.sce"));
    EXPECT_TRUE(fs::is_regular_file(vyn / "objects" / "vyn5_01_cube.hlw"));
    EXPECT_TRUE(fs::is_regular_file(vyn / "objects" / "vyn5_02_card.hlw"));
    for (const char* d : {"vyn1", "vyn2", "vyn3", "vyn4", "vyn5"}) EXPECT_TRUE(fs::is_directory(vyn / d)) << d;
    // Exactly two files, so notes.txt in the source directory produced no scene.
    EXPECT_EQ(std::distance(fs::directory_iterator(vyn / "scenes"), fs::directory_iterator()), 2);
}

TEST_F(BuildTree, UnchangedFilesAreNotRewritten) {
    write("a.vsc", "object q\n quad\nend\nentry q\nend\n");
    std::ostringstream messages;
    BuildRequest request{{(root / "src" / "a.vsc").string()}, (root / "home").string()};
    ASSERT_EQ(buildScenes(request, messages), 0);
    fs::path scene = root / "home" / "programs" / "vyn" / "scenes" / "a.sce";
    // Moves the file an hour into the past: a rewrite would stamp it with the present time, which
    // could otherwise be too close to the first build's to tell apart.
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
    // One bad source makes the status 1 but does not hold back its neighbour.
    EXPECT_TRUE(fs::exists(root / "home" / "programs" / "vyn" / "scenes" / "good.sce"));
}

TEST_F(BuildTree, CommandLineReportsUsageAndFailures) {
    write("bad.vsc", "nonsense\n");
    std::ostringstream out, err;
    std::string src = (root / "src" / "bad.vsc").string();
    // argv elements are char*, so the fixed arguments are writable arrays rather than literals.
    char build[] = "build", check[] = "--check", dashO[] = "-o";
    std::string home = (root / "home").string();
    std::vector<char*> noArgs{build};
    // Status 2 stands for wrong usage, with only the program name given; 1 stands for a source
    // that fails.
    EXPECT_EQ(sceneBuildCommand(1, noArgs.data(), out, err), 2);
    std::vector<char*> args{build, check, src.data()};
    // The vectors carry no closing null pointer, so the count passed must match their size.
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
    // The entry refers to its object by a path relative to the vyn directory, made of scene name
    // and object name.
    EXPECT_NE(out.str().find("entry 0 \"objects/a_q.hlw\""), std::string::npos) << out.str();
    std::vector<char*> dirArgs{dump, dir.data()};
    EXPECT_EQ(sceneDumpCommand(2, dirArgs.data(), out, err), 1);
}

} // namespace
} // namespace vyn::tools

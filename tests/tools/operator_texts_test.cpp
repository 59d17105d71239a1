// The name line of scene sources and the operators' installed texts.
#include "tools/operator_texts.h"
#include "tools/scene_build.h"
#include "tools/scene_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "hostsim/host.h"

namespace fs = std::filesystem;

namespace vyn::tools {
namespace {

// Checks the quoted title on a source's first line and the text files written for operators from
// shared texts and scene titles. The first test compiles sources directly. The others use a
// temporary folder: a test adds sources, builds the scenes and then the texts, and reads an
// operator's file back as a map from number to text. Scene titles travel from the first build step
// to the second in memory, so the texts need a successful scene build.
TEST(SceneTitle, NameLineGivesTheTitleAndKeepsLineNumbers) {
    CompiledScene scene;
    std::string error;
    ASSERT_TRUE(compileScene("name \"Cube turns left\"  # the scene's name\nobject a\n quad\nend\nentry a\nend\n",
                             "s.vsc", "vyn4_01", scene, error))
        << error;
    EXPECT_EQ(scene.title, "Cube turns left");
    EXPECT_EQ(scene.entries.size(), 1u);
    ASSERT_TRUE(compileScene("object a\n quad\nend\n", "s.vsc", "vyn4_01", scene, error));
    EXPECT_EQ(scene.title, "") << "a source without a name line has no title";
    EXPECT_FALSE(compileScene("name \"#1 of 2\"\nobject a\n sphere\nend\n", "s.vsc", "vyn4_01", scene, error));
    EXPECT_EQ(error.rfind("s.vsc:3: ", 0), 0u) << error;
}

class OperatorTexts : public testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests running in parallel out of each other's
        // folders.
        root = fs::temp_directory_path() / ("vyn_texts_test_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "src");
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before a build reads it.
        std::ofstream(root / "shared.txt") << "# shared\n110 Scene\n150 Scene\n189 Preview\n";
    }
    void TearDown() override { fs::remove_all(root); }
    void source(const std::string& name, const std::string& title) {
        std::ofstream(root / "src" / (name + ".vsc"))
            << "name \"" << title << "\"\nobject a\n quad\nend\nentry a\nend\n";
    }
    bool build(std::string& messages) {
        std::ostringstream out;
        SceneTitles titles;
        // The && matters: titles is filled by the scene build, and the texts are not written if
        // that build returns nonzero.
        const bool ok = buildScenes({{(root / "src").string()}, (root / "home").string()}, out, &titles) == 0 &&
                        writeOperatorTexts((root / "home").string(), (root / "shared.txt").string(), titles, out);
        messages = out.str();
        return ok;
    }
    std::map<int, std::string> texts(int op) {
        std::map<int, std::string> loaded;
        std::string why;
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function with
        // a result.
        EXPECT_TRUE(hostsim::readResourceTexts(
            (root / "home" / "programs" / "vyn" / "texts" / ("vyn" + std::to_string(op) + ".txt")).string(), loaded,
            why))
            << why;
        return loaded;
    }
    fs::path root;
};

TEST_F(OperatorTexts, EachOperatorGetsTheSharedTextsAndItsOwnSceneNames) {
    source("vyn1_01", "Fly in");
    source("vyn1_02", "Drop");
    source("vyn4_01", "Fly in"); // the same name in another operator is fine
    source("vyn4_03", "Cube");
    std::string messages;
    ASSERT_TRUE(build(messages)) << messages;
    const std::map<int, std::string> vyn1 = texts(1);
    // A scene's number is added to 110: vyn1_02 gives 112. Below, vyn4_03 gives 113 and 112 stays
    // absent, so gaps are not closed up.
    EXPECT_EQ(vyn1, (std::map<int, std::string>{
                        {110, "Scene"}, {111, "Fly in"}, {112, "Drop"}, {150, "Scene"}, {189, "Preview"}}));
    EXPECT_EQ(texts(2), vyn1) << "VYN2 plays VYN1's scenes";
    EXPECT_EQ(texts(4), (std::map<int, std::string>{
                            {110, "Scene"}, {111, "Fly in"}, {113, "Cube"}, {150, "Scene"}, {189, "Preview"}}));
    EXPECT_EQ(texts(3).count(111), 0u);
}

TEST_F(OperatorTexts, TwoScenesOfOneOperatorWithOneNameAreRefused) {
    source("vyn5_01", "Cube turns right");
    source("vyn5_07", "Cube turns right");
    std::string messages;
    EXPECT_FALSE(build(messages));
    // The message names both scenes, the later one first.
    EXPECT_NE(messages.find("vyn5_07: the name \"Cube turns right\" is also the name of vyn5_01"), std::string::npos)
        << messages;
}

TEST_F(OperatorTexts, MalformedSharedTextsAreRefused) {
    const struct {
        const char* text;
        const char* where;
    } cases[] = {
        {"110Scene\n", "shared.txt:1: expected NUMBER TEXT"},     {"70000 Big\n", "shared.txt:1: expected NUMBER TEXT"},
        {"# ok\n110 \n", "shared.txt:2: the text must be"},       {"110 A\x01\n", "shared.txt:1: the text must be"},
        {"110 A\n110 B\n", "shared.txt:2: text 110 given twice"}, {"x Scene\n", "shared.txt:1: expected NUMBER TEXT"}};
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.text);
        std::ofstream(root / "shared.txt", std::ios::trunc) << bad.text;
        std::string messages;
        // No scene source exists here, so the empty source folder must build successfully for the
        // shared texts to be reached at all.
        EXPECT_FALSE(build(messages));
        EXPECT_NE(messages.find(bad.where), std::string::npos) << messages;
    }
}

} // namespace
} // namespace vyn::tools

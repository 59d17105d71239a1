// vyn_test.cpp - the built vyn command, run as a user runs it.
//
// Each test makes its inputs (small PNG and Y4M files) and, where it needs
// a predictable scene, its own installation tree: an empty scene file (its
// first byte 0) makes every field show the background alone, whose colour
// the output must then carry exactly through the operators' conversions.
#include <algorithm>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "colour/ycbcr.h"
#include "app/media/png_io.h"
#include "app/media/y4m.h"
#include "tests/support/media_files.h"
#include "tests/support/temp_dir.h"

#ifndef VYN_EXECUTABLE
#error "VYN_EXECUTABLE names the vyn command under test"
#endif
#ifndef VYN_BUILT_HOSTHOME
#define VYN_BUILT_HOSTHOME ""
#endif

namespace {

using vyn::testing::TempDir;

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs vyn with `args` in `dir`, with HOSTHOME set to `hostHome` (unset when
// empty: the built tree is used).
RunResult runVyn(const TempDir& dir, const std::vector<std::string>& args, const std::string& hostHome) {
    const std::string outPath = dir / ".stdout";
    const std::string errPath = dir / ".stderr";
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (hostHome.empty()) ::unsetenv("HOSTHOME");
        else ::setenv("HOSTHOME", hostHome.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(VYN_EXECUTABLE));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(VYN_EXECUTABLE, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    RunResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readText(outPath);
    result.err = readText(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return result;
}

// An installation tree whose every vyn4 scene file is empty.
std::string emptySceneTree(const TempDir& dir) {
    const std::string home = dir / "home";
    std::filesystem::create_directories(home + "/programs/vyn/scenes");
    std::filesystem::create_directories(home + "/programs/vyn/objects");
    for (const char* name : {"vyn4_01.sce", "vyn4_02.sce", "vyn3_01.sce", "vyn5_01.sce"})
        vyn::testing::writeBytes(home + "/programs/vyn/scenes/" + name, {0});
    return home;
}

void writeUniformPng(const std::string& path, int width, int height, unsigned char r, unsigned char g,
                     unsigned char b) {
    std::vector<unsigned char> rgb;
    for (int i = 0; i < width * height; ++i) rgb.insert(rgb.end(), {r, g, b});
    vyn::testing::writeBytes(path, vyn::testing::makeRgbPng(width, height, rgb));
}

// A word through the operator: converted to blue-green-red and back.
uint32_t throughOperator(uint32_t word) {
    const vyn::Bgr c = vyn::ycbcrToBgr(word);
    return vyn::bgrToYcbcr(c.blue, c.green, c.red);
}

// A PNG colour as the output shows it.
uint32_t pngColourOut(unsigned char r, unsigned char g, unsigned char b) {
    return throughOperator(vyn::bgrToYcbcr(b, g, r));
}

std::unique_ptr<vyn::app::media::Y4mClip> readClip(const std::string& path) {
    std::string why;
    auto clip = vyn::app::media::Y4mClip::openFile(path, why);
    EXPECT_NE(clip, nullptr) << why;
    return clip;
}

// Every pixel of every frame equals `expected[frame]`.
void expectUniformFrames(const std::string& path, int width, int height, const std::vector<uint32_t>& expected) {
    auto clip = readClip(path);
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->frameCount(), static_cast<int>(expected.size()));
    ASSERT_EQ(clip->width(), width);
    ASSERT_EQ(clip->height(), height);
    hostsim::Picture frame;
    for (size_t f = 0; f < expected.size(); ++f) {
        ASSERT_TRUE(clip->frame(static_cast<uint32_t>(f), frame));
        size_t wrong = 0;
        for (const uint32_t word : frame.pixels) wrong += word != expected[f];
        EXPECT_EQ(wrong, 0u) << "frame " << f << ": first pixel " << std::hex << frame.pixels[0] << ", expected "
                             << expected[f];
    }
}

class VynCommand : public ::testing::Test {
protected:
    TempDir dir;
    std::string home = emptySceneTree(dir);

    void SetUp() override {
        writeUniformPng(dir / "a.png", 64, 48, 200, 40, 40);
        writeUniformPng(dir / "b.png", 64, 48, 40, 40, 200);
    }
};

TEST_F(VynCommand, BackgroundOnlyFieldsCarryTheDefaultBackgroundColour) {
    const RunResult run = runVyn(dir, {"render", "vyn4", "--a", "a.png", "--b", "b.png", "--frames", "3", "-o",
                                       "out/t.y4m"}, home);
    ASSERT_EQ(run.status, 0) << run.err;
    // Y 16, Cb = Cr = 128: blue = green = red = 16, and back to Y'CbCr.
    const uint32_t expected = throughOperator(0x108080FFu);
    EXPECT_EQ(expected, vyn::bgrToYcbcr(16, 16, 16));
    expectUniformFrames(dir / "out/t.y4m", 64, 48, {expected, expected, expected});
    EXPECT_EQ(dir.entries("out"), std::vector<std::string>{"t.y4m"});
}

TEST_F(VynCommand, ColourFlagsReachTheSettingsBlock) {
    const struct {
        std::vector<std::string> flags;
        uint32_t expected;
    } cases[] = {
        {{"--background-colour", "#FF0000"}, throughOperator(vyn::bgrToYcbcr(0, 0, 255) | 0xFFu)},
        {{"--background-colour", "0xEB8080FF"}, throughOperator(0xEB8080FFu)},
        {{"--background-colour=#204060", "--mirror", "both", "--reverse", "1", "--lighting", "none"},
         throughOperator(vyn::bgrToYcbcr(0x60, 0x40, 0x20) | 0xFFu)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags[1]);
        std::vector<std::string> args = {"render", "vyn4", "--a", "a.png", "--b", "b.png", "--frames", "2",
                                         "-o",     "c.y4m"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const RunResult run = runVyn(dir, args, home);
        ASSERT_EQ(run.status, 0) << run.err;
        expectUniformFrames(dir / "c.y4m", 64, 48, {c.expected, c.expected});
    }
}

TEST_F(VynCommand, GeneratedPicturesNeedNoInputAndPngSequencesNameEachField) {
    const RunResult run =
        runVyn(dir, {"render", "vyn4", "--size", "32x24", "--frames", "3", "-o", "seq/f_%02d.png"}, home);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.entries("seq"), (std::vector<std::string>{"f_00.png", "f_01.png", "f_02.png"}));
    hostsim::Picture field;
    std::string why;
    ASSERT_TRUE(vyn::app::media::readPng(dir / "seq/f_02.png", field, why)) << why;
    EXPECT_EQ(field.width, 32);
    EXPECT_EQ(field.height, 24);
}

TEST_F(VynCommand, ClipBackgroundPlaysEachFrameOnce) {
    // Two frames of different grey: the storyboard reports length 1, and the
    // operator repeats it every two fields. Tagged full range, the samples
    // reach the operator as they stand.
    std::vector<unsigned char> clip;
    const std::string header = "YUV4MPEG2 W64 H48 F25:1 C444 XCOLORRANGE=FULL\n";
    clip.insert(clip.end(), header.begin(), header.end());
    for (const unsigned char y : {60, 180}) {
        const std::string frame = "FRAME\n";
        clip.insert(clip.end(), frame.begin(), frame.end());
        clip.insert(clip.end(), 64 * 48, y);
        clip.insert(clip.end(), 64 * 48 * 2, 128);
    }
    vyn::testing::writeBytes(dir / "bg.y4m", clip);
    const RunResult run = runVyn(dir, {"render", "vyn4", "--a", "a.png", "--b", "b.png", "--frames", "4",
                                       "--background-clip", "bg.y4m", "-o", "bg_out.y4m"}, home);
    ASSERT_EQ(run.status, 0) << run.err;
    const uint32_t dark = throughOperator(0x3C808000u);
    const uint32_t light = throughOperator(0xB4808000u);
    expectUniformFrames(dir / "bg_out.y4m", 64, 48, {dark, light, dark, light});
}

TEST_F(VynCommand, TextureBackgroundShowsThePicture) {
    writeUniformPng(dir / "tex.png", 16, 16, 30, 160, 90);
    const RunResult run = runVyn(dir, {"render", "vyn4", "--a", "a.png", "--b", "b.png", "--frames", "1",
                                       "--texture", dir / "tex.png", "-o", "tex.y4m"}, home);
    ASSERT_EQ(run.status, 0) << run.err;
    expectUniformFrames(dir / "tex.y4m", 64, 48, {pngColourOut(30, 160, 90)});
}

TEST_F(VynCommand, BadInputFailsWithOneLineAndLeavesNoOutput) {
    vyn::testing::writeBytes(dir / "corrupt.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3});
    vyn::testing::writeBytes(dir / "zero.y4m", {'Y', 'U', 'V', '4', 'M', 'P', 'E', 'G', '2', ' ', 'W', '0', ' ', 'H',
                                           '4', '\n'});
    writeUniformPng(dir / "small.png", 32, 48, 1, 2, 3);
    const std::string noScenes = dir / "nohome";
    std::filesystem::create_directories(noScenes);
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string message;
        bool emptyHome = false;
    } cases[] = {
        {"missing file", {"--a", "missing.png"}, "cannot open 'missing.png'"},
        {"corrupt PNG", {"--a", "corrupt.png"}, "corrupt PNG"},
        {"corrupt Y4M", {"--b", "zero.y4m"}, "cannot open 'zero.y4m'"},
        {"sizes differ", {"--a", "a.png", "--b", "small.png"}, "B 'small.png' is 32x48 but A is 64x48"},
        {"size and file differ", {"--a", "a.png", "--size", "32x48"}, "but --size 32x48"},
        {"size too large", {"--size", "3841x10"}, "--size must be within 1x1 .. 3840x2160"},
        {"size too small", {"--size", "0x10"}, "--size must be within"},
        {"unknown flag", {"--bogus", "1"}, "unknown flag --bogus"},
        {"light position", {"--light-position", "12"}, "vyn: --light-position must be 0..8, got 12"},
        {"intensity", {"--intensity", "101"}, "--intensity must be 0..100"},
        {"scene", {"--scene", "13"}, "--scene must be 0..12"},
        {"mirror", {"--mirror", "z"}, "--mirror must be none|x|y|both"},
        {"colour", {"--light-colour", "#12345"}, "--light-colour must be #RRGGBB"},
        {"frames", {"--frames", "0"}, "--frames must be 1..100000"},
        {"missing value", {"--frames"}, "--frames needs a value"},
        {"second scene is vyn2's", {"--second-scene", "1"}, "vyn4 has no secondSceneNumber"},
        {"output format", {"-o", "out/t.avi"}, "cannot tell the output format of 'out/t.avi'"},
        {"texture", {"--texture", "missing.png"}, "texture: cannot open"},
        {"initialise", {}, "vyn4 could not initialise (scene file " + noScenes + "/programs/vyn/scenes/vyn4_01.sce): host log: 4 921", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"render", "vyn4", "--frames", "2", "-o", "out/t.y4m"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = runVyn(dir, args, c.emptyHome ? noScenes : home);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.rfind("vyn: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(vyn::testing::exists(dir / "out")) << "output directory left behind";
    }
}

TEST_F(VynCommand, OperatorNamesAndOperatorOnlyFlagsAreChecked) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"render", "vyn9"}, "unknown operator 'vyn9'"},
        {{"render"}, "render needs an operator"},
        {{"render", "vyn1", "--smoothing", "16"}, "--smoothing 16 is not offered by vyn1"},
        {{"render", "vyn1", "--background", "colour"}, "vyn1 has no backgroundMode"},
        {{"render", "vyn5", "--background", "clip"}, "--background must be colour|texture"},
        {{"render", "vyn2", "--reverse", "1"}, "vyn2 has no reverse"},
        {{"render", "vyn4", "--background", "texture"}, "--background texture needs --texture FILE"},
        {{"render", "vyn3", "--background", "2"}, "--background clip needs --background-clip CLIP"},
        {{"render", "vyn4", "--texture-tiling", "centre"}, "--texture-tiling needs --texture"},
        {{"info", "vyn0"}, "unknown operator 'vyn0'"},
        {{"paint"}, "unknown command 'paint'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const RunResult run = runVyn(dir, c.args, home);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_TRUE(dir.entries().size() == 3) << "only the inputs and the tree remain";
}

TEST_F(VynCommand, HelpListsEveryFlagWithItsDefault) {
    const RunResult run = runVyn(dir, {"render", "--help"}, home);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* flag :
         {"--a FILE", "--b FILE", "--frames N", "-o OUT", "--size WxH", "--scene SCENE", "--mirror MODE", "--reverse N",
          "--lighting MODE", "--light-position N", "--light-colour COLOUR", "--surface-colour COLOUR",
          "--background-colour COLOUR", "--intensity N", "--background MODE", "--texture FILE",
          "--texture-tiling MODE", "--background-clip CLIP", "--second-scene SCENE", "--second-mirror MODE",
          "--smoothing N", "--alternate-texture", "--preview NUM/DEN"})
        EXPECT_NE(run.out.find(flag), std::string::npos) << flag;
    EXPECT_NE(run.out.find("(default: 0xEB8080FF)"), std::string::npos) << run.out;
    const RunResult vyn5 = runVyn(dir, {"render", "vyn5", "--help"}, home);
    EXPECT_NE(vyn5.out.find("(default: triangle)"), std::string::npos) << vyn5.out;
    const RunResult top = runVyn(dir, {"--help"}, home);
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("render OP"), std::string::npos);
}

// Help of the scene subcommands goes to standard output with status 0; a
// missing subcommand is a usage error with the same text on standard error.
TEST_F(VynCommand, SceneHelpIsNotAnError) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"scene", "--help"}, {"scene", "build", "--help"}, {"scene", "help"}}) {
        const RunResult run = runVyn(dir, args, home);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("vyn scene build -o HOSTHOME"), std::string::npos) << run.out;
    }
    const RunResult bare = runVyn(dir, {"scene"}, home);
    EXPECT_EQ(bare.status, 2);
    EXPECT_NE(bare.err.find("vyn scene build -o HOSTHOME"), std::string::npos) << bare.err;
}

// vyn gallery writes its page and one preview per scene of the build's tree;
// a missing directory
// flag or an unknown flag is a usage error, a picture that cannot be read a
// failure, and neither leaves a page behind.
TEST_F(VynCommand, GalleryWritesAPageOfPreviewsAndRefusesBadArguments) {
    const std::string built = VYN_BUILT_HOSTHOME;
    const RunResult run = runVyn(dir, {"gallery", "vyn5", "-o", "gallery", "--size", "32x24", "--frames", "3"}, built);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "gallery/index.html"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "gallery/vyn5_13.webp"));
    EXPECT_NE(run.out.find("13 previews"), std::string::npos) << run.out;

    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } bad[] = {
        {{"gallery", "vyn5"}, 2, "gallery needs -o DIR"},
        {{"gallery", "vyn5", "-o", "g2", "--steps", "3"}, 2, "unknown flag --steps"},
        {{"gallery", "vyn9", "-o", "g2"}, 2, "unknown operator 'vyn9'"},
        {{"gallery", "vyn5", "-o", "g2", "--frames", "1"}, 2, "--frames"},
        {{"gallery", "vyn5", "-o", "g2", "--a", "missing.png"}, 1, "missing.png"},
    };
    for (const auto& c : bad) {
        const RunResult r = runVyn(dir, c.args, built);
        EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "g2/index.html"));
    }
    const RunResult help = runVyn(dir, {"gallery", "--help"}, built);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: vyn gallery [OP] -o DIR"), std::string::npos);
}

TEST_F(VynCommand, InfoDecodesTheTagListAndTheDefaults) {
    const struct {
        const char* op;
        std::vector<std::string> lines;
    } cases[] = {
        {"vyn4",
         {"version \"$Id: VYN4 1.0 2015/10/02", "settings block of 164 bytes", "title string 110, value 2",
          "choices 191 192 298 600, current 0", "lightColour", "0xEB8080FF", "scenes: 13",
          "programs/vyn/scenes/vyn4_13.sce", "programs/vyn/vyn4"}},
        {"vyn1", {"settings block of 40 bytes", "choices 191 192 298, current 0", "scenes: 14"}},
        {"vyn3", {"settings archive: command 4, sub-command 3, title string 299, value 2", "scenes: 10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        const RunResult run = runVyn(dir, {"info", c.op}, home);
        ASSERT_EQ(run.status, 0) << run.err;
        for (const std::string& line : c.lines) EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
        EXPECT_NE(run.out.find(home), std::string::npos) << "paths resolved under HOSTHOME";
    }
}

// With the installation tree of the build, vyn4's first scene starts on
// picture A and ends on picture B, forward and reversed alike (reversing
// swaps the pictures and runs the scene backwards).
TEST_F(VynCommand, FirstSceneStartsOnAAndEndsOnB) {
    const std::string built = VYN_BUILT_HOSTHOME;
    ASSERT_TRUE(vyn::testing::exists(built + "/programs/vyn/scenes/vyn4_01.sce")) << "no installation tree built";
    const uint32_t a = pngColourOut(200, 40, 40);
    const uint32_t b = pngColourOut(40, 40, 200);
    for (const char* reverse : {"0", "1"}) {
        SCOPED_TRACE(reverse);
        const RunResult run = runVyn(dir, {"render", "vyn4", "--a", "a.png", "--b", "b.png", "--frames", "5",
                                           "--lighting", "none", "--reverse", reverse, "-o", "s.y4m"}, "");
        ASSERT_EQ(run.status, 0) << run.err;
        auto clip = readClip(dir / "s.y4m");
        ASSERT_NE(clip, nullptr);
        hostsim::Picture field;
        ASSERT_TRUE(clip->frame(0, field));
        EXPECT_EQ(field.at(32, 24), a) << std::hex << field.at(32, 24);
        ASSERT_TRUE(clip->frame(4, field));
        EXPECT_EQ(field.at(32, 24), b) << std::hex << field.at(32, 24);
    }
}

// Scene names come from the installed texts of the operator; a scene is
// chosen by number, whole name or unique start of a name, in any case.
class SceneNames : public VynCommand {
protected:
    void SetUp() override {
        VynCommand::SetUp();
        std::filesystem::create_directories(home + "/programs/vyn/texts");
        std::ofstream(home + "/programs/vyn/texts/vyn4.txt")
            << "# test texts\n110 Scene\n111 Cube turns left\n112 Cube tips forward\n113 Page turn\n";
    }
    // The output of a two-field render of `scene`, or the failed run.
    RunResult render(const std::string& scene) {
        return runVyn(dir, {"render", "vyn4", "--a", "a.png", "--b", "b.png", "--frames", "2", "--scene", scene, "-o",
                            "out/" + std::to_string(renders++) + ".y4m"},
                      home);
    }
    int renders = 0;
};

TEST_F(SceneNames, InfoListsTheNamesAndUnnamedScenesGetNumbers) {
    const RunResult run = runVyn(dir, {"info", "vyn4"}, home);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* line : {"   0  Cube turns left\n", "   1  Cube tips forward\n", "   2  Page turn\n",
                             "   3  Scene 4\n", "  12  Scene 13\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
}

TEST_F(SceneNames, SceneByNumberOrNameOrUniqueStart) {
    // vyn4_02.sce is the only second scene file: every spelling of scene 1
    // renders, every other scene fails to initialise.
    for (const char* scene : {"1", "Cube tips forward", "cube TIPS", "Cube ti", "cube tips forward"}) {
        SCOPED_TRACE(scene);
        const RunResult run = render(scene);
        EXPECT_EQ(run.status, 0) << run.err;
    }
    EXPECT_EQ(render("page").status, 1) << "scene 2 chosen: its file is missing";
    struct Bad {
        const char* scene;
        const char* message;
    };
    for (const Bad& bad : {Bad{"cube t", "is the start of more than one scene of vyn4"},
                           Bad{"cube turns left!", "names no scene of vyn4"}, Bad{"", "names no scene"},
                           Bad{"13", "--scene must be 0..12"}, Bad{"-1", "--scene must be 0..12"}}) {
        SCOPED_TRACE(bad.scene);
        const RunResult run = render(bad.scene);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(bad.message), std::string::npos) << run.err;
        if (std::string(bad.message).find("names") != std::string::npos ||
            std::string(bad.message).find("start") != std::string::npos) {
            EXPECT_NE(run.err.find("  0  Cube turns left\n  1  Cube tips forward\n  2  Page turn\n  3  Scene 4"),
                      std::string::npos)
                << "the usage error lists the names\n"
                << run.err;
        }
    }
}

TEST_F(SceneNames, SceneBuildWritesTheNamesIntoATreeOnRequest) {
    std::filesystem::create_directories(dir / "src");
    std::ofstream(dir / "src/vyn4_02.vsc") << "name \"Quad at rest\"\nobject a\n quad\nend\nentry a\nend\n";
    std::ofstream(dir / "shared.txt") << "110 Scene\n";
    const std::string tree = dir / "tree";
    RunResult run = runVyn(dir, {"scene", "build", "-o", tree, "--texts", "shared.txt", "src"}, home);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(readText(tree + "/programs/vyn/texts/vyn4.txt").find("\n112 Quad at rest\n"), std::string::npos);
    run = runVyn(dir, {"info", "vyn4"}, tree);
    EXPECT_NE(run.out.find("   1  Quad at rest\n"), std::string::npos) << run.out;
    // Without --texts no texts are written; a shared file that is missing fails.
    const std::string other = dir / "other";
    ASSERT_EQ(runVyn(dir, {"scene", "build", "-o", other, "src"}, home).status, 0);
    EXPECT_FALSE(std::filesystem::exists(other + "/programs/vyn/texts"));
    run = runVyn(dir, {"scene", "build", "-o", other, "--texts", "missing.txt", "src"}, home);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("missing.txt: cannot be read"), std::string::npos) << run.err;
}

// Presets live in the operator's data directory, written and read by the
// operator's own archive command.
class Presets : public VynCommand {
protected:
    std::string dataDir() const { return home + "/programs/vyn/vyn4/"; }
    RunResult vyn(std::vector<std::string> args) { return runVyn(dir, args, home); }
    std::vector<std::string> dataFiles() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dataDir(), ec))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(Presets, SavedSettingsRenderAsTheFlagsWouldAndLaterFlagsOverrideThem) {
    const std::vector<std::string> settings = {"--scene", "1", "--background-colour", "#20a040", "--mirror", "y"};
    std::vector<std::string> save = {"preset", "save", "vyn4", "green"};
    save.insert(save.end(), settings.begin(), settings.end());
    RunResult run = vyn(save);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(dataFiles(), std::vector<std::string>{"green"});
    const std::vector<unsigned char> bytes = vyn::testing::readBytes(dataDir() + "green");
    ASSERT_EQ(bytes.size(), 164u);
    EXPECT_EQ(bytes[0], 1) << "sceneNumber";
    EXPECT_EQ(bytes[4], 2) << "mirrorMode";

    std::vector<std::string> flags = {"render", "vyn4", "--a", "a.png", "--b", "b.png", "--frames", "2", "-o", "f.y4m"};
    flags.insert(flags.end(), settings.begin(), settings.end());
    ASSERT_EQ(vyn(flags).status, 0);
    run = vyn({"render", "vyn4", "--a", "a.png", "--b", "b.png", "--frames", "2", "-o", "p.y4m", "--preset", "green"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(vyn::testing::readBytes(dir / "p.y4m"), vyn::testing::readBytes(dir / "f.y4m"));
    run = vyn({"render", "vyn4", "--a", "a.png", "--b", "b.png", "--frames", "2", "-o", "o.y4m", "--preset", "green",
               "--background-colour", "#000000"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(vyn::testing::readBytes(dir / "o.y4m"), vyn::testing::readBytes(dir / "f.y4m"));

    // Saving over the name replaces it whole; list shows it once.
    ASSERT_EQ(vyn({"preset", "save", "vyn4", "green", "--scene", "0"}).status, 0);
    EXPECT_EQ(vyn::testing::readBytes(dataDir() + "green")[0], 0);
    EXPECT_EQ(dataFiles(), std::vector<std::string>{"green"});
    run = vyn({"preset", "list", "vyn4"});
    EXPECT_EQ(run.out, "green\n");

    ASSERT_EQ(vyn({"preset", "delete", "vyn4", "green"}).status, 0);
    EXPECT_TRUE(dataFiles().empty());
    run = vyn({"preset", "delete", "vyn4", "green"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no preset 'green'"), std::string::npos) << run.err;
}

TEST_F(Presets, BadNamesAndFlagsTouchNothing) {
    std::filesystem::create_directories(dataDir());
    vyn::testing::writeBytes(dataDir() + "kept", std::vector<unsigned char>(164, 7));
    const std::string tooLong(256, 'n');
    struct Bad {
        std::vector<std::string> args;
        const char* message;
    };
    const Bad cases[] = {
        {{"preset", "save", "vyn4", "a/b"}, "must not hold '/'"},
        {{"preset", "save", "vyn4", "../kept"}, "must not hold '/'"},
        {{"preset", "save", "vyn4", ".."}, "must not hold '..'"},
        {{"preset", "save", "vyn4", "a..b"}, "must not hold '..'"},
        {{"preset", "save", "vyn4", ".kept"}, "must not start with '.'"},
        {{"preset", "save", "vyn4", ""}, "needs a name"},
        {{"preset", "save", "vyn4", "tab\there"}, "printable"},
        {{"preset", "save", "vyn4", tooLong}, "file buffer"},
        {{"preset", "save", "vyn4", "kept", "--frames", "3"}, "--frames is not a setting a preset keeps"},
        {{"preset", "save", "vyn4", "kept", "--smoothing", "8"}, "--smoothing is not a setting a preset keeps"},
        {{"preset", "save", "vyn4", "kept", "--light-position", "9"}, "--light-position must be 0..8"},
        {{"preset", "save", "vyn1", "kept", "--background", "colour"}, "vyn1 has no backgroundMode"},
        {{"preset", "delete", "vyn4", "../vyn3/x"}, "must not hold '/'"},
        {{"preset", "rename", "vyn4", "kept"}, "unknown preset action"},
        {{"render", "vyn4", "--preset", "../kept"}, "must not hold '/'"},
    };
    for (const Bad& bad : cases) {
        SCOPED_TRACE(bad.args.at(3));
        const RunResult run = vyn(bad.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(bad.message), std::string::npos) << run.err;
    }
    EXPECT_EQ(dataFiles(), std::vector<std::string>{"kept"});
    EXPECT_EQ(vyn::testing::readBytes(dataDir() + "kept"), std::vector<unsigned char>(164, 7));
}

TEST_F(Presets, PresetOfTheWrongSizeIsAClearError) {
    std::filesystem::create_directories(dataDir());
    vyn::testing::writeBytes(dataDir() + "short", std::vector<unsigned char>(163, 1));
    vyn::testing::writeBytes(dataDir() + "long", std::vector<unsigned char>(165, 1));
    vyn::testing::writeBytes(dataDir() + "fits", std::vector<unsigned char>(164, 0));
    const RunResult list = vyn({"preset", "list", "vyn4"});
    EXPECT_EQ(list.out, "fits\nlong  (165 bytes: not a vyn4 preset)\nshort  (163 bytes: not a vyn4 preset)\n");
    for (const char* name : {"short", "long", "missing"}) {
        SCOPED_TRACE(name);
        const RunResult run =
            vyn({"render", "vyn4", "--a", "a.png", "--b", "b.png", "--frames", "2", "-o", "x.y4m", "--preset", name});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(std::string("preset '") + name + "'"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "x.y4m"));
    }
    // A vyn4 preset is no vyn1 preset.
    std::filesystem::create_directories(home + "/programs/vyn/vyn1");
    std::filesystem::copy_file(dataDir() + "fits", home + "/programs/vyn/vyn1/fits");
    const RunResult run = vyn({"render", "vyn1", "--frames", "2", "-o", "x.y4m", "--preset", "fits"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("is 164 bytes, not a vyn1 preset of 40 bytes"), std::string::npos) << run.err;
}

} // namespace

// vyn_test.cpp - the built vyn command, run as a user runs it.
//
// Each test makes its inputs (small PNG and Y4M files) and, where it needs
// a predictable scene, its own installation tree: an empty scene file (its
// first byte 0) makes every field show the background alone, whose colour
// the output must then carry exactly through the operators' conversions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "app/media/png_io.h"
#include "app/media/y4m.h"
#include "colour/ycbcr.h"
#include "engine/scene/file_writers.h"
#include "tests/support/media_files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#ifndef VYN_EXECUTABLE
#error "VYN_EXECUTABLE names the vyn command under test"
#endif
#ifndef VYN_BUILT_HOSTHOME
// Keeps the tests compiling when the build defines no tree. The test that depends on real scene
// files checks that the first one exists before it renders, so a build without a tree fails there
// with a plain message.
#define VYN_BUILT_HOSTHOME ""
#endif

namespace {

using vyn::testing::TempDir;

using vyn::testing::readText;
using vyn::testing::RunResult;

// vyn with `args` in `dir`, with HOSTHOME set to `hostHome` (unset when
// empty: the built tree is used).
pid_t startVyn(const TempDir& dir, const std::vector<std::string>& args, const std::string& hostHome) {
    // Returns while vyn is still running, so a test can send it signals or start a second command
    // meanwhile. The pid has to reach finishVyn, which gives back the exit status and the captured
    // output.
    return vyn::testing::startProgram(VYN_EXECUTABLE, dir, args, hostHome);
}

// After `seconds` (0: no limit) vyn is killed and the status is -1: it hung.
RunResult finishVyn(const TempDir& dir, pid_t child, int seconds = 0) {
    // The limit matters where vyn may meet a FIFO: the tests on the damaged tree pass 20, so a
    // reader that blocks shows up as status -1 instead of stopping the whole suite.
    return vyn::testing::finishProgram(dir, child, seconds);
}

// Start and finish in one step, without a time limit. Use it where nothing can block; a command
// that has to be signalled, or that may hang, goes through startVyn and finishVyn separately.
RunResult runVyn(const TempDir& dir, const std::vector<std::string>& args, const std::string& hostHome) {
    return finishVyn(dir, startVyn(dir, args, hostHome));
}

// Text without a line break comes back whole, because find then gives npos and substr takes
// everything up to the end. Empty text gives an empty line, which the table of command lines
// relies on for quiet runs.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// An installation tree whose every vyn4 scene file is empty.
std::string emptySceneTree(const TempDir& dir) {
    // The objects folder stays empty because an empty scene names no object. Only scenes 1 and 2
    // of vyn4 exist here, and other tests count on it: info expects "2 of 13 present", and
    // choosing scene 3 or 13 must fail for want of a file.
    const std::string home = dir / "home";
    std::filesystem::create_directories(home + "/programs/vyn/scenes");
    std::filesystem::create_directories(home + "/programs/vyn/objects");
    // Each file holds one zero byte, which reads as a scene with nothing in it. That is not the
    // same as a file of 0 bytes, which the damaged tree uses and which is reported as a problem.
    for (const char* name : {"vyn4_01.sce", "vyn4_02.sce", "vyn3_01.sce", "vyn5_01.sce", "vyn1_01.sce"})
        vyn::testing::writeBytes(home + "/programs/vyn/scenes/" + name, {0});
    return home;
}

// One colour everywhere makes the result independent of scaling, tiling and position, so a test
// needs to compare just one word per frame. Arguments are in red, green, blue order, unlike the
// conversion helpers, which take blue first.
void writeUniformPng(const std::string& path, int width, int height, unsigned char r, unsigned char g,
                     unsigned char b) {
    std::vector<unsigned char> rgb;
    // Three bytes per pixel with no padding between rows: 64 x 48 gives 3072 pixels and 9216
    // bytes.
    for (int i = 0; i < width * height; ++i) rgb.insert(rgb.end(), {r, g, b});
    vyn::testing::writeBytes(path, vyn::testing::makeRgbPng(width, height, rgb));
}

// A word through the operator: converted to blue-green-red and back.
uint32_t throughOperator(uint32_t word) {
    // The round trip may round, so expected colours are computed with the same conversions instead
    // of being written as literals. Just blue, green and red are handed on, so the low byte of the
    // result is the one bgrToYcbcr sets, not the one in `word`.
    const vyn::Bgr c = vyn::ycbcrToBgr(word);
    return vyn::bgrToYcbcr(c.blue, c.green, c.red);
}

// A PNG colour as the output shows it.
uint32_t pngColourOut(unsigned char r, unsigned char g, unsigned char b) {
    // A picture's colour is converted once when it is read and then goes through the operator's
    // round trip, three conversions in all. Leaving out the first would compare against a colour
    // that was never rounded on input.
    return throughOperator(vyn::bgrToYcbcr(b, g, r));
}

// Gives null after recording a failure when the clip does not open. Google Test's ASSERT macros
// need a function returning void, so the fatal check is left to the callers, which must test the
// pointer before they use it.
std::unique_ptr<vyn::app::media::Y4mClip> readClip(const std::string& path) {
    std::string why;
    auto clip = vyn::app::media::Y4mClip::openFile(path, why);
    EXPECT_NE(clip, nullptr) << why;
    return clip;
}

// Every pixel of every frame equals `expected[frame]`.
void expectUniformFrames(const std::string& path, int width, int height, const std::vector<uint32_t>& expected) {
    // The ASSERT checks leave this helper alone, not the test that called it. Frame count and size
    // are settled first, so that the loop below asks for frames that exist.
    auto clip = readClip(path);
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->frameCount(), static_cast<int>(expected.size()));
    ASSERT_EQ(clip->width(), width);
    ASSERT_EQ(clip->height(), height);
    hostsim::Picture frame;
    for (size_t f = 0; f < expected.size(); ++f) {
        ASSERT_TRUE(clip->frame(static_cast<uint32_t>(f), frame));
        // Mismatches are counted, so a wrong frame gives one failure instead of up to 3072. The
        // message shows the first pixel as a sample, which may itself be right when only part of
        // the frame is wrong. std::hex stays in force, so both colours print in hexadecimal.
        size_t wrong = 0;
        for (const uint32_t word : frame.pixels) wrong += word != expected[f];
        EXPECT_EQ(wrong, 0u) << "frame " << f << ": first pixel " << std::hex << frame.pixels[0] << ", expected "
                             << expected[f];
    }
}

// Google Test builds a new fixture object for each test, so each starts with its own directory and
// tree, and nothing a test writes is seen by the next.
class VynCommand : public ::testing::Test {
protected:
    // Must stay declared before `home`: members are initialised in declaration order, and the
    // initialiser of `home` creates files inside this directory.
    TempDir dir;
    std::string home = emptySceneTree(dir);

    // A is mostly red and B mostly blue, so swapped pictures cannot pass for each other. After
    // this the directory holds exactly a.png, b.png and home; tests that check for stray output
    // compare against those three entries.
    void SetUp() override {
        writeUniformPng(dir / "a.png", 64, 48, 200, 40, 40);
        writeUniformPng(dir / "b.png", 64, 48, 40, 40, 200);
    }
};

// Passes through the whole chain with nothing drawn on top: both pictures are read, three fields
// are rendered and the clip is written, yet only the background may show.
TEST_F(VynCommand, BackgroundOnlyFieldsCarryTheDefaultBackgroundColour) {
    const RunResult run =
        runVyn(dir, {"render", "vyn4", "--a", "a.png", "--b", "b.png", "--frames", "3", "-o", "out/t.y4m"}, home);
    ASSERT_EQ(run.status, 0) << run.err;
    // Y 16, Cb = Cr = 128: blue = green = red = 16, and back to Y'CbCr.
    const uint32_t expected = throughOperator(0x108080FFu);
    // Checks the expectation itself. 0x10 is 16, which with neutral chroma becomes 16 in all three
    // colours; if the conversions disagreed, the comparison with the clip would prove little.
    EXPECT_EQ(expected, vyn::bgrToYcbcr(16, 16, 16));
    expectUniformFrames(dir / "out/t.y4m", 64, 48, {expected, expected, expected});
    // The output folder did not exist before and must hold the clip alone, under its final name.
    EXPECT_EQ(dir.entries("out"), std::vector<std::string>{"t.y4m"});
}

TEST_F(VynCommand, ColourFlagsReachTheSettingsBlock) {
    // The two spellings take different routes. #RRGGBB is a colour to convert, so #FF0000 becomes
    // bgrToYcbcr(0, 0, 255) with the low byte set to 0xFF; a 0x value is already the word and is
    // used as it stands. The third case adds flags that must not change an empty scene, and uses
    // the --flag=value form.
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
        std::vector<std::string> args = {"render", "vyn4",     "--a", "a.png", "--b",
                                         "b.png",  "--frames", "2",   "-o",    "c.y4m"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const RunResult run = runVyn(dir, args, home);
        ASSERT_EQ(run.status, 0) << run.err;
        expectUniformFrames(dir / "c.y4m", 64, 48, {c.expected, c.expected});
    }
}

TEST_F(VynCommand, GeneratedPicturesNeedNoInputAndPngSequencesNameEachField) {
    // Without --a and --b the size comes from --size alone. The field number starts at 0 and is
    // padded by the pattern, so three frames with %02d end at f_02.png.
    const RunResult run =
        runVyn(dir, {"render", "vyn4", "--size", "32x24", "--frames", "3", "-o", "seq/f_%02d.png"}, home);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.entries("seq"), (std::vector<std::string>{"f_00.png", "f_01.png", "f_02.png"}));
    hostsim::Picture field;
    std::string why;
    // Reading the last file back shows that the sequence holds complete pictures and not just
    // names, and that the requested size reached the files.
    ASSERT_TRUE(vyn::app::media::readPng(dir / "seq/f_02.png", field, why)) << why;
    EXPECT_EQ(field.width, 32);
    EXPECT_EQ(field.height, 24);
}

TEST_F(VynCommand, ClipBackgroundPlaysEachFrameOnce) {
    // Two frames of different grey: the storyboard reports length 1, and the
    // operator repeats it every two fields. Tagged full range, the samples
    // reach the operator as they stand.
    std::vector<unsigned char> clip;
    // C444 keeps all three planes at full size, which makes the data below simple to build. The
    // range tag keeps 60 and 180 from being rescaled, so they can be compared directly.
    const std::string header = "YUV4MPEG2 W64 H48 F25:1 C444 XCOLORRANGE=FULL\n";
    clip.insert(clip.end(), header.begin(), header.end());
    for (const unsigned char y : {60, 180}) {
        const std::string frame = "FRAME\n";
        clip.insert(clip.end(), frame.begin(), frame.end());
        // Insert by count and value: 3072 bytes of luma, then twice that many of neutral chroma,
        // so each frame is 6 + 9216 bytes. A wrong count here would shift the next FRAME marker
        // and make the clip unreadable.
        clip.insert(clip.end(), 64 * 48, y);
        clip.insert(clip.end(), 64 * 48 * 2, 128);
    }
    vyn::testing::writeBytes(dir / "bg.y4m", clip);
    const RunResult run = runVyn(dir,
                                 {"render", "vyn4", "--a", "a.png", "--b", "b.png", "--frames", "4",
                                  "--background-clip", "bg.y4m", "-o", "bg_out.y4m"},
                                 home);
    ASSERT_EQ(run.status, 0) << run.err;
    // 60 is 0x3C and 180 is 0xB4, each with chroma 0x80. The low byte is 0 here and 0xFF
    // elsewhere, which makes no difference after throughOperator.
    const uint32_t dark = throughOperator(0x3C808000u);
    const uint32_t light = throughOperator(0xB4808000u);
    // Four fields from a clip of two frames: fields 0 and 2 show the dark one, 1 and 3 the light
    // one. A frame held twice would give dark, dark, light, light, and a clip that stops would not
    // return to dark.
    expectUniformFrames(dir / "bg_out.y4m", 64, 48, {dark, light, dark, light});
}

TEST_F(VynCommand, TextureBackgroundShowsThePicture) {
    writeUniformPng(dir / "tex.png", 16, 16, 30, 160, 90);
    // Naming a texture is enough to select the texture background; no --background is given. The
    // texture is 16 x 16 and the field 64 x 48, but with a single colour the way it is fitted
    // cannot affect the result.
    const RunResult run = runVyn(dir,
                                 {"render", "vyn4", "--a", "a.png", "--b", "b.png", "--frames", "1", "--texture",
                                  dir / "tex.png", "-o", "tex.y4m"},
                                 home);
    ASSERT_EQ(run.status, 0) << run.err;
    expectUniformFrames(dir / "tex.y4m", 64, 48, {pngColourOut(30, 160, 90)});
}

TEST_F(VynCommand, BadInputFailsWithOneLineAndLeavesNoOutput) {
    // The eight signature bytes are right, so the file is taken for a PNG and the failure has to
    // come from the broken content behind them.
    vyn::testing::writeBytes(dir / "corrupt.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3});
    // A readable header whose width is 0: the clip has to be refused for its size, not for its
    // syntax.
    vyn::testing::writeBytes(dir / "zero.y4m",
                             {'Y', 'U', 'V', '4', 'M', 'P', 'E', 'G', '2', ' ', 'W', '0', ' ', 'H', '4', '\n'});
    // Only the width differs from A, so a check that compared heights alone would miss it.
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
        {"scene", {"--scene", "14"}, "--scene must be 1..13, got 14"},
        {"scene 0", {"--scene", "0"}, "--scene must be 1..13, got 0"},
        {"output folder chain",
         {"-o", "deep/er/t.y4m"},
         "cannot create 'deep/er': 'deep' is not an existing directory"},
        {"mirror", {"--mirror", "z"}, "--mirror must be none|x|y|both"},
        {"colour", {"--light-colour", "#12345"}, "--light-colour must be #RRGGBB"},
        {"frames", {"--frames", "0"}, "--frames must be 1..100000"},
        {"missing value", {"--frames"}, "--frames needs a value"},
        {"second scene is vyn2's", {"--second-scene", "1"}, "vyn4 has no secondSceneNumber"},
        {"texture", {"--texture", "missing.png"}, "texture: cannot open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"render", "vyn4", "--frames", "2", "-o", "out/t.y4m"};
        // The case's flags follow the defaults and the last one given counts, so --frames 0
        // replaces --frames 2 and a new -o replaces out/t.y4m. The case with a bare --frames also
        // depends on being last: anything behind it would be taken as its value.
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = runVyn(dir, args, c.emptyHome ? noScenes : home);
        // The table mixes mistakes in the command line with failures met while working, which end
        // with different statuses (2 for scene 0, 1 for a folder that cannot be made), so only
        // failure as such is required.
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // rfind with position 0 can match at the start only, so this is a prefix test. Together
        // with the count of line breaks it says that the user sees one message, without a second
        // one from a deeper layer.
        EXPECT_EQ(run.err.rfind("vyn: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(vyn::testing::exists(dir / "out")) << "output directory left behind";
    }
}

// What a message quotes from a file or the command line reaches the
// terminal with its control bytes escaped, on one line.
TEST_F(VynCommand, ControlBytesFromInputAreEscapedInMessages) {
    // The start is a normal header. The colour tag then carries terminal controls: a sequence that
    // sets the window title and ends with BEL, one that clears the screen, and a carriage return
    // that would let the following text overwrite the line.
    const std::string header = "YUV4MPEG2 W4 H2 F25:1 C\x1b]0;owned\x07\x1b[2J\rfake: all is well";
    std::vector<unsigned char> clip(header.begin(), header.end());
    clip.push_back('\n');
    vyn::testing::writeBytes(dir / "hostile.y4m", clip);
    // The doubled backslashes are literal text: a carriage return has to appear as the four
    // characters \x0d and an escape as \x1b. The rest of the name stays readable, so the user can
    // still tell which argument is meant.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string escaped;
    } cases[] = {
        // The clip reader names the file; the header's bytes never reach the terminal.
        {"colour-space tag", {"--a", "hostile.y4m"}, "cannot open 'hostile.y4m'"},
        {"file name", {"--b", "gone\r\x1b[31m.png"}, "gone\\x0d\\x1b[31m.png"},
        {"flag value", {"--mirror", "\x1b[5mx"}, "'\\x1b[5mx'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"render", "vyn4", "--frames", "1", "-o", "out/t.y4m"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = runVyn(dir, args, home);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find(c.escaped), std::string::npos) << run.err;
        // The escaped text being present does not rule out that the raw bytes are printed as well,
        // so stderr is also searched for each of the three control bytes used above.
        EXPECT_EQ(run.err.find_first_of("\x1b\x07\r"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

// Mistakes in what the command was asked are usage errors (status 2),
// found before anything is rendered or created.
TEST_F(VynCommand, OutputNamesAndFileFlagsAreCheckedAsUsage) {
    // Status 2 is required here for each case, not just any failure. out/one.png is wrong only
    // because the default asks for two frames; the loop further down shows the same kind of name
    // working with one.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"-o", "out/x.avi"}, "cannot tell the output format of 'out/x.avi'"},
        {{"-o", ""}, "the output needs a file name"},
        {{"-o", "out/f_%s.png"}, "may hold only %d"},
        {{"-o", "out/f_%d_%d.png"}, "more than one frame number conversion"},
        {{"-o", "out/one.png"}, "'out/one.png' holds one frame"},
        {{"--a", ""}, "--a needs a file name"},
        {{"--b", ""}, "--b needs a file name"},
        {{"--background-clip", ""}, "--background-clip needs a file name"},
        {{"--smoothing", "2"}, "--smoothing must be off|4|8|16, got '2'"},
        {{"--smoothing", "3"}, "--smoothing must be off|4|8|16, got '3'"},
        {{"--smoothing", "1"}, "--smoothing must be off|4|8|16, got '1'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = {"render", "vyn4", "--frames", "2", "-o", "out/t.y4m"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = runVyn(dir, args, home);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // All the default and faulty names lie below out, so the folder's absence shows that the
        // names were checked before the output was prepared.
        EXPECT_FALSE(vyn::testing::exists(dir / "out")) << "output directory made for a usage error";
    }
    // The names that are offered still work; a single PNG for one frame too.
    for (const char* smoothing : {"off", "4", "8", "16"}) {
        // The accepted values are tried as well, so that tightening the check cannot reject one of
        // them unnoticed. 8 x 8 keeps the runs short. They share one file name, so a later render
        // also has to cope with a finished output already in place.
        SCOPED_TRACE(smoothing);
        const RunResult run = runVyn(
            dir, {"render", "vyn4", "--frames", "1", "--size", "8x8", "--smoothing", smoothing, "-o", "one.png"}, home);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(vyn::testing::exists(dir / "one.png"));
    }
}

// Waits (up to ten seconds) until a file whose path holds `within` has
// appeared below `directory` (a lock file does not count): a render has
// written its first field.
bool waitForOutput(const std::string& directory, const std::string& within = "") {
    // 2000 rounds of 5 ms make the ten seconds. The error code keeps a directory that does not
    // exist yet from throwing: the iterator then equals the end at once and the next round tries
    // again.
    for (int wait = 0; wait < 2000; ++wait) {
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(directory, ignored);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            const std::string path = it->path().string();
            // The lock file is passed over because it can be there before a field is written;
            // counting it would send the signal too early. Pass ".partial" as `within` when the
            // folder already holds finished output.
            if (it->is_regular_file() && path.find(".lock") == std::string::npos &&
                path.find(within) != std::string::npos)
                return true;
        }
        ::usleep(5000);
    }
    // Only reports that the time ran out; the caller decides whether to go on. Callers with a
    // running child should still signal and collect it.
    return false;
}

// Every signal that asks a program to stop ends the render between fields,
// with status 128 + the signal, and takes back the partial output and the
// directory made for it.
TEST_F(VynCommand, StopSignalsLeaveNoPartialOutput) {
    // Both output kinds are tried, one clip and one file per field, since a partial result looks
    // different for each. 100000 frames make sure that the render is still busy when the signal
    // arrives.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        for (const char* output : {"out/t.y4m", "out/f_%05d.png"}) {
            SCOPED_TRACE(output);
            const pid_t child =
                startVyn(dir, {"render", "vyn4", "--size", "16x16", "--frames", "100000", "-o", output}, home);
            // EXPECT and not ASSERT: a fatal failure would leave the test with the child still
            // running. This way it is signalled and collected even when no output appeared.
            EXPECT_TRUE(waitForOutput(dir / "out"));
            ::kill(child, signal);
            const RunResult run = finishVyn(dir, child);
            // For example 130 for SIGINT and 143 for SIGTERM, the numbers a shell reports for a
            // program that such a signal ended. vyn has to return them itself after cleaning up.
            EXPECT_EQ(run.status, 128 + signal) << run.err;
            EXPECT_NE(run.err.find("interrupted after field"), std::string::npos) << run.err;
            EXPECT_FALSE(vyn::testing::exists(dir / "out")) << "partial output left behind";
            std::error_code ignored;
            // Clears what a failed round may have left. Otherwise the next round's wait would find
            // the old file at once and send its signal before its own render had written anything.
            std::filesystem::remove_all(dir / "out", ignored);
        }
    }
}

// A PNG sequence is replaced only by a complete one: an interrupted
// re-render leaves the sequence before it whole, and a second render into
// the same pattern while one runs fails instead of mixing frames.
TEST_F(VynCommand, PngSequencesAreReplacedWholeAndNeverMixed) {
    const std::vector<std::string> sequence = {"render", "vyn4", "--size", "16x16", "-o", "seq/f_%03d.png"};
    std::vector<std::string> first = sequence;
    // A colour other than the default, so that the longer render below, which uses the default,
    // would change the bytes of any frame it replaced.
    first.insert(first.end(), {"--frames", "4", "--background-colour", "#204060"});
    ASSERT_EQ(runVyn(dir, first, home).status, 0);
    const std::vector<std::string> frames = {"f_000.png", "f_001.png", "f_002.png", "f_003.png"};
    ASSERT_EQ(dir.entries("seq"), frames);
    std::vector<std::vector<unsigned char>> before;
    for (const std::string& name : frames) before.push_back(vyn::testing::readBytes(dir / ("seq/" + name)));

    std::vector<std::string> longer = sequence;
    longer.insert(longer.end(), {"--frames", "100000"});
    const pid_t running = startVyn(dir, longer, home);
    // The folder already holds four finished frames, so waiting for just any file would return at
    // once. A name with .partial can only come from the render now running.
    ASSERT_TRUE(waitForOutput(dir / "seq", ".partial"));
    // The second writer: refused at once, before it renders.
    TempDir other;
    // finishProgram is handed a directory and a pid, so a directory of its own keeps this run's
    // results apart from those of the running one. The pattern is therefore given with its full
    // path, to make both aim at the same files.
    std::vector<std::string> second = {"render",   "vyn4", "--size", "16x16",
                                       "--frames", "2",    "-o",     dir / "seq/f_%03d.png"};
    const RunResult refused = runVyn(other, second, home);
    // Status 1 and not 2: the command line is in order, it is the state of the output that stops
    // it. The first render must still be running at this point, which its 100000 frames provide
    // for.
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("output in use"), std::string::npos) << refused.err;

    ::kill(running, SIGINT);
    const RunResult interrupted = finishVyn(dir, running);
    EXPECT_EQ(interrupted.status, 128 + SIGINT) << interrupted.err;
    // The listing shows that no frame was added and no temporary file is left; the loop then
    // compares contents, which would reveal a frame replaced under its old name.
    EXPECT_EQ(dir.entries("seq"), frames) << "the older sequence changed";
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(vyn::testing::readBytes(dir / ("seq/" + frames[i])), before[i]) << frames[i];
}

// An installation tree with damage of every kind the readers refuse: vyn4's
// scene 1 names a good object, a 0-byte one, a missing one, one whose
// header is wrong and a FIFO; scene 2 is a 0-byte file, scene 3 a FIFO,
// scene 4 is missing.
class DamagedTree : public VynCommand {
protected:
    void SetUp() override {
        VynCommand::SetUp();
        tree = dir / "damaged";
        const std::string scenes = tree + "/programs/vyn/scenes/";
        const std::string objects = tree + "/programs/vyn/objects/";
        std::filesystem::create_directories(scenes);
        std::filesystem::create_directories(objects);
        vyn::writers::ObjectData quad;
        // Two triangles over the corners 0 1 2 and 0 2 3 form a square. It only has to be a
        // well-formed object, the one that must never appear in a report.
        quad.points = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        quad.faces = {vyn::writers::makeFace(0, 1, 2, 1), vyn::writers::makeFace(0, 2, 3, 1)};
        quad.mainHeader.assign(100, 0);
        ASSERT_TRUE(vyn::writers::writeFile(objects + "good.hlw", vyn::writers::encodeObject(quad)));
        std::vector<uint8_t> cut = vyn::writers::encodeObject(quad);
        // Shortened after encoding, so the length written in the header still counts the 100 bytes
        // that are gone. That difference is what the "cut short" message reports.
        cut.resize(cut.size() - 100); // the reader still takes what is left
        ASSERT_TRUE(vyn::writers::writeFile(objects + "cut.hlw", cut));
        vyn::testing::writeBytes(objects + "empty.hlw", {});
        // 200 bytes are more than the 12-byte header, so the length check passes and the file has
        // to fail on its type instead.
        vyn::testing::writeBytes(objects + "wrong.hlw", std::vector<unsigned char>(200, 'x'));
        // Opening a FIFO for reading normally blocks until someone opens it for writing, and
        // nobody does here. A reader that opens first and checks the kind of file afterwards would
        // hang.
        ASSERT_EQ(::mkfifo((objects + "pipe.hlw").c_str(), 0600), 0);
        std::vector<vyn::writers::SceneRecordData> records;
        // Of the seven records, good.hlw reads and NULL names no file, which leaves the five
        // problems that the refusal counts. Adding a record here means adjusting that number and
        // the list of reasons.
        for (const char* name : {"objects/good.hlw", "objects/empty.hlw", "NULL", "objects/missing.hlw",
                                 "objects/wrong.hlw", "objects/pipe.hlw", "objects/cut.hlw"})
            records.push_back(vyn::writers::restingRecord(name));
        ASSERT_TRUE(vyn::writers::writeFile(scenes + "vyn4_01.sce", vyn::writers::encodeScene(records)));
        // 0 bytes, unlike the one-byte scenes of the intact tree. This is reported as empty but
        // still renders when damage is allowed.
        vyn::testing::writeBytes(scenes + "vyn4_02.sce", {});
        ASSERT_EQ(::mkfifo((scenes + "vyn4_03.sce").c_str(), 0600), 0);
    }

    // Extra flags come last and so override the defaults. The result is -1 after 20 seconds, which
    // none of the callers expects, so a hang appears as an ordinary failed comparison.
    RunResult render(std::vector<std::string> extra) {
        std::vector<std::string> args = {"render", "vyn4", "--frames", "2", "--size", "32x24", "-o", "out/t.y4m"};
        args.insert(args.end(), extra.begin(), extra.end());
        return finishVyn(dir, startVyn(dir, args, tree), 20);
    }

    std::string tree;
};

// By default damaged data is an error before anything renders: every
// object that does not read is named with the reader's reason, and no
// output is made. --allow-damaged renders with the same lines as warnings.
TEST_F(DamagedTree, DamagedScenesAndObjectsAreReportedBeforeRendering) {
    const std::string objects = tree + "/programs/vyn/objects/";
    const std::vector<std::string> reasons = {
        objects + "empty.hlw: shorter than the 12-byte header",
        objects + "missing.hlw: the file does not open: no such file or directory",
        objects + "wrong.hlw: not a \"FORM\" of type \"HOBJ\"",
        objects + "pipe.hlw: not a regular file",
        objects + "cut.hlw: cut short: its form length is",
    };
    // No scene is named, so scene 1 is the one checked, and with it the objects it lists.
    const RunResult refused = render({});
    EXPECT_EQ(refused.status, 1) << refused.err;
    for (const std::string& reason : reasons)
        EXPECT_NE(refused.err.find("vyn: " + reason), std::string::npos) << reason << "\n" << refused.err;
    // The intact object must not be named, otherwise the list would be no help in finding the
    // damaged files.
    EXPECT_EQ(refused.err.find("good.hlw"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("would render damaged installation data (5 problems"), std::string::npos) << refused.err;
    EXPECT_FALSE(vyn::testing::exists(dir / "out"));

    // The same five reasons must return with "warning: " in front, and this time the clip is made.
    // The two runs differ in nothing but the flag.
    const RunResult allowed = render({"--allow-damaged"});
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    for (const std::string& reason : reasons)
        EXPECT_NE(allowed.err.find("vyn: warning: " + reason), std::string::npos) << reason << "\n" << allowed.err;
    EXPECT_TRUE(vyn::testing::exists(dir / "out/t.y4m"));
}

// The scene a preset names is the one checked, not the one the flags
// alone would name.
TEST_F(DamagedTree, TheSceneOfAPresetIsChecked) {
    // The preset is saved into the damaged tree itself, since startVyn passes that tree as
    // HOSTHOME. Saving must succeed although scene 2 is damaged there.
    const RunResult saved =
        finishVyn(dir, startVyn(dir, {"preset", "save", "vyn4", "second", "--scene", "2"}, tree), 20);
    ASSERT_EQ(saved.status, 0) << saved.err;
    const RunResult refused = render({"--preset", "second"});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("vyn4_02.sce"), std::string::npos) << refused.err;
    // Had the check looked at the default scene, the objects of scene 1 would be listed. Their
    // absence together with the name vyn4_02.sce shows that the preset was applied before the
    // check.
    EXPECT_EQ(refused.err.find("objects/empty.hlw"), std::string::npos) << "scene 1's objects are not the preset's\n"
                                                                        << refused.err;
    EXPECT_FALSE(vyn::testing::exists(dir / "out"));
}

// A damaged or missing scene file: the reason, without hanging on a FIFO;
// with --allow-damaged the operator's failure to initialise is a sentence,
// followed by the host's log line with the code.
TEST_F(DamagedTree, SceneFilesThatDoNotReadAreNamedWithTheReason) {
    const std::string scenes = tree + "/programs/vyn/scenes/";
    // An empty `allowed` marks the case that renders in spite of the damage. The FIFO and the
    // absent file leave the operator nothing to load, so these two fail even with --allow-damaged,
    // and the reason has to be in that message too.
    const struct {
        const char* scene;
        std::string message;
        std::string allowed; // the initialise failure with --allow-damaged
    } cases[] = {
        {"2", scenes + "vyn4_02.sce: is empty", ""},
        {"3", scenes + "vyn4_03.sce: not a regular file",
         "vyn: vyn4 could not load its scene file " + scenes + "vyn4_03.sce: not a regular file (host log: 4 921 "},
        {"4", scenes + "vyn4_04.sce: no such file or directory",
         "vyn: vyn4 could not load its scene file " + scenes +
             "vyn4_04.sce: no such file or directory (host log: 4 921 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        const RunResult refused = render({"--scene", c.scene});
        EXPECT_EQ(refused.status, 1) << refused.err;
        EXPECT_NE(refused.err.find("vyn: " + c.message), std::string::npos) << refused.err;
        const RunResult allowed = render({"--scene", c.scene, "--allow-damaged"});
        if (c.allowed.empty()) {
            EXPECT_EQ(allowed.status, 0) << allowed.err; // an empty scene draws the background alone
        } else {
            EXPECT_EQ(allowed.status, 1) << allowed.err;
            EXPECT_NE(allowed.err.find(c.allowed), std::string::npos) << allowed.err;
        }
    }
}

// vyn check lists every problem of a tree once and fails; the tree the
// build makes has none.
TEST_F(DamagedTree, CheckListsEveryProblemOfATree) {
    // The tree is given as an argument and HOSTHOME is not set, so the result shows that the
    // argument selects what is checked. The 20 seconds guard against a hang on the two FIFOs.
    const RunResult damaged = finishVyn(dir, startVyn(dir, {"check", tree}, ""), 20);
    EXPECT_EQ(damaged.status, 1) << damaged.err;
    for (const char* expected : {"vyn4_01.sce", "vyn4_02.sce: is empty", "vyn4_03.sce: not a regular file",
                                 "vyn4_04.sce: no such file or directory", "vyn1_01.sce: no such file or directory",
                                 "empty.hlw: shorter than the 12-byte header", "pipe.hlw: not a regular file"})
        EXPECT_NE(damaged.out.find(expected), std::string::npos) << expected << "\n" << damaged.out;
    std::istringstream lines(damaged.out);
    std::vector<std::string> listed;
    for (std::string line; std::getline(lines, line);) listed.push_back(line);
    // A set drops repeated lines, so equal sizes mean that no line occurs twice.
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size()) << "a problem listed twice";
    // 14 scenes of vyn1, 10 of vyn3 and 13 each of vyn4 and vyn5 make 50. vyn2 adds none because
    // it uses the scene files of vyn1.
    EXPECT_NE(damaged.out.find("50 scene files checked"), std::string::npos) << damaged.out;

    // With neither an argument nor HOSTHOME the command falls back to the tree of the build, which
    // has to be free of problems.
    const RunResult built = runVyn(dir, {"check"}, "");
    EXPECT_EQ(built.status, 0) << built.out << built.err;
    EXPECT_NE(built.out.find("every file reads"), std::string::npos) << built.out;
}

TEST_F(VynCommand, OperatorNamesAndOperatorOnlyFlagsAreChecked) {
    // What is valid depends on the operator: vyn1 has no background setting and no smoothing of
    // 16, and vyn5 offers no clip. For vyn3 the number 2 is taken as the word clip, so the message
    // asks for the clip's file. Each case is a usage error.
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
    // The three entries are a.png, b.png and home. The render cases name no output, so a default
    // output name being used by mistake would also show here.
    EXPECT_TRUE(dir.entries().size() == 3) << "only the inputs and the tree remain";
}

TEST_F(VynCommand, HelpListsEveryFlagWithItsDefault) {
    const RunResult run = runVyn(dir, {"render", "--help"}, home);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* flag : {"--a FILE",
                             "--b FILE",
                             "--frames N",
                             "-o OUT",
                             "--size WxH",
                             "--scene SCENE",
                             "--mirror MODE",
                             "--reverse N",
                             "--lighting MODE",
                             "--light-position N",
                             "--light-colour COLOUR",
                             "--surface-colour COLOUR",
                             "--background-colour COLOUR",
                             "--intensity N",
                             "--background MODE",
                             "--texture FILE",
                             "--texture-tiling MODE",
                             "--background-clip CLIP",
                             "--second-scene SCENE",
                             "--second-mirror MODE",
                             "--smoothing N",
                             "--alternate-texture",
                             "--preview NUM/DEN",
                             "--direction WAY",
                             "--quiet"})
        EXPECT_NE(run.out.find(flag), std::string::npos) << flag;
    // The checks from here on cover wording that is put together from several parts: the defaults,
    // the wrapped description and the remarks on single operators.
    EXPECT_NE(run.out.find("(default: 0xEB8080FF)"), std::string::npos) << run.out;
    // The expected text spans a line break: the default is moved to a line of its own, indented by
    // 2 + 26 spaces to stand under the description. A change of the column width or of the
    // wrapping has to be followed here.
    EXPECT_NE(run.out.find("--preview renders without it\n  " + std::string(26, ' ') + " (default: 4)"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("the output keeps the field size"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("(vyn1 and vyn5: only 1; vyn3: never)"), std::string::npos) << "vyn2 has no reverse word";
    EXPECT_NE(run.out.find("; vyn3 always plays forward)"), std::string::npos) << run.out;
    // Help for a named operator shows that operator's defaults: lighting is triangle for vyn5,
    // while info gives pixel for vyn4.
    const RunResult vyn5 = runVyn(dir, {"render", "vyn5", "--help"}, home);
    EXPECT_NE(vyn5.out.find("(default: triangle)"), std::string::npos) << vyn5.out;
    const RunResult top = runVyn(dir, {"--help"}, home);
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("render OP"), std::string::npos);
}

// Help of the scene subcommands goes to standard output with status 0; a
// missing subcommand is a usage error with the same text on standard error.
TEST_F(VynCommand, SceneHelpIsNotAnError) {
    // The first list spells out its type because the element type of the range is deduced from it;
    // the plain braces after it are then converted to the same type.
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
    // Previews need real scenes, so this test uses the tree of the build and not the empty one.
    // Small pictures and three frames keep the thirteen renders short.
    const std::string built = VYN_BUILT_HOSTHOME;
    const RunResult run = runVyn(dir, {"gallery", "vyn5", "-o", "gallery", "--size", "32x24", "--frames", "3"}, built);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "gallery/index.html"));
    // The number in the name is the scene counted from 1, so vyn5_13 is the last one and shows
    // that the run got to the end.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "gallery/vyn5_13.webp"));
    EXPECT_NE(run.out.find("13 previews"), std::string::npos) << run.out;

    // One frame is a usage error for a gallery although vyn render accepts it. The unreadable
    // picture alone gives status 1, because its command line is in order and only the file fails.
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

TEST_F(VynCommand, RawInfoDecodesTheTagListAndTheDefaults) {
    // Raw output keeps the operator's own numbering, scenes 0..12 where the flags say 1..13. The
    // block sizes, 164 bytes for vyn4 and 40 for vyn1, are also the sizes a preset file must have.
    // The scene counts do not depend on the files in the tree.
    const struct {
        const char* op;
        std::vector<std::string> lines;
    } cases[] = {
        {"vyn4",
         {"version \"$Id: VYN4 1.0 2015/10/02", "settings block of 164 bytes", "title string 110, value 2",
          "choices 191 192 298 600, current 0", "    40  backgroundMode     0", "lightColour", "0xEB8080FF",
          "scene files: 13, numbers 0..12"}},
        {"vyn1", {"settings block of 40 bytes", "choices 191 192 298, current 0", "scene files: 14"}},
        {"vyn3", {"settings archive: command 4, sub-command 3, title string 299, value 2", "scene files: 10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        const RunResult run = runVyn(dir, {"info", c.op, "--raw"}, home);
        ASSERT_EQ(run.status, 0) << run.err;
        for (const std::string& line : c.lines)
            EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
}

// vyn info OP speaks the language of vyn render: scenes from 1, settings as
// flags with the operator's starting value and what the flag accepts, and
// the files under HOSTHOME.
TEST_F(VynCommand, InfoShowsScenesSettingsAndFilesAsFlags) {
    // Line breaks and runs of spaces in the expected text are deliberate: they tie a name to its
    // row and column, so that " forward\n" for vyn3 also proves that reverse is not offered after
    // it. "2 of 13 present" follows from the files emptySceneTree makes.
    const struct {
        const char* op;
        std::vector<std::string> lines;
    } cases[] = {
        {"vyn4",
         {"VYN4 (vyn4)  $Id: VYN4 1.0 2015/10/02 00:00:00 $\n", "\n    1  Scene 1   vyn4_01.sce\n",
          "\n   13  Scene 13  vyn4_13.sce  (missing)\n", "  --scene 1 ", " 1..13\n", "  --direction forward ",
          " forward|reverse\n", "  --lighting pixel ", " none|triangle|pixel\n", "  --light-colour 0xEB8080FF ",
          "  --background colour ", " colour|texture|clip\n", "  --smoothing off ", " off|4|8|16 ",
          "  scenes   " + home + "/programs/vyn/scenes/vyn4_01.sce .. vyn4_13.sce (2 of 13 present)\n",
          "  data     " + home + "/programs/vyn/vyn4 (settings archives)\n", "/libvyn4.so\n"}},
        {"vyn5", {"  --lighting triangle ", " colour|texture\n", " off|4|8 "}},
        {"vyn3", {"  --direction forward ", " forward\n", "\n   10  Scene 10  vyn3_10.sce"}},
        {"vyn2", {"  --second-scene 2 ", " 1..14\n", "\n    1  Scene 1   vyn1_01.sce\n", "  --second-mirror none "}},
        {"vyn1", {"  --direction forward ", "\n   14  Scene 14  vyn1_14.sce"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        const RunResult run = runVyn(dir, {"info", c.op}, home);
        ASSERT_EQ(run.status, 0) << run.err;
        for (const std::string& line : c.lines)
            EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
        EXPECT_EQ(run.out.find("OPE "), std::string::npos) << "tag words only with --raw";
    }
    const RunResult vyn1 = runVyn(dir, {"info", "vyn1"}, home);
    // A setting that an operator lacks must be left out and not shown with a dummy value, so
    // absence is tested for two operators.
    EXPECT_EQ(vyn1.out.find("--background"), std::string::npos) << "vyn1 has no background settings";
    const RunResult vyn4 = runVyn(dir, {"info", "vyn4"}, home);
    EXPECT_EQ(vyn4.out.find("--second-scene"), std::string::npos);

    const RunResult family = runVyn(dir, {"info"}, home);
    ASSERT_EQ(family.status, 0) << family.err;
    // Reading line by line also fixes the order, vyn1 to vyn5, and the rows must start with the
    // first line of the output, without a heading.
    std::istringstream lines(family.out);
    std::string line;
    for (const char* op :
         {"vyn1  14 scenes  ", "vyn2  14 scenes  ", "vyn3  10 scenes  ", "vyn4  13 scenes  ", "vyn5  13 scenes  "}) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line.rfind(op, 0), 0u) << line;
        // The wording of the description is left open; more than 20 characters behind the scene
        // count are taken as proof that there is one.
        EXPECT_GT(line.size(), std::string(op).size() + 20) << "a description follows";
    }
}

// With the installation tree of the build, vyn4's first scene starts on
// picture A and ends on picture B, forward and reversed alike (reversing
// swaps the pictures and runs the scene backwards).
TEST_F(VynCommand, FirstSceneStartsOnAAndEndsOnB) {
    const std::string built = VYN_BUILT_HOSTHOME;
    ASSERT_TRUE(vyn::testing::exists(built + "/programs/vyn/scenes/vyn4_01.sce")) << "no installation tree built";
    // The colours are exact because --lighting none leaves the pictures unshaded. The other tests
    // see only backgrounds; this one needs a scene that really draws A and B.
    const uint32_t a = pngColourOut(200, 40, 40);
    const uint32_t b = pngColourOut(40, 40, 200);
    for (const char* reverse : {"0", "1"}) {
        SCOPED_TRACE(reverse);
        const RunResult run = runVyn(dir,
                                     {"render", "vyn4", "--a", "a.png", "--b", "b.png", "--frames", "5", "--lighting",
                                      "none", "--reverse", reverse, "-o", "s.y4m"},
                                     "");
        ASSERT_EQ(run.status, 0) << run.err;
        auto clip = readClip(dir / "s.y4m");
        ASSERT_NE(clip, nullptr);
        hostsim::Picture field;
        // Five frames are numbered 0 to 4, so the two reads are the first and the last field. The
        // pixel at 32, 24 is the middle of 64 x 48, away from edges where smoothing could mix in
        // the background.
        ASSERT_TRUE(clip->frame(0, field));
        EXPECT_EQ(field.at(32, 24), a) << std::hex << field.at(32, 24);
        ASSERT_TRUE(clip->frame(4, field));
        EXPECT_EQ(field.at(32, 24), b) << std::hex << field.at(32, 24);
    }
}

// What a person types, what vyn answers: the exit status and the first line
// of the stream that matters (standard output for what was asked for,
// standard error for messages), and that the other stream stays empty.
TEST_F(VynCommand, CommandLinesAnswerWithTheirStatusAndFirstLine) {
    vyn::testing::writeBytes(dir / "bad.vsc", {'n', 'o', 'n', 's', 'e', 'n', 's', 'e', '\n'});
    // In the form with an equals sign the size is a single argument, which keeps the table rows
    // short.
    const std::string small = "--size=64x48";
    enum Stream { out, err };
    // Most successful renders write to /dev/null, so the row with one.png is the only one that
    // adds a file. A row that leaves something else behind must also be added to the listing at
    // the end.
    const struct {
        std::vector<std::string> args;
        int status;
        Stream stream;
        std::string first; // the line starts with this
    } cases[] = {
        {{"--version"}, 0, out, "vyn 1.0"},
        {{"help", "render"}, 0, out, "usage: vyn render OP [flags]"},
        {{"help", "sheet"}, 0, out, "usage: vyn sheet OP -o SHEET.png [flags]"},
        {{"help", "info"}, 0, out, "usage: vyn info [OP] [--raw]"},
        {{"help", "scene"}, 0, out, "usage: vyn scene build -o HOSTHOME"},
        {{"help", "paint"}, 2, err, "vyn: no help on 'paint'"},
        {{"info"}, 0, out, "vyn1  14 scenes  "},
        {{"info", "vyn4"}, 0, out, "VYN4 (vyn4)  $Id: VYN4 1.0"},
        {{"info", "vyn4", "--raw"}, 0, out, "VYN4  "},
        {{"info", "--raw"}, 2, err, "vyn: --raw needs an operator"},
        {{"info", "vyn4", "vyn5"}, 2, err, "vyn: unexpected argument 'vyn5'"},
        {{"render", "vyn4", "--scene", "0"}, 2, err, "vyn: --scene must be 1..13, got 0"},
        {{"render", "vyn2", "--second-scene", "15"}, 2, err, "vyn: --second-scene must be 1..14, got 15"},
        {{"render", "vyn3", "--direction", "reverse"}, 2, err, "vyn: vyn3 always plays forward"},
        {{"render", "vyn2", "--direction", "forward"}, 2, err, "vyn: vyn2 has no reverse setting"},
        {{"render", "vyn4", "--direction", "sideways"}, 2, err, "vyn: --direction must be forward|reverse"},
        {{"render", "vyn4", "--smoothing", "2"}, 2, err, "vyn: --smoothing must be off|4|8|16"},
        {{"render", "vyn4", small, "--frames", "2", "-o", "/dev/null"},
         0,
         err,
         "wrote /dev/null: vyn4 scene 1 (Scene 1), 2 frames of 64x48 in "},
        {{"render", "vyn4", small, "--frames", "1", "--scene", "2", "-o", "one.png"},
         0,
         err,
         "wrote one.png: vyn4 scene 2 (Scene 2), 1 frame of 64x48 in "},
        {{"render", "vyn2", small, "--frames", "1", "--second-scene", "1", "-o", "/dev/null"},
         0,
         err,
         "wrote /dev/null: vyn2 scene 1+1 (Scene 1 + Scene 1), 1 frame of 64x48"},
        {{"render", "vyn4", small, "--frames", "1", "-o", "/dev/null", "--quiet"}, 0, err, ""},
        {{"render", "vyn1", small, "--frames", "1", "--reverse", "2", "-o", "/dev/null"},
         0,
         err,
         "vyn: warning: --reverse 2 plays vyn1 forward (only 1 reverses it); --direction says which way"},
        {{"render", "vyn3", small, "--frames", "1", "--reverse", "1", "-o", "/dev/null", "--quiet"},
         0,
         err,
         "vyn: warning: --reverse 1 plays vyn3 forward (it always does)"},
        {{"render", "vyn4", small, "--frames", "1", "--reverse", "2", "-o", "/dev/null"},
         0,
         err,
         "wrote /dev/null"}, // 2 reverses vyn4: no warning
        {{"render", "vyn4", small, "--frames", "1", "-o", "/nonexistent-vyn/dir/t.y4m"},
         1,
         err,
         "vyn: cannot create '/nonexistent-vyn/dir': '/nonexistent-vyn' is not an existing directory"},
        {{"render", "vyn4", small, "--frames", "1", "-o", "/dev/null/t.y4m"},
         1,
         err,
         "vyn: '/dev/null' is not a directory"},
        {{"sheet", "vyn4", "-o", "s.jpg"}, 2, err, "vyn: vyn sheet writes a PNG: -o needs a name ending in .png"},
        {{"sheet", "vyn4", "--scene", "0", "-o", "s.png"}, 2, err, "vyn: --scene must be 1..13, got 0"},
        {{"sheet", "vyn4", "--scene", "1", "--steps", "2", "--size", "16x12", "-o", "no/such/s.png"},
         1,
         err,
         "vyn: cannot create 'no/such': 'no' is not an existing directory"},
        {{"scene", "dump", "a.png", "b.png"}, 1, err, "vyn: a.png: is not a scene or object file (it starts with"},
        {{"scene", "build", "--check", "bad.vsc"}, 1, err, "vyn: bad.vsc:1: unknown keyword 'nonsense'"},
        {{"scene", "build", "--bogus"}, 2, err, "vyn: scene build: unknown option --bogus"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) line += arg + " ";
        SCOPED_TRACE(line);
        const RunResult run = runVyn(dir, c.args, home);
        EXPECT_EQ(run.status, c.status) << run.err;
        // Selects the stream that has to carry the answer; the other one must then be empty. This
        // keeps help and listings usable in a pipe and messages out of it.
        const std::string& text = c.stream == out ? run.out : run.err;
        EXPECT_EQ(firstLine(text).rfind(c.first, 0), 0u) << text;
        // An empty prefix matches any text, so the quiet row would prove nothing by the comparison
        // above. Here the whole stream has to be empty.
        if (c.first.empty()) {
            EXPECT_EQ(text, "");
        }
        EXPECT_EQ(c.stream == out ? run.err : run.out, "") << "the other stream";
    }
    // Checked once after all rows, so it covers the refused folders as well: neither no nor any
    // other directory may have been created.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.png", "b.png", "bad.vsc", "home", "one.png"}))
        << "nothing else written, no folder made";
}

// The summary goes to standard error, so that -o - carries the clip alone.
TEST_F(VynCommand, StandardOutputCarriesOnlyTheClip) {
    const RunResult run = runVyn(dir, {"render", "vyn4", "--size", "64x48", "--frames", "2", "-o", "-"}, home);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("YUV4MPEG2 W64 H48 ", 0), 0u);
    EXPECT_NE(firstLine(run.out).find(" C420"), std::string::npos) << firstLine(run.out);
    // Behind the header line and its line break come two frames of 6 + 3072 + 2 x 768 = 4614
    // bytes: the FRAME line, full luma and two chroma planes of 32 x 24, as C420 halves both
    // directions. One stray byte of a message would break the sum.
    EXPECT_EQ(run.out.size(), firstLine(run.out).size() + 1 + 2 * (6 + 64 * 48 + 2 * 32 * 24));
    EXPECT_EQ(firstLine(run.err).rfind("wrote standard output: vyn4 scene 1 (Scene 1), 2 frames of 64x48 in ", 0), 0u)
        << run.err;
}

// Only the output's own missing folder is made; a deeper chain is refused
// (above). A folder made for a render that then stops is taken back (the
// stop signals above); a name that can hold no output is refused before
// any folder is made.
TEST_F(VynCommand, OutputFolderIsMadeOnlyOneLevelDeep) {
    const RunResult made = runVyn(dir, {"render", "vyn4", "--size", "32x24", "--frames", "1", "-o", "new/t.y4m"}, home);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(dir.entries("new"), std::vector<std::string>{"t.y4m"});
    // Two frames cannot go into the single name t.png, so this is a usage error, and the folder
    // gone must not appear even for a moment's use.
    const RunResult failed =
        runVyn(dir, {"render", "vyn4", "--size", "32x24", "--frames", "2", "-o", "gone/t.png"}, home);
    EXPECT_EQ(failed.status, 2);
    EXPECT_FALSE(vyn::testing::exists(dir / "gone")) << failed.err;
    const RunResult sheet =
        runVyn(dir, {"sheet", "vyn4", "--scene", "1", "--steps", "2", "--size", "16x12", "-o", "sheets/s.png"}, home);
    // vyn sheet follows the same rule for its own output and also leaves only the finished file in
    // the new folder.
    ASSERT_EQ(sheet.status, 0) << sheet.err;
    EXPECT_EQ(dir.entries("sheets"), std::vector<std::string>{"s.png"});
}

// --direction picks the operator's own reverse word; VYN1's background is
// the outgoing picture, A forward and B reversed, which an empty scene
// shows alone. Its raw --reverse 2 is forward, with the warning.
TEST_F(VynCommand, DirectionIsMappedToTheOperatorsReverseWord) {
    const uint32_t a = pngColourOut(200, 40, 40);
    const uint32_t b = pngColourOut(40, 40, 200);
    // The background tells the direction without any scene: red means A and forward, blue means B
    // and reversed. With --direction given twice the last one counts. The value 2 does not reverse
    // vyn1 although it does reverse vyn4, which is why it alone brings a warning.
    const struct {
        std::vector<std::string> flags;
        uint32_t shown;
        bool warns;
    } cases[] = {
        {{}, a, false},
        {{"--direction", "forward"}, a, false},
        {{"--direction", "reverse"}, b, false},
        {{"--direction=reverse", "--direction", "forward"}, a, false},
        {{"--reverse", "1"}, b, false},
        {{"--reverse", "2"}, a, true},
        {{"--reverse", "0"}, a, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags.empty() ? "default" : c.flags.back());
        std::vector<std::string> args = {"render",   "vyn1", "--a", "a.png", "--b",    "b.png",
                                         "--frames", "2",    "-o",  "d.y4m", "--quiet"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const RunResult run = runVyn(dir, args, home);
        ASSERT_EQ(run.status, 0) << run.err;
        // "vyn: " is five characters long, so a warning that starts the output has its word at
        // position 5. --quiet suppresses the summary but not the warning, and without a warning
        // the word must not occur at all.
        EXPECT_EQ(run.err.find("warning"), c.warns ? 0u + 5 : std::string::npos) << run.err;
        expectUniformFrames(dir / "d.y4m", 64, 48, {c.shown, c.shown});
    }
}

// An interrupt or a termination request ends the render with 128 + the
// signal's number, one line, and no output left behind. The signal is sent
// once the output's temporary file exists, that is, while fields are drawn.
TEST_F(VynCommand, SignalsEndTheRenderWith128PlusTheirNumber) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const pid_t child =
            startVyn(dir, {"render", "vyn4", "--size", "640x480", "--frames", "100000", "-o", "out/long.y4m"}, "");
        // Waits up to 30 seconds, 3000 rounds of 10 ms. The folder is listed only once it exists,
        // and just a name with .partial counts, since a lock file or the bare folder would not
        // show that fields are being drawn.
        bool started = false;
        for (int wait = 0; wait < 3000 && !started; ++wait) {
            if (vyn::testing::exists(dir / "out"))
                for (const std::string& name : dir.entries("out"))
                    started |= name.find(".partial") != std::string::npos;
            if (!started) ::usleep(10000);
        }
        // Not fatal, so that the child is signalled and collected in any case and does not go on
        // drawing its 100000 frames.
        EXPECT_TRUE(started) << "the render did not begin writing";
        ::kill(child, signal);
        const RunResult run = finishVyn(dir, child);
        EXPECT_EQ(run.status, 128 + signal) << run.err;
        // Stricter than the test of all the stop signals: the message has to open the output and
        // be its only line, so no summary or second error may follow it.
        EXPECT_EQ(run.err.rfind("vyn: interrupted after field ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(vyn::testing::exists(dir / "out")) << "the partial output and its folder are removed";
    }
}

// vyn render smooths edges 4 x 4 unless told: the default is byte for byte
// --smoothing 4, and differs from --smoothing off. Previews stay unsmoothed.
TEST_F(VynCommand, RenderSmoothsEdgesByDefault) {
    // Each call overwrites the same file and returns its contents, so results must be kept by
    // value to be compared. The tree of the build is used because an empty scene has no edges to
    // smooth.
    const auto render = [&](std::vector<std::string> flags) {
        std::vector<std::string> args = {"render", "vyn4", "--size", "96x72",  "--frames",
                                         "3",      "-o",   "r.y4m",  "--quiet"};
        args.insert(args.end(), flags.begin(), flags.end());
        const RunResult run = runVyn(dir, args, "");
        EXPECT_EQ(run.status, 0) << run.err;
        return readText(dir / "r.y4m");
    };
    const std::string byDefault = render({});
    // Two failed reads would be equal as well; a result with contents makes the comparisons below
    // mean something.
    ASSERT_FALSE(byDefault.empty());
    EXPECT_EQ(byDefault, render({"--smoothing", "4"}));
    EXPECT_NE(byDefault, render({"--smoothing", "off"}));
    // A preview at 1/1 has the full field size, so the smoothing is what is compared and not the
    // scaling: leaving the flag out must equal off here, where a normal render equals 4.
    EXPECT_EQ(render({"--preview", "1/1"}), render({"--preview", "1/1", "--smoothing", "off"}));
}

// Scene names come from the installed texts of the operator; a scene is
// chosen by number, whole name or unique start of a name, in any case.
class SceneNames : public VynCommand {
protected:
    void SetUp() override {
        VynCommand::SetUp();
        std::filesystem::create_directories(home + "/programs/vyn/texts");
        // The text number is 110 plus the scene number, so 111 names scene 1 and 113 scene 3,
        // while 110 is the title. The temporary stream closes at the end of the statement, so the
        // file is complete before vyn is started.
        std::ofstream(home + "/programs/vyn/texts/vyn4.txt")
            << "# test texts\n110 Scene\n111 Cube turns left\n112 Cube tips forward\n113 Page turn\n";
    }
    // The output of a two-field render of `scene`, or the failed run.
    RunResult render(const std::string& scene) {
        // The counter gives each render a new file name, so that no run meets the output of an
        // earlier one.
        return runVyn(dir,
                      {"render", "vyn4", "--a", "a.png", "--b", "b.png", "--frames", "2", "--scene", scene, "-o",
                       "out/" + std::to_string(renders++) + ".y4m"},
                      home);
    }
    int renders = 0;
};

TEST_F(SceneNames, InfoListsTheNamesAndUnnamedScenesGetNumbers) {
    const RunResult run = runVyn(dir, {"info", "vyn4"}, home);
    ASSERT_EQ(run.status, 0) << run.err;
    // The names are padded to the longest one plus two spaces: "Cube tips forward" has 17
    // characters, so "Cube turns left" with 15 is followed by four. Scene 3 has a name but no
    // file, which shows that the two are looked up separately.
    for (const char* line :
         {"\n    1  Cube turns left    vyn4_01.sce\n", "\n    2  Cube tips forward  vyn4_02.sce\n",
          "\n    3  Page turn          vyn4_03.sce  (missing)\n", "\n    4  Scene 4 ", "\n   13  Scene 13 "})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
}

TEST_F(SceneNames, SceneByNumberOrNameOrUniqueStart) {
    // vyn4_02.sce is the only second scene file: every spelling of scene 2
    // renders, every other scene but the first fails to initialise.
    for (const char* scene : {"2", "Cube tips forward", "cube TIPS", "Cube ti", "cube tips forward"}) {
        SCOPED_TRACE(scene);
        // "Cube ti" is enough because the other name goes on with "Cube tu"; one letter less would
        // fit both and is refused below.
        const RunResult run = render(scene);
        EXPECT_EQ(run.status, 0) << run.err;
    }
    // Status 1 tells that the name was understood and the render failed later for want of the
    // file. A name that was not recognised would end with 2.
    EXPECT_EQ(render("page").status, 1) << "scene 3 chosen: its file is missing";
    EXPECT_EQ(render("13").status, 1) << "scene 13 chosen: its file is missing";
    struct Bad {
        const char* scene;
        const char* message;
    };
    // Arguments that are numbers, -1 included, are answered with the range; other text is treated
    // as a name. The exclamation mark makes a full name too long, so it must not match by its
    // beginning.
    for (const Bad& bad : {Bad{"cube t", "is the start of more than one scene of vyn4"},
                           Bad{"cube turns left!", "names no scene of vyn4"}, Bad{"", "names no scene"},
                           Bad{"14", "--scene must be 1..13, got 14"}, Bad{"0", "--scene must be 1..13, got 0"},
                           Bad{"-1", "--scene must be 1..13"}}) {
        SCOPED_TRACE(bad.scene);
        const RunResult run = render(bad.scene);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(bad.message), std::string::npos) << run.err;
        // Picks the cases where a name was looked up, by words in the expected message. Only these
        // have to list the names to choose from; a number out of range is answered by the range
        // itself.
        if (std::string(bad.message).find("names") != std::string::npos ||
            std::string(bad.message).find("start") != std::string::npos) {
            EXPECT_NE(run.err.find("  1  Cube turns left\n  2  Cube tips forward\n  3  Page turn\n  4  Scene 4"),
                      std::string::npos)
                << "the usage error lists the names\n"
                << run.err;
        }
    }
}

TEST_F(SceneNames, SceneBuildWritesTheNamesIntoATreeOnRequest) {
    std::filesystem::create_directories(dir / "src");
    // The file name gives operator and scene, the name line gives the text. Scene 2 therefore has
    // to turn up as number 112, added to the shared texts that supply the title at 110.
    std::ofstream(dir / "src/vyn4_02.vsc") << "name \"Quad at rest\"\nobject a\n quad\nend\nentry a\nend\n";
    std::ofstream(dir / "shared.txt") << "110 Scene\n";
    const std::string tree = dir / "tree";
    RunResult run = runVyn(dir, {"scene", "build", "-o", tree, "--texts", "shared.txt", "src"}, home);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(readText(tree + "/programs/vyn/texts/vyn4.txt").find("\n112 Quad at rest\n"), std::string::npos);
    // Reads the tree just built instead of the fixture's, so what the build writes is proved to be
    // what info reads.
    run = runVyn(dir, {"info", "vyn4"}, tree);
    EXPECT_NE(run.out.find("\n    2  Quad at rest  vyn4_02.sce\n"), std::string::npos) << run.out;
    // Without --texts no texts are written; a shared file that is missing fails.
    const std::string other = dir / "other";
    // Built into a second tree, because the first already holds texts and could not show that none
    // are written without the flag.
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
    // Ends with a slash so that a preset's name can be appended directly. The directory is not
    // there until a preset is saved or a test creates it.
    std::string dataDir() const { return home + "/programs/vyn/vyn4/"; }
    RunResult vyn(std::vector<std::string> args) { return runVyn(dir, args, home); }
    // A directory that does not exist counts as empty, since the error code keeps the iterator
    // from throwing. The names are sorted because directory order is unspecified, and temporary
    // files would be listed too.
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
    const std::vector<std::string> settings = {"--scene", "2", "--background-colour", "#20a040", "--mirror", "y"};
    std::vector<std::string> save = {"preset", "save", "vyn4", "green"};
    save.insert(save.end(), settings.begin(), settings.end());
    RunResult run = vyn(save);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(dataFiles(), std::vector<std::string>{"green"});
    const std::vector<unsigned char> bytes = vyn::testing::readBytes(dataDir() + "green");
    // The file is the bare settings block, with the same 164 bytes that vyn info --raw reports for
    // vyn4, so the offsets below are offsets in that block.
    ASSERT_EQ(bytes.size(), 164u);
    // Scene 2 is stored as 1. The word is read through its lowest byte, which comes first on a
    // little-endian machine; the mirror mode is the next four-byte word.
    EXPECT_EQ(bytes[0], 1) << "sceneNumber keeps the operator's 0-based word";
    EXPECT_EQ(bytes[4], 2) << "mirrorMode";

    std::vector<std::string> flags = {"render", "vyn4", "--a", "a.png", "--b", "b.png", "--frames", "2", "-o", "f.y4m"};
    flags.insert(flags.end(), settings.begin(), settings.end());
    ASSERT_EQ(vyn(flags).status, 0);
    run = vyn({"render", "vyn4", "--a", "a.png", "--b", "b.png", "--frames", "2", "-o", "p.y4m", "--preset", "green"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.rfind("wrote p.y4m: vyn4 scene 2 (Scene 2), 2 frames", 0), 0u) << "the preset's scene";
    // Equal files show that the preset carries the same settings as the flags. The scene itself is
    // empty and would look alike for 1 and 2, so it is checked through the summary line above.
    EXPECT_EQ(vyn::testing::readBytes(dir / "p.y4m"), vyn::testing::readBytes(dir / "f.y4m"));
    // The flag behind --preset has to win over the stored colour; the changed bytes prove that the
    // preset is not applied last.
    run = vyn({"render", "vyn4", "--a", "a.png", "--b", "b.png", "--frames", "2", "-o", "o.y4m", "--preset", "green",
               "--background-colour", "#000000"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(vyn::testing::readBytes(dir / "o.y4m"), vyn::testing::readBytes(dir / "f.y4m"));

    // Saving over the name replaces it whole; list shows it once.
    ASSERT_EQ(vyn({"preset", "save", "vyn4", "green", "--scene", "1"}).status, 0);
    // Scene 1 is stored as 0, so the old 1 has been replaced, and the listing below must still
    // hold a single name, without a temporary file beside it.
    EXPECT_EQ(vyn::testing::readBytes(dataDir() + "green")[0], 0);
    EXPECT_EQ(dataFiles(), std::vector<std::string>{"green"});
    run = vyn({"preset", "list", "vyn4"});
    EXPECT_EQ(run.out, "green\n");

    ASSERT_EQ(vyn({"preset", "delete", "vyn4", "green"}).status, 0);
    EXPECT_TRUE(dataFiles().empty());
    // Deleting a second time is a failure with status 1 and names the preset, so a mistyped name
    // is not passed over in silence.
    run = vyn({"preset", "delete", "vyn4", "green"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no preset 'green'"), std::string::npos) << run.err;
}

TEST_F(Presets, BadNamesAndFlagsTouchNothing) {
    std::filesystem::create_directories(dataDir());
    // A file of the right size with a recognisable pattern. Several cases aim at its name,
    // directly or by a path that leads back to it, and the last check shows whether any of them
    // wrote or removed it.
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
        // The fourth argument is the name or path under test, so each row needs at least four
        // arguments; at() would throw on a shorter one.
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
    // One byte too few, one too many and exactly right, to catch a check that tests only one side
    // of the 164 bytes.
    vyn::testing::writeBytes(dataDir() + "short", std::vector<unsigned char>(163, 1));
    vyn::testing::writeBytes(dataDir() + "long", std::vector<unsigned char>(165, 1));
    vyn::testing::writeBytes(dataDir() + "fits", std::vector<unsigned char>(164, 0));
    const RunResult list = vyn({"preset", "list", "vyn4"});
    // The files of the wrong size are listed with their size instead of being hidden, so that a
    // user can see why such a preset does not load.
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
    // The same bytes that count as a preset for vyn4 must be refused for vyn1, whose block is 40
    // bytes. The size is what tells them apart, as the file is a bare settings block.
    std::filesystem::copy_file(dataDir() + "fits", home + "/programs/vyn/vyn1/fits");
    const RunResult run = vyn({"render", "vyn1", "--frames", "2", "-o", "x.y4m", "--preset", "fits"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("is 164 bytes, not a vyn1 preset of 40 bytes"), std::string::npos) << run.err;
}

} // namespace

// Initialise, release and create-directory of one operator, linked
// statically: the buffers in their order with their codes, the scene files
// by number, the installation directory, and what a second initialise or a
// lone release does.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "frame/lifecycle.h"
#include "tests/frame/operator_harness.h"

namespace vyn::testing {
namespace {

// Adds nothing to the harness; it gives these tests their own suite name.
class Lifecycle : public OperatorTest {};

// Pairs a buffer with a pointer to the member of BufferCodes that holds its code. The member is
// looked up in op().bufferCodes at run time, so one table serves operators whose codes differ.
struct BufferStep {
    WorkingBuffer buffer;
    int BufferCodes::*code;
};

constexpr BufferStep kBufferOrder[] = {
    {WorkingBuffer::frameBuffer, &BufferCodes::frameBuffer},
    {WorkingBuffer::backgroundBuffer, &BufferCodes::backgroundBuffer},
    {WorkingBuffer::edgeMask, &BufferCodes::edgeMask},
    {WorkingBuffer::sampleTile, &BufferCodes::sampleTile},
    {WorkingBuffer::depthBuffer, &BufferCodes::depthBuffer},
    {WorkingBuffer::screenPoints, &BufferCodes::screenPoints},
    {WorkingBuffer::worldPoints, &BufferCodes::worldPoints},
    {WorkingBuffer::textureSlots, &BufferCodes::textureSlots},
};

TEST_F(Lifecycle, SucceedsWithEveryBufferAtItsSize) {
    ASSERT_EQ(initialise(), 0);
    EXPECT_TRUE(loggedCodes().empty());
    // A code of 0 marks an operator without a background buffer of its own. It then holds seven
    // buffers instead of eight, and its backgroundBuffer pointer stays null.
    const bool ownBackground = op().bufferCodes.backgroundBuffer != 0;
    EXPECT_EQ(CountingAllocator::held, ownBackground ? 8 : 7);
    auto& b = CountingAllocator::bytes;
    // 33177600 bytes are 8294400 entries of four bytes, the same number of entries as the edge
    // mask has single bytes. The sizes are fixed and do not follow the field size.
    EXPECT_EQ(b[int(WorkingBuffer::frameBuffer)], 33177600u);
    // Asked with count, because indexing a standard map would insert the missing key.
    EXPECT_EQ(b.count(int(WorkingBuffer::backgroundBuffer)), ownBackground ? 1u : 0u);
    EXPECT_EQ(b[int(WorkingBuffer::edgeMask)], 8294400u);
    // 384 bytes: the smoothing factor 4 squared, times 24 bytes a sample. Other factors are
    // covered by SmoothingChoiceSetsTheFactorAndTheTile.
    EXPECT_EQ(b[int(WorkingBuffer::sampleTile)], 4u * 4u * 24u);
    EXPECT_EQ(b[int(WorkingBuffer::depthBuffer)], 33177600u);
    EXPECT_EQ(b[int(WorkingBuffer::screenPoints)], 2000u * sizeof(Point3));
    EXPECT_EQ(b[int(WorkingBuffer::worldPoints)], 2000u * sizeof(Point3));
    EXPECT_EQ(b[int(WorkingBuffer::textureSlots)], 10u * sizeof(TextureSlot));
    const TextureSlot* slots = state().render.textureSlots;
    // Checked before any render, so the null pointers must come from initialise.
    for (int i = 0; i < kTextureSlotCount; ++i) EXPECT_EQ(slots[i].pixels, nullptr) << "slot " << i;
    EXPECT_EQ(state().render.backgroundBuffer == nullptr, !ownBackground);
    EXPECT_EQ(release(), 0);
    EXPECT_EQ(CountingAllocator::held, 0);
    EXPECT_EQ(state().render.frameBuffer, nullptr);
    EXPECT_EQ(state().render.textureSlots, nullptr);
}

// Each buffer in turn cannot be had: its code is logged once, initialise
// fails, the buffers before it stay held, and release frees them all.
TEST_F(Lifecycle, EachBufferFailureLogsItsCodeAndReleaseFreesEverything) {
    for (const BufferStep& step : kBufferOrder) {
        const int code = op().bufferCodes.*step.code;
        if (code == 0) continue; // no such buffer in this operator
        SCOPED_TRACE(code);
        // The log has to be emptied in each round, since the comparison below expects exactly one
        // code, that of the buffer denied in this round.
        hostsim::clearLog();
        CountingAllocator::failing = int(step.buffer);
        EXPECT_EQ(initialise(), -1);
        EXPECT_EQ(loggedCodes(), std::vector<int>{code});
        const auto& line = hostsim::log().front();
        EXPECT_EQ(line.level, 4);
        EXPECT_EQ(line.source, op().sourceName);
        EXPECT_EQ(static_cast<uint32_t>(line.operatorId), op().operatorId);
        EXPECT_EQ(line.text, " ");
        // Some buffers may still be held at this point, so render must go by the failed initialise
        // and not by whether memory is there.
        EXPECT_EQ(render(10, 0), -1) << "render after a failed initialise";
        // -1 matches no buffer, so no denial outlives the round.
        CountingAllocator::failing = -1;
        EXPECT_EQ(release(), 0);
        EXPECT_EQ(CountingAllocator::held, 0);
    }
}

TEST_F(Lifecycle, SmoothingChoiceSetsTheFactorAndTheTile) {
    struct Case {
        uint32_t choice;
        int before;
        int expected; // -1: stays as before
    };
    const bool sixteen = op().highestSmoothingChoice == 3;
    // Known choices double the factor: 1 gives 4, 2 gives 8 and 3 gives 16 where the operator
    // offers it. Wherever a change is expected, the factor before differs from the expected one,
    // so an initialise that ignored the choice would fail.
    const Case cases[] = {{0, 4, 0}, {1, 0, 4}, {2, 4, 8}, {3, 4, sixteen ? 16 : -1}, {4, 8, -1}, {0xFFFFFFFFu, 8, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        // Has to be set before initialise, because a choice the operator does not know keeps
        // whatever factor is found here: choice 4 with 8 before stays at 8.
        state().render.smoothingFactor = c.before;
        state().choice.current = c.choice;
        // Sizes recorded in an earlier round would otherwise pass for this round's tile.
        CountingAllocator::bytes.clear();
        ASSERT_EQ(initialise(), 0);
        const int factor = c.expected < 0 ? c.before : c.expected;
        EXPECT_EQ(state().render.smoothingFactor, factor);
        if (factor == 0) {
            EXPECT_EQ(state().render.sampleTile, nullptr);
            EXPECT_EQ(CountingAllocator::bytes.count(int(WorkingBuffer::sampleTile)), 0u);
        } else {
            // Factor 8 gives 8 x 8 x 24 = 1536 bytes, factor 16 gives 6144.
            EXPECT_EQ(CountingAllocator::bytes[int(WorkingBuffer::sampleTile)], std::size_t(factor) * factor * 24);
        }
        release();
    }
}

// The digits of the scene file are those of sceneNumber + 1; outside 0..98
// there is no file, even where a sloppy name would find one.
TEST_F(Lifecycle, SceneNumberNamesTheFile) {
    writeScene(-1); // "_00.sce": must never be taken
    struct Case {
        int32_t number;
        const char* digits;
    };
    for (const Case c : {Case{0, "01"}, Case{9, "10"}, Case{98, "99"}}) {
        // Each round starts with an empty scene directory, so a wrongly numbered name cannot find
        // a file left by the round before.
        std::filesystem::remove_all(home / "programs/vyn/scenes");
        std::filesystem::create_directories(home / "programs/vyn/scenes");
        writeScene(c.number);
        // Operators with two scenes also load the second one, whose number is 1 unless a test
        // changes it; without this file initialise would fail.
        if (op().pipeline.passes == PassRule::twoScenes) writeScene(1);
        setSetting(Setting::sceneNumber, uint32_t(c.number));
        ASSERT_EQ(initialise(), 0) << c.number;
        const std::string expected = "_" + std::string(c.digits) + ".sce";
        // With two scenes the path left behind is that of the second scene, so it says nothing
        // about the number set here.
        if (op().pipeline.passes != PassRule::twoScenes) {
            EXPECT_NE(std::string(state().scenePath).find(expected), std::string::npos) << state().scenePath;
        }
        EXPECT_EQ(release(), 0);
    }
    // Written again because the loop above removed the directory. For -1 the sum is 0 and a file
    // with the digits 00 now exists, yet the number must still be refused; 99 would need three
    // digits.
    writeScene(-1);
    for (int32_t bad : {-1, 99, 1000}) {
        hostsim::clearLog();
        setSetting(Setting::sceneNumber, uint32_t(bad));
        EXPECT_EQ(initialise(), -1) << bad;
        EXPECT_EQ(loggedCodes(), std::vector<int>{op().bufferCodes.sceneLoad}) << bad;
        // A failed initialise keeps the buffers it already has, so they are released before the
        // next number.
        release();
    }
}

TEST_F(Lifecycle, MissingSceneFileLogsTheSceneCode) {
    setSetting(Setting::sceneNumber, 5);
    EXPECT_EQ(initialise(), -1);
    EXPECT_EQ(loggedCodes(), std::vector<int>{op().bufferCodes.sceneLoad});
}

OPERATOR_TEST_F(Lifecycle, SecondSceneHasItsOwnNumberAndCode, feature::secondScene) {
    EXPECT_EQ(setting(Setting::secondSceneNumber), 1u);
    setSetting(Setting::secondSceneNumber, 7);
    // The first scene's file is present, so only the second can fail, and it must log its own
    // code. Number 7 leads to the digits 08 in the path.
    EXPECT_EQ(initialise(), -1);
    EXPECT_EQ(loggedCodes(), std::vector<int>{op().bufferCodes.secondSceneLoad});
    EXPECT_NE(std::string(state().scenePath).find("vyn1_08.sce"), std::string::npos) << state().scenePath;
    release();
    writeScene(7);
    hostsim::clearLog();
    EXPECT_EQ(initialise(), 0);
}

TEST_F(Lifecycle, InstallationDirectoryUnsetEmptyOrTooLongIsRefused) {
    const int code = op().bufferCodes.installationPath;
    unsetenv("HOSTHOME");
    EXPECT_EQ(initialise(), -1);
    EXPECT_EQ(loggedCodes(), std::vector<int>{code});
    release();
    EXPECT_EQ(command(COMMAND_CREATE_DIRECTORY), 0) << "nothing to create without HOSTHOME";

    // An empty value differs from an unset one, since getenv returns a string and not null, but it
    // must be refused with the same code.
    setenv("HOSTHOME", "", 1);
    hostsim::clearLog();
    EXPECT_EQ(initialise(), -1);
    EXPECT_EQ(loggedCodes(), std::vector<int>{code});
    release();

    // 223 characters and the 32-character scene text fill the 256-byte path
    // with its terminator; one more does not fit.
    std::string longHome = home.string() + "/";
    while (longHome.size() < 223) longHome += std::string(std::min<std::size_t>(60, 223 - longHome.size()), 'd') + "/";
    // The loop may end one character over: with 10 missing it adds 10 letters and a slash, 224 in
    // all, and the cut drops the slash. With 61 missing it adds 60 letters and a slash, exactly
    // 223, so the final slash is turned into a letter to keep the length without ending in a
    // separator.
    longHome.resize(223);
    if (longHome.back() == '/') longHome.back() = 'e';
    std::filesystem::create_directories(std::filesystem::path(longHome) / "programs/vyn/scenes");
    setenv("HOSTHOME", longHome.c_str(), 1);
    const std::filesystem::path saved = home;
    // The harness writes scene files below home, so home has to follow HOSTHOME for writeScene to
    // reach the long path.
    home = longHome;
    writeScene(0);
    if (op().pipeline.passes == PassRule::twoScenes) writeScene(1);
    hostsim::clearLog();
    EXPECT_EQ(initialise(), 0);
    EXPECT_EQ(std::string(state().objectsPath), longHome + "/programs/vyn/objects");
    release();

    // 224 + 32 + 1 = 257 characters, one more than the path holds.
    setenv("HOSTHOME", (longHome + "x").c_str(), 1);
    EXPECT_EQ(initialise(), -1);
    EXPECT_EQ(loggedCodes(), std::vector<int>{code});
    home = saved;
}

TEST_F(Lifecycle, SecondInitialiseReleasesTheFirst) {
    setStillClips(ycbcr(100, 128, 128), ycbcr(200, 128, 128));
    ASSERT_EQ(initialise(), 0);
    const int held = CountingAllocator::held;
    ASSERT_EQ(initialise(), 0);
    // An unchanged count shows that the second initialise freed the first set instead of
    // allocating a further one beside it.
    EXPECT_EQ(CountingAllocator::held, held);
    EXPECT_EQ(render(2, 0), 0);
}

// Release frees the working buffers in its own order, which is not the
// order of allocation.
TEST_F(Lifecycle, ReleaseFreesTheBuffersInItsOrder) {
    ASSERT_EQ(initialise(), 0);
    const WorkingBuffer order[] = {WorkingBuffer::depthBuffer,      WorkingBuffer::frameBuffer,
                                   WorkingBuffer::backgroundBuffer, WorkingBuffer::edgeMask,
                                   WorkingBuffer::sampleTile,       WorkingBuffer::screenPoints,
                                   WorkingBuffer::worldPoints,      WorkingBuffer::textureSlots};
    std::vector<void*> expected;
    // Addresses are collected while the buffers are held; a buffer this operator never allocated
    // has no entry and is skipped.
    for (WorkingBuffer b : order)
        if (CountingAllocator::lastAddress.count(int(b)) != 0)
            expected.push_back(CountingAllocator::lastAddress[int(b)]);
    ASSERT_EQ(expected.size(), op().bufferCodes.backgroundBuffer != 0 ? 8u : 7u);
    // Cleared after initialise so that only the frees of the release below are compared.
    CountingAllocator::released.clear();
    EXPECT_EQ(release(), 0);
    // Equality covers order and number alike: a buffer left out, freed twice or freed out of turn
    // fails.
    EXPECT_EQ(CountingAllocator::released, expected);
}

// Release must succeed whatever state it finds, before the first initialise as well as after an
// earlier release, and must log nothing.
TEST_F(Lifecycle, ReleaseWithoutInitialiseAndTwice) {
    EXPECT_EQ(release(), 0);
    EXPECT_EQ(release(), 0);
    ASSERT_EQ(initialise(), 0);
    EXPECT_EQ(release(), 0);
    EXPECT_EQ(release(), 0);
    EXPECT_EQ(render(2, 0), -1) << "render after release";
    EXPECT_TRUE(loggedCodes().empty());
}

TEST_F(Lifecycle, CreateDirectoryMakesTheDataDirectoryAndLeavesBuffers) {
    ASSERT_EQ(initialise(), 0);
    const uint32_t* frameBuffer = state().render.frameBuffer;
    // Joined as text, not with the path operator, which would drop home if dataDirectory began
    // with a slash.
    const std::filesystem::path dir = home.string() + op().dataDirectory;
    EXPECT_FALSE(std::filesystem::exists(dir));
    EXPECT_EQ(command(COMMAND_CREATE_DIRECTORY), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_EQ(command(COMMAND_CREATE_DIRECTORY), 0) << "an existing directory is no failure";
    EXPECT_EQ(state().render.frameBuffer, frameBuffer);
    // The command builds its directory name in scenePath, so the scene file's path from initialise
    // is gone afterwards.
    EXPECT_EQ(std::string(state().scenePath), dir.string());
    EXPECT_TRUE(loggedCodes().empty());
}

TEST_F(Lifecycle, SmoothingChoiceIsTheChoiceEntrysCurrentField) {
    // The tag hands out the address of the choice inside the operator's state, not a copy, so a
    // value written through it is what the next initialise reads. Choice 2 gives factor 8.
    const auto* choice = reinterpret_cast<ChoiceEntry*>(tags[8].value);
    EXPECT_EQ(choice, &state().choice);
    const_cast<ChoiceEntry*>(choice)->current = 2;
    ASSERT_EQ(initialise(), 0);
    EXPECT_EQ(state().render.smoothingFactor, 8);
}

// The two digits before the extension are replaced by number + 1 and the other digit in the name
// stays: 9 turns 01 into 10. 98 is the last number that fits two digits; 99 and -1 are refused.
TEST(SceneFileText, DigitsBeforeTheExtension) {
    char out[64];
    ASSERT_TRUE(frame::sceneFileText("/programs/vyn/scenes/vyn4_01.sce", 0, out));
    EXPECT_STREQ(out, "/programs/vyn/scenes/vyn4_01.sce");
    ASSERT_TRUE(frame::sceneFileText("/programs/vyn/scenes/vyn4_01.sce", 9, out));
    EXPECT_STREQ(out, "/programs/vyn/scenes/vyn4_10.sce");
    ASSERT_TRUE(frame::sceneFileText("/programs/vyn/scenes/vyn4_01.sce", 98, out));
    EXPECT_STREQ(out, "/programs/vyn/scenes/vyn4_99.sce");
    EXPECT_FALSE(frame::sceneFileText("/programs/vyn/scenes/vyn4_01.sce", 99, out));
    EXPECT_FALSE(frame::sceneFileText("/programs/vyn/scenes/vyn4_01.sce", -1, out));
}

} // namespace
} // namespace vyn::testing

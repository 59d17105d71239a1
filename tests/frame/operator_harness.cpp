#include "tests/frame/operator_harness.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "frame/settings.h"

namespace vyn::testing {
namespace {

void* countingAllocate(WorkingBuffer which, std::size_t bytes, bool zeroed) {
    ++CountingAllocator::allocations;
    // The attempt is counted before this check, so a refused buffer still raises allocations while
    // held, bytes and lastAddress stay as they were.
    if (static_cast<int>(which) == CountingAllocator::failing) return nullptr;
    void* p = zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
    if (p != nullptr) {
        ++CountingAllocator::held;
        CountingAllocator::bytes[static_cast<int>(which)] = bytes;
        CountingAllocator::lastAddress[static_cast<int>(which)] = p;
    }
    return p;
}

void countingRelease(void* p) {
    // A null pointer was not counted in held when its allocation failed, so it must not lower the
    // count here either.
    if (p == nullptr) return;
    --CountingAllocator::held;
    CountingAllocator::released.push_back(p);
    std::free(p);
}

} // namespace

// Zeroes the counters, so it has to run while no counted buffer is held: a block released
// afterwards would take held below 0.
void CountingAllocator::install() {
    failing = -1;
    held = 0;
    allocations = 0;
    released.clear();
    bytes.clear();
    lastAddress.clear();
    frame::setBufferAllocator({countingAllocate, countingRelease});
}

void CountingAllocator::uninstall() { frame::useHeapAllocator(); }

hostsim::Picture solidPicture(int width, int height, uint32_t pixel) {
    hostsim::Picture p;
    p.width = width;
    p.height = height;
    p.pixels.assign(static_cast<std::size_t>(width) * height, pixel);
    return p;
}

// With a seed of 0 or more, Y stays in 16..235 and Cb and Cr in 64..191. Seed 5 at x = 1, y = 0
// gives Y 28, Cb 74 and Cr 69.
hostsim::Picture patternPicture(int width, int height, int seed) {
    hostsim::Picture p = solidPicture(width, height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.at(x, y) =
                ycbcr(16 + (x * 7 + y * 3 + seed) % 220, 64 + (x * 5 + seed) % 128, 64 + (y * 11 + seed) % 128);
    return p;
}

void OperatorTest::SetUp() {
    hostsim::reset();
    std::filesystem::create_directories(home / "programs/vyn/scenes");
    std::filesystem::create_directories(home / "programs/vyn/objects");
    setenv("HOSTHOME", home.c_str(), 1);
    CountingAllocator::install();
    fields.clear();
    // The sink holds this fixture's address and copies the field, so later fields do not change
    // those already collected.
    hostsim::setFieldSink([this](const hostsim::Picture& field) {
        fields.push_back(field);
        return 0;
    });
    tags = GetOperatorInfo();
    if (void* prefs = frame::texturePrefs()) std::memset(prefs, 0, 112);
    state().choice.current = 1; // smoothing factor 4: every buffer is allocated
    state().render.lightPoint = Point3{0, 0, 0};
    state().fieldMemory.lightX = 0;
    state().fieldMemory.lightY = 0;
    writeScene(0);
    if (op().pipeline.passes == PassRule::twoScenes) writeScene(1);
}

void OperatorTest::TearDown() {
    // The release comes first because the two checks below count what it leaves behind. The host
    // is reset after its live images have been read.
    release();
    EXPECT_EQ(CountingAllocator::held, 0) << "working buffers still held after release";
    EXPECT_EQ(hostsim::liveImages(), 0) << "host images still held after release";
    CountingAllocator::uninstall();
    hostsim::reset();
}

// Writes number + 1 over the two characters that start six from the end of the scene text: scene 0
// becomes 01 and scene 9 becomes 10. Two digits suffice up to number 98.
std::string OperatorTest::scenePathFor(int number) const {
    std::string text = op().sceneText;
    const std::size_t digits = text.size() - 6;
    text[digits] = char('0' + (number + 1) / 10);
    text[digits + 1] = char('0' + (number + 1) % 10);
    return home.string() + text;
}

void OperatorTest::writeScene(int number) {
    std::ofstream f(scenePathFor(number), std::ios::binary);
    f.put('\0');
}

uint32_t OperatorTest::setting(Setting s) const { return frame::readSetting(s); }
void OperatorTest::setSetting(Setting s, uint32_t value) { frame::writeSetting(s, value); }

int OperatorTest::command(uint16_t c, uint16_t sub) {
    const ActionMessage m = message({.command = c, .subCommand = sub});
    return OperatorAction(&m);
}

int OperatorTest::initialise(uint8_t flags, int16_t numerator, int16_t denominator) {
    const ActionMessage m = message(
        {.command = COMMAND_INITIALISE, .flags = flags, .scaleNumerator = numerator, .scaleDenominator = denominator});
    return OperatorAction(&m);
}

int OperatorTest::release() { return command(COMMAND_RELEASE); }

// The scale is fixed at 1/2, the default of initialise. A test that initialises with another scale
// still renders with this one.
int OperatorTest::render(uint32_t fieldCount, uint32_t fieldIndex, uint8_t flags) {
    const ActionMessage m = message({.command = COMMAND_RENDER,
                                     .flags = flags,
                                     .fieldCount = fieldCount,
                                     .fieldIndex = fieldIndex,
                                     .scaleNumerator = 1,
                                     .scaleDenominator = 2});
    return OperatorAction(&m);
}

void OperatorTest::setStillClips(uint32_t a, uint32_t b, hostsim::ImageLayout layoutA, hostsim::ImageLayout layoutB) {
    // The pictures are made at the field size of this moment, so after a change of size the clips
    // must be set again.
    const int w = hostsim::fieldWidth();
    const int h = hostsim::fieldHeight();
    hostsim::setClip(0, hostsim::stillClip(solidPicture(w, h, a)), layoutA);
    hostsim::setClip(1, hostsim::stillClip(solidPicture(w, h, b)), layoutB);
}

std::vector<int> OperatorTest::loggedCodes() const {
    std::vector<int> codes;
    for (const auto& line : hostsim::log()) codes.push_back(line.code);
    return codes;
}

} // namespace vyn::testing

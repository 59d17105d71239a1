// operator_harness.h - drives one operator linked statically into a test:
// a temporary installation directory with scene files, the stand-in host set
// up with still clips, the commands as the host sends them, the settings
// block by field name, and an allocator for the working buffers that can
// fail a chosen buffer and counts what is held.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "colour/ycbcr.h"
#include "frame/entry_points.h"
#include "frame/module_state.h"
#include "frame/settings.h"
#include "frame/working_buffers.h"
#include "hostsim/host.h"
#include "ops/variant.h"
#include "tests/frame/action_message.h"
#include "tests/support/temp_dir.h"

namespace vyn::testing {

using frame::WorkingBuffer;

// The buffers' allocator of the tests: the heap, except that `failing`
// buffer returns null. Records the size and address of each buffer and how
// many are held.
struct CountingAllocator {
    static inline int failing = -1; // a WorkingBuffer value, -1 none
    static inline int held = 0;
    static inline std::map<int, std::size_t> bytes;
    static inline std::map<int, void*> lastAddress;
    static inline int allocations = 0;
    static inline std::vector<void*> released; // in the order of release

    static void install();
    static void uninstall();
};

// A Y'CbCr word.
constexpr uint32_t ycbcr(int y, int cb, int cr, int spare = 0) {
    return (uint32_t(y) << 24) | (uint32_t(cb) << 16) | (uint32_t(cr) << 8) | uint32_t(spare);
}

// What a Y'CbCr pixel becomes on its way into an operator and out again.
inline uint32_t roundTrip(uint32_t pixel) { return bgrWordToYcbcr(ycbcrToBgrWord(pixel, 0)); }

hostsim::Picture solidPicture(int width, int height, uint32_t pixel);
// A picture whose every pixel differs: Y, Cb, Cr from x and y.
hostsim::Picture patternPicture(int width, int height, int seed);

class OperatorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const OperatorVariant& op() const { return thisOperator(); }
    frame::ModuleState& state() const { return frame::moduleState(); }

    // Writes an empty scene file (its first byte 0) for scene number `number`
    // of this operator's scene text.
    void writeScene(int number);
    std::string scenePathFor(int number) const;

    // Settings by field.
    uint32_t setting(Setting s) const;
    void setSetting(Setting s, uint32_t value);
    bool has(Setting s) const { return op().settings.offsets[static_cast<int>(s)] != kAbsent; }

    int initialise(uint8_t flags = 0, int16_t numerator = 1, int16_t denominator = 2);
    int release();
    int render(uint32_t fieldCount, uint32_t fieldIndex, uint8_t flags = 0);
    int command(uint16_t command, uint16_t subCommand = 0);

    // Clips A and B of the field size showing one pixel each.
    void setStillClips(uint32_t a, uint32_t b, hostsim::ImageLayout layoutA = {}, hostsim::ImageLayout layoutB = {});

    // The codes logged since the last clear.
    std::vector<int> loggedCodes() const;

    // The fields handed back.
    std::vector<hostsim::Picture> fields;

    TempDir homeDirectory; // the installation tree of the test, removed after it
    std::filesystem::path home = homeDirectory.path();
    const InfoTag* tags = nullptr;
};

// Features only some operators have. A test of one is declared with
// OPERATOR_TEST_F and exists only in the test executables of the operators
// that have it: the others neither list nor run it (nothing is skipped).
using Feature = bool (*)(const OperatorVariant&);

namespace feature {
inline bool ownBackground(const OperatorVariant& v) { return v.pipeline.background != BackgroundRule::outgoingPicture; }
inline bool outgoingBackground(const OperatorVariant& v) { return !ownBackground(v); }
inline bool storyboard(const OperatorVariant& v) {
    return v.pipeline.background == BackgroundRule::colourTextureOrScene;
}
inline bool textures(const OperatorVariant& v) { return v.pipeline.preparesTextures; }
inline bool reverseSetting(const OperatorVariant& v) {
    return v.settings.offsets[static_cast<int>(Setting::reverse)] != kAbsent;
}
inline bool secondScene(const OperatorVariant& v) {
    return v.settings.offsets[static_cast<int>(Setting::secondSceneNumber)] != kAbsent;
}
inline bool backgroundSetting(const OperatorVariant& v) {
    return v.settings.offsets[static_cast<int>(Setting::backgroundMode)] != kAbsent;
}
inline bool backgroundSceneSetting(const OperatorVariant& v) {
    return v.settings.offsets[static_cast<int>(Setting::backgroundScene)] != kAbsent;
}
inline bool secondMirror(const OperatorVariant& v) {
    return v.settings.offsets[static_cast<int>(Setting::secondMirrorMode)] != kAbsent;
}
} // namespace feature

template <class Fixture, class Factory>
bool registerForOperator(Feature present, const char* suite, const char* name, const char* file, int line,
                         Factory factory) {
    if (!present(thisOperator())) return false;
    ::testing::RegisterTest(suite, name, nullptr, nullptr, file, line, factory);
    return true;
}

} // namespace vyn::testing

// As TEST_F(Fixture, Name), registered only where `present` (a Feature)
// holds for the operator of this executable.
#define OPERATOR_TEST_F(Fixture, Name, present)                                                                        \
    class Fixture##_##Name##_Test : public Fixture {                                                                   \
    public:                                                                                                            \
        void TestBody() override;                                                                                      \
    };                                                                                                                 \
    [[maybe_unused]] const bool Fixture##_##Name##_registered = ::vyn::testing::registerForOperator<Fixture>(          \
        present, #Fixture, #Name, __FILE__, __LINE__, []() -> Fixture* { return new Fixture##_##Name##_Test; });       \
    void Fixture##_##Name##_Test::TestBody()

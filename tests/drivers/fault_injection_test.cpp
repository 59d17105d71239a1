// Every host call the operator makes fails in turn, at initialise and at each
// field of a short transition: the command reports the failure with its code
// (or, where the call has no result, carries on), nothing the host handed out
// is left behind, and the fields after it are the fields of a run without
// failures.
#include <array>
#include <cstring>
#include <optional>

#include "engine/scene/file_writers.h"
#include "host/hosttex.h"
#include "tests/frame/operator_harness.h"

namespace vyn::testing {
namespace {

using hostsim::HostCall;

constexpr int kW = 40;
constexpr int kH = 30;
constexpr uint32_t kFields = 3;
constexpr uint32_t kStoryboardScene = 9;
const uint32_t kPixelA = ycbcr(170, 90, 160);
const uint32_t kPixelB = ycbcr(80, 180, 100);

// What a background needs from the host.
enum class Background { colour, texture, texturePreview, storyboard };

const char* nameOf(Background b) {
    switch (b) {
    case Background::colour: return "colour";
    case Background::texture: return "texture";
    case Background::texturePreview: return "texture prepared for previews";
    case Background::storyboard: return "storyboard";
    }
    return "?";
}

// Phase 0 is the initialise command, phase k + 1 the render of field k.
constexpr int kPhases = 1 + static_cast<int>(kFields);

struct CleanRun {
    std::array<std::array<int, hostsim::kHostCallCount>, kPhases> calls{};
    std::vector<hostsim::Picture> fields;
};

// What the command does when the `occurrence`-th call (from 1) of `call`
// in its phase fails: its result and the code it logs (none: nothing).
struct Expected {
    int result;
    std::optional<int> code;
};

Expected expectedFailure(HostCall call, bool initialise, int occurrence) {
    const FieldCodes& codes = thisOperator().fieldCodes;
    switch (call) {
    case HostCall::allocImage: // texture images and the preview reduction
    case HostCall::getTexture: // the texture picture
        return initialise ? Expected{-1, std::nullopt} : Expected{-1, 0};
    case HostCall::tileTexture: // no result to look at: the initialise succeeds
        return Expected{0, std::nullopt};
    case HostCall::getField: return Expected{-1, occurrence == 1 ? codes.fieldA : codes.fieldB};
    case HostCall::fieldFromScene: // this field alone shows the background colour
        return Expected{0, std::nullopt};
    case HostCall::count: break;
    }
    return Expected{-2, std::nullopt};
}

class FaultInjection : public OperatorTest {
protected:
    void SetUp() override {
        OperatorTest::SetUp();
        writeScene();
    }

    // A quad carrying surface 1 and 2, turned so that its outlines cross
    // pixels and the smoothing pass has work.
    void writeScene() {
        writers::ObjectData quad;
        quad.points = {{-0.9f, -0.7f, 0.0f}, {0.9f, -0.7f, 0.0f}, {0.9f, 0.7f, 0.0f}, {-0.9f, 0.7f, 0.0f}};
        quad.faces = {
            writers::makeFace(0, 1, 2, 1, {1, 1, 0, 1, 0, 0}), writers::makeFace(0, 2, 3, 2, {1, 1, 0, 0, 1, 0}),
            writers::makeFace(0, 2, 1, 1, {1, 1, 0, 0, 0, 1}), writers::makeFace(0, 3, 2, 2, {1, 1, 1, 0, 0, 0})};
        ASSERT_TRUE(writers::writeFile((home / "programs/vyn/objects/quad.hlw").string(), writers::encodeObject(quad)));
        writers::SceneRecordData record = writers::restingRecord("objects/quad.hlw");
        const Keyframe turn[] = {writers::makeKey(0, 0.2f), writers::makeKey(kSceneEndTime, 1.1f)};
        record.tracks[kRotationZ] = writers::makeTrack(turn);
        const writers::SceneRecordData records[] = {record};
        for (int scene = 0; scene < 2; ++scene)
            ASSERT_TRUE(writers::writeFile(scenePathFor(scene), writers::encodeScene(records)));
    }

    // False when this operator has no such background.
    bool useBackground(Background b) {
        const PipelineVariant& p = op().pipeline;
        switch (b) {
        case Background::colour: return true;
        case Background::texture:
        case Background::texturePreview: {
            if (!p.preparesTextures) return false;
            setSetting(Setting::backgroundMode, 1);
            auto* prefs = static_cast<TexturePrefs*>(frame::texturePrefs());
            std::strcpy(prefs->path, "wall.png");
            prefs->tiling = TEXTURE_CENTRE;
            hostsim::setPictureLoader([](const std::string&, hostsim::Picture& out) {
                out = patternPicture(13, 7, 5);
                return true;
            });
            initialiseFlags_ = b == Background::texturePreview ? ACTION_FLAG_PREVIEW : 0;
            return true;
        }
        case Background::storyboard:
            if (p.background != BackgroundRule::colourTextureOrScene) return false;
            hostsim::addStoryboardClip(kStoryboardScene, hostsim::stillClip(patternPicture(kW, kH, 9), 4),
                                       {1, 2, 0, 3});
            setSetting(Setting::backgroundMode, 2);
            setSetting(Setting::backgroundScene, kStoryboardScene);
            return true;
        }
        return false;
    }

    int runPhase(int phase) {
        return phase == 0 ? initialise(initialiseFlags_, 1, 2) : render(kFields, static_cast<uint32_t>(phase - 1));
    }

    static std::array<int, hostsim::kHostCallCount> callCounts() {
        std::array<int, hostsim::kHostCallCount> counts{};
        for (int c = 0; c < hostsim::kHostCallCount; ++c) counts[c] = hostsim::callCount(static_cast<HostCall>(c));
        return counts;
    }

    CleanRun cleanRun() {
        CleanRun run;
        fields.clear();
        for (int phase = 0; phase < kPhases; ++phase) {
            const auto before = callCounts();
            EXPECT_EQ(runPhase(phase), 0) << "phase " << phase << " without failures";
            const auto after = callCounts();
            for (int c = 0; c < hostsim::kHostCallCount; ++c) run.calls[phase][c] = after[c] - before[c];
        }
        run.fields = fields;
        release();
        return run;
    }

    // The `occurrence`-th call of `call` in `phase` fails; the phases before
    // it run without failures.
    void failInPhase(const CleanRun& clean, int phase, HostCall call, int occurrence) {
        const std::string where = std::string(hostsim::hostCallName(call)) + " call " + std::to_string(occurrence) +
                                  (phase == 0 ? " of initialise" : " of field " + std::to_string(phase - 1));
        SCOPED_TRACE(where);
        fields.clear();
        for (int before = 0; before < phase; ++before) ASSERT_EQ(runPhase(before), 0);
        const int liveBefore = hostsim::liveImages();
        const std::size_t fieldsBefore = fields.size();
        hostsim::clearLog();
        hostsim::failCall(call, occurrence);
        const int result = runPhase(phase);
        hostsim::failCall(call, 0);

        const Expected expected = expectedFailure(call, phase == 0, occurrence);
        EXPECT_EQ(result, expected.result);
        if (expected.code) {
            EXPECT_EQ(loggedCodes(), std::vector<int>{*expected.code});
        } else {
            EXPECT_TRUE(loggedCodes().empty()) << "first code " << loggedCodes().front();
        }
        if (phase > 0) {
            EXPECT_EQ(hostsim::liveImages(), liveBefore) << "images of the failed field left behind";
            EXPECT_EQ(fields.size(), fieldsBefore + (result == 0 ? 1 : 0));
        }

        // Recovery: a failed initialise is released and sent again; after a
        // failed field, that field and the next ones render as in the clean run.
        int first = phase;
        if (phase == 0) {
            release();
            EXPECT_EQ(hostsim::liveImages(), 0) << "images of the failed initialise left behind";
            ASSERT_EQ(runPhase(0), 0);
            first = 1;
        }
        for (int next = first; next < kPhases; ++next) {
            fields.clear();
            ASSERT_EQ(runPhase(next), 0) << "field " << next - 1 << " after the failure";
            ASSERT_EQ(fields.size(), 1u);
            EXPECT_TRUE(fields[0].pixels == clean.fields[static_cast<std::size_t>(next - 1)].pixels)
                << "field " << next - 1 << " differs from the run without failures";
        }
        release();
        EXPECT_EQ(hostsim::liveImages(), 0);
        EXPECT_EQ(CountingAllocator::held, 0);
    }

    uint8_t initialiseFlags_ = 0;
};

TEST_F(FaultInjection, EveryHostCallFailsInTurnAtEveryPhase) {
    int failuresTried = 0;
    int callsSeen[hostsim::kHostCallCount] = {};
    for (const Background background :
         {Background::colour, Background::texture, Background::texturePreview, Background::storyboard}) {
        SCOPED_TRACE(nameOf(background));
        hostsim::reset();
        hostsim::setFieldSize(kW, kH);
        setStillClips(kPixelA, kPixelB, {3, 2, 1, 1}, {0, 1, 2, 0});
        GetOperatorInfo(); // the defaults again
        if (void* prefs = frame::texturePrefs()) std::memset(prefs, 0, sizeof(TexturePrefs));
        initialiseFlags_ = 0;
        if (!useBackground(background)) continue;
        fields.clear();
        hostsim::setFieldSink([this](const hostsim::Picture& field) {
            fields.push_back(field);
            return 0;
        });
        const CleanRun clean = cleanRun();
        ASSERT_EQ(clean.fields.size(), kFields);
        ASSERT_EQ(clean.fields[0].width, kW);
        for (int phase = 0; phase < kPhases; ++phase)
            for (int c = 0; c < hostsim::kHostCallCount; ++c)
                for (int occurrence = 1; occurrence <= clean.calls[phase][c]; ++occurrence) {
                    failInPhase(clean, phase, static_cast<HostCall>(c), occurrence);
                    ++callsSeen[c];
                    ++failuresTried;
                    if (HasFatalFailure()) return;
                }
    }
    EXPECT_EQ(hostsim::faults(), 0) << hostsim::faultMessages().front();
    // Every kind of call the operator makes was made to fail at least once.
    EXPECT_GT(callsSeen[static_cast<int>(HostCall::getField)], 0);
    if (op().pipeline.preparesTextures) {
        for (const HostCall call : {HostCall::allocImage, HostCall::getTexture, HostCall::tileTexture}) {
            EXPECT_GT(callsSeen[static_cast<int>(call)], 0) << hostsim::hostCallName(call);
        }
    }
    if (op().pipeline.background == BackgroundRule::colourTextureOrScene) {
        EXPECT_GT(callsSeen[static_cast<int>(HostCall::fieldFromScene)], 0);
    }
    EXPECT_GT(failuresTried, 0);
}

} // namespace
} // namespace vyn::testing

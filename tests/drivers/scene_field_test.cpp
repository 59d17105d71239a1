// Fields with a real scene: a small picture quad at rest, turned a little
// about z so that its outlines cross pixels. Which picture it carries, and
// the smoothing pass running outside previews only.
#include <algorithm>
#include <cstring>
#include <vector>

#include "colour/ycbcr.h"
#include "engine/scene/file_writers.h"
#include "host/hostop.h"
#include "tests/frame/operator_harness.h"

namespace vyn::testing {
namespace {

constexpr int kW = 96;
constexpr int kH = 72;
const uint32_t kPixelA = ycbcr(170, 90, 160);
const uint32_t kPixelB = ycbcr(80, 180, 100);

class SceneField : public OperatorTest {
protected:
    void SetUp() override {
        OperatorTest::SetUp();
        hostsim::setFieldSize(kW, kH);
        setStillClips(kPixelA, kPixelB);
        writeQuadObject();
        writeQuadScene(0);
        setSetting(Setting::lightingMode, 0);
    }

    // Half the frame's width and height, both windings so that it shows
    // whichever way it faces; the whole picture on surface 1.
    void writeQuadObject() {
        writers::ObjectData quad;
        quad.points = {{-0.72f, -0.576f, 0.0f}, {0.72f, -0.576f, 0.0f}, {0.72f, 0.576f, 0.0f}, {-0.72f, 0.576f, 0.0f}};
        const std::array<float, 6> uvA = {1, 1, 0, 1, 0, 0};
        const std::array<float, 6> uvB = {1, 1, 0, 0, 1, 0};
        const std::array<float, 6> uvC = {1, 1, 0, 0, 0, 1};
        const std::array<float, 6> uvD = {1, 1, 1, 0, 0, 0};
        quad.faces = {writers::makeFace(0, 1, 2, 1, uvA), writers::makeFace(0, 2, 3, 1, uvB),
                      writers::makeFace(0, 2, 1, 1, uvC), writers::makeFace(0, 3, 2, 1, uvD)};
        ASSERT_TRUE(writers::writeFile((home / "programs/vyn/objects/quad.hlw").string(), writers::encodeObject(quad)));
    }

    void writeQuadScene(int number) {
        writers::SceneRecordData record = writers::restingRecord("objects/quad.hlw");
        record.tracks[kRotationZ] = writers::constantTrack(0.3f);
        const writers::SceneRecordData records[] = {record};
        ASSERT_TRUE(writers::writeFile(scenePathFor(number), writers::encodeScene(records)));
    }

    // The picture the quad's surface 1 carries in scene 0 by the operator's
    // rules, not reversed.
    uint32_t surfaceOnePicture() const {
        return op().pipeline.passes == PassRule::incomingOverOutgoing ? kPixelB : kPixelA;
    }

    uint32_t backgroundAt(int x, int y) const {
        (void)x;
        (void)y;
        return op().pipeline.background == BackgroundRule::outgoingPicture
                   ? roundTrip(kPixelA)
                   : roundTrip(setting(Setting::backgroundColour));
    }
};

TEST_F(SceneField, QuadCarriesTheOperatorsPictureOverTheBackground) {
    ASSERT_EQ(initialise(), 0);
    ASSERT_EQ(render(10, 4), 0);
    const hostsim::Picture& f = fields.back();
    EXPECT_EQ(f.at(kW / 2, kH / 2), roundTrip(surfaceOnePicture())) << std::hex << f.at(kW / 2, kH / 2);
    EXPECT_EQ(f.at(1, 1), backgroundAt(1, 1));
    EXPECT_EQ(f.at(kW - 2, kH - 2), backgroundAt(kW - 2, kH - 2));
}

// The renderer polls the host's abort once for every face of the quad, and
// an abort the host reports does not stop the field.
TEST_F(SceneField, HostAbortIsPolledPerFaceAndNotActedUpon) {
    ASSERT_EQ(initialise(), 0);
    hostsim::setAbort(true);
    const int before = hostsim::abortPolls();
    ASSERT_EQ(render(10, 4, ACTION_FLAG_PREVIEW), 0);
    EXPECT_GE(hostsim::abortPolls() - before, 4);
    EXPECT_EQ(fields.back().at(kW / 2, kH / 2), roundTrip(surfaceOnePicture()));
    hostsim::setAbort(false);
}

// Reversed, the pictures change places where the operator's reverse rule
// says so: the quad and (in VYN1) the background.
OPERATOR_TEST_F(SceneField, ReverseSwapsThePicturesByTheOperatorsRule, feature::reverseSetting) {
    ASSERT_EQ(initialise(), 0);
    const ReverseRule rule = op().pipeline.reverse;
    for (uint32_t reverse : {1u, 2u}) {
        setSetting(Setting::reverse, reverse);
        const bool reversed =
            (rule == ReverseRule::nonZero && reverse != 0) || (rule == ReverseRule::exactlyOne && reverse == 1);
        ASSERT_EQ(render(10, 4), 0);
        const uint32_t unreversed = surfaceOnePicture();
        const uint32_t expected = reversed ? (unreversed == kPixelA ? kPixelB : kPixelA) : unreversed;
        EXPECT_EQ(fields.back().at(kW / 2, kH / 2), roundTrip(expected)) << "reverse " << reverse;
        if (op().pipeline.background == BackgroundRule::outgoingPicture) {
            EXPECT_EQ(fields.back().at(1, 1), roundTrip(reversed ? kPixelB : kPixelA)) << "reverse " << reverse;
        }
    }
}

// A quad whose faces all carry the texture coordinates (0, 0) shows the
// pictures' top-left pixel everywhere, unless the operator generates planar
// coordinates after loading (VYN4), which spread the whole picture over it.
TEST_F(SceneField, PlanarCoordinatesOnlyWhereTheOperatorMakesThem) {
    writers::ObjectData flat;
    flat.points = {{-0.72f, -0.576f, 0.0f}, {0.72f, -0.576f, 0.0f}, {0.72f, 0.576f, 0.0f}, {-0.72f, 0.576f, 0.0f}};
    flat.faces = {writers::makeFace(0, 1, 2, 1), writers::makeFace(0, 2, 3, 1), writers::makeFace(0, 2, 1, 1),
                  writers::makeFace(0, 3, 2, 1)};
    ASSERT_TRUE(writers::writeFile((home / "programs/vyn/objects/flat.hlw").string(), writers::encodeObject(flat)));
    const writers::SceneRecordData records[] = {writers::restingRecord("objects/flat.hlw")};
    ASSERT_TRUE(writers::writeFile(scenePathFor(2), writers::encodeScene(records)));
    setSetting(Setting::sceneNumber, 2);
    const hostsim::Picture a = patternPicture(kW, kH, 3);
    const hostsim::Picture b = patternPicture(kW, kH, 8);
    hostsim::setClip(0, hostsim::stillClip(a));
    hostsim::setClip(1, hostsim::stillClip(b));
    ASSERT_EQ(initialise(), 0);
    ASSERT_EQ(render(10, 4), 0);
    const hostsim::Picture& carried = surfaceOnePicture() == kPixelA ? a : b;
    const uint32_t corner = roundTrip(carried.at(0, 0));
    const uint32_t centre = fields.back().at(kW / 2, kH / 2);
    if (op().pipeline.planarCoordinates) {
        EXPECT_NE(centre, corner);
    } else {
        EXPECT_EQ(centre, corner) << std::hex << centre;
    }
}

// With the largest smoothing grid the outlines change; a preview renders as
// if there were no smoothing at all.
TEST_F(SceneField, SmoothingRunsOutsidePreviewsOnly) {
    const uint32_t largest = static_cast<uint32_t>(op().highestSmoothingChoice);
    state().choice.current = 0;
    ASSERT_EQ(initialise(), 0);
    ASSERT_EQ(render(10, 4), 0);
    const std::vector<uint32_t> plain = fields.back().pixels;

    state().choice.current = largest;
    ASSERT_EQ(initialise(), 0);
    ASSERT_GT(state().render.smoothingFactor, 4);
    ASSERT_EQ(render(10, 4), 0);
    const std::vector<uint32_t> smoothed = fields.back().pixels;
    ASSERT_EQ(render(10, 4, ACTION_FLAG_PREVIEW), 0);
    const std::vector<uint32_t> preview = fields.back().pixels;

    int changed = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) changed += plain[i] != smoothed[i];
    EXPECT_GT(changed, 0) << "smoothing changes the outlines";
    EXPECT_LT(changed, static_cast<int>(plain.size()) / 4) << "and only the outlines";
    EXPECT_EQ(preview, plain);
}

// The depth and outline clears and the frame's colour fill are left out
// where the pipeline knows the buffer holds what they would write (no face
// drawn since). Over fields that draw, draw nothing (the scene slot emptied
// for the field), draw elsewhere (the quad mirrored), previews and a new
// background colour, with and without smoothing, every field and every
// byte of the frame, the depth buffer and the edge mask come out as with
// every clear and fill done: the reference run polls through the host's
// poll itself, which counts no faces, so nothing is left out there.
TEST_F(SceneField, BuffersLeftAsTheyAreMatchFullClearsOverASequence) {
    struct Step {
        bool draws;
        uint32_t mirror;
        bool preview;
        bool newColour;
    };
    const Step steps[] = {{true, 0, false, false},  {false, 0, false, false}, {false, 0, false, false},
                          {true, 1, false, false},  {false, 0, false, false}, {false, 0, true, false},
                          {true, 2, true, false},   {false, 0, true, false},  {false, 0, false, false},
                          {false, 0, false, true},  {false, 0, false, false}, {true, 3, false, false},
                          {true, 0, false, false},  {false, 0, false, false}, {true, 1, false, true},
                          {false, 0, false, false}};
    struct Snapshot {
        std::vector<uint32_t> field, frame;
        std::vector<float> depth;
        std::vector<uint8_t> mask;
        bool operator==(const Snapshot&) const = default;
    };
    const int pixels = kW * kH;
    const auto run = [&](uint32_t smoothing, bool counting) {
        std::vector<Snapshot> out;
        state().choice.current = smoothing;
        setSetting(Setting::backgroundColour, ycbcr(120, 100, 150, 0xFF));
        setSetting(Setting::mirrorMode, 0);
        EXPECT_EQ(initialise(), 0);
        RenderState& r = state().render;
        // The same start in both runs (the fill keeps byte 3 of the frame).
        for (int k = 0; k < pixels; ++k) {
            r.frameBuffer[k] = static_cast<uint32_t>(k) * 2654435761u;
            r.depthBuffer[k] = 7.0f;
            r.edgeMask[k] = 0x5A;
        }
        int (*const poll)() = r.pollAbort;
        if (!counting) r.pollAbort = opChkAbort;
        SceneEntry* const entries = r.scenes[0].entries;
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            const Step& step = steps[i];
            if (has(Setting::mirrorMode)) setSetting(Setting::mirrorMode, step.mirror);
            if (step.newColour) setSetting(Setting::backgroundColour, ycbcr(60 + 10 * int(i), 140, 110, 0xFF));
            r.scenes[0].entries = step.draws ? entries : nullptr;
            EXPECT_EQ(render(10, static_cast<uint32_t>(i % 10), step.preview ? ACTION_FLAG_PREVIEW : 0), 0) << i;
            r.scenes[0].entries = entries;
            out.push_back({fields.back().pixels, std::vector<uint32_t>(r.frameBuffer, r.frameBuffer + pixels),
                           std::vector<float>(r.depthBuffer, r.depthBuffer + pixels),
                           std::vector<uint8_t>(r.edgeMask, r.edgeMask + pixels)});
        }
        EXPECT_EQ(state().fieldMemory.countsFaces, counting);
        r.pollAbort = poll;
        EXPECT_EQ(release(), 0);
        return out;
    };
    for (uint32_t smoothing : {0u, static_cast<uint32_t>(op().highestSmoothingChoice)}) {
        const std::vector<Snapshot> kept = run(smoothing, true);
        const std::vector<Snapshot> full = run(smoothing, false);
        ASSERT_EQ(kept.size(), full.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_TRUE(kept[i].field == full[i].field) << "field " << i << ", smoothing choice " << smoothing;
            EXPECT_TRUE(kept[i].frame == full[i].frame) << "frame " << i << ", smoothing choice " << smoothing;
            EXPECT_TRUE(kept[i].depth == full[i].depth) << "depth " << i << ", smoothing choice " << smoothing;
            EXPECT_TRUE(kept[i].mask == full[i].mask) << "mask " << i << ", smoothing choice " << smoothing;
        }
    }
}

// The clears and the fill write again only the rows faces drew into since
// (the rasteriser's record of drawn entries). Each sequence below is run
// counting faces and again polling through the host's poll, which counts
// none, so that every field clears and fills in full; after every field the
// frame, the depth buffer and the edge mask must agree over the largest
// frame of the sequence (past the field's own size too). The sequences put
// a stale entry where a record one row short, or kept at the wrong size,
// would leave it: faces on the first and the last row, frames growing and
// shrinking between fields, previews (which keep the mask) before full
// fields, a second initialise at another smoothing factor, and a smoothing
// tile (n x n depth entries) longer than a row of the narrow frames.
TEST_F(SceneField, RowLimitedClearsAndFillsMatchFullOnes) {
    enum Place { centre, top, bottom, none };
    struct Step {
        int width, height;
        Place place;
        bool preview = false;
        int smoothing = -1; // initialise again with this choice first (-1: not)
    };
    struct Sequence {
        const char* name;
        int smoothing;
        std::vector<Step> steps;
    };
    const int most = op().highestSmoothingChoice;
    const Sequence sequences[] = {
        {"first and last rows",
         most,
         {{kW, kH, top}, {kW, kH, bottom}, {kW, kH, none}, {kW, kH, bottom}, {kW, kH, top}, {kW, kH, centre}}},
        {"sizes change",
         most,
         {{kW, kH, bottom}, {40, 30, bottom}, {120, 90, top}, {40, 30, none}, {120, 90, none}, {kW, kH, centre},
          {120, 90, bottom}, {kW, kH, top}}},
        {"previews keep the mask",
         most,
         {{kW, kH, top}, {kW, kH, bottom, true}, {kW, kH, none, true}, {kW, kH, centre}, {kW, kH, none, true},
          {kW, kH, none}, {40, 30, top, true}, {kW, kH, bottom}}},
        {"tile longer than a row",
         most,
         {{40, 30, centre}, {40, 30, none}, {40, 30, bottom}, {40, 30, top}, {kW, kH, none}, {40, 30, top}}},
        {"initialised again",
         0,
         {{kW, kH, top}, {kW, kH, bottom, false, most}, {40, 30, centre}, {40, 30, none, false, 0}, {kW, kH, bottom},
          {kW, kH, top, false, most}, {kW, kH, none}}},
    };
    constexpr int kLargest = 120 * 90;
    constexpr float kShift = 0.7f; // the quad's top edge (y - 0.7) or bottom edge (y + 0.7) leaves the frame
    struct Snapshot {
        std::vector<uint32_t> field, frame;
        std::vector<float> depth;
        std::vector<uint8_t> mask;
        bool operator==(const Snapshot&) const = default;
    };
    // The same start in both runs (the fill keeps byte 3 of the frame).
    const auto scribble = [&] {
        RenderState& r = state().render;
        for (int k = 0; k < kLargest; ++k) {
            r.frameBuffer[k] = static_cast<uint32_t>(k) * 2654435761u;
            r.depthBuffer[k] = 7.0f;
            r.edgeMask[k] = 0x5A;
        }
    };
    const auto run = [&](const Sequence& sequence, bool counting) {
        std::vector<Snapshot> out;
        state().choice.current = static_cast<uint32_t>(sequence.smoothing);
        setSetting(Setting::backgroundColour, ycbcr(120, 100, 150, 0xFF));
        hostsim::setFieldSize(kW, kH);
        EXPECT_EQ(initialise(), 0);
        scribble();
        RenderState& r = state().render;
        int (*const poll)() = r.pollAbort;
        for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
            const Step& step = sequence.steps[i];
            if (step.smoothing >= 0) {
                EXPECT_EQ(release(), 0);
                state().choice.current = static_cast<uint32_t>(step.smoothing);
                EXPECT_EQ(initialise(), 0);
                scribble();
            }
            // The scene as loaded by the last initialise, at rest (y = 0).
            SceneEntry* const entries = r.scenes[0].entries;
            EXPECT_NE(entries, nullptr);
            if (entries == nullptr) break;
            if (!counting) r.pollAbort = opChkAbort;
            hostsim::setFieldSize(step.width, step.height);
            setStillClips(kPixelA, kPixelB);
            const float shift = step.place == top ? -kShift : step.place == bottom ? kShift : 0.0f;
            entries[0].tracks[kPositionY].keys[0].value = shift;
            r.scenes[0].entries = step.place == none ? nullptr : entries;
            EXPECT_EQ(render(10, static_cast<uint32_t>(i % 10), step.preview ? ACTION_FLAG_PREVIEW : 0), 0) << i;
            r.scenes[0].entries = entries;
            r.pollAbort = poll;
            if (i + 1 == sequence.steps.size()) entries[0].tracks[kPositionY].keys[0].value = 0.0f;
            // The quad's outline reaches the row it is put on.
            const std::size_t w = static_cast<std::size_t>(step.width);
            const std::size_t lastRow = w * static_cast<std::size_t>(step.height - 1);
            const auto markedInRow = [&](std::size_t start) {
                return std::find(r.edgeMask + start, r.edgeMask + start + w, 0xFF) != r.edgeMask + start + w;
            };
            if (step.place == top) {
                EXPECT_TRUE(markedInRow(0)) << sequence.name << ", field " << i;
            } else if (step.place == bottom) {
                EXPECT_TRUE(markedInRow(lastRow)) << sequence.name << ", field " << i;
            }
            out.push_back({fields.back().pixels, std::vector<uint32_t>(r.frameBuffer, r.frameBuffer + kLargest),
                           std::vector<float>(r.depthBuffer, r.depthBuffer + kLargest),
                           std::vector<uint8_t>(r.edgeMask, r.edgeMask + kLargest)});
        }
        EXPECT_EQ(release(), 0);
        return out;
    };
    for (const Sequence& sequence : sequences) {
        const std::vector<Snapshot> kept = run(sequence, true);
        const std::vector<Snapshot> full = run(sequence, false);
        ASSERT_EQ(kept.size(), full.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_TRUE(kept[i].field == full[i].field) << sequence.name << ": field " << i;
            EXPECT_TRUE(kept[i].frame == full[i].frame) << sequence.name << ": frame " << i;
            EXPECT_TRUE(kept[i].depth == full[i].depth) << sequence.name << ": depth " << i;
            EXPECT_TRUE(kept[i].mask == full[i].mask) << sequence.name << ": mask " << i;
        }
    }
}

} // namespace
} // namespace vyn::testing

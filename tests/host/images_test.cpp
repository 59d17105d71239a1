// Images of the stand-in host: layout of clip fields, the last-frame rule,
// allocation, fault injection, release bookkeeping and the field hand-back.
#include <algorithm>
#include <climits>
#include <set>

#include "host/hostmain.h"
#include "host/hostop.h"
#include "host/hostopcommon.h"
#include "tests/host/host_fixture.h"

namespace vyn::testing {
namespace {

using ImagesTest = HostTest;

struct LayoutCase {
    const char* name;
    ImageLayout layout;
    int stride, bufferHeight, xOrigin, yOrigin;
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class FieldLayoutTest : public HostTest, public ::testing::WithParamInterface<LayoutCase> {};

// The record describes the clip's frame at (y + yOrigin) * stride + xOrigin
// + x, and every other word of the buffer is the padding word.
TEST_P(FieldLayoutTest, VisibleAreaLiesWhereTheRecordSaysAndTheRestIsPadding) {
    const LayoutCase& c = GetParam();
    setClip(0, labelledClip(1, 5, 3), c.layout);
    OpImage* image = opGetField(0, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 5);
    EXPECT_EQ(image->height, 3);
    EXPECT_EQ(image->stride, c.stride);
    EXPECT_EQ(image->bufferHeight, c.bufferHeight);
    EXPECT_EQ(image->xOrigin, c.xOrigin);
    EXPECT_EQ(image->yOrigin, c.yOrigin);

    int padding = 0;
    for (int row = 0; row < image->bufferHeight; ++row)
        for (int column = 0; column < image->stride; ++column) {
            const int x = column - image->xOrigin, y = row - image->yOrigin;
            const uint32_t word = image->pixels[static_cast<size_t>(row) * image->stride + column];
            if (x >= 0 && x < 5 && y >= 0 && y < 3) EXPECT_EQ(word, labelled(0, x, y)) << "pixel " << x << ", " << y;
            else padding += word == kPaddingPixel;
        }
    EXPECT_EQ(padding, c.stride * c.bufferHeight - 15);
    opFreeImage(image);
}

INSTANTIATE_TEST_SUITE_P(Layouts, FieldLayoutTest,
                         ::testing::Values(LayoutCase{"packed", {}, 5, 3, 0, 0},
                                           LayoutCase{"stride", {4, 0, 0, 0}, 9, 3, 0, 0},
                                           LayoutCase{"origin", {0, 2, 1, 0}, 7, 4, 2, 1},
                                           LayoutCase{"everything", {3, 1, 2, 2}, 9, 7, 1, 2},
                                           LayoutCase{"negativeCountsAsZero", {-4, -1, -1, -2}, 5, 3, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImagesTest, FieldIndexIsFrameIndexAndIndicesPastTheEndGiveTheLastFrame) {
    std::vector<uint32_t> asked;
    setClip(1, labelledClip(3, 2, 2, &asked));
    const struct {
        int field;
        int frame;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {100, 2}, {INT_MAX, 2}};
    for (const auto& c : cases) {
        OpImage* image = opGetField(1, c.field);
        ASSERT_NE(image, nullptr) << c.field;
        EXPECT_EQ(visible(*image, 1, 1), labelled(c.frame, 1, 1)) << c.field;
        opFreeImage(image);
    }
    EXPECT_EQ(asked, (std::vector<uint32_t>{0, 1, 2, 2, 2, 2})); // never past the last frame
}

TEST_F(ImagesTest, GetFieldGivesNullWithoutClipForBadArgumentsAndForFramesThatCannotBeHad) {
    EXPECT_EQ(opGetField(0, 0), nullptr); // no clip
    setClip(0, labelledClip(4, 2, 2, nullptr, 2));
    setClip(1, labelledClip(4, 2, 2));
    EXPECT_EQ(opGetField(0, 2), nullptr); // the source refuses frame 2
    EXPECT_EQ(opGetField(0, -1), nullptr);
    EXPECT_EQ(opGetField(2, 0), nullptr);
    EXPECT_EQ(opGetField(-1, 0), nullptr);
    EXPECT_EQ(liveImages(), 0);
    OpImage* image = opGetField(0, 1);
    EXPECT_NE(image, nullptr);
    opFreeImage(image);
    setClip(0, nullptr);
    EXPECT_EQ(opGetField(0, 1), nullptr);
}

TEST_F(ImagesTest, EveryImageIsFresh) {
    setClip(0, labelledClip(1, 2, 2));
    OpImage* first = opGetField(0, 0);
    first->pixels[0] = 0; // what the operator writes into one field
    OpImage* second = opGetField(0, 0);
    EXPECT_NE(first->pixels, second->pixels);
    EXPECT_EQ(visible(*second, 0, 0), labelled(0, 0, 0));
    opFreeImage(first);
    opFreeImage(second);
}

struct AllocationCase {
    int width, height;
    bool made;
    int expectWidth, expectHeight;
};

TEST_F(ImagesTest, AllocationHonoursSizesAndRefusesNonsense) {
    ASSERT_TRUE(setFieldSize(64, 48));
    const AllocationCase cases[] = {
        {-1, -1, true, 64, 48},
        {10, 20, true, 10, 20},
        {1, 1, true, 1, 1},
        {kMaxImageSide, 1, true, kMaxImageSide, 1},
        {0, 5, false, 0, 0},
        {5, 0, false, 0, 0},
        {-1, 5, false, 0, 0},
        {5, -1, false, 0, 0},
        {-2, -2, false, 0, 0},
        {kMaxImageSide + 1, 1, false, 0, 0},
        {100000, 100000, false, 0, 0},
        {INT_MIN, INT_MIN, false, 0, 0},
    };
    for (const AllocationCase& c : cases) {
        OpImage* image = opAllocImage(c.width, c.height, 1, 0);
        EXPECT_EQ(image != nullptr, c.made) << c.width << " x " << c.height;
        if (!image) continue;
        EXPECT_EQ(image->width, c.expectWidth);
        EXPECT_EQ(image->height, c.expectHeight);
        EXPECT_EQ(image->stride, image->width); // packed
        EXPECT_EQ(image->bufferHeight, image->height);
        EXPECT_EQ(image->xOrigin, 0);
        EXPECT_EQ(image->yOrigin, 0);
        image->pixels[static_cast<size_t>(image->stride) * image->bufferHeight - 1] = 0; // the last word exists
        opFreeImage(image);
    }
    EXPECT_EQ(liveImages(), 0);
}

TEST_F(ImagesTest, FieldSizeRefusesSizesNoImageCouldHave) {
    EXPECT_EQ(fieldWidth(), 720);
    EXPECT_EQ(fieldHeight(), 576);
    EXPECT_FALSE(setFieldSize(0, 10));
    EXPECT_FALSE(setFieldSize(10, kMaxImageSide + 1));
    EXPECT_EQ(fieldWidth(), 720);
    EXPECT_TRUE(setFieldSize(3840, 2160));
    EXPECT_EQ(fieldHeight(), 2160);
}

TEST_F(ImagesTest, InjectedAllocationFailureHitsExactlyTheNthCall) {
    failImageAllocation(2);
    OpImage* first = opAllocImage(4, 4, 1, 0);
    OpImage* second = opAllocImage(4, 4, 1, 0);
    OpImage* third = opAllocImage(4, 4, 1, 0);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    opFreeImage(first);
    opFreeImage(third);

    failImageAllocation(1);
    failImageAllocation(0); // switched off again
    OpImage* image = opAllocImage(4, 4, 1, 0);
    EXPECT_NE(image, nullptr);
    opFreeImage(image);
}

TEST_F(ImagesTest, InjectedFieldFailureHitsOnlyThatClip) {
    setClip(0, labelledClip(1, 2, 2));
    setClip(1, labelledClip(1, 2, 2));
    failGetField(1);
    EXPECT_EQ(opGetField(1, 0), nullptr);
    OpImage* a = opGetField(0, 0);
    EXPECT_NE(a, nullptr);
    failGetField(-1);
    OpImage* b = opGetField(1, 0);
    EXPECT_NE(b, nullptr);
    opFreeImage(a);
    opFreeImage(b);
}

TEST_F(ImagesTest, LiveImagesCountsWhatIsHandedOutAndNotReleased) {
    setClip(0, labelledClip(1, 2, 2));
    OpImage* a = opGetField(0, 0);
    OpImage* b = opAllocImage(-1, -1, 1, 0);
    EXPECT_EQ(liveImages(), 2);
    opFreeImage(a);
    EXPECT_EQ(liveImages(), 1);
    opFreeImage(b);
    EXPECT_EQ(liveImages(), 0);
    EXPECT_EQ(faults(), 0);
}

TEST_F(ImagesTest, FreeingNullIsNothingAndFreeingAStrangerOrTwiceIsAFaultNotACrash) {
    opFreeImage(nullptr);
    EXPECT_EQ(faults(), 0);

    OpImage stranger{};
    opFreeImage(&stranger);
    EXPECT_EQ(faults(), 1);

    OpImage* image = opAllocImage(2, 2, 1, 0);
    opFreeImage(image);
    opFreeImage(image);
    EXPECT_EQ(faults(), 2);
    EXPECT_EQ(faultMessages().size(), 2u);
    EXPECT_EQ(liveImages(), 0);
}

// Operators write only into the visible area: a write into the padding is
// noted when the image comes back, whether freed or put.
TEST_F(ImagesTest, WritingOutsideTheVisibleAreaIsAFaultOnRelease) {
    const ImageLayout layout{2, 1, 1, 1}; // stride 1 + 3 + 2, rows 1 + 2 + 1
    const struct {
        const char* where;
        int row, column; // buffer position
        int faults;
    } cases[] = {
        {"visible", 1, 1, 0},        {"visible last", 2, 3, 0},  {"top row", 0, 2, 1},
        {"left of origin", 1, 0, 1}, {"right padding", 2, 4, 1}, {"extra row", 3, 5, 1},
    };
    for (bool put : {false, true})
        for (const auto& c : cases) {
            reset();
            setClip(0, labelledClip(1, 3, 2), layout);
            OpImage* image = opGetField(0, 0);
            image->pixels[c.row * image->stride + c.column] = 0;
            if (put) opPutField(image);
            else opFreeImage(image);
            EXPECT_EQ(faults(), c.faults) << c.where << (put ? " put" : " freed");
        }
}

TEST_F(ImagesTest, ReleasedImagesKeepTheirRecordWithoutPixelsSoASecondReleaseNeverHitsANewImage) {
    std::vector<OpImage*> released;
    for (int i = 0; i < 50; ++i) {
        OpImage* image = opAllocImage(2, 2, 1, 0);
        opFreeImage(image);
        released.push_back(image);
    }
    OpImage* fresh = opAllocImage(2, 2, 1, 0);
    for (OpImage* image : released) {
        EXPECT_NE(image, fresh);
        EXPECT_EQ(image->pixels, nullptr); // a use after release fails at once
        opFreeImage(image);
    }
    EXPECT_EQ(liveImages(), 1);
    EXPECT_EQ(faults(), 50);
    opFreeImage(fresh);
}

// A field as an operator goes through it: A and B handed out, a working
// image allocated, a storyboard field, everything but A released, A put.
// From the second field on the host makes no new buffer: every image gets
// one that an earlier image released, and the bytes it holds stay the same.
TEST_F(ImagesTest, LongTransitionsReuseReleasedBuffersAndHoldTheSameMemory) {
    ImageLayout padded{3, 2, 1, 4};
    setClip(0, labelledClip(5, 40, 30), padded);
    setClip(1, labelledClip(5, 40, 30));
    ASSERT_TRUE(addStoryboardClip(7, labelledClip(3, 20, 10)));
    setFieldSize(40, 30);
    int put = 0;
    setFieldSink([&](const Picture& field) {
        put += field.width == 40 && field.height == 30 && field.at(39, 29) == labelled(put < 4 ? put : 4, 39, 29);
        return 0;
    });
    std::set<const YCbCrPixel*> buffers;
    size_t afterOne = 0;
    constexpr int kFields = 1500; // several times the records kept
    for (int field = 0; field < kFields; ++field) {
        OpImage* a = opGetField(0, field);
        OpImage* b = opGetField(1, field);
        OpImage* work = opAllocImage(-1, -1, 1, 0);
        OpImage* scene = mainGetFieldFromSceneID(7, static_cast<uint32_t>(field), 1, 0);
        ASSERT_TRUE(a && b && work && scene);
        for (OpImage* image : {a, b, work, scene}) {
            if (field > 0) {
                EXPECT_TRUE(buffers.count(image->pixels)) << "field " << field << ": a new buffer";
            }
            buffers.insert(image->pixels);
        }
        opFreeImage(scene);
        opFreeImage(work);
        opFreeImage(b);
        ASSERT_EQ(opPutField(a), 0);
        if (field == 0) afterOne = retainedImageBytes();
        ASSERT_EQ(retainedImageBytes(), afterOne) << "field " << field;
    }
    EXPECT_EQ(put, kFields);
    EXPECT_EQ(liveImages(), 0);
    EXPECT_LE(imageRecords(), kRetainedRecords);
    EXPECT_EQ(faults(), 0);
}

// A reused buffer is laid out afresh: padding everywhere outside the
// visible area, whatever the image before it left there.
TEST_F(ImagesTest, AReusedBufferHasFreshPaddingAndContent) {
    setClip(0, labelledClip(1, 6, 4), ImageLayout{2, 1, 1, 1});
    OpImage* big = opAllocImage(12, 10, 1, 0);
    std::fill(big->pixels, big->pixels + 12 * 10, 0x01020304u);
    const YCbCrPixel* used = big->pixels;
    opFreeImage(big);
    OpImage* field = opGetField(0, 0);
    ASSERT_EQ(field->pixels, used);
    for (int y = 0; y < field->bufferHeight; ++y) {
        for (int x = 0; x < field->stride; ++x) {
            const bool inside = x >= field->xOrigin && x < field->xOrigin + field->width && y >= field->yOrigin &&
                                y < field->yOrigin + field->height;
            const uint32_t word = field->pixels[y * field->stride + x];
            EXPECT_EQ(word, inside ? labelled(0, x - field->xOrigin, y - field->yOrigin) : kPaddingPixel)
                << x << "," << y;
        }
    }
    OpImage* blank = opAllocImage(3, 3, 1, 0);
    EXPECT_TRUE(std::all_of(blank->pixels, blank->pixels + 9, [](uint32_t w) { return w == kPaddingPixel; }));
    opFreeImage(blank);
    opFreeImage(field);
    EXPECT_EQ(faults(), 0);
}

TEST_F(ImagesTest, PutFieldHandsTheVisibleAreaToTheSinkAndReturnsItsResult) {
    const ImageLayout layout{2, 1, 3, 1};
    const struct {
        bool sink;
        int result;
    } cases[] = {{false, 0}, {true, 0}, {true, 7}, {true, -1}};
    for (const auto& c : cases) {
        reset();
        setClip(0, labelledClip(1, 4, 3), layout);
        Picture seen;
        if (c.sink)
            setFieldSink([&](const Picture& field) {
                seen = field;
                return c.result;
            });
        OpImage* image = opGetField(0, 0);
        image->pixels[static_cast<size_t>(2 + image->yOrigin) * image->stride + image->xOrigin + 3] = 0x12345678;
        EXPECT_EQ(opPutField(image), c.result);
        EXPECT_EQ(liveImages(), 0); // the host took it back
        EXPECT_EQ(fieldsPut(), 1);
        if (!c.sink) continue;
        ASSERT_EQ(seen.width, 4);
        ASSERT_EQ(seen.height, 3);
        Picture expected = labelledPicture(4, 3);
        expected.at(3, 2) = 0x12345678;
        EXPECT_EQ(seen.pixels, expected.pixels);
    }
}

TEST_F(ImagesTest, PutFieldRefusesNullStrangersAndImagesPutTwice) {
    int sinkCalls = 0;
    setFieldSink([&](const Picture&) { return ++sinkCalls; });
    EXPECT_EQ(opPutField(nullptr), -1);
    OpImage stranger{};
    EXPECT_EQ(opPutField(&stranger), -1);
    OpImage* image = opAllocImage(2, 2, 1, 0);
    EXPECT_EQ(opPutField(image), 1);
    EXPECT_EQ(opPutField(image), -1);
    EXPECT_EQ(sinkCalls, 1);
    EXPECT_EQ(faults(), 2);
}

TEST_F(ImagesTest, PutFieldOfARecordChangedToReachOutsideItsBufferIsRefusedAndReleased) {
    int sinkCalls = 0;
    setFieldSink([&](const Picture&) { return ++sinkCalls; });
    OpImage* image = opAllocImage(4, 4, 1, 0);
    image->height = 40;
    EXPECT_EQ(opPutField(image), -1);
    EXPECT_EQ(sinkCalls, 0);
    EXPECT_EQ(liveImages(), 0);
    EXPECT_EQ(faults(), 1);
}

TEST_F(ImagesTest, ResetReleasesWhatWasHandedOut) {
    setClip(0, labelledClip(1, 2, 2));
    OpImage* image = opGetField(0, 0);
    ASSERT_NE(image, nullptr);
    reset();
    EXPECT_EQ(liveImages(), 0);
    EXPECT_EQ(opGetField(0, 0), nullptr); // the clip is gone too
    opFreeImage(image);                   // late release: a fault, not a crash
    EXPECT_EQ(faults(), 1);
}

TEST_F(ImagesTest, StillClipShowsItsPictureInEveryFrame) {
    Picture picture = labelledPicture(3, 2, 5);
    setClip(0, stillClip(picture, 10));
    OpImage* image = opGetField(0, 7);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(visible(*image, 2, 1), labelled(5, 2, 1));
    opFreeImage(image);
}

} // namespace
} // namespace vyn::testing

namespace vyn::testing {
namespace {

// A clip that keeps one labelled picture and shows it as a view; given
// `lends`, it also lends memory of its own for clip A's image once (then
// has none). Counts the copies and the loans asked of it.
class ViewClip final : public ClipSource {
public:
    ViewClip(int width, int height, int* copies, int* lends = nullptr)
        : picture_(labelledPicture(width, height, 0)), memory_(picture_.pixels.size(), 0x5A5A5A5Au), copies_(copies),
          lends_(lends) {}
    int frameCount() const override { return 1; }
    int width() const override { return picture_.width; }
    int height() const override { return picture_.height; }
    bool frame(uint32_t, Picture& out) override {
        ++*copies_;
        out = picture_;
        return true;
    }
    const uint32_t* view(uint32_t) override { return picture_.pixels.data(); }
    uint32_t* writableView(uint32_t) override {
        if (!lends_ || *lends_ > 0) return nullptr;
        ++*lends_;
        std::copy(picture_.pixels.begin(), picture_.pixels.end(), memory_.begin());
        return memory_.data();
    }
    const Picture& picture() const { return picture_; }
    const std::vector<uint32_t>& memory() const { return memory_; }

private:
    Picture picture_;
    std::vector<uint32_t> memory_;
    int* copies_;
    int* lends_;
};

// Images the operator only reads (clip B, storyboard fields) show the clip's
// picture itself when it is packed; clip A, which the operator writes, and
// padded images are copies, so writing one never reaches the clip's picture.
TEST_F(ImagesTest, ReadOnlyPackedImagesShowTheClipsPictureAndTheRestAreCopies) {
    const struct {
        const char* name;
        int clip; // 0 A, 1 B, 2 storyboard
        ImageLayout layout;
        bool view;
    } cases[] = {{"A packed", 0, {}, false},
                 {"B packed", 1, {}, true},
                 {"B padded", 1, {2, 1, 1, 1}, false},
                 {"storyboard packed", 2, {}, true},
                 {"storyboard padded", 2, {0, 0, 0, 3}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        int copies = 0;
        auto owned = std::make_unique<ViewClip>(6, 4, &copies);
        const ViewClip& clip = *owned;
        OpImage* image = nullptr;
        if (c.clip == 2) {
            ASSERT_TRUE(addStoryboardClip(5, std::move(owned), c.layout));
            image = mainGetFieldFromSceneID(5, 0, 1, 0);
        } else {
            setClip(c.clip, std::move(owned), c.layout);
            image = opGetField(c.clip, 0);
        }
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->pixels == clip.picture().pixels.data(), c.view);
        EXPECT_EQ(copies, c.view ? 0 : 1);
        EXPECT_EQ(visible(*image, 5, 3), labelled(0, 5, 3));
        EXPECT_EQ(image->stride, 6 + c.layout.xOrigin + c.layout.extraStride);
        EXPECT_EQ(image->bufferHeight, 4 + c.layout.yOrigin + c.layout.extraRows);
        if (!c.view) image->pixels[static_cast<size_t>(3 + image->yOrigin) * image->stride + image->xOrigin + 5] ^= 1;
        EXPECT_EQ(clip.picture().at(5, 3), labelled(0, 5, 3));
        opFreeImage(image);
        EXPECT_EQ(faults(), 0);
        if (c.clip == 2) removeStoryboardClip(5);
    }
}

// An operator that hands B back instead of A puts a copy of the picture: the
// host keeps the field, the clip keeps its picture.
TEST_F(ImagesTest, AViewPutBackAsTheFieldIsCopied) {
    int copies = 0;
    auto owned = std::make_unique<ViewClip>(3, 2, &copies);
    const ViewClip& clip = *owned;
    setClip(1, std::move(owned));
    setFieldSize(3, 2);
    const uint32_t* put = nullptr;
    uint32_t word = 0;
    setFieldSink([&](const Picture& field) {
        put = field.pixels.data();
        word = field.at(2, 1);
        return 0;
    });
    OpImage* b = opGetField(1, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(opPutField(b), 0);
    EXPECT_NE(put, clip.picture().pixels.data());
    EXPECT_EQ(word, labelled(0, 2, 1));
    EXPECT_EQ(clip.picture().pixels, labelledPicture(3, 2, 0).pixels);
    // The view went back to no pool: the next image is not the clip's picture.
    OpImage* fresh = opAllocImage(3, 2, 1, 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->pixels, clip.picture().pixels.data());
    opFreeImage(fresh);
    EXPECT_EQ(liveImages(), 0);
}

// Clip A's packed image is the memory the clip lends, with the clip's frame
// in it, and what the operator draws lands there; a padded image, and a
// second image once the clip lends no more, are copies of the frame itself.
TEST_F(ImagesTest, ClipAIsShownInMemoryTheClipLendsWhenPackedAndElseCopied) {
    const struct {
        const char* name;
        ImageLayout layout;
        bool lent;
    } cases[] = {{"packed", {}, true}, {"padded stride", {2, 0, 0, 0}, false}, {"padded rows", {0, 0, 1, 1}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        int copies = 0, lends = 0;
        auto owned = std::make_unique<ViewClip>(5, 3, &copies, &lends);
        const ViewClip& clip = *owned;
        setClip(0, std::move(owned), c.layout);
        OpImage* a = opGetField(0, 0);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->pixels == clip.memory().data(), c.lent);
        EXPECT_EQ(copies, c.lent ? 0 : 1);
        EXPECT_EQ(visible(*a, 4, 2), labelled(0, 4, 2));
        a->pixels[static_cast<size_t>(2 + a->yOrigin) * a->stride + a->xOrigin + 4] = 0x01020304u;
        EXPECT_EQ(clip.memory()[2 * 5 + 4], c.lent ? 0x01020304u : 0x5A5A5A5Au);
        EXPECT_EQ(clip.picture().at(4, 2), labelled(0, 4, 2));
        if (c.lent) {
            // The clip lends no more: the second image is the frame, not
            // what was drawn into the first.
            OpImage* again = opGetField(0, 0);
            ASSERT_NE(again, nullptr);
            EXPECT_NE(again->pixels, clip.memory().data());
            EXPECT_EQ(copies, 1);
            EXPECT_EQ(visible(*again, 4, 2), labelled(0, 4, 2));
            opFreeImage(again);
        }
        opFreeImage(a);
        EXPECT_EQ(faults(), 0);
        // Lent memory goes to no pool: a new image is never the clip's.
        OpImage* fresh = opAllocImage(5, 3, 1, 0);
        ASSERT_NE(fresh, nullptr);
        EXPECT_NE(fresh->pixels, clip.memory().data());
        opFreeImage(fresh);
        EXPECT_EQ(liveImages(), 0);
    }
}

// The words sink sees a packed field where the operator left it (lent
// memory or the image's own buffer) and a padded one packed, with what was
// drawn; it stands in for the picture sink, and its result is the put's.
TEST_F(ImagesTest, TheWordsSinkSeesAPackedFieldInPlaceAndAPaddedOnePacked) {
    const struct {
        const char* name;
        bool lending;
        ImageLayout layout;
        bool inPlace;
        int result;
    } cases[] = {
        {"lent", true, {}, true, 0}, {"own buffer", false, {}, true, 7}, {"padded", false, {1, 2, 1, 1}, false, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        int copies = 0, lends = 0;
        if (c.lending) setClip(0, std::make_unique<ViewClip>(4, 3, &copies, &lends), c.layout);
        else setClip(0, labelledClip(1, 4, 3), c.layout);
        int pictureSinkCalls = 0;
        setFieldSink([&](const Picture&) { return ++pictureSinkCalls; });
        FieldWords seen;
        std::vector<uint32_t> words;
        setFieldWordsSink([&](const FieldWords& field) {
            seen = field;
            words.assign(field.pixels, field.pixels + static_cast<size_t>(field.width) * field.height);
            return c.result;
        });
        OpImage* a = opGetField(0, 0);
        ASSERT_NE(a, nullptr);
        const uint32_t* buffer = a->pixels;
        a->pixels[static_cast<size_t>(1 + a->yOrigin) * a->stride + a->xOrigin + 2] = 0x12345678u;
        EXPECT_EQ(opPutField(a), c.result);
        EXPECT_EQ(pictureSinkCalls, 0);
        EXPECT_EQ(fieldsPut(), 1);
        EXPECT_EQ(liveImages(), 0);
        ASSERT_EQ(seen.width, 4);
        ASSERT_EQ(seen.height, 3);
        EXPECT_EQ(seen.pixels == buffer, c.inPlace);
        Picture expected = labelledPicture(4, 3);
        expected.at(2, 1) = 0x12345678u;
        EXPECT_EQ(words, expected.pixels);
        setFieldWordsSink(nullptr);
    }
}

} // namespace
} // namespace vyn::testing

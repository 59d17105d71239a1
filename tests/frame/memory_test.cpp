// What the stand-in host holds while an operator renders a long transition:
// after the first field, the pixel bytes stay the same field after field and
// the image records stay bounded, whatever the number of fields.
#include "tests/frame/operator_harness.h"

namespace vyn::testing {
namespace {

class HostMemory : public OperatorTest {};

TEST_F(HostMemory, StaysFlatOverManyFields) {
    hostsim::setFieldSize(24, 16);
    setStillClips(ycbcr(180, 100, 150), ycbcr(60, 170, 90));
    ASSERT_EQ(initialise(), 0);
    constexpr uint32_t kFields = 1200; // more released images than records kept
    ASSERT_EQ(render(kFields, 0), 0);
    const size_t afterOne = hostsim::retainedImageBytes();
    EXPECT_GT(afterOne, 0u);
    for (uint32_t i = 1; i < kFields; ++i) {
        ASSERT_EQ(render(kFields, i), 0) << "field " << i;
        ASSERT_EQ(hostsim::retainedImageBytes(), afterOne) << "field " << i;
    }
    EXPECT_LE(hostsim::imageRecords(), hostsim::liveImages() + hostsim::kRetainedRecords);
    EXPECT_EQ(fields.size(), kFields);
}

// With the heap's allocator the pictures of a field reuse the blocks of the
// field before: the heap keeps the two blocks, no more, grows them for a
// larger field, and the release command frees them.
TEST_F(HostMemory, FieldsReuseThePictureBlocksOfTheFieldBefore) {
    CountingAllocator::uninstall(); // the heap's allocator from here to release
    hostsim::setFieldSize(24, 16);
    setStillClips(ycbcr(180, 100, 150), ycbcr(60, 170, 90));
    ASSERT_EQ(initialise(), 0);
    for (uint32_t i = 0; i < 5; ++i) {
        ASSERT_EQ(render(5, i), 0);
        EXPECT_EQ(frame::keptPictureBytes(), 2u * 24u * 16u * 4u) << "field " << i;
    }
    hostsim::setFieldSize(48, 40);
    setStillClips(ycbcr(180, 100, 150), ycbcr(60, 170, 90));
    ASSERT_EQ(render(5, 1), 0);
    EXPECT_EQ(frame::keptPictureBytes(), 2u * 48u * 40u * 4u);
    hostsim::setFieldSize(24, 16);
    setStillClips(ycbcr(180, 100, 150), ycbcr(60, 170, 90));
    ASSERT_EQ(render(5, 2), 0);
    EXPECT_EQ(frame::keptPictureBytes(), 2u * 48u * 40u * 4u); // the larger blocks serve the smaller field
    EXPECT_EQ(fields.back().pixels.size(), 24u * 16u);
    release();
    EXPECT_EQ(frame::keptPictureBytes(), 0u);
    CountingAllocator::install();
}

} // namespace
} // namespace vyn::testing

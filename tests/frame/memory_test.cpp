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

} // namespace
} // namespace vyn::testing

// default_pictures_test.cpp - the pictures vyn renders without input.
#include <gtest/gtest.h>

#include "app/default_pictures.h"

namespace {

// A and B must be told apart at every pixel, at any size the command
// accepts, or a transition of the defaults could hide which picture a pixel
// shows.
TEST(DefaultPictures, AreFullSizedAndDifferAtEveryPixel) {
    const struct { int width, height; } sizes[] = {{1, 1}, {2, 1}, {7, 3}, {64, 48}, {720, 576}, {3840, 16}, {5, 2160}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const hostsim::Picture a = vyn::app::defaultPictureA(size.width, size.height);
        const hostsim::Picture b = vyn::app::defaultPictureB(size.width, size.height);
        ASSERT_EQ(a.width, size.width);
        ASSERT_EQ(a.height, size.height);
        ASSERT_EQ(a.pixels.size(), static_cast<size_t>(size.width) * size.height);
        ASSERT_EQ(b.pixels.size(), a.pixels.size());
        size_t same = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i) same += a.pixels[i] == b.pixels[i];
        EXPECT_EQ(same, 0u);
        // Host words carry nothing in byte 0.
        for (const uint32_t word : a.pixels) ASSERT_EQ(word & 0xFFu, 0u);
    }
}

} // namespace

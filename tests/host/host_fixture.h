// host_fixture.h - what the stand-in host's tests share: a fixture that
// starts every test from a reset host, and clips whose pixels say where they
// came from.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "hostsim/host.h"

namespace vyn::testing {

// The tests of the stand-in host speak its names unqualified.
using namespace hostsim;

class HostTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
};

// Pixel (x, y) of frame f: distinct for every position and frame of the
// small pictures the tests use, and never kPaddingPixel.
inline uint32_t labelled(int frame, int x, int y) {
    return (static_cast<uint32_t>(frame) << 24) | (static_cast<uint32_t>(y) << 12) | static_cast<uint32_t>(x);
}

inline Picture labelledPicture(int width, int height, int frame = 0) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.at(x, y) = labelled(frame, x, y);
    return picture;
}

// A clip of `frames` labelled frames that records the indices it is asked
// for and can refuse one frame.
class LabelledClip : public ClipSource {
public:
    LabelledClip(int frames, int width, int height, std::vector<uint32_t>* asked = nullptr, int refused = -1)
        : frames_(frames), width_(width), height_(height), asked_(asked), refused_(refused) {}
    int frameCount() const override { return frames_; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    bool frame(uint32_t index, Picture& out) override {
        if (asked_) asked_->push_back(index);
        if (static_cast<int>(index) == refused_) return false;
        out = labelledPicture(width_, height_, static_cast<int>(index));
        return true;
    }

private:
    int frames_, width_, height_;
    std::vector<uint32_t>* asked_;
    int refused_;
};

inline std::unique_ptr<ClipSource> labelledClip(int frames, int width, int height,
                                                std::vector<uint32_t>* asked = nullptr, int refused = -1) {
    return std::make_unique<LabelledClip>(frames, width, height, asked, refused);
}

// Pixel (x, y) of an image's visible area, by the image record's arithmetic.
inline uint32_t visible(const OpImage& image, int x, int y) {
    return image.pixels[static_cast<size_t>(y + image.yOrigin) * image.stride + image.xOrigin + x];
}

} // namespace vyn::testing

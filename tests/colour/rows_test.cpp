// The row conversions against the single-pixel functions: every Y'CbCr word
// and every blue-green-red colour, each way of filling byte 3, and rows of
// every length around the eight-pixel groups, at every alignment.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "colour/ycbcr.h"
#include "colour/ycbcr_rows.h"

namespace {

using vyn::SpareByte;

constexpr uint32_t kGuard = 0xDEADBEEFu;

// What the single-pixel functions make of `word` over the old output word.
uint32_t expectedInput(SpareByte spare, uint32_t word, uint32_t old) {
    switch (spare) {
    case SpareByte::luma: return vyn::ycbcrToBgrWord(word, word >> 24);
    case SpareByte::zero: return vyn::ycbcrToBgrWord(word, 0);
    case SpareByte::kept: return (old & 0xFF000000u) | vyn::ycbcrToBgrWord(word, 0);
    }
    return 0;
}

void convertRow(SpareByte spare, const uint32_t* in, uint32_t* out, std::size_t count) {
    switch (spare) {
    case SpareByte::luma: vyn::ycbcrRowToBgr<SpareByte::luma>(in, out, count); break;
    case SpareByte::zero: vyn::ycbcrRowToBgr<SpareByte::zero>(in, out, count); break;
    case SpareByte::kept: vyn::ycbcrRowToBgr<SpareByte::kept>(in, out, count); break;
    }
}

const char* nameOf(SpareByte spare) {
    return spare == SpareByte::luma ? "luma" : spare == SpareByte::zero ? "zero" : "kept";
}

// Byte 0 of the input and every byte of the old output vary with the
// position, so a kernel that reads either where it must not shows.
uint32_t oldWord(std::size_t i) { return static_cast<uint32_t>(i * 0x9E3779B1u); }

TEST(RowConversion, EveryYCbCrWordConvertsAsOnePixelDoes) {
    std::vector<uint32_t> in(1u << 16), out(in.size()), old(in.size());
    for (SpareByte spare : {SpareByte::luma, SpareByte::zero, SpareByte::kept}) {
        int wrong = 0;
        for (uint32_t y = 0; y < 256 && wrong == 0; ++y) {
            for (std::size_t i = 0; i < in.size(); ++i) {
                in[i] = (y << 24) | (static_cast<uint32_t>(i) << 8) | static_cast<uint32_t>((i * 37u) & 0xFFu);
                old[i] = out[i] = oldWord(i + y);
            }
            convertRow(spare, in.data(), out.data(), in.size());
            for (std::size_t i = 0; i < in.size() && wrong < 5; ++i) {
                const uint32_t expected = expectedInput(spare, in[i], old[i]);
                if (out[i] != expected) {
                    ++wrong;
                    ADD_FAILURE() << nameOf(spare) << " " << std::hex << in[i] << " -> " << out[i] << ", expected "
                                  << expected;
                }
            }
        }
    }
}

TEST(RowConversion, EveryColourConvertsOutAsOnePixelDoes) {
    std::vector<uint32_t> in(1u << 16), out(in.size());
    int wrong = 0;
    for (uint32_t red = 0; red < 256 && wrong == 0; ++red) {
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = (oldWord(i + red) & 0xFF000000u) | (red << 16) | static_cast<uint32_t>(i);
        vyn::bgrRowToYcbcr(in.data(), out.data(), in.size());
        for (std::size_t i = 0; i < in.size() && wrong < 5; ++i) {
            const uint32_t expected = vyn::bgrWordToYcbcr(in[i]);
            if (out[i] != expected) {
                ++wrong;
                ADD_FAILURE() << std::hex << in[i] << " -> " << out[i] << ", expected " << expected;
            }
        }
    }
}

// Rows of 0..40 pixels starting at each word of a 16-byte line: every pixel
// of the row converted, not one word before or after it touched.
TEST(RowConversion, ShortAndUnalignedRowsStayInsideTheirPixels) {
    constexpr std::size_t kRoom = 64;
    std::vector<uint32_t> in(kRoom), out(kRoom);
    for (std::size_t i = 0; i < kRoom; ++i) in[i] = 0x10000000u * (i % 16) + 0x00A05A00u + static_cast<uint32_t>(i);
    for (std::size_t start = 0; start < 4; ++start)
        for (std::size_t count = 0; count <= 40; ++count) {
            for (SpareByte spare : {SpareByte::luma, SpareByte::zero, SpareByte::kept}) {
                std::fill(out.begin(), out.end(), kGuard);
                convertRow(spare, in.data() + start, out.data() + start, count);
                for (std::size_t i = 0; i < kRoom; ++i) {
                    const bool inside = i >= start && i < start + count;
                    const uint32_t expected = inside ? expectedInput(spare, in[i], kGuard) : kGuard;
                    ASSERT_EQ(out[i], expected)
                        << nameOf(spare) << " start " << start << " count " << count << " word " << i;
                }
            }
            std::fill(out.begin(), out.end(), kGuard);
            vyn::bgrRowToYcbcr(in.data() + start, out.data() + start, count);
            for (std::size_t i = 0; i < kRoom; ++i) {
                const bool inside = i >= start && i < start + count;
                ASSERT_EQ(out[i], inside ? vyn::bgrWordToYcbcr(in[i]) : kGuard)
                    << "out, start " << start << " count " << count << " word " << i;
            }
        }
}

} // namespace

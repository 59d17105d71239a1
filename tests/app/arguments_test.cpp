// arguments_test.cpp - the vyn command's flag values.
#include <gtest/gtest.h>

#include "app/arguments.h"

namespace {

using namespace vyn::app;

// A rejected colour is checked by catching the exception rather than with EXPECT_THROW, because
// the test also reads the message.
TEST(ColourFlag, RgbIsConvertedWithTheOutputFormulaAndRawWordsPass) {
    const struct {
        const char* text;
        uint32_t word;
    } cases[] = {
        // Red: Y 76, Cb trunc(128 - 43.03) = 84, Cr 255; byte 0 0xFF.
        {"#FF0000", 0x4C54FFFFu},
        // Blue: Y 29, Cb 255, Cr trunc(128 - 20.73) = 107.
        {"#0000ff", 0x1DFF6BFFu},
        // Grey 37: the single-precision sum falls just short of 37 and is
        // truncated to Y 36; rounding would give 37.
        {"#252525", 0x248080FFu},
        {"#101010", 0x108080FFu},
        {"0xEB8080FF", 0xEB8080FFu},
        {"0X10808000", 0x10808000u},
    };
    for (const auto& c : cases) EXPECT_EQ(parseColour("--light-colour", c.text), c.word) << c.text;
    // Each text breaks one form: five or seven digits after the hash, G as a digit, three or nine
    // digits after 0x, and eight digits with no prefix.
    for (const char* bad : {"", "#12345", "#1234567", "#GG0000", "0x123", "0xEB8080FFF", "red", "EB8080FF"}) {
        try {
            parseColour("--light-colour", bad);
            // Reached only when parseColour returns instead of throwing; without it a wrongly
            // accepted text would pass unnoticed.
            ADD_FAILURE() << "accepted " << bad;
        } catch (const UsageError& error) {
            EXPECT_NE(std::string(error.what()).find("--light-colour must be #RRGGBB"), std::string::npos);
        }
    }
}

TEST(RangedFlag, BoundsAreInclusiveAndTheMessageNamesFlagAndValue) {
    EXPECT_EQ(parseRanged("--light-position", "0", 0, 8), 0u);
    EXPECT_EQ(parseRanged("--light-position", "8", 0, 8), 8u);
    // 9 and -1 lie just outside 0..8, the long number exceeds 32 bits, and the lone plus sign has
    // no digits.
    for (const char* bad : {"9", "-1", "", "3x", "99999999999999", "+"}) {
        try {
            parseRanged("--light-position", bad, 0, 8);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const UsageError& error) {
            // The whole message is compared, so for the empty text it must end in "got " with
            // nothing after it.
            EXPECT_EQ(std::string(error.what()), std::string("--light-position must be 0..8, got ") + bad);
        }
    }
}

TEST(ChoiceFlag, NamesAndPositionsAreAccepted) {
    constexpr const char* names[] = {"none", "x", "y", "both"};
    // Names match in either case and the result is the zero-based position, so "BOTH" gives 3.
    EXPECT_EQ(parseChoice("--mirror", "BOTH", names), 3u);
    EXPECT_EQ(parseChoice("--mirror", "x", names), 1u);
    EXPECT_EQ(parseChoice("--mirror", "2", names), 2u);
    // With four names the last position is 3, so 4 is the first number refused.
    EXPECT_THROW(parseChoice("--mirror", "4", names), UsageError);
    EXPECT_THROW(parseChoice("--mirror", "xy", names), UsageError);
}

TEST(SizeAndScaleFlags, AreCheckedAgainstTheirLimits) {
    int w = 0;
    int h = 0;
    parseSize("--size", "3840x2160", w, h);
    EXPECT_EQ(w, 3840);
    EXPECT_EQ(h, 2160);
    parseSize("--size", "1X1", w, h);
    EXPECT_EQ(w, 1);
    // 3841 and 2161 are one past the largest width and height, which the call above accepts.
    for (const char* bad : {"0x1", "1x0", "3841x2160", "3840x2161", "720", "x576", "-1x5"})
        EXPECT_THROW(parseSize("--size", bad, w, h), UsageError) << bad;
    parseScale("--preview", "1/2", w, h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 2);
    for (const char* bad : {"0/2", "1/0", "1", "1/32768", "a/b"})
        EXPECT_THROW(parseScale("--preview", bad, w, h), UsageError) << bad;
}

} // namespace

// media_test.cpp - PNG and Y4M readers and writers of the stand-in host.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <sys/stat.h>
#include <zlib.h>

#include "app/media/atomic_file.h"
#include "app/media/png_io.h"
#include "app/media/sequence.h"
#include "app/media/y4m.h"
#include "colour/ycbcr.h"
#include "tests/support/media_files.h"
#include "tests/support/temp_dir.h"

namespace {

using hostsim::Picture;
using namespace vyn::app::media;
using vyn::testing::TempDir;

// Packs Y into byte 3, Cb into byte 2 and Cr into byte 1, leaving byte 0 zero as in the words the
// readers return. Nothing is masked, so callers must keep each argument within 0..255; a Cb of 256
// would add one to Y.
uint32_t word(unsigned y, unsigned cb, unsigned cr) { return (y << 24) | (cb << 16) | (cr << 8); }

// ---- PNG reading: every colour type ends as bgrToYcbcr of its R, G, B ----

struct PngCase {
    // Shown by SCOPED_TRACE, so a failure inside the shared loop tells which case it belongs to.
    const char* name;
    vyn::testing::PngSpec spec;
    std::vector<unsigned char> expectedRgb; // per pixel R, G, B
};

// Builds the table for the colour type test. Each case sits in its own block and sets only the
// PngSpec fields that differ from the defaults, so a changed default in PngSpec changes what these
// cases cover.
std::vector<PngCase> pngCases() {
    std::vector<PngCase> cases;
    {
        PngCase c{"rgb8", {}, {}};
        c.spec.width = 3;
        c.spec.height = 2;
        c.spec.rows = {255, 0, 0, 0, 255, 0, 0, 0, 255, 16, 16, 16, 200, 100, 50, 1, 2, 3};
        c.expectedRgb = c.spec.rows;
        cases.push_back(c);
    }
    {
        PngCase c{"rgba8 alpha ignored", {}, {}};
        c.spec.width = 2;
        c.spec.colourType = PNG_COLOR_TYPE_RGBA;
        // The alphas are 0 and 128, so blending or premultiplying would alter both colours; the
        // expected list simply drops them.
        c.spec.rows = {10, 20, 30, 0, 200, 150, 100, 128};
        c.expectedRgb = {10, 20, 30, 200, 150, 100};
        cases.push_back(c);
    }
    {
        PngCase c{"grey8", {}, {}};
        c.spec.width = 3;
        c.spec.colourType = PNG_COLOR_TYPE_GRAY;
        c.spec.rows = {0, 77, 255};
        c.expectedRgb = {0, 0, 0, 77, 77, 77, 255, 255, 255};
        cases.push_back(c);
    }
    {
        PngCase c{"grey1", {}, {}};
        c.spec.width = 3;
        c.spec.colourType = PNG_COLOR_TYPE_GRAY;
        c.spec.bitDepth = 1;
        // One-bit samples fill a byte from the top: 0xA0 is 1010 0000, the first three bits are
        // the pixels and the other five pad the row. A set bit must widen to 255, not stay 1.
        c.spec.rows = {0xA0}; // 1 0 1
        c.expectedRgb = {255, 255, 255, 0, 0, 0, 255, 255, 255};
        cases.push_back(c);
    }
    {
        PngCase c{"grey16 scaled", {}, {}};
        c.spec.width = 2;
        c.spec.colourType = PNG_COLOR_TYPE_GRAY;
        c.spec.bitDepth = 16;
        // Two equal bytes make v * 257, which scales to exactly v, so dropping the low byte and
        // scaling by 255/65535 agree here.
        c.spec.rows = {0x45, 0x45, 0xC8, 0xC8}; // 69 * 257, 200 * 257
        c.expectedRgb = {69, 69, 69, 200, 200, 200};
        cases.push_back(c);
    }
    {
        PngCase c{"grey-alpha16", {}, {}};
        c.spec.width = 1;
        c.spec.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
        c.spec.bitDepth = 16;
        // One pixel of two 16-bit samples, grey 0x8080 and then alpha 0. The grey must come
        // through as 128 although the pixel is fully transparent.
        c.spec.rows = {0x80, 0x80, 0x00, 0x00};
        c.expectedRgb = {128, 128, 128};
        cases.push_back(c);
    }
    {
        PngCase c{"palette4 with tRNS", {}, {}};
        c.spec.width = 3;
        c.spec.colourType = PNG_COLOR_TYPE_PALETTE;
        c.spec.bitDepth = 4;
        c.spec.palette = {{9, 8, 7}, {250, 128, 3}, {0, 64, 255}};
        // Entry 0 is fully transparent and entry 1 opaque; entry 2 has no value and so counts as
        // opaque under the PNG standard. The colour of entry 0 is still expected unchanged.
        c.spec.transparency = {0, 255};
        // Four-bit indexes are read high half first, so 0x21 0x00 gives entries 2, 1 and 0, and
        // the last half byte is padding.
        c.spec.rows = {0x21, 0x00};
        c.expectedRgb = {0, 64, 255, 250, 128, 3, 9, 8, 7};
        cases.push_back(c);
    }
    {
        PngCase c{"rgb16 interlaced", {}, {}};
        c.spec.width = 3;
        c.spec.height = 3;
        c.spec.bitDepth = 16;
        // At 3 x 3, Adam7 passes 2 and 3 hold no pixels, since they start at column 4 and row 4.
        // The decoder has to step over these empty passes.
        c.spec.interlaced = true;
        for (int i = 0; i < 27; ++i) {
            // The largest value is 26 * 9 = 234, so nothing wraps and all 27 samples differ; a
            // pixel put in the wrong place by deinterlacing therefore shows.
            const unsigned char v = static_cast<unsigned char>(i * 9);
            c.spec.rows.push_back(v);
            c.spec.rows.push_back(v);
            c.expectedRgb.push_back(v);
        }
        cases.push_back(c);
    }
    return cases;
}

// Runs each table entry through makePng and decodePng, and takes the expected word from bgrToYcbcr
// itself. This test thus proves the unpacking of the samples, while the next one pins the formula
// with literal words.
TEST(PngRead, EveryColourTypeConvertsWithTheOperatorFormula) {
    for (const PngCase& c : pngCases()) {
        SCOPED_TRACE(c.name);
        const auto bytes = vyn::testing::makePng(c.spec);
        Picture picture;
        std::string why;
        ASSERT_TRUE(decodePng(bytes, picture, why)) << why;
        ASSERT_EQ(picture.width, c.spec.width);
        ASSERT_EQ(picture.height, c.spec.height);
        // Must stop the test on a mismatch, because the loop below indexes expectedRgb by the
        // number of decoded pixels.
        ASSERT_EQ(picture.pixels.size() * 3, c.expectedRgb.size());
        for (size_t i = 0; i < picture.pixels.size(); ++i) {
            const unsigned char* rgb = &c.expectedRgb[i * 3];
            // The list holds R, G, B but the function takes blue first, hence the indexes 2, 1, 0.
            EXPECT_EQ(picture.pixels[i], vyn::bgrToYcbcr(rgb[2], rgb[1], rgb[0])) << "pixel " << i;
        }
    }
}

TEST(PngRead, ConvertsWithTheExactTruncatingFormula) {
    // Grey 37: in single precision 0.299 + 0.587 + 0.114 times 37 falls just
    // short of 37, so the truncation gives Y 36 (rounding would give 37).
    // Red pins the channel order: Y 76, Cb 84, Cr 255.
    const auto bytes = vyn::testing::makeRgbPng(3, 1, {37, 37, 37, 255, 0, 0, 16, 16, 16});
    Picture picture;
    std::string why;
    ASSERT_TRUE(decodePng(bytes, picture, why)) << why;
    EXPECT_EQ(picture.pixels[0], 0x24808000u);
    EXPECT_EQ(picture.pixels[1], 0x4C54FF00u);
    // Grey 16 does come out as 16, so the truncation does not take one off each grey.
    EXPECT_EQ(picture.pixels[2], 0x10808000u);
}

// Each input must fail with its own kind of reason: no signature, damage after the signature, or a
// sound file of a size outside the limits.
TEST(PngRead, RejectsDamagedAndOversizedFiles) {
    // 4 x 4 pixels of three bytes make the 48 samples.
    const auto good = vyn::testing::makeRgbPng(4, 4, std::vector<unsigned char>(48, 100));
    vyn::testing::PngSpec wide;
    wide.width = 3841;
    // Only the width is set, so the height keeps its default of 1, as the expected "3841x1" shows.
    // The size is one past the limit and the data is complete, which leaves the size as the sole
    // ground for refusal.
    wide.rows.assign(3841 * 3, 0);
    vyn::testing::PngSpec tall;
    tall.height = 2161;
    tall.colourType = PNG_COLOR_TYPE_GRAY;
    tall.rows.assign(2161, 0);
    std::vector<unsigned char> flipped = good;
    // Offset 20 is the first byte of the height: 8 bytes of signature, 4 of length, 4 of tag and 4
    // of width come before it. The altered height is far out of range, yet the expected reason is
    // corruption, so the checksum has to be judged before the size.
    flipped[20] ^= 0x40; // inside IHDR: checksum no longer matches
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "not a PNG"},
        {"garbage", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "not a PNG"},
        {"signature only", std::vector<unsigned char>(good.begin(), good.begin() + 8), "corrupt PNG"},
        {"truncated", std::vector<unsigned char>(good.begin(), good.end() - 20), "corrupt PNG"},
        {"header checksum", flipped, "corrupt PNG"},
        {"too wide", vyn::testing::makePng(wide), "3841x1 is outside"},
        {"too tall", vyn::testing::makePng(tall), "1x2161 is outside"},
    };
    // The truncated case loses 20 bytes: the 12 of the closing IEND chunk and the last 8 of the
    // chunk before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture;
        std::string why;
        EXPECT_FALSE(decodePng(c.bytes, picture, why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        // A reason has to stay on one line, whatever text it was made from.
        EXPECT_EQ(why.find('\n'), std::string::npos);
    }
}

// ---- PNG reading: memory bounded by what the file can hold ----

// A chunk with its checksum; `declared` is the length word written, which a
// hostile file sets far beyond the bytes that follow.
std::vector<unsigned char> pngChunk(const char* tag, std::vector<unsigned char> body, uint32_t declared) {
    // Lays out the four parts of a chunk: length, tag, body, checksum, with both numbers most
    // significant byte first. The length comes from the argument and not from the body, which is
    // what lets a caller write a false one.
    std::vector<unsigned char> out;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(declared >> shift));
    // Reads exactly four characters, so the tag must have at least that many.
    std::vector<unsigned char> typed(tag, tag + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    // A PNG checksum covers the tag and the body but not the length. A chunk with a false length
    // therefore still carries the right checksum for the bytes it holds.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size())));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(crc >> shift));
    return out;
}

std::vector<unsigned char> pngChunk(const char* tag, std::vector<unsigned char> body) {
    // The size is taken in a statement of its own because the order in which arguments are
    // evaluated is not fixed; inside the call, the body could already have been moved from.
    const auto size = static_cast<uint32_t>(body.size());
    return pngChunk(tag, std::move(body), size);
}

// The signature and an IHDR of an 8-bit RGB picture.
std::vector<unsigned char> pngHead(uint32_t width, uint32_t height) {
    std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    for (const uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<unsigned char>(value >> shift));
    // Bit depth 8, colour type 2 (RGB), then standard compression, standard filtering and no
    // interlacing. With these five bytes the IHDR body is 13 long and the whole head 8 + 25 = 33
    // bytes, the offset used further down to insert a chunk.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    const auto ihdr = pngChunk("IHDR", header);
    out.insert(out.end(), ihdr.begin(), ihdr.end());
    return out;
}

// The 56-byte file of the report: a text chunk that declares 2 GiB and
// holds 15 bytes. No decoder allocation may follow a length word beyond
// what the file holds, nor a picture size that the file's data cannot fill.
TEST(PngRead, HostileLengthsDoNotAllocateBeyondTheFile) {
    // The largest length the PNG standard permits, so the length cannot be refused merely for
    // being out of the format's range.
    const uint32_t twoGiB = 0x7FFFFFFFu;
    // Shortens a file to its first bytes. The cases keep 56: 33 of head, 8 of length and tag, and
    // the 15 of text, so the file ends just where the checksum would begin.
    const auto cut = [](std::vector<unsigned char> bytes, size_t keep) {
        bytes.resize(keep);
        return bytes;
    };
    const auto with = [](std::vector<unsigned char> head, const std::vector<unsigned char>& chunk) {
        head.insert(head.end(), chunk.begin(), chunk.end());
        return head;
    };
    // A keyword, the zero that ends it and seven characters of text: 7 + 1 + 7 = 15 bytes.
    const std::vector<unsigned char> text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'e', 'l', 'l', 'o', '!', '!'};
    // A whole, valid picture whose text chunks would hold 3 MB: they are
    // skipped, not kept.
    std::vector<unsigned char> bigText = text;
    // Grows the body to 3 MiB while keeping the keyword and its zero in front, so the chunk
    // remains a well-formed text chunk.
    bigText.resize(3u << 20, 'x');
    std::vector<unsigned char> goodWithText = vyn::testing::makeRgbPng(2, 2, std::vector<unsigned char>(12, 90));
    const auto textChunk = pngChunk("tEXt", bigText);
    // Offset 33 is the end of IHDR, so the text comes before the image data and the decoder meets
    // it first.
    goodWithText.insert(goodWithText.begin() + 33, textChunk.begin(), textChunk.end());

    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        bool decodes;
    } cases[] = {
        {"tEXt declaring 2 GiB", cut(with(pngHead(1, 1), pngChunk("tEXt", text, twoGiB)), 56), false},
        {"zTXt declaring 2 GiB", cut(with(pngHead(1, 1), pngChunk("zTXt", text, twoGiB)), 56), false},
        {"iTXt declaring 2 GiB", cut(with(pngHead(1, 1), pngChunk("iTXt", text, twoGiB)), 56), false},
        {"iCCP declaring 2 GiB", cut(with(pngHead(1, 1), pngChunk("iCCP", text, twoGiB)), 56), false},
        {"unknown chunk declaring 2 GiB", cut(with(pngHead(1, 1), pngChunk("vyNz", text, twoGiB)), 56), false},
        {"largest picture, no data", with(pngHead(3840, 2160), pngChunk("IEND", {})), false},
        {"largest picture, a few bytes of data", with(pngHead(3840, 2160), pngChunk("IDAT", {0x78, 0x9C, 0x03, 0})),
         false},
        {"small picture with 3 MB of text", goodWithText, true},
    };
    // 1 MiB lies well below both things that must not be held: the 3 MiB of text, and the 3840 *
    // 2160 * 3 = 24,883,200 bytes of samples that the largest picture would need.
    constexpr size_t kBound = 1u << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture;
        std::string why;
        // A new record for each case, so that a peak cannot carry over from the one before.
        PngDecodeMemory memory;
        EXPECT_EQ(decodePng(c.bytes, picture, why, &memory), c.decodes) << why;
        if (!c.decodes) {
            EXPECT_FALSE(why.empty());
        }
        // Shows that the allocations were really counted; a record left at zero would meet the
        // upper bound without proving anything.
        EXPECT_GT(memory.peakBytes, 0u);
        EXPECT_LT(memory.peakBytes, kBound) << "held at the peak";
    }
}

// All image data in one IDAT chunk far larger than any block decoding
// needs of its own (as some writers make them), of a picture whose samples
// alone pass the bound on what libpng itself may hold: it is read, since the
// chunk is no larger than the file and the samples are the decoder's.
TEST(PngRead, OneLargeImageDataChunkDecodes) {
    // 800 * 600 * 3 is 1,440,000 bytes, against the 1,048,576 of 1 MiB.
    constexpr uint32_t kWidth = 800, kHeight = 600; // more than 1 MiB of samples
    std::vector<unsigned char> raw;
    // A fixed seed gives the same noise on each run. Noise is needed because deflate would shrink
    // a regular pattern to a small chunk and the test would lose its point.
    uint32_t state = 12345;
    for (uint32_t y = 0; y < kHeight; ++y) {
        // Each row starts with its filter type, so raw holds 600 * 2401 bytes and not just the
        // samples.
        raw.push_back(0); // no filter
        for (uint32_t i = 0; i < kWidth * 3; ++i) {
            state = state * 1103515245u + 12345u;
            // Takes the top byte, since the low bits of such a generator repeat after short
            // periods and would compress.
            raw.push_back(static_cast<unsigned char>(state >> 24));
        }
    }
    // The worst-case size serves as the capacity of the buffer; compress2 then overwrites the
    // variable with the size it really used.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(packedSize);
    ASSERT_EQ(compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    // Cuts off the unused end of the buffer, which would otherwise go into the IDAT chunk as bytes
    // after the compressed stream.
    packed.resize(packedSize);
    // Guards the premise of the test: if the noise had compressed well, the chunk would no longer
    // be large.
    ASSERT_GT(packed.size(), 1000000u);
    std::vector<unsigned char> file = pngHead(kWidth, kHeight);
    for (const auto& chunk : {pngChunk("IDAT", packed), pngChunk("IEND", {})})
        file.insert(file.end(), chunk.begin(), chunk.end());

    Picture picture;
    std::string why;
    ASSERT_TRUE(decodePng(file, picture, why)) << why;
    ASSERT_EQ(picture.width, static_cast<int>(kWidth));
    ASSERT_EQ(picture.height, static_cast<int>(kHeight));
    // With filter type 0 the stored bytes are the samples themselves, so the last three bytes of
    // raw are the last pixel. Checking that pixel shows that the stream was read to its end.
    const unsigned char* last = raw.data() + raw.size() - 3; // the last pixel's R, G, B
    EXPECT_EQ(picture.pixels.back(), vyn::bgrToYcbcr(last[2], last[1], last[0]));
}

// Reads the file back as plain R, G, B and not through decodePng, whose own conversion to words
// would hide an error in the colours written.
TEST(PngWrite, StoresTheOutputConversionOfEveryWord) {
    Picture picture{4, 2, {}};
    // The list mixes a word with a filled byte 0, usual colours, and two words with luma at one
    // end of its range and both chroma values at the other.
    const uint32_t words[] = {0xEB8080FF,         0x10808000,        word(81, 90, 240), word(145, 54, 34),
                              word(41, 240, 110), word(0, 255, 255), word(255, 0, 0),   word(128, 128, 128)};
    picture.pixels.assign(std::begin(words), std::end(words));
    std::vector<unsigned char> bytes;
    std::string why;
    ASSERT_TRUE(encodePng(picture, bytes, why)) << why;
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    ASSERT_TRUE(vyn::testing::decodeRgb(bytes, width, height, rgb));
    ASSERT_EQ(width, 4);
    ASSERT_EQ(height, 2);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        // Fields are compared by name because the file stores red first while the struct speaks of
        // blue, green, red.
        const vyn::Bgr expected = vyn::ycbcrToBgr(picture.pixels[i]);
        EXPECT_EQ(rgb[i * 3 + 0], expected.red) << i;
        EXPECT_EQ(rgb[i * 3 + 1], expected.green) << i;
        EXPECT_EQ(rgb[i * 3 + 2], expected.blue) << i;
    }
}

// A contact sheet of fourteen scenes is taller than any field; the writer
// takes it, and refuses only pictures beyond its own bound.
TEST(PngWrite, WritesPicturesLargerThanAFieldWithinItsBound) {
    struct Case {
        int width, height;
        bool written;
    } cases[] = {{984, 2264, true}, {4000, 1, true}, {16384, 1, true}, {16385, 1, false}, {1, 16385, false}};
    // 984 x 2264 is higher than the 2160 rows the reader takes and 4000 wider than its 3840
    // columns, yet both are written. 16384 is the last size accepted, and 16385 is refused as a
    // width and as a height.
    for (const Case& c : cases) {
        Picture picture{c.width, c.height, {}};
        // encodePng gets a full set of pixels in the refused cases too, so the size is the only
        // reason left for failing.
        picture.pixels.assign(static_cast<size_t>(c.width) * c.height, 0x10808000u);
        std::vector<unsigned char> bytes;
        std::string why;
        EXPECT_EQ(encodePng(picture, bytes, why), c.written) << c.width << "x" << c.height << " " << why;
    }
}

TEST(PngWrite, PictureFromPngSurvivesWriteAndRead) {
    std::vector<unsigned char> rgb;
    // 37 is odd, so its multiples modulo 256 do not repeat within 256 steps and the 192 samples
    // all differ.
    for (int i = 0; i < 64 * 3; ++i) rgb.push_back(static_cast<unsigned char>((i * 37) & 0xFF));
    Picture first;
    Picture second;
    std::string why;
    // The comparison starts from the decoded words, not from the RGB samples, so it measures one
    // trip out through encodePng and back through decodePng.
    ASSERT_TRUE(decodePng(vyn::testing::makeRgbPng(8, 8, rgb), first, why)) << why;
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(encodePng(first, bytes, why)) << why;
    ASSERT_TRUE(decodePng(bytes, second, why)) << why;
    // The two conversions do not invert each other exactly; each channel of
    // the round trip stays within the rounding of the two formulas.
    for (size_t i = 0; i < first.pixels.size(); ++i)
        for (int shift = 8; shift <= 24; shift += 8) {
            // The shifts 8, 16 and 24 pick Cr, Cb and Y; the spare byte 0 is left out. The casts
            // to int matter because the difference below may be negative.
            const int a = static_cast<int>((first.pixels[i] >> shift) & 0xFF);
            const int b = static_cast<int>((second.pixels[i] >> shift) & 0xFF);
            EXPECT_LE(std::abs(a - b), 2) << "pixel " << i << " shift " << shift;
        }
}

// ---- Y4M ----

std::vector<unsigned char> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Builds a clip whose sample is f * 50 + plane * 10 + i: frame 1, plane 2, sample 3 holds 50 + 20
// + 3 = 73. A mixed-up frame, plane or position therefore gives another value. The size arguments
// are independent of the header text, so a caller can make a clip whose frames do not fit its
// header.
std::vector<unsigned char> clip444(const std::string& header, int width, int height, int frames,
                                   const std::string& frameLine = "FRAME\n") {
    std::vector<unsigned char> out = bytesOf(header + "\n");
    for (int f = 0; f < frames; ++f) {
        out.insert(out.end(), frameLine.begin(), frameLine.end());
        for (int plane = 0; plane < 3; ++plane)
            for (int i = 0; i < width * height; ++i) out.push_back(static_cast<unsigned char>(f * 50 + plane * 10 + i));
    }
    return out;
}

// Opens a clip from memory, so the damaged streams need no files on disk. A null result means
// failure, with the reason in why.
std::unique_ptr<Y4mClip> openMemory(std::vector<unsigned char> bytes, std::string& why) {
    return Y4mClip::open(memorySource(std::move(bytes)), why);
}

// Covers the defaults as well as the tags: a missing rate or F0:0 gives 25:1, and a missing C tag
// gives 4:2:0. The tags may come in another order, as H before W, and two spaces may stand between
// them.
TEST(Y4mHeader, AcceptsTheTagsItKnows) {
    const struct {
        const char* line;
        int width, height, rateNumerator, rateDenominator;
        ChromaLayout chroma;
    } cases[] = {
        {"YUV4MPEG2 W64 H48", 64, 48, 25, 1, ChromaLayout::yuv420},
        {"YUV4MPEG2 W3840 H2160 F30000:1001 Ip A1:1 C444 XCOLORRANGE=FULL", 3840, 2160, 30000, 1001,
         ChromaLayout::yuv444},
        {"YUV4MPEG2 H2 W1 C420jpeg F0:0 A0:0", 1, 2, 25, 1, ChromaLayout::yuv420},
        {"YUV4MPEG2 W5 H5 C420paldv XYSCSS=420PALDV", 5, 5, 25, 1, ChromaLayout::yuv420},
        {"YUV4MPEG2 W5 H5 C420mpeg2  Ip", 5, 5, 25, 1, ChromaLayout::yuv420},
        {"YUV4MPEG2 W5 H5 C420", 5, 5, 25, 1, ChromaLayout::yuv420},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Y4mHeader header;
        std::string why;
        ASSERT_TRUE(parseY4mHeader(c.line, header, why)) << why;
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
        EXPECT_EQ(header.rateNumerator, c.rateNumerator);
        EXPECT_EQ(header.rateDenominator, c.rateDenominator);
        EXPECT_EQ(header.chroma, c.chroma);
    }
}

// The reasons tell a number that cannot be read from one that is out of range: 999999999 is parsed
// and then found too large, while 99999999999 and -4 are already bad as a width.
TEST(Y4mHeader, RejectsHostileHeadersWithAReason) {
    const struct {
        const char* line;
        const char* reason;
    } cases[] = {
        {"YUV4MPEG2 W0 H48", "0x48 is outside"},
        {"YUV4MPEG2 W64 H0", "64x0 is outside"},
        {"YUV4MPEG2 W3841 H2160", "3841x2160 is outside"},
        {"YUV4MPEG2 W3840 H2161", "3840x2161 is outside"},
        {"YUV4MPEG2 W999999999 H999999999", "is outside"},
        {"YUV4MPEG2 W99999999999 H4", "bad width"},
        {"YUV4MPEG2 W-4 H4", "bad width"},
        {"YUV4MPEG2 W4 Hx", "bad height"},
        {"YUV4MPEG2 H48", "no width"},
        {"YUV4MPEG2 W64", "no height"},
        {"YUV4MPEG2 W4 H4 It", "progressive"},
        {"YUV4MPEG2 W4 H4 Im", "progressive"},
        {"YUV4MPEG2 W4 H4 C422", "C422' is not supported"},
        {"YUV4MPEG2 W4 H4 C420p10", "not supported"},
        {"YUV4MPEG2 W4 H4 Cmono", "not supported"},
        {"YUV4MPEG2 W4 H4 F25", "bad frame rate"},
        {"YUV4MPEG2 W4 H4 F25:0", "bad frame rate"},
        {"YUV4MPEG2 W4 H4 Ax", "bad aspect"},
        {"YUV4MPEG2 W4 H4 Q7", "unknown header tag"},
        {"YUV4MPEG W4 H4", "not a YUV4MPEG2"},
        {"YUV4MPEG2W4 H4", "not a YUV4MPEG2"},
        {"\x89PNG", "not a YUV4MPEG2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Y4mHeader header;
        std::string why;
        // parseY4mHeader gets the line without its newline; finding the end of the line is up to
        // the clip, which has its own test for a missing one.
        EXPECT_FALSE(parseY4mHeader(c.line, header, why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

// All damage has to be found by open itself, including damage in the last frame, so that a clip
// once opened has its frames complete.
TEST(Y4mClip, RejectsDamagedStreams) {
    // Two frames, so that the loss of one byte at the end must be blamed on frame 1 and a byte
    // added after it on a frame 2.
    auto good = clip444("YUV4MPEG2 W2 H2 C444", 2, 2, 2);
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "not a YUV4MPEG2"},
        {"garbage", bytesOf("GIF89a garbage\n"), "not a YUV4MPEG2"},
        {"no newline", bytesOf("YUV4MPEG2 W2 H2 C444"), "not terminated"},
        {"header only", bytesOf("YUV4MPEG2 W2 H2 C444\n"), "no frames"},
        {"truncated last frame", std::vector<unsigned char>(good.begin(), good.end() - 1), "frame 1 is truncated"},
        {"bad frame marker", clip444("YUV4MPEG2 W2 H2 C444", 2, 2, 1, "FRAMX\n"), "frame 0 has no FRAME header"},
        {"frame marker glued", clip444("YUV4MPEG2 W2 H2 C444", 2, 2, 1, "FRAMES\n"), "no FRAME header"},
        {"trailing bytes",
         [&] {
             // Works on a copy, since good is captured by reference and must keep its own bytes.
             auto b = good;
             b.push_back('x');
             return b;
         }(),
         "frame 2 has no FRAME header"},
        {"420 frame short", clip444("YUV4MPEG2 W4 H4 C420", 2, 2, 1), "truncated"},
    };
    // In the short 4:2:0 case the header asks for 16 + 4 + 4 = 24 bytes a frame, but the builder
    // was told 2 x 2 and wrote 12.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_EQ(openMemory(c.bytes, why), nullptr);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

TEST(Y4mClip, Reads444FramesByIndexAndHoldsTheLast) {
    std::string why;
    // Each frame line carries a parameter here, which the reader has to skip to find the samples.
    auto clip = openMemory(clip444("YUV4MPEG2 W2 H2 F50:1 C444", 2, 2, 3, "FRAME Ixyz\n"), why);
    ASSERT_NE(clip, nullptr) << why;
    EXPECT_EQ(clip->frameCount(), 3);
    EXPECT_EQ(clip->width(), 2);
    EXPECT_EQ(clip->height(), 2);
    EXPECT_EQ(clip->header().rateNumerator, 50);
    Picture frame;
    // Starts with the last frame and goes back, so reading must not depend on the order of the
    // calls. The last three indexes lie past the end and give frame 2; 0xFFFFFFFF would become -1
    // if it were turned into a signed number.
    for (uint32_t index : {2u, 0u, 1u, 3u, 1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(clip->frame(index, frame));
        const unsigned f = std::min(index, 2u);
        ASSERT_EQ(frame.pixels.size(), 4u);
        // The planes are 10 apart: frame 1, pixel 3 must be 53, 63, 73.
        for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(frame.pixels[i], word(f * 50 + i, f * 50 + 10 + i, f * 50 + 20 + i));
    }
}

// Text of 3000 characters in the header and 300 on a frame line is accepted, while 5000 is refused
// in both places.
TEST(Y4mClip, LongLinesAreReadUpToTheirLimit) {
    const std::string longTag = " X" + std::string(3000, 'q');
    const std::string longFrame = "FRAME X" + std::string(300, 'p') + "\n";
    std::string why;
    auto clip = openMemory(clip444("YUV4MPEG2 W2 H1 C444" + longTag, 2, 1, 2, longFrame), why);
    ASSERT_NE(clip, nullptr) << why;
    EXPECT_EQ(clip->frameCount(), 2);
    Picture frame;
    ASSERT_TRUE(clip->frame(1, frame));
    // Frame 1 can be found only if the whole long line of frame 0 was skipped, so the check uses
    // the second frame: 50 + 1, then 10 more for each plane.
    EXPECT_EQ(frame.pixels[1], word(51, 61, 71));
    const std::string tooLong = "FRAME X" + std::string(5000, 'p') + "\n";
    // An overlong frame line is reported as a missing frame header, and an overlong header line
    // below as one without an end.
    EXPECT_EQ(openMemory(clip444("YUV4MPEG2 W2 H1 C444", 2, 1, 1, tooLong), why), nullptr);
    EXPECT_NE(why.find("no FRAME header"), std::string::npos) << why;
    EXPECT_EQ(openMemory(clip444("YUV4MPEG2 W2 H1 C444 X" + std::string(5000, 'q'), 2, 1, 1), why), nullptr);
    EXPECT_NE(why.find("not terminated"), std::string::npos) << why;
}

TEST(Y4mClip, Upsamples420ByReplicatingEachChromaSample) {
    // 3 x 3 luma, 2 x 2 chroma: the odd last row and column take the chroma
    // of their half-block.
    std::vector<unsigned char> bytes = bytesOf("YUV4MPEG2 W3 H3 C420jpeg\nFRAME\n");
    for (int i = 0; i < 9; ++i) bytes.push_back(static_cast<unsigned char>(100 + i));
    // The Cb and Cr samples are 200 apart, so planes read in the wrong order cannot pass.
    const unsigned char cb[4] = {1, 2, 3, 4};
    const unsigned char cr[4] = {201, 202, 203, 204};
    bytes.insert(bytes.end(), cb, cb + 4);
    bytes.insert(bytes.end(), cr, cr + 4);
    std::string why;
    auto clip = openMemory(bytes, why);
    ASSERT_NE(clip, nullptr) << why;
    Picture frame;
    ASSERT_TRUE(clip->frame(0, frame));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            // Index of the 2 x 2 block in a chroma plane two samples wide: pixel (2, 1) gives 0 *
            // 2 + 1 = 1, so Cb 2 and Cr 202. The corner (2, 2) gives 3, a block with only one
            // pixel inside the picture.
            const int c = (y / 2) * 2 + x / 2;
            EXPECT_EQ(frame.at(x, y), word(100 + y * 3 + x, cb[c], cr[c])) << x << "," << y;
        }
}

// Checks the bytes of the file first and reads it back afterwards; a round trip alone would miss
// an error that writer and reader share.
TEST(Y4mWriter, WritesTaggedFullRange444ThatReadsBackUnchanged) {
    TempDir dir;
    const std::string path = dir / "clip.y4m";
    Picture a{3, 2, {}};
    Picture b{3, 2, {}};
    // Byte 0 stays zero in both pictures, as in the words the reader builds, so the pixels can be
    // compared whole further down.
    for (unsigned i = 0; i < 6; ++i) {
        a.pixels.push_back(word(i, 100 + i, 200 + i));
        b.pixels.push_back(word(255 - i, i * 7, 128));
    }
    Y4mWriter writer;
    std::string why;
    ASSERT_TRUE(writer.open(path, 3, 2, 25, 1, why)) << why;
    ASSERT_TRUE(writer.writeFrame(a, why)) << why;
    ASSERT_TRUE(writer.writeFrame(b, why)) << why;
    EXPECT_FALSE(vyn::testing::exists(path)) << "visible before it is finished";
    // The clip appears under its name only through finish; a writer destroyed before that leaves
    // no file.
    ASSERT_TRUE(writer.finish(why)) << why;

    const auto bytes = vyn::testing::readBytes(path);
    const std::string header = "YUV4MPEG2 W3 H2 F25:1 Ip A1:1 C444 XCOLORRANGE=FULL\nFRAME\n";
    // The expected header already includes the first frame line, and 18 is one frame of 3 * 2
    // samples in three planes. The check comes first because the lines below index into these
    // bytes.
    ASSERT_GE(bytes.size(), header.size() + 18);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(header.size())), header);
    // Planes in order Y, Cb, Cr: bytes 3, 2, 1 of the words.
    EXPECT_EQ(bytes[header.size() + 0], 0);
    // Each plane is 3 * 2 = 6 bytes long, so Cb starts at offset 6 and Cr at 12.
    EXPECT_EQ(bytes[header.size() + 6], 100);
    EXPECT_EQ(bytes[header.size() + 12], 200);

    auto clip = Y4mClip::openFile(path, why);
    ASSERT_NE(clip, nullptr) << why;
    ASSERT_EQ(clip->frameCount(), 2);
    Picture frame;
    ASSERT_TRUE(clip->frame(0, frame));
    EXPECT_EQ(frame.pixels, a.pixels);
    ASSERT_TRUE(clip->frame(1, frame));
    EXPECT_EQ(frame.pixels, b.pixels);
}

// Frames of many words (written sixteen at a time, then the rest): each
// plane holds its own byte of every word, the spare byte is left out.
TEST(Y4mWriter, LongRowsKeepEveryPlaneAndDropTheSpareByte) {
    TempDir dir;
    // 16 words are one full group, 37 x 3 = 111 words leave a rest of 15 after six groups, and 64
    // x 2 is eight groups with no rest.
    for (const auto& [width, height] : {std::pair{16, 1}, std::pair{37, 3}, std::pair{64, 2}}) {
        SCOPED_TRACE(width);
        const std::string path = dir / ("clip" + std::to_string(width) + ".y4m");
        Picture picture{width, height, {}};
        // The index is unsigned so that 255 - i * 29 wraps in a defined way: at i = 9 it is -6,
        // whose low byte is 250. The low byte of each word is filled with i, which gives the
        // writer something to drop.
        for (unsigned i = 0; i < static_cast<unsigned>(width * height); ++i)
            picture.pixels.push_back(word((i * 5) & 255, (i * 11 + 3) & 255, (255 - i * 29) & 255) | (i & 255));
        Y4mWriter writer;
        std::string why;
        ASSERT_TRUE(writer.open(path, width, height, 25, 1, why)) << why;
        ASSERT_TRUE(writer.writeFrame(picture, why)) << why;
        ASSERT_TRUE(writer.finish(why)) << why;
        auto clip = Y4mClip::openFile(path, why);
        ASSERT_NE(clip, nullptr) << why;
        Picture frame;
        ASSERT_TRUE(clip->frame(0, frame));
        ASSERT_EQ(frame.pixels.size(), picture.pixels.size());
        // The reader returns zero in byte 0, so the filled spare byte has to be masked out of the
        // original.
        for (size_t i = 0; i < frame.pixels.size(); ++i)
            ASSERT_EQ(frame.pixels[i], picture.pixels[i] & ~0xFFu) << "word " << i;
    }
}

// A 4:2:0 frame: the Y plane word for word, each chroma sample the rounded
// mean of its 2 x 2 block, the blocks of an odd last column or row holding
// the samples inside the picture only. Sizes around the eight-block groups,
// odd and even, one row and one column.
TEST(Y4mWriter, Chroma420SamplesAreTheRoundedMeansOfTheirBlocks) {
    TempDir dir;
    for (const auto& [width, height] :
         {std::pair{1, 1}, std::pair{2, 2}, std::pair{3, 1}, std::pair{16, 2}, std::pair{17, 3}, std::pair{31, 4},
          std::pair{33, 5}, std::pair{48, 2}, std::pair{1, 6}, std::pair{70, 7}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        Picture picture{width, height, {}};
        // The seed depends on the size, so the sizes get different noise but a failure can be
        // repeated.
        uint32_t seed = 12345u + static_cast<uint32_t>(width * 31 + height);
        for (int i = 0; i < width * height; ++i) {
            seed = seed * 1664525u + 1013904223u;
            picture.pixels.push_back(seed);
        }
        const std::string path = dir / "clip.y4m";
        Y4mWriter writer;
        // Chosen before open, since the chroma layout is part of the header line.
        writer.setChroma420(true);
        std::string why;
        ASSERT_TRUE(writer.open(path, width, height, 25, 1, why)) << why;
        ASSERT_TRUE(writer.writeFrame(picture, why)) << why;
        ASSERT_TRUE(writer.finish(why)) << why;

        // Rounded up, so an odd last column or row gets a chroma sample of its own: 17 columns
        // give 9.
        const int cw = (width + 1) / 2, ch = (height + 1) / 2;
        std::vector<unsigned char> expected;
        // The expected bytes follow the order in the file: all of Y, then all of Cb (shift 16),
        // then all of Cr (shift 8).
        for (const uint32_t w : picture.pixels) expected.push_back(static_cast<unsigned char>(w >> 24));
        for (const int shift : {16, 8})
            for (int by = 0; by < ch; ++by)
                for (int bx = 0; bx < cw; ++bx) {
                    // n counts the pixels of the block that lie inside the picture, from 1 to 4.
                    // It cannot be zero, because the rounding up above makes no block that starts
                    // outside.
                    unsigned sum = 0, n = 0;
                    for (int y = 2 * by; y < std::min(2 * by + 2, height); ++y)
                        for (int x = 2 * bx; x < std::min(2 * bx + 2, width); ++x, ++n)
                            sum += (picture.at(x, y) >> shift) & 0xFFu;
                    // Adding n / 2 before dividing rounds halves up: samples 3 and 4 give (7 + 1)
                    // / 2 = 4, where plain division would give 3.
                    expected.push_back(static_cast<unsigned char>((sum + n / 2) / n));
                }
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // Uses the writer's own header line, so this test judges the samples; the exact header
        // text is pinned for 4:4:4 in the test further up.
        const std::string head = Y4mWriter::headerLine(width, height, 25, 1, 1, 1, true) + "\nFRAME\n";
        ASSERT_EQ(bytes.substr(0, head.size()), head);
        // Equal lengths are needed before the bytes are compared by index, and they also rule out
        // extra bytes after the last plane.
        ASSERT_EQ(bytes.size(), head.size() + expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(static_cast<unsigned char>(bytes[head.size() + i]), expected[i]) << "byte " << i;
    }
}

TEST(Y4mWriter, AbandonedOrFailedClipLeavesNothing) {
    TempDir dir;
    {
        // The inner block ends the writer's life without finish, after one good frame and one
        // refused for its size, and the folder is looked at afterwards.
        Y4mWriter writer;
        std::string why;
        ASSERT_TRUE(writer.open(dir / "clip.y4m", 2, 2, 25, 1, why));
        ASSERT_TRUE(writer.writeFrame(Picture{2, 2, std::vector<uint32_t>(4, 0)}, why));
        EXPECT_FALSE(writer.writeFrame(Picture{3, 2, std::vector<uint32_t>(6, 0)}, why));
        EXPECT_NE(why.find("differs"), std::string::npos) << why;
    }
    EXPECT_TRUE(dir.entries().empty());
    Y4mWriter writer;
    std::string why;
    // The writer does not create a missing folder; that is the task of makeParentDirectories.
    EXPECT_FALSE(writer.open(dir / "missing/clip.y4m", 2, 2, 25, 1, why));
    EXPECT_FALSE(writer.open(dir / "big.y4m", 3841, 2, 25, 1, why));
    EXPECT_TRUE(dir.entries().empty());
}

// ---- Atomic outputs and sequences ----

TEST(AtomicFile, ReplacesTheTargetOnlyOnCommit) {
    TempDir dir;
    const std::string path = dir / "out.bin";
    vyn::testing::writeBytes(path, {'o', 'l', 'd'});
    std::string why;
    {
        // Written but never committed: when the block ends, the old content must still be there
        // and the temporary file gone.
        AtomicFile file;
        ASSERT_TRUE(file.open(path, why)) << why;
        ASSERT_TRUE(file.write("new", 3, why));
    }
    EXPECT_EQ(vyn::testing::readBytes(path), (std::vector<unsigned char>{'o', 'l', 'd'}));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.bin"});
    ASSERT_TRUE(writeFileAtomically(path, {'n', 'e', 'w'}, why)) << why;
    EXPECT_EQ(vyn::testing::readBytes(path), (std::vector<unsigned char>{'n', 'e', 'w'}));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.bin"});
    AtomicFile file;
    EXPECT_FALSE(file.open(dir.path(), why));
    EXPECT_NE(why.find("is a directory"), std::string::npos) << why;
}

// Only the output's own folder is made, and only inside one that exists.
TEST(AtomicFile, OnlyTheOutputsOwnFolderIsCreatedAndCanBeTakenBack) {
    TempDir dir;
    std::vector<std::string> created;
    std::string why;
    // The same list goes through the calls: the first adds the new folder, and the second finds it
    // in place and adds nothing.
    ASSERT_TRUE(makeParentDirectories(dir / "a/c.y4m", created, why)) << why;
    EXPECT_EQ(created, (std::vector<std::string>{dir / "a"}));
    ASSERT_TRUE(makeParentDirectories(dir / "a/d.y4m", created, why)) << why;
    EXPECT_EQ(created.size(), 1u) << "an existing folder is not recorded";
    removeCreatedDirectories(created);
    EXPECT_TRUE(dir.entries().empty());

    EXPECT_FALSE(makeParentDirectories(dir / "x/y/c.y4m", created, why));
    // The slash binds tighter than the plus, so dir / "x" is joined to a path before the quotes
    // are put around it.
    EXPECT_NE(why.find("'" + dir / "x" + "' is not an existing directory"), std::string::npos) << why;
    EXPECT_TRUE(created.empty());
    EXPECT_TRUE(dir.entries().empty()) << "no folder of the chain is made";

    // A plain file now stands where the output's folder would have to be.
    vyn::testing::writeBytes(dir / "file", {1});
    EXPECT_FALSE(makeParentDirectories(dir / "file/c.y4m", created, why));
    EXPECT_NE(why.find("not a directory"), std::string::npos) << why;
    EXPECT_TRUE(makeParentDirectories("c.y4m", created, why)) << "the current folder exists";
    EXPECT_TRUE(makeParentDirectories("-", created, why));
    EXPECT_TRUE(created.empty());
}

// A character device is a sink: written in place, never renamed over.
TEST(AtomicFile, CharacterDeviceIsWrittenInPlace) {
    // Stops the test if this is no device, as the lines below write to it.
    ASSERT_TRUE(isCharacterDevice("/dev/null"));
    EXPECT_FALSE(isCharacterDevice("-"));
    EXPECT_FALSE(isCharacterDevice("/dev"));
    std::string why;
    EXPECT_TRUE(writeFileAtomically("/dev/null", {1, 2, 3}, why)) << why;
    std::vector<std::string> created;
    EXPECT_TRUE(makeParentDirectories("/dev/null", created, why)) << why;
    EXPECT_TRUE(created.empty());
    // The path has neither a .y4m nor a .png ending, yet a writer is given; for an ordinary file
    // the ending decides, as the test of the writer's choice shows.
    auto writer = openFrameWriter({"/dev/null", 4, 2, 2, 25, 1}, why);
    ASSERT_NE(writer, nullptr) << why;
    hostsim::Picture frame;
    frame.width = 4;
    frame.height = 2;
    frame.pixels.assign(8, 0x80808000u);
    EXPECT_TRUE(writer->writeFrame(frame, why)) << why;
    EXPECT_TRUE(writer->writeFrame(frame, why)) << why;
    EXPECT_TRUE(writer->finish(why)) << why;
    // Had the output been renamed into place, a regular file would now stand here.
    EXPECT_TRUE(isCharacterDevice("/dev/null")) << "the device is still a device";
}

// A pattern needs exactly one number in its file name. A doubled percent sign is plain text, a
// width such as %3d pads with spaces and %04d with zeros; a number in the folder part, a second
// number and a width of 10 are refused.
TEST(FramePattern, ParsesOneNumberConversion) {
    const struct {
        const char* pattern;
        bool ok;
        const char* nameOf7;
    } cases[] = {
        {"out/frame_%04d.png", true, "out/frame_0007.png"},
        {"f%d.png", true, "f7.png"},
        {"f%3d.png", true, "f  7.png"},
        {"100%%_%02d.png", true, "100%_07.png"},
        {"f%s.png", false, ""},
        {"f%04d_%d.png", false, ""},
        {"f%010d.png", false, ""},
        {"f%.png", false, ""},
        {"out/%04d/f.png", false, ""},
        {"f%", false, ""},
        {"plain.png", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        FramePattern pattern;
        std::string why;
        // Has to stop on a mismatch, because name is called below only on a pattern that was
        // parsed.
        ASSERT_EQ(FramePattern::parse(c.pattern, pattern, why), c.ok) << why;
        if (c.ok) EXPECT_EQ(pattern.name(7), c.nameOf7);
        else EXPECT_FALSE(why.empty());
    }
}

TEST(PngSequence, KeepsFramesOnFinishAndRemovesThemOtherwise) {
    TempDir dir;
    const Picture grey{2, 2, std::vector<uint32_t>(4, word(128, 128, 128))};
    // The spec announces three frames; the first block writes two of them and leaves without
    // finish, the second writes all three.
    OutputSpec spec{dir / "f_%03d.png", 2, 2, 3, 25, 1};
    std::string why;
    {
        auto writer = openFrameWriter(spec, why);
        ASSERT_NE(writer, nullptr) << why;
        ASSERT_TRUE(writer->writeFrame(grey, why));
        ASSERT_TRUE(writer->writeFrame(grey, why));
        // While frames are being written, only names starting with a dot may be in the folder, so
        // an unfinished sequence is not taken for a complete one.
        for (const std::string& name : dir.entries()) EXPECT_EQ(name[0], '.') << name << " visible before the end";
    }
    EXPECT_TRUE(dir.entries().empty());
    {
        auto writer = openFrameWriter(spec, why);
        ASSERT_NE(writer, nullptr) << why;
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(writer->writeFrame(grey, why));
        ASSERT_TRUE(writer->finish(why));
    }
    // Numbering starts at 0, so three frames end at f_002.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"f_000.png", "f_001.png", "f_002.png"}));
    Picture back;
    ASSERT_TRUE(readPng(dir / "f_002.png", back, why)) << why;
    EXPECT_EQ(back.width, 2);
}

// A re-render replaces an older sequence only when it is complete; until
// then, and when it is abandoned, the older one stays whole.
TEST(PngSequence, ReplacesAnOlderSequenceOnlyWhenComplete) {
    TempDir dir;
    // The lumas are compared exactly after a write and a read, so they must be values that survive
    // both conversions. Grey 37, for one, is read as 36 and would not do.
    const Picture oldPicture{2, 2, std::vector<uint32_t>(4, word(40, 128, 128))};
    const Picture newPicture{2, 2, std::vector<uint32_t>(4, word(200, 128, 128))};
    // Uses EXPECT because ASSERT needs a function that returns void. An unreadable file gives 0,
    // which matches neither picture, instead of indexing an empty list.
    const auto luma = [&](const std::string& name) {
        Picture back;
        std::string why;
        EXPECT_TRUE(readPng(dir / name, back, why)) << why;
        return back.pixels.empty() ? 0u : back.pixels[0] >> 24;
    };
    const std::vector<std::string> oldFrames = {"f_000.png", "f_001.png", "f_002.png", "f_003.png", "f_004.png"};
    // With finish false, the writer is destroyed at the end of the call with all its frames
    // written, which is the abandoned case. An ASSERT in here leaves only this lambda, not the
    // test.
    const auto writeSequence = [&](int frames, const Picture& picture, bool finish) {
        std::string why;
        auto writer = openFrameWriter(OutputSpec{dir / "f_%03d.png", 2, 2, frames, 25, 1}, why);
        ASSERT_NE(writer, nullptr) << why;
        for (int i = 0; i < frames; ++i) ASSERT_TRUE(writer->writeFrame(picture, why)) << why;
        if (finish) {
            ASSERT_TRUE(writer->finish(why)) << why;
        }
    };
    writeSequence(5, oldPicture, true);
    // Two files that must outlive the clean-up: this one has the prefix and the ending but no
    // number, the next has a number but another prefix.
    vyn::testing::writeBytes(dir / "f_notes.png", {'x'}); // not a frame name of the pattern
    vyn::testing::writeBytes(dir / "g_007.png", {'x'});
    // Set on an old frame so that the end of the test can tell whether the new frame took over its
    // permissions.
    ASSERT_EQ(::chmod((dir / "f_001.png").c_str(), 0640), 0);

    writeSequence(3, newPicture, false); // abandoned after every frame was written
    std::vector<std::string> expected = oldFrames;
    expected.insert(expected.end(), {"f_notes.png", "g_007.png"});
    EXPECT_EQ(dir.entries(), expected);
    for (const std::string& name : oldFrames) EXPECT_EQ(luma(name), 40u) << name;

    // The new sequence is shorter, so finishing it must also remove f_003 and f_004; left in
    // place, they would play on as old frames after the new ones.
    writeSequence(3, newPicture, true);
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"f_000.png", "f_001.png", "f_002.png", "f_notes.png", "g_007.png"}));
    for (const char* name : {"f_000.png", "f_001.png", "f_002.png"}) EXPECT_EQ(luma(name), 200u) << name;
    struct stat st {};
    ASSERT_EQ(::stat((dir / "f_001.png").c_str(), &st), 0);
    // The mask drops the file type, which st_mode holds in its upper bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced frame's permission bits";
}

// A single file keeps the permission bits of the file it replaces.
TEST(AtomicFile, KeepsThePermissionBitsOfTheReplacedFile) {
    TempDir dir;
    const std::string path = dir / "out.y4m";
    vyn::testing::writeBytes(path, {'o', 'l', 'd'});
    // 0604 differs from what a new file usually gets, such as 0644 under a umask of 022, so the
    // bits can only have come from the old file.
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    std::string why;
    ASSERT_TRUE(writeFileAtomically(path, {'n', 'e', 'w'}, why)) << why;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// Two writers of one output never mix: the second fails while the first
// holds it, for every kind of output, and the name is free again after.
TEST(OutputSpec, ASecondWriterOfTheSameOutputFails) {
    TempDir dir;
    const Picture grey{2, 2, std::vector<uint32_t>(4, word(128, 128, 128))};
    // One name for each kind of output: a clip, a numbered sequence and a single picture.
    for (const char* name : {"clip.y4m", "f_%04d.png", "one.png"}) {
        SCOPED_TRACE(name);
        const OutputSpec spec{dir / name, 2, 2, 1, 25, 1};
        std::string why;
        {
            auto first = openFrameWriter(spec, why);
            ASSERT_NE(first, nullptr) << why;
            ASSERT_TRUE(first->writeFrame(grey, why)) << why;
            // Opened while the first writer still holds the output with a frame written but not
            // finished.
            auto second = openFrameWriter(spec, why);
            EXPECT_EQ(second, nullptr);
            EXPECT_NE(why.find("output in use"), std::string::npos) << why;
            // The refused second writer must not have disturbed the first, which can still finish.
            ASSERT_TRUE(first->finish(why)) << why;
        }
        // The first writer is gone by now, so the name is free. This one is dropped without
        // finish, so the files listed at the end are those the first writer made.
        auto third = openFrameWriter(spec, why);
        EXPECT_NE(third, nullptr) << why;
    }
    // Nothing but the outputs remains: no lock file, no temporary directory.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"clip.y4m", "f_0000.png", "one.png"}));
}

// The ending and the number of frames decide together: a.png takes one frame but not two, as only
// a pattern gives each frame its own name.
TEST(OutputSpec, ChoosesTheWriterByName) {
    TempDir dir;
    const struct {
        std::string path;
        int frames;
        bool ok;
    } cases[] = {
        {dir / "a.y4m", 5, true},    {dir / "a.png", 1, true},     {dir / "a.png", 2, false},
        {dir / "a_%d.png", 2, true}, {dir / "a_%s.png", 2, false}, {dir / "a.mp4", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string why;
        auto writer = openFrameWriter(OutputSpec{c.path, 4, 4, c.frames, 25, 1}, why);
        EXPECT_EQ(writer != nullptr, c.ok) << why;
    }
    // The accepted writers were opened but never finished, so they must leave nothing behind.
    EXPECT_TRUE(dir.entries().empty());
}

// The endings are swapped on purpose: a PNG named .y4m and a clip named .png, so a choice by name
// would fail on both.
TEST(OpenClip, TellsPngFromY4mByContent) {
    TempDir dir;
    vyn::testing::writeBytes(dir / "picture.y4m", vyn::testing::makeRgbPng(2, 1, {1, 2, 3, 4, 5, 6}));
    vyn::testing::writeBytes(dir / "clip.png", clip444("YUV4MPEG2 W2 H1 F30:1 C444", 2, 1, 4));
    vyn::testing::writeBytes(dir / "text.png", bytesOf("just text\n"));
    // The same object is used for all calls, so openClip has to replace what an earlier call left,
    // here isY4m and the clip.
    OpenedClip opened;
    std::string why;
    ASSERT_TRUE(openClip(dir / "picture.y4m", opened, why)) << why;
    EXPECT_FALSE(opened.isY4m);
    EXPECT_EQ(opened.clip->frameCount(), 1);
    ASSERT_TRUE(openClip(dir / "clip.png", opened, why)) << why;
    EXPECT_TRUE(opened.isY4m);
    EXPECT_EQ(opened.clip->frameCount(), 4);
    // The rate comes from the F30:1 tag of the clip's header.
    EXPECT_EQ(opened.rateNumerator, 30);
    EXPECT_FALSE(openClip(dir / "text.png", opened, why));
    EXPECT_NE(why.find("neither"), std::string::npos) << why;
    EXPECT_FALSE(openClip(dir / "none.png", opened, why));
    EXPECT_NE(why.find("cannot open"), std::string::npos) << why;
    // A folder can exist and still be no clip, so it gets a reason of its own, different from that
    // of a missing file.
    EXPECT_FALSE(openClip(dir.path(), opened, why));
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
}

} // namespace

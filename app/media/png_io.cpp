// png_io.cpp - libpng decoding and encoding with the host's colour conversion.
//
// libpng reports errors by longjmp. Every object with a destructor that the
// decoder and encoder use is created before the setjmp that guards the libpng
// calls, so that a jump back skips no destructor.
#include "app/media/png_io.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <png.h>

#include "app/media/atomic_file.h"
#include "app/media/limits.h"
#include "colour/ycbcr.h"

namespace vyn::app::media {

namespace {

struct PngContext {
    std::span<const unsigned char> input;
    size_t position = 0;
    std::vector<unsigned char>* output = nullptr;
    char message[160] = {};
    size_t heldBytes = 0;   // libpng's allocations and the decoder's buffers
    size_t libpngBytes = 0; // libpng's allocations alone
    size_t peakBytes = 0;
};

// libpng's allocations go through these, so that the decoder knows what it
// holds and none is larger than decoding ever needs (rows of the widest
// picture, zlib's window, a palette: well under this) beyond the bytes of
// the file itself. Each block carries
// its size in a header of its own alignment.
constexpr size_t kBlockHeader = alignof(std::max_align_t);
constexpr size_t kLargestLibpngBlock = 256u << 10;
constexpr size_t kMostLibpngHolds = 1u << 20;

// Deflate turns one byte into at most 1032 (zlib's own figure); the picture's
// filtered rows cannot be larger than that times the image data the file holds.
constexpr uint64_t kDeflateRatio = 1032;
constexpr uint64_t kDeflateSlack = 4096;

// The ancillary chunks libpng knows: none of them changes how the samples
// are read here, so all are skipped unread, like unknown chunks.
constexpr png_byte kSkippedChunks[] = {
    'b',  'K',  'G',  'D',  '\0', 'c',  'H',  'R',  'M',  '\0', 'e',  'X',  'I',  'f',  '\0', 'g',  'A',  'M',
    'A',  '\0', 'h',  'I',  'S',  'T',  '\0', 'i',  'C',  'C',  'P',  '\0', 'i',  'T',  'X',  't',  '\0', 'o',
    'F',  'F',  's',  '\0', 'p',  'C',  'A',  'L',  '\0', 'p',  'H',  'Y',  's',  '\0', 's',  'B',  'I',  'T',
    '\0', 's',  'C',  'A',  'L',  '\0', 's',  'P',  'L',  'T',  '\0', 's',  'R',  'G',  'B',  '\0', 't',  'E',
    'X',  't',  '\0', 't',  'I',  'M',  'E',  '\0', 't',  'R',  'N',  'S',  '\0', 'z',  'T',  'X',  't',  '\0',
};

void hold(PngContext& context, size_t bytes) {
    context.heldBytes += bytes;
    if (context.heldBytes > context.peakBytes) context.peakBytes = context.heldBytes;
}

// A writer may put all image data into one IDAT chunk, which libpng reads
// whole: a block may be as large as the file itself, never larger.
size_t largestBlock(const PngContext& context) { return kLargestLibpngBlock + context.input.size(); }

png_voidp allocateBlock(png_structp png, png_alloc_size_t size) {
    auto* context = static_cast<PngContext*>(png_get_mem_ptr(png));
    if (size > largestBlock(*context) || context->libpngBytes + size > kMostLibpngHolds + context->input.size())
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(kBlockHeader + size));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    hold(*context, size);
    context->libpngBytes += size;
    return block + kBlockHeader;
}

void freeBlock(png_structp png, png_voidp pointer) {
    if (!pointer) return;
    auto* context = static_cast<PngContext*>(png_get_mem_ptr(png));
    unsigned char* block = static_cast<unsigned char*>(pointer) - kBlockHeader;
    size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    context->heldBytes -= size;
    context->libpngBytes -= size;
    std::free(block);
}

// The bytes of image data (IDAT) the chunks of the file hold, counting only
// what is really there.
uint64_t imageDataBytes(std::span<const unsigned char> bytes) {
    uint64_t total = 0;
    size_t at = 8;
    while (bytes.size() - at >= 8) {
        const unsigned char* chunk = bytes.data() + at;
        const uint64_t length =
            (uint64_t{chunk[0]} << 24) | (uint64_t{chunk[1]} << 16) | (uint64_t{chunk[2]} << 8) | chunk[3];
        const uint64_t left = bytes.size() - at - 8;
        if (std::memcmp(chunk + 4, "IDAT", 4) == 0) total += length < left ? length : left;
        if (length + 4 >= left) break;
        at += static_cast<size_t>(8 + length + 4);
    }
    return total;
}

void onError(png_structp png, png_const_charp text) {
    auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
    std::snprintf(context->message, sizeof context->message, "%s", text ? text : "error");
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void readBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
    if (length > context->input.size() - context->position) png_error(png, "file is truncated");
    std::memcpy(data, context->input.data() + context->position, length);
    context->position += length;
}

void writeBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
    context->output->insert(context->output->end(), data, data + length);
}

void flushBytes(png_structp) {}

} // namespace

bool looksLikePng(std::span<const unsigned char> bytes) {
    return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0;
}

namespace {

bool decode(std::span<const unsigned char> bytes, Picture& out, std::string& why, PngContext& context) {
    context.input = bytes;
    std::vector<unsigned char> rgb;
    std::vector<png_bytep> rows;

    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &context, onError, onWarning, &context,
                                               allocateBlock, freeBlock);
    if (!png) {
        why = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        why = "out of memory";
        return false;
    }
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        why = std::string("corrupt PNG: ") + context.message;
        return false;
    }
    png_set_read_fn(png, &context, readBytes);
    png_set_chunk_malloc_max(png, largestBlock(context));
    png_set_chunk_cache_max(png, 32);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks,
                                static_cast<int>(sizeof kSkippedChunks / 5));
    // Ancillary chunks with bad checksums are not worth refusing a picture.
    png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_QUIET_USE);
    png_read_info(png, info);

    int bitDepth = 0;
    int colourType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    if (!sizeAllowed(width, height)) {
        png_destroy_read_struct(&png, &info, nullptr);
        why = "picture size " + std::to_string(width) + "x" + std::to_string(height) + " is outside 1x1 .. 3840x2160";
        return false;
    }
    const uint64_t rowBytes = (uint64_t{width} * png_get_channels(png, info) * static_cast<uint64_t>(bitDepth) + 7) / 8;
    if ((rowBytes + 1) * height > imageDataBytes(bytes) * kDeflateRatio + kDeflateSlack) {
        png_destroy_read_struct(&png, &info, nullptr);
        why = "corrupt PNG: too little image data for " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (bitDepth == 16) png_set_scale_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // Alpha (and tRNS, which is never expanded) is dropped: colours as they stand.
    png_set_strip_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 3) {
        png_destroy_read_struct(&png, &info, nullptr);
        why = "corrupt PNG: unexpected pixel format";
        return false;
    }

    // Outside the jump's reach while allocating; a new setjmp guards the rows.
    rgb.resize(static_cast<size_t>(width) * height * 3);
    rows.resize(height);
    hold(context, rgb.size() + rows.size() * sizeof(png_bytep));
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = rgb.data() + static_cast<size_t>(y) * width * 3;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        why = std::string("corrupt PNG: ") + context.message;
        return false;
    }
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);

    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.pixels.resize(static_cast<size_t>(width) * height);
    hold(context, out.pixels.size() * sizeof(uint32_t));
    const unsigned char* sample = rgb.data();
    for (uint32_t& word : out.pixels) {
        word = vyn::bgrToYcbcr(sample[2], sample[1], sample[0]);
        sample += 3;
    }
    return true;
}

} // namespace

bool decodePng(std::span<const unsigned char> bytes, Picture& out, std::string& why, PngDecodeMemory* memory) {
    if (!looksLikePng(bytes)) {
        why = "not a PNG file";
        return false;
    }
    PngContext context;
    const bool decoded = decode(bytes, out, why, context);
    if (memory) memory->peakBytes = context.peakBytes;
    return decoded;
}

bool readPng(const std::string& path, Picture& out, std::string& why) {
    std::vector<unsigned char> bytes;
    if (!readWholeFile(path, kMaxPngFileBytes, bytes, why)) return false;
    if (!decodePng(bytes, out, why)) {
        why = "'" + path + "': " + why;
        return false;
    }
    return true;
}

bool encodePng(const Picture& picture, std::vector<unsigned char>& out, std::string& why) {
    if (!writtenSizeAllowed(picture.width, picture.height) ||
        picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height) {
        why = "picture has no valid size";
        return false;
    }
    std::vector<unsigned char> rgb(picture.pixels.size() * 3);
    unsigned char* sample = rgb.data();
    for (const uint32_t word : picture.pixels) {
        const vyn::Bgr colour = vyn::ycbcrToBgr(word);
        sample[0] = colour.red;
        sample[1] = colour.green;
        sample[2] = colour.blue;
        sample += 3;
    }
    std::vector<png_bytep> rows(static_cast<size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y)
        rows[static_cast<size_t>(y)] = rgb.data() + static_cast<size_t>(y) * picture.width * 3;

    PngContext context;
    out.clear();
    context.output = &out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, onError, onWarning);
    if (!png) {
        why = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        why = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        why = std::string("cannot encode PNG: ") + context.message;
        return false;
    }
    png_set_write_fn(png, &context, writeBytes, flushBytes);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool writePng(const std::string& path, const Picture& picture, std::string& why) {
    std::vector<unsigned char> bytes;
    return encodePng(picture, bytes, why) && writeFileAtomically(path, bytes, why);
}

} // namespace vyn::app::media

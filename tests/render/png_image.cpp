/*
 * Stores frames as 8-bit RGB PNG files through libpng, loads them back and turns two frames into a
 * grey picture of where they differ. Pixels are packed with red in bits 16 to 23, green in 8 to 15
 * and blue in 0 to 7, row after row. Byte 3 is dropped on writing and comes back as 0, so a frame
 * that uses it equals its reloaded copy only in the low 24 bits.
 */
#include "tests/render/png_image.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vyn::testing {

bool writePng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels) {
    // Checked before the file is opened, because "wb" would already have emptied an existing
    // picture.
    if (pixels.size() < static_cast<size_t>(width) * height) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports later errors by jumping back to this setjmp, which then returns non-zero. The
    // null tests must come first, as png_jmpbuf needs a valid png.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            row[3 * x + 0] = static_cast<png_byte>(p >> 16); // red
            row[3 * x + 1] = static_cast<png_byte>(p >> 8);  // green
            row[3 * x + 2] = static_cast<png_byte>(p);       // blue
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the buffered bytes, so a failed write may show up only here.
    return std::fclose(file) == 0;
}

// On failure width and height may already hold the file's values, even refused ones.
bool readPng(const std::string& path, int& width, int& height, std::vector<uint32_t>& pixels) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    width = static_cast<int>(png_get_image_width(png, info));
    height = static_cast<int>(png_get_image_height(png, info));
    const int type = png_get_color_type(png, info);
    // Grey and palette pictures get 0 channels and are refused below.
    const int channels = type == PNG_COLOR_TYPE_RGB ? 3 : type == PNG_COLOR_TYPE_RGBA ? 4 : 0;
    if (channels == 0 || png_get_bit_depth(png, info) != 8 || width <= 0 || height <= 0 || width > 4096 ||
        height > 4096) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    pixels.assign(static_cast<size_t>(width) * height, 0);
    std::vector<png_byte> row(static_cast<size_t>(width) * channels);
    for (int y = 0; y < height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < width; ++x) {
            const png_byte* p = &row[static_cast<size_t>(x) * channels];
            // With four channels the alpha byte p[3] is skipped.
            pixels[static_cast<size_t>(y) * width + x] =
                static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

// Compares only as many pixels as the shorter input has, and ignores byte 3.
std::vector<uint32_t> differenceImage(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    std::vector<uint32_t> diff(std::min(a.size(), b.size()));
    for (size_t i = 0; i < diff.size(); ++i) {
        int largest = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF));
            largest = std::max(largest, d);
        }
        // Starts at 64 so that the smallest difference stays visible: 1 gives 68, and 48 or more
        // gives 255.
        const uint32_t level = largest == 0 ? 0 : static_cast<uint32_t>(std::min(255, 64 + largest * 4));
        diff[i] = level << 16 | level << 8 | level;
    }
    return diff;
}

} // namespace vyn::testing

// media_files.h - fixtures shared by the media and command tests: small file
// helpers and PNG files of any colour type made with libpng.
#pragma once

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vyn::testing {

// Moves whole files between disk and memory, and turns raw samples into PNG bytes and back. A
// caller fills a PngSpec, or lets makeRgbPng do so for 8-bit RGB, and makePng hands it to libpng's
// row writer, whose output arrives through collect in one growing vector. decodeRgb goes the other
// way through libpng's simplified reader. No state outlives a call.
inline bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

inline void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A path that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {});
}

struct PngSpec {
    int width = 1;
    int height = 1;
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    // Each row starts on a new byte: three pixels at depth 1 take one byte, three 8-bit RGB pixels
    // take nine.
    std::vector<unsigned char> rows; // packed rows as PNG stores them
    std::vector<png_color> palette;
    std::vector<unsigned char> transparency; // tRNS for palette entries
};

// libpng hands over the stream in pieces, so each call must append; the io pointer is the vector
// given to png_set_write_fn.
inline void collect(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Encodes exactly the rows given, in the colour type and depth given.
inline std::vector<unsigned char> makePng(const PngSpec& spec) {
    std::vector<unsigned char> out;
    // Height must be at least 1 and divide the data evenly: 12 bytes in 2 rows make rowBytes 6,
    // with rows at 0 and 6.
    const size_t rowBytes = spec.rows.size() / static_cast<size_t>(spec.height);
    std::vector<png_bytep> rows(static_cast<size_t>(spec.height));
    // libpng takes non-const row pointers, hence a copy of the const spec's rows.
    std::vector<unsigned char> data = spec.rows;
    for (int y = 0; y < spec.height; ++y)
        rows[static_cast<size_t>(y)] = data.data() + rowBytes * static_cast<size_t>(y);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler of its own, libpng reports an error by jumping back here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::abort();
    }
    png_set_write_fn(png, &out, collect, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height), spec.bitDepth,
                 spec.colourType, spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    if (!spec.transparency.empty())
        png_set_tRNS(png, info, spec.transparency.data(), static_cast<int>(spec.transparency.size()), nullptr);
    png_write_info(png, info);
    // Does the Adam7 passes itself, so interlaced specs also give their rows in plain
    // top-to-bottom order.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An 8-bit RGB PNG from packed R, G, B samples.
inline std::vector<unsigned char> makeRgbPng(int width, int height, const std::vector<unsigned char>& rgb) {
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.rows = rgb;
    return makePng(spec);
}

// Decodes any PNG to packed 8-bit R, G, B with libpng's own reader.
inline bool decodeRgb(const std::vector<unsigned char>& bytes, int& width, int& height,
                      std::vector<unsigned char>& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
    // PNG_IMAGE_SIZE depends on the format, so this must come first.
    image.format = PNG_FORMAT_RGB;
    // With no background colour given, libpng blends transparent pixels onto what the buffer
    // holds; the zeros make that black.
    rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
}

} // namespace vyn::testing

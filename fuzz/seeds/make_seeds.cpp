// make_seeds: writes the seed inputs of the picture, clip and operator fuzz
// targets into the directories named on the command line:
//   make_seeds PNG_DIR Y4M_DIR OPERATOR_DIR
// The pictures are small and of every kind the readers take; the operator
// seeds are fixed pseudo-random bytes. (The object and scene seeds are the
// installation tree the build makes.)
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/media/png_io.h"
#include "app/media/y4m.h"

namespace {

// Reports a failed open as well as a failed write, since either leaves the stream in a failed
// state. The directory must already exist, because ofstream does not create it.
bool writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// Red, green and blue fill the top three bytes and the low byte stays zero. At x 15, y 2 red is 16
// + 209 = 225, green is 64 + 135 % 128 = 71 and blue is 64 + 10 = 74.
hostsim::Picture pattern(int width, int height) {
    hostsim::Picture p{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.pixels.push_back((uint32_t(16 + (x * 13 + y * 7) % 220) << 24) | (uint32_t(64 + x * 9 % 128) << 16) |
                               (uint32_t(64 + y * 5 % 128) << 8));
    return p;
}

// A PNG of another format through libpng's simplified writer.
bool writeSimplePng(const std::string& path, int width, int height, png_uint_32 format) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    // Must be set before the colour map is sized below; for the other formats the count stays
    // zero.
    if (format & PNG_FORMAT_FLAG_COLORMAP) image.colormap_entries = 16;
    // The size is in bytes and depends on the format: 5x3 takes 15 bytes in 8-bit grey but 90 in
    // linear RGB, whose three components are 16 bits each.
    std::vector<unsigned char> samples(PNG_IMAGE_SIZE(image));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<unsigned char>(i * 37 + 11);
    // Samples are colour map indexes here, so they are cut to 0 to 15 to fit the 16 entries: 122
    // becomes 10.
    if (format & PNG_FORMAT_FLAG_COLORMAP)
        for (unsigned char& index : samples) index &= 0x0F;
    // The extra byte keeps the vector from being empty when the format has no colour map.
    std::vector<unsigned char> colourMap(PNG_IMAGE_COLORMAP_SIZE(image) + 1);
    for (size_t i = 0; i < colourMap.size(); ++i) colourMap[i] = static_cast<unsigned char>(i * 53);
    png_alloc_size_t size = 0;
    // With no buffer this call only finds the size needed; the second call fills the buffer, which
    // is then cut to the size written.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, samples.data(), 0, colourMap.data())) return false;
    std::vector<unsigned char> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, samples.data(), 0, colourMap.data())) return false;
    bytes.resize(size);
    return writeBytes(path, bytes);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_seeds PNG_DIR Y4M_DIR OPERATOR_DIR\n");
        return 2;
    }
    const std::string pngDir = argv[1];
    const std::string y4mDir = argv[2];
    const std::string operatorDir = argv[3];
    // Once ok is false, the && chains skip all later writes, and why keeps the reason if the
    // failing step gave one.
    bool ok = true;
    std::string why;

    int n = 0;
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{17, 5}}) {
        std::vector<unsigned char> bytes;
        ok = ok && vyn::app::media::encodePng(pattern(w, h), bytes, why) &&
             writeBytes(pngDir + "/rgb" + std::to_string(n++) + ".png", bytes);
    }
    const png_uint_32 formats[] = {PNG_FORMAT_GRAY,         PNG_FORMAT_GA,         PNG_FORMAT_RGBA,
                                   PNG_FORMAT_RGB_COLORMAP, PNG_FORMAT_LINEAR_RGB, PNG_FORMAT_LINEAR_Y};
    // The format's numeric value names the file, so each format gets its own.
    for (const png_uint_32 format : formats)
        ok = ok && writeSimplePng(pngDir + "/format" + std::to_string(format) + ".png", 5, 3, format);

    // Clip numbers start again at zero, apart from the picture numbers.
    n = 0;
    for (const auto& [w, h, frames] : {std::tuple{2, 2, 1}, std::tuple{4, 2, 3}, std::tuple{3, 5, 2}}) {
        vyn::app::media::Y4mWriter writer;
        ok = ok && writer.open(y4mDir + "/clip" + std::to_string(n++) + ".y4m", w, h, 25, 1, why);
        for (int f = 0; ok && f < frames; ++f) ok = writer.writeFrame(pattern(w, h), why);
        ok = ok && writer.finish(why);
    }
    // 4:2:0, which the writer does not make: one 4x2 frame by hand.
    std::string text = "YUV4MPEG2 W4 H2 F30000:1001 Ip A1:1 C420jpeg XYSCSS=420JPEG\nFRAME\n";
    // Eight luma bytes for 4x2 pixels, then two bytes for each chroma plane, which 4:2:0 halves in
    // both directions to 2x1.
    text += std::string(8, '\x50') + std::string(2, '\x60') + std::string(2, '\x70');
    ok = ok && writeBytes(y4mDir + "/clip420.y4m", std::vector<unsigned char>(text.begin(), text.end()));

    // The fixed start makes every run write the same bytes. The state carries on from file to
    // file, so a short seed is not just the beginning of a longer one.
    uint32_t state = 12345;
    for (const size_t length : {64u, 200u, 500u, 1000u, 2000u, 4000u, 8000u}) {
        std::vector<unsigned char> bytes(length);
        for (unsigned char& byte : bytes) {
            // Unsigned arithmetic wraps modulo 2^32 by definition. The first step gives
            // 3554416254, whose bits 16 to 23 make the byte 220; the lowest bits are passed over
            // because they repeat after short periods.
            state = state * 1103515245u + 12345u;
            byte = static_cast<unsigned char>(state >> 16);
        }
        ok = ok && writeBytes(operatorDir + "/random" + std::to_string(length), bytes);
    }
    if (!ok) std::fprintf(stderr, "make_seeds: %s\n", why.empty() ? "cannot write a seed" : why.c_str());
    return ok ? 0 : 1;
}

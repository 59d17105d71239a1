// png_reader_fuzz.cpp - any bytes through the PNG reader: it either refuses
// them with a reason or returns a picture of the size it reports.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "app/media/png_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hostsim::Picture picture;
    std::string why;
    if (vyn::app::media::decodePng(std::span<const unsigned char>(data, size), picture, why)) {
        if (picture.width < 1 || picture.height < 1 || picture.width > 3840 || picture.height > 2160 ||
            picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height)
            std::abort();
        for (const uint32_t word : picture.pixels)
            if ((word & 0xFFu) != 0) std::abort();
    } else if (why.empty()) {
        std::abort();
    }
    return 0;
}

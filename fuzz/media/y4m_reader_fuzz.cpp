// y4m_reader_fuzz.cpp - any bytes through the Y4M clip reader: it refuses
// them with a reason, or every frame index (the last one held past the end)
// reads into a picture of the clip's size.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/media/y4m.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string why;
    auto clip = vyn::app::media::Y4mClip::open(
        vyn::app::media::memorySource(std::vector<unsigned char>(data, data + size)), why);
    if (!clip) {
        if (why.empty()) std::abort();
        return 0;
    }
    hostsim::Picture frame;
    const uint32_t count = static_cast<uint32_t>(clip->frameCount());
    for (const uint32_t index : {0u, count - 1, count, 0xFFFFFFFFu}) {
        if (!clip->frame(index, frame)) std::abort();
        if (frame.width != clip->width() || frame.height != clip->height() ||
            frame.pixels.size() != static_cast<size_t>(frame.width) * frame.height)
            std::abort();
    }
    return 0;
}

// fuzz_resource_texts.cpp - any bytes as a resource texts file: either
// refused with a reason and no texts, or texts that keep the file's rules.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "hostsim/resource_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::map<int, std::string> texts;
    std::string why;
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    if (!hostsim::parseResourceTexts(content, "input", texts, why)) {
        if (why.empty() || !texts.empty()) std::abort();
        return 0;
    }
    for (const auto& [number, text] : texts) {
        if (number < 0 || number > hostsim::kMaxResourceNumber) std::abort();
        if (text.empty() || text.size() > hostsim::kMaxResourceText) std::abort();
        for (const char c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
    }
    return 0;
}

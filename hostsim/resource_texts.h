// resource_texts.h - the text file of a resource group's texts, one text a
// line as "NUMBER TEXT" ("#" starts a comment line; docs/installation-tree.md).
// Separate from the rest of the host so that it can be fuzzed on its own.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace hostsim {

// The longest text (characters) and the highest number a file may give.
constexpr std::size_t kMaxResourceText = 255;
constexpr int kMaxResourceNumber = 65535;

// Parses `content`; `name` prefixes the messages ("NAME:LINE: what"). On a
// malformed line returns false with `texts` empty and `why` set.
bool parseResourceTexts(std::string_view content, const std::string& name, std::map<int, std::string>& texts,
                        std::string& why);

} // namespace hostsim

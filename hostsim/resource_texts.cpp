/*
 * Fills the map in one pass over the content, cutting one line at a time off its front. Blank and
 * "#" lines are skipped but still counted, so a message gives the line's place in the file. The
 * first malformed line ends the pass and discards the entries gathered so far.
 */
#include "hostsim/resource_texts.h"

namespace hostsim {
namespace {

bool validText(std::string_view text) {
    if (text.empty() || text.size() > kMaxResourceText) return false;
    // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
    // control characters.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

} // namespace

bool parseResourceTexts(std::string_view content, const std::string& name, std::map<int, std::string>& texts,
                        std::string& why) {
    texts.clear();
    int number = 0;
    const auto fail = [&](const std::string& what) {
        why = name + ":" + std::to_string(number) + ": " + what;
        texts.clear();
        return false;
    };
    while (!content.empty()) {
        ++number;
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        std::size_t digits = 0;
        long value = 0;
        // Stopping at six digits keeps the value at 999999 or less, so it cannot overflow; a
        // seventh digit then fails the test for a space.
        while (digits < line.size() && digits < 6 && line[digits] >= '0' && line[digits] <= '9')
            value = value * 10 + (line[digits++] - '0');
        if (digits == 0 || value > kMaxResourceNumber || digits >= line.size() || line[digits] != ' ')
            return fail("expected NUMBER TEXT with NUMBER 0.." + std::to_string(kMaxResourceNumber));
        const std::string_view text = line.substr(digits + 1);
        if (!validText(text))
            return fail("the text must be 1.." + std::to_string(kMaxResourceText) + " printable characters");
        // Numbers are compared by value, so "7 a" and "007 b" clash.
        if (!texts.emplace(static_cast<int>(value), std::string(text)).second)
            return fail("text " + std::to_string(value) + " given twice");
    }
    return true;
}

} // namespace hostsim

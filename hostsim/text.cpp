// text.cpp - escaping of control bytes in messages.
#include "hostsim/text.h"

#include <cstdint>
#include <cstdio>

namespace hostsim {
namespace {

void escape(std::string& out, unsigned char byte) {
    // Four characters and the terminator fit; taking the byte as unsigned keeps it at two hex
    // digits.
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    out += text;
}

// The length of the well-formed UTF-8 sequence of two or more bytes that
// starts at `at` and is not a C1 control, or 0.
std::size_t utf8Sequence(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    uint32_t code = 0;
    // Leads C0 and C1 could only begin overlong forms, and those above F4 only codes past 10FFFF,
    // so they fall through to 0 along with stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the following bytes without a bounds check.
    if (text.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    // E0 80 80 decodes to 0, which needs no three bytes, so it is refused.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    const bool c1 = code >= 0x80 && code <= 0x9F;
    if (overlong || surrogate || c1 || code > 0x10FFFF) return 0;
    return length;
}

} // namespace

std::string printableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            out += text[i++];
            continue;
        }
        if (const std::size_t length = byte >= 0x80 ? utf8Sequence(text, i) : 0) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        // Only this one byte is escaped and the scan resumes at the next, so a broken sequence
        // does not swallow the text after it: C3 41 becomes "\xc3A".
        escape(out, byte);
        ++i;
    }
    return out;
}

std::string printableLines(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    // The bound includes the end so that empty text and text after a final newline take one last,
    // empty round: "a\n" comes out as "a\n". Newlines are kept, while a carriage return is
    // escaped.
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        out += printableText(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

} // namespace hostsim

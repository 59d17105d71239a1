// arguments.cpp - flag value parsers with one-line messages.
#include "app/arguments.h"

#include <cctype>
#include <cstdlib>

#include "app/media/limits.h"
#include "colour/ycbcr.h"

namespace vyn::app {

namespace {

// Turns the text of command-line flags into checked values, throwing UsageError with the flag's
// name and the accepted form when the text does not fit. The number parsers share parseInteger,
// which only reports success or failure, so each caller applies its own range and words its own
// message. Colours go through the hex helpers instead, and seconds through strtod. Parsers with
// output references assign them after the last check, so a throw leaves the caller's variables as
// they were.
std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The casts to unsigned char matter: std::tolower is undefined for negative values other than EOF,
// which a signed char holds for bytes above 0x7F.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Digits shift in from the right with no length check, so a ninth would push the first out of the
// word. Callers fix the length beforehand, at six or eight digits. Empty text succeeds with 0.
bool parseHex(std::string_view text, uint32_t& value) {
    value = 0;
    for (const char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0) return false;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return true;
}

} // namespace

bool parseInteger(std::string_view text, long long& value) {
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative || (!text.empty() && text[0] == '+')) i = 1;
    // A lone sign or empty text fails here. The limit of 12 digits, leading zeros included, keeps
    // the value at or below 999999999999, so the multiplication below cannot overflow.
    if (i >= text.size() || text.size() - i > 12) return false;
    value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    if (negative) value = -value;
    return true;
}

uint32_t parseRanged(std::string_view flag, std::string_view text, long long lowest, long long highest) {
    long long value = 0;
    if (!parseInteger(text, value) || value < lowest || value > highest)
        throw UsageError(std::string(flag) + " must be " + std::to_string(lowest) + ".." + std::to_string(highest) +
                         ", got " + std::string(text));
    return static_cast<uint32_t>(value);
}

uint32_t parseSceneNumber(std::string_view flag, std::string_view text, int sceneCount) {
    // The lower bound of 1 keeps the subtraction from wrapping below zero: "1" gives 0 and "13"
    // gives 12. With a sceneCount of 0 every number is refused.
    return parseRanged(flag, text, 1, sceneCount) - 1;
}

uint32_t parseChoice(std::string_view flag, std::string_view text, std::span<const char* const> names) {
    // Names are tried before positions, so a name made of digits wins over the position it spells.
    for (size_t i = 0; i < names.size(); ++i)
        if (equalsIgnoringCase(text, names[i])) return static_cast<uint32_t>(i);
    long long value = 0;
    if (parseInteger(text, value) && value >= 0 && value < static_cast<long long>(names.size()))
        return static_cast<uint32_t>(value);
    std::string accepted;
    for (size_t i = 0; i < names.size(); ++i) accepted += (i ? "|" : "") + std::string(names[i]);
    throw UsageError(std::string(flag) + " must be " + accepted + " (or 0.." + std::to_string(names.size() - 1) +
                     "), got " + quoted(text));
}

uint32_t parseColour(std::string_view flag, std::string_view text) {
    uint32_t value = 0;
    // For "#FF8000" the value is 0xFF8000; the shifts and narrowing casts yield red 0xFF, green
    // 0x80 and blue 0x00.
    if (text.size() == 7 && text[0] == '#' && parseHex(text.substr(1), value)) {
        const auto red = static_cast<uint8_t>(value >> 16);
        const auto green = static_cast<uint8_t>(value >> 8);
        const auto blue = static_cast<uint8_t>(value);
        return vyn::bgrToYcbcr(blue, green, red) | 0xFFu;
    }
    // Eight digits fill the 32 bits exactly. The word is returned unconverted, with its low byte
    // as typed rather than forced to 0xFF.
    if (text.size() == 10 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && parseHex(text.substr(2), value))
        return value;
    throw UsageError(std::string(flag) + " must be #RRGGBB or a Y'CbCr word 0xYYCBCRFF, got " + quoted(text));
}

void parseSize(std::string_view flag, std::string_view text, int& width, int& height) {
    // The split is at the first x of either case; a second one lands in the height and fails there
    // as a non-digit.
    const auto cross = text.find_first_of("xX");
    long long w = 0;
    long long h = 0;
    if (cross == std::string_view::npos || !parseInteger(text.substr(0, cross), w) ||
        !parseInteger(text.substr(cross + 1), h))
        throw UsageError(std::string(flag) + " must be WIDTHxHEIGHT, got " + quoted(text));
    if (!vyn::app::media::sizeAllowed(w, h))
        throw UsageError(std::string(flag) + " must be within 1x1 .. 3840x2160, got " + quoted(text));
    width = static_cast<int>(w);
    height = static_cast<int>(h);
}

void parseScale(std::string_view flag, std::string_view text, int& numerator, int& denominator) {
    const auto slash = text.find('/');
    long long n = 0;
    long long d = 0;
    // Bounds are checked on the long long values, before narrowing to int. The fraction is not
    // reduced: "2/4" gives 2 and 4.
    if (slash == std::string_view::npos || !parseInteger(text.substr(0, slash), n) ||
        !parseInteger(text.substr(slash + 1), d) || n < 1 || d < 1 || n > 32767 || d > 32767)
        throw UsageError(std::string(flag) + " must be NUM/DEN with both 1..32767, got " + quoted(text));
    numerator = static_cast<int>(n);
    denominator = static_cast<int>(d);
}

std::string parseEncoderPreset(std::string_view flag, std::string_view text) {
    static constexpr const char* names[] = {"ultrafast", "superfast", "veryfast", "faster",  "fast",
                                            "medium",    "slow",      "slower",   "veryslow"};
    // Unlike parseChoice, this match is case-sensitive and takes no positions. The message below
    // repeats the list by hand, so change both together.
    for (const char* name : names)
        if (text == name) return name;
    throw UsageError(std::string(flag) +
                     " must be ultrafast|superfast|veryfast|faster|fast|medium|slow|slower|veryslow, got '" +
                     std::string(text) + "'");
}

double parseSeconds(std::string_view flag, std::string_view text) {
    // strtod needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    const double value = copy.empty() ? -1.0 : std::strtod(copy.c_str(), &end);
    // The empty test comes first because end is still null then. A leftover character, as in
    // "1.5s", fails the second test, and the negated comparison also refuses NaN, which a plain
    // value < 0.0 would let through.
    if (copy.empty() || *end != '\0' || !(value >= 0.0) || value > 86400.0)
        throw UsageError(std::string(flag) + " must be a number of seconds, 0 .. 86400, got '" + copy + "'");
    return value;
}

} // namespace vyn::app

// arguments.h - parsing of flag values, for the vyn command and the tools.
//
// Every parser either returns the value or throws UsageError with a message
// that names the flag, what it accepts and what it got:
//   "--light-position must be 0..8, got 12"
// The command prints it after "vyn: " and exits with status 2.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace vyn::app {

class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
    // `details`: lines printed below the message (a list of choices).
    UsageError(const std::string& message, std::string details)
        : std::runtime_error(message), details_(std::move(details)) {}
    const std::string& details() const { return details_; }

private:
    std::string details_;
};

// A failure that is not the user's spelling: an unreadable file, an operator
// that does not initialise. Exit status 1.
class RunError : public std::runtime_error {
public:
    explicit RunError(const std::string& message) : std::runtime_error(message) {}
};

// A decimal integer, the whole text, without overflow.
bool parseInteger(std::string_view text, long long& value);

// An integer in lowest..highest.
uint32_t parseRanged(std::string_view flag, std::string_view text, long long lowest, long long highest);

// One of `names` (case-insensitive) or its 0-based position as a number.
uint32_t parseChoice(std::string_view flag, std::string_view text, std::span<const char* const> names);

// A scene as a person counts it, 1..sceneCount (the scene files and the
// panels' lists count from 1); returns the operator's 0-based number.
//   "--scene must be 1..13, got 0"
uint32_t parseSceneNumber(std::string_view flag, std::string_view text, int sceneCount);

// "#RRGGBB" (converted with the operators' output formula, byte 0 0xFF) or a
// raw Y'CbCr word "0xYYCBCR??" of eight hex digits.
uint32_t parseColour(std::string_view flag, std::string_view text);

// "WxH" within 1x1 .. 3840x2160.
void parseSize(std::string_view flag, std::string_view text, int& width, int& height);

// An encoder speed preset: ultrafast, superfast, veryfast, faster, fast,
// medium, slow, slower or veryslow.
std::string parseEncoderPreset(std::string_view flag, std::string_view text);

// A duration in seconds: a decimal number, 0 .. 86400.
double parseSeconds(std::string_view flag, std::string_view text);

// "NUM/DEN", both 1..32767.
void parseScale(std::string_view flag, std::string_view text, int& numerator, int& denominator);

} // namespace vyn::app

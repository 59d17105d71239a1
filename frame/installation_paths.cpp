/*
 * Builds paths by putting HOSTHOME directly before a given text.
 */
#include "frame/installation_paths.h"

#include <cstdlib>
#include <cstring>

namespace vyn::frame {

const char* installationDirectory() {
    const char* home = std::getenv("HOSTHOME");
    return (home != nullptr && home[0] != '\0') ? home : nullptr;
}

bool joinInstallationPath(char* out, std::size_t size, const char* text) {
    // Emptied before any check, so size must be at least 1.
    out[0] = '\0';
    const char* home = installationDirectory();
    if (home == nullptr) return false;
    const std::size_t homeLength = std::strlen(home);
    const std::size_t textLength = std::strlen(text);
    // The 1 is the terminator: "/opt" and "/a" need 7 bytes. No separator is inserted, so the text
    // brings its own slash.
    if (homeLength + textLength + 1 > size) return false;
    std::memcpy(out, home, homeLength);
    std::memcpy(out + homeLength, text, textLength + 1);
    return true;
}

} // namespace vyn::frame

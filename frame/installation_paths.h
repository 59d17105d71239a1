// installation_paths.h - the operator's paths below the installation
// directory named by HOSTHOME.
#pragma once

#include <cstddef>

namespace vyn::frame {

// The value of HOSTHOME, or null when it is unset or empty.
const char* installationDirectory();

// out := HOSTHOME followed by `text`; false (and out emptied) when HOSTHOME
// is unset or empty or the whole does not fit in `size` bytes.
bool joinInstallationPath(char* out, std::size_t size, const char* text);

} // namespace vyn::frame

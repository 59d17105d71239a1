// page.h - the studio's one page (studio/page/*, built into the program).
#pragma once

#include <string>

namespace vyn::studio {

const std::string& studioPage();

} // namespace vyn::studio

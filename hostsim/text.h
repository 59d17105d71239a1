// text.h - text that came from input files or the command line, made safe
// to show on a terminal or write into a one-line message.
#pragma once

#include <string>
#include <string_view>

namespace hostsim {

// The text with every byte that a terminal could take as a control written
// as \xNN: the C0 controls (tab, CR and LF included), DEL, the C1 controls
// (U+0080 .. U+009F, encoded or as raw bytes) and every byte that is not
// part of well-formed UTF-8. Printable ASCII and well-formed UTF-8 stay
// as they are.
std::string printableText(std::string_view text);

// The same for text of several lines: each line escaped, the line feeds
// between them kept.
std::string printableLines(std::string_view text);

} // namespace hostsim

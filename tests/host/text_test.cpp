// Escaping of control bytes in messages that quote input.
#include <gtest/gtest.h>

#include <string>

#include "hostsim/text.h"

namespace {

using hostsim::printableLines;
using hostsim::printableText;

// Valid UTF-8 is copied unchanged, while a malformed sequence is escaped byte by byte, as with
// \xc0\xaf for an overlong slash. Encoded C1 controls are valid UTF-8 but are escaped too: c2 9b
// is replaced, and c2 a0, the first character after that range, is kept.
TEST(PrintableText, EscapesEveryTerminalControlAndKeepsText) {
    const struct {
        const char* name;
        // A std::string can carry a NUL byte when it is built with an explicit length. Some
        // literals are split because a hex escape would otherwise take in the digits or letters
        // that follow.
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "C444 'a.y4m' 100%", "C444 'a.y4m' 100%"},
        {"escape sequence", "C\x1b[2J\x1b]0;title\x07", "C\\x1b[2J\\x1b]0;title\\x07"},
        {"line breaks and tab", "a\rb\nc\td", "a\\x0db\\x0ac\\x09d"},
        {"DEL", "x\x7fy", "x\\x7fy"},
        {"NUL inside", std::string("a\0b", 3), "a\\x00b"},
        {"UTF-8 letters kept",
         "\xc3\x9c"
         "bergang \xe2\x80\x93 \xf0\x9f\x8e\xac",
         "\xc3\x9c"
         "bergang \xe2\x80\x93 \xf0\x9f\x8e\xac"},
        {"C1 control as a raw byte",
         "a\x9b"
         "2Jb",
         "a\\x9b2Jb"},
        {"C1 control encoded",
         "a\xc2\x9b"
         "2J",
         "a\\xc2\\x9b2J"},
        {"C1 boundary kept", "\xc2\xa0", "\xc2\xa0"},
        {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"overlong three bytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"cut-off sequence", "ab\xe2\x80", "ab\\xe2\\x80"},
        {"lone continuation", "\x80z", "\\x80z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printableText(c.in), c.out);
    }
}

TEST(PrintableText, LinesKeepTheirBreaksAndLoseTheirControls) {
    // Line feeds stay, but the carriage return before the escape sequence becomes \x0d.
    EXPECT_EQ(printableLines("a.vsc:3: bad\r\x1b[1m\nb.vsc:1: ok\n"), "a.vsc:3: bad\\x0d\\x1b[1m\nb.vsc:1: ok\n");
    EXPECT_EQ(printableLines(""), "");
    EXPECT_EQ(printableLines("\n\n"), "\n\n");
}

} // namespace

// Sources the compiler cannot represent, each rejected with its file and line.
#include "tools/scene_source.h"

#include <gtest/gtest.h>

#include <string>

namespace vyn::tools {
namespace {

// Feeds the scene compiler small faulty sources and checks that each fails with a message that
// starts with file and line and contains the expected reason. A table supplies the sources, and
// one parameterised test runs once per row. Long sources are put together from a valid three-line
// object and repeated blocks, so the expected line follows from the count of lines before the
// fault. A bad scene name is tested separately, since the table's test passes a fixed one.
std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

struct Rejection {
    // Labels the row in failure output and also becomes part of the test's name, so it must stay
    // distinct once punctuation and spaces turn into underscores.
    const char* what;
    std::string source;
    // Counted from 1. For an unclosed block or an object that is faulty as a whole, this is the
    // line that opens it, not the last line read.
    int line;
    const char* message; // part of the message
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Rejection. Without it a failing row would be printed as raw bytes.
void PrintTo(const Rejection& r, std::ostream* os) { *os << r.what; }

class CompilerRejects : public testing::TestWithParam<Rejection> {};

TEST_P(CompilerRejects, WithFileLineAndReason) {
    const Rejection& r = GetParam();
    CompiledScene scene;
    std::string error;
    // Fatal, because the checks of the error text below mean nothing if the source compiled.
    ASSERT_FALSE(compileScene(r.source, "s.vsc", "vyn4_01", scene, error)) << r.what;
    std::string prefix = "s.vsc:" + std::to_string(r.line) + ": ";
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << r.what << ": " << error;
    EXPECT_NE(error.find(r.message), std::string::npos) << r.what << ": " << error;
}

const std::string kQuad = "object a\n quad\nend\n"; // lines 1-3

INSTANTIATE_TEST_SUITE_P(
    Table, CompilerRejects,
    testing::Values(
        Rejection{"41 entries", kQuad + repeated("entry a\nend\n", 41), 84, "at most 40 entries"},
        Rejection{"2000 points", "object big\n quad cols 49 rows 39\nend\nentry big\nend\n", 1,
                  "2000 points; an object holds at most 1999"},
        Rejection{"31 keys", kQuad + "entry a\n positionX 0 0\n" + repeated(" positionX 1 0\n", 30) + "end\n", 35,
                  "more than 30 keys"},
        Rejection{"entry name of 256", kQuad + "entry path objects/" + std::string(248, 'x') + "\nend\n", 4,
                  "at most 255"},
        Rejection{"object file name too long", "object " + std::string(60, 'o') + "\n quad\nend\n", 1,
                  "longer than 63 characters"},
        Rejection{"entry path without separator", kQuad + "entry path cube.hlw\nend\n", 4, "needs a '/'"},
        Rejection{"key after the end", kQuad + "entry a\n positionX 0 0\n positionX 16.67 1\nend\n", 6,
                  "outside the scene's time"},
        Rejection{"negative key time", kQuad + "entry a\n positionX -0.5 0\nend\n", 5, "outside the scene's time"},
        Rejection{"first key late", kQuad + "entry a\n rotationY 1 0\nend\n", 5, "must be at time 0"},
        Rejection{"keys out of order", kQuad + "entry a\n rotationY 0 0\n rotationY 5 1\n rotationY 4 1\nend\n", 7,
                  "earlier than the previous key"},
        Rejection{"unknown statement", kQuad + "camera 1 2\n", 4, "unknown keyword 'camera'"},
        Rejection{"name below the first line", kQuad + "name \"Late\"\n", 4, "first line only"},
        Rejection{"name without quotes", "name Cube\n" + kQuad, 1, "name \"TEXT\""},
        Rejection{"name unclosed", "name \"Cube\n" + kQuad, 1, "name \"TEXT\""},
        Rejection{"name empty", "name \"\"\n" + kQuad, 1, "1 to 47 printable"},
        Rejection{"name of 48", "name \"" + std::string(48, 'n') + "\"\n" + kQuad, 1, "1 to 47 printable"},
        Rejection{"name with a tab", "name \"a\tb\"\n" + kQuad, 1, "1 to 47 printable"},
        Rejection{"name and more", "name \"Cube\" left\n" + kQuad, 1, "name \"TEXT\""},
        Rejection{"name in a later source line", "# comment\nname \"Cube\"\n" + kQuad, 2, "first line only"},
        Rejection{"rest card without its end", "rest 1\n", 1, "rest start SURFACE [rim] | rest end SURFACE [rim]"},
        Rejection{"rest card at another time", "rest middle 1\n", 1,
                  "rest start SURFACE [rim] | rest end SURFACE [rim]"},
        Rejection{"rest card with another word", "rest start 1 edge\n", 1, "rest start SURFACE [rim]"},
        Rejection{"two rest cards at the start", "rest start 1\nrest start 2\n", 2,
                  "has a rest card at its start already"},
        Rejection{"rest card of surface 10", "rest end 10\n", 1, "surface must be from 0 to 9"},
        Rejection{"rest card in a repeat", "repeat cols 2\n rest start 1\nend\n", 2, "belongs to the whole scene"},
        Rejection{"41 entries with the rest card", kQuad + repeated("entry a\nend\n", 40) + "rest start 1\n", 84,
                  "at most 40 entries, its rest cards included"},
        Rejection{"unknown primitive", "object a\n sphere\nend\n", 2, "unknown keyword 'sphere'"},
        Rejection{"unknown option", "object a\n quad colour 3\nend\n", 2, "unknown keyword 'colour' for quad"},
        Rejection{"unknown track", kQuad + "entry a\n scaleZ 0 1\nend\n", 5, "unknown keyword 'scaleZ'"},
        Rejection{"unknown key kind", kQuad + "entry a\n positionX 0 0 spline\nend\n", 5, "unknown key kind"},
        Rejection{"tcb with four values", kQuad + "entry a\n positionX 0 0 tcb 1 2 3 4\nend\n", 5, "takes"},
        Rejection{"bezier handle backward", kQuad + "entry a\n positionX 0 0\n positionX 2 1 bezier 0.5 0 0 0\nend\n",
                  6, "in-handle points back"},
        Rejection{"bezier handle beyond the segment",
                  kQuad + "entry a\n positionX 0 0 bezier 0 0 3 0\n positionX 2 1 bezier -1 0 0 0\nend\n", 6,
                  "reach beyond its keys"},
        Rejection{"missing object", "entry nothing\nend\n", 1, "no object named 'nothing'"},
        Rejection{"object twice", kQuad + kQuad, 4, "defined twice"},
        Rejection{"block without end", "object a\n quad\n", 1, "without 'end'"},
        Rejection{"stray end", "end\n", 1, "'end' without a block"},
        Rejection{"nested repeat", "repeat cols 2\nrepeat cols 2\nend\nend\n", 2, "cannot hold another repeat"},
        Rejection{"bad expression", "object a\n quad size (1+) 1\nend\n", 2, "in expression '(1+)'"},
        Rejection{"unknown name", "object a\n quad size w 1\nend\n", 2, "unknown name 'w'"},
        Rejection{"missing option values", "object a\n quad size 1\nend\n", 2, "'size' needs 2 values"},
        Rejection{"fractional count", "object a\n quad cols 1.5\nend\n", 2, "whole number"},
        Rejection{"surface out of range", "object a\n quad surface 12\nend\n", 2, "surface from 0 to 9"},
        Rejection{"bad facing", "object a\n quad facing up\nend\n", 2, "must be one of"},
        Rejection{"empty object", "object a\nend\nentry a\nend\n", 1, "has no faces"},
        Rejection{"terminator point", "object a\n quad size 2 2 at 0 0 -1\nend\nentry a\nend\n", 1, "(-1, -1, -1)"},
        Rejection{"value overflows float", kQuad + "entry a\n positionX 0 1e39\nend\n", 5, "single-precision"},
        Rejection{"set of a built-in", "set T 3\n", 1, "built-in"},
        Rejection{"pick out of range", "set a pick(3, 1, 2)\n", 1, "pick index"},
        Rejection{"if without end", "set a 1\nif a\nset b 2\n", 2, "without 'end'"},
        Rejection{"curl on a sheet", "object a\n sheet curl 1 1\nend\n", 2, "belong to a page"}),
    [](const testing::TestParamInfo<Rejection>& info) {
        std::string name;
        // GoogleTest accepts only letters, digits and underscores here, and names must be unique
        // within the suite: "41 entries" becomes "41_entries". The cast is needed because isalnum
        // is undefined for negative char values.
        for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(CompilerRejects, AnUpperCaseSceneName) {
    CompiledScene scene;
    std::string error;
    EXPECT_FALSE(compileScene("", "s.vsc", "Vyn4_01", scene, error));
    EXPECT_EQ(error.rfind("s.vsc:1: ", 0), 0u) << error;
}

} // namespace
} // namespace vyn::tools

// Tokens and expressions of scene sources.
#include "tools/source_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vyn::tools {
namespace {

// Short texts go through splitSourceLines and evaluateExpression, and the tokens, line numbers and
// values that come back are compared with literal expectations. Names supplies the variables an
// expression may use, and the last argument of evaluateExpression is the line to blame. Bad input
// has to surface as a SourceError carrying that line.
TEST(SourceText, SplitsLinesIntoTokensKeepingParenthesesAndDroppingComments) {
    auto lines = splitSourceLines("# only a comment\n\nquad size (2.88 / 4) 1 # rest\n  end\r\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].number, 3);
    EXPECT_EQ(lines[0].tokens, (std::vector<std::string>{"quad", "size", "(2.88 / 4)", "1"}));
    EXPECT_EQ(lines[1].number, 4);
    EXPECT_EQ(lines[1].tokens, (std::vector<std::string>{"end"}));
}

TEST(SourceText, UnbalancedParenthesesNameTheLine) {
    // One text never closes its parenthesis, the other closes one it never opened; the valid first
    // line makes a wrong line number visible.
    for (const char* text : {"a\nb (1\n", "a\nb 1)\n"}) {
        try {
            splitSourceLines(text);
            FAIL() << text;
        } catch (const SourceError& e) {
            EXPECT_EQ(e.line(), 2);
        }
    }
}

TEST(SourceText, EvaluatesExpressions) {
    Names names{{"cx", -0.36}, {"col", 3}, {"pi", 3.141592653589793}};
    // Several cases pin down grouping: 10/4/5 is 0.5 from the left but would be 12.5 from the
    // right, and floor(col/2) is floor(1.5) = 1.
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"1.5", 1.5},
        {"-cx", 0.36},
        {"2+3*4", 14},
        {"(2+3)*4", 20},
        {"10/4/5", 0.5},
        {"-2*-3", 6},
        {"pi/2", 3.141592653589793 / 2},
        {"col*0.5+1", 2.5},
        {"min(1,2)", 1},
        {"max(1, -cx)", 1},
        {"1e-3", 0.001},
        {"2.5E+1", 25},
        {"sqrt(16)", 4},
        {"abs(cx)", 0.36},
        {"floor(col/2)", 1},
        {"cos(0)", 1},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(evaluateExpression(c.text, names, 1), c.value) << c.text;
}

TEST(SourceText, RejectsBadExpressionsWithTheirLine) {
    Names names{{"a", 1}};
    for (const char* text : {"", "1+", "b", "1/0", "2 3", "sqrt(-1)", "min(1)", "foo(1)", "(1", "1..2", "a*"}) {
        try {
            evaluateExpression(text, names, 7);
            FAIL() << "accepted '" << text << "'";
        } catch (const SourceError& e) {
            EXPECT_EQ(e.line(), 7) << text;
        }
    }
}

TEST(SourceText, RandomValuesAreFixedPerCellAndWithinRange) {
    Names cell0{{"cell", 0}}, cell1{{"cell", 1}};
    // The value depends on both the argument and the name "cell", and repeating the call must not
    // advance any state.
    double a = evaluateExpression("rnd(1)", cell0, 1);
    EXPECT_EQ(a, evaluateExpression("rnd(1)", cell0, 1));
    EXPECT_NE(a, evaluateExpression("rnd(1)", cell1, 1));
    EXPECT_NE(a, evaluateExpression("rnd(2)", cell0, 1));
    for (int c = 0; c < 50; ++c) {
        double v = evaluateExpression("rnd(3)", Names{{"cell", double(c)}}, 1);
        EXPECT_GE(v, -1.0);
        EXPECT_LE(v, 1.0);
    }
}

} // namespace
} // namespace vyn::tools

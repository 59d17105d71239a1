// source_text.h - the lexical layer of scene sources: lines split into
// tokens, numeric expressions over named values, and the error that carries
// a line number.
//
// A token is a run of characters without blanks; a parenthesised group
// "(2.88 / 4)" is one token even when it holds blanks. "#" outside
// parentheses starts a comment that runs to the end of the line.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vyn::tools {

// An error in a source, at a line (1-based). The compiler turns it into
// "file:line: message".
class SourceError : public std::runtime_error {
public:
    SourceError(int line, const std::string& message) : std::runtime_error(message), line_(line) {}
    int line() const { return line_; }

private:
    int line_;
};

struct SourceLine {
    int number = 0;                  // 1-based line number in the file
    std::vector<std::string> tokens; // never empty
};

// Splits a source into its non-empty lines. Throws SourceError on an
// unbalanced parenthesis.
std::vector<SourceLine> splitSourceLines(std::string_view text);

// Named values visible to expressions: the built-in constants and whatever
// `set` and `repeat` define.
using Names = std::map<std::string, double, std::less<>>;

// Evaluates a numeric expression: numbers, names, + - * /, unary minus,
// parentheses and the functions sin cos tan sqrt abs min max floor rnd and
// pick(i, v0, v1, ...), which is v_i.
// rnd(k) is a deterministic value in -1..1 drawn from k and the name "cell"
// (the cell index inside a repeat). Throws SourceError (with `line`) on a
// syntax error, an unknown name or a result that is not finite.
double evaluateExpression(std::string_view text, const Names& names, int line);

// True when `text` is a valid name: a letter or "_" followed by letters,
// digits and "_".
bool isName(std::string_view text);

} // namespace vyn::tools

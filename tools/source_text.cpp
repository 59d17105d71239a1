// source_text.cpp - tokens and numeric expressions of scene sources.
#include "tools/source_text.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace vyn::tools {

namespace {

// Turns scene source text into numbered lists of tokens and computes the numeric expressions held
// in such tokens. Splitting works line by line and tracks parenthesis depth, so a group stays in
// one token with its blanks. Evaluation runs a parser over one string and computes values while it
// reads, with no syntax tree; its methods share a single read position that only moves forward.
// Every failure is thrown as a SourceError carrying the line number the caller supplied or the
// splitter counted.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Depth decides everything here: "size (1 + 2) b" gives three tokens, while "1 + 2" without
// parentheses also gives three. Depth starts at zero on each call, so a group cannot continue on
// the next line.
std::vector<std::string> splitTokens(std::string_view line, int number) {
    std::vector<std::string> tokens;
    std::string current;
    int depth = 0;
    for (char c : line) {
        // Inside parentheses '#' is an ordinary character and stays in the token. Since the break
        // happens only at depth 0, the balance check after the loop still holds for commented
        // lines.
        if (depth == 0 && c == '#') break;
        if (c == '(') ++depth;
        if (c == ')') {
            if (depth == 0) throw SourceError(number, "')' without '('");
            --depth;
        }
        if (depth == 0 && isBlank(c)) {
            if (!current.empty()) tokens.push_back(std::move(current));
            // A moved-from string has unspecified content, so it is cleared before the next token
            // is built.
            current.clear();
        } else {
            current += c;
        }
    }
    if (depth != 0) throw SourceError(number, "'(' without ')'");
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

// Recursive descent over one expression:
//   sum     := product { (+|-) product }
//   product := unary { (*|/) unary }
//   unary   := - unary | + unary | primary
//   primary := number | name | name ( sum { , sum } ) | ( sum )
class ExpressionParser {
public:
    ExpressionParser(std::string_view text, const Names& names, int line) : text_(text), names_(names), line_(line) {}

    double parse() {
        double value = sum();
        skipBlanks();
        // sum() stops at the first character it cannot use, so leftovers must be rejected here: "2
        // 3" would otherwise evaluate to 2.
        if (pos_ != text_.size()) fail("unexpected '" + std::string(text_.substr(pos_, 1)) + "'");
        return value;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw SourceError(line_, "in expression '" + std::string(text_) + "': " + what);
    }

    void skipBlanks() {
        while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
    }

    // Consumes c only on a match, but skips blanks either way. Callers can therefore try one
    // operator after another at the same position.
    bool accept(char c) {
        skipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    double sum() {
        double value = product();
        for (;;) {
            if (accept('+')) value += product();
            else if (accept('-')) value -= product();
            else return value;
        }
    }

    // The loop folds from left to right, so 8 / 2 / 2 is (8 / 2) / 2 = 2.
    double product() {
        double value = unary();
        for (;;) {
            if (accept('*')) {
                value *= unary();
            } else if (accept('/')) {
                double divisor = unary();
                if (divisor == 0.0) fail("division by zero");
                value /= divisor;
            } else {
                return value;
            }
        }
    }

    double unary() {
        // Recursing into unary() lets signs stack: --3 is 3, and 2 * -3 needs no parentheses.
        if (accept('-')) return -unary();
        if (accept('+')) return unary();
        return primary();
    }

    double number() {
        const char* begin = text_.data() + pos_;
        size_t length = 0;
        while (pos_ + length < text_.size()) {
            char c = text_[pos_ + length];
            // A sign belongs to the number only right after an exponent letter: "1e-3" is read
            // whole, while "1-3" stops after the 1 and leaves the minus to sum(). The length test
            // keeps the look back inside this number.
            bool exponentSign = (c == '+' || c == '-') && length > 0 &&
                                (text_[pos_ + length - 1] == 'e' || text_[pos_ + length - 1] == 'E');
            if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' || exponentSign))
                break;
            ++length;
        }
        // strtod needs a terminated string, which a string_view does not promise, hence the copy.
        std::string digits(begin, length);
        char* end = nullptr;
        double value = std::strtod(digits.c_str(), &end);
        // The scan accepts loose runs such as "1.2.3" or "2e"; strtod stops early on them, and the
        // end pointer reveals it.
        if (end != digits.c_str() + digits.size()) fail("bad number '" + digits + "'");
        pos_ += length;
        return value;
    }

    std::string name() {
        size_t start = pos_;
        while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
            ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    // Entered with the opening parenthesis already consumed. All arguments are evaluated before
    // the function is chosen, so pick(0, 1, 1 / 0) fails although the last value is not selected.
    double call(const std::string& function) {
        std::vector<double> args;
        if (!accept(')')) {
            do {
                args.push_back(sum());
            } while (accept(','));
            if (!accept(')')) fail("')' expected after the arguments of " + function);
        }
        // The comma expressions below run this check before args is indexed; it throws on a wrong
        // count.
        auto need = [&](size_t n) {
            if (args.size() != n) fail(function + " takes " + std::to_string(n) + " argument" + (n == 1 ? "" : "s"));
        };
        if (function == "sin") return need(1), std::sin(args[0]);
        if (function == "cos") return need(1), std::cos(args[0]);
        if (function == "tan") return need(1), std::tan(args[0]);
        if (function == "abs") return need(1), std::fabs(args[0]);
        if (function == "floor") return need(1), std::floor(args[0]);
        if (function == "min") return need(2), std::fmin(args[0], args[1]);
        if (function == "max") return need(2), std::fmax(args[0], args[1]);
        if (function == "sqrt") {
            need(1);
            if (args[0] < 0.0) fail("sqrt of a negative value");
            return std::sqrt(args[0]);
        }
        if (function == "rnd") return need(1), randomValue(args[0]);
        if (function == "pick") {
            // pick(i, v0, v1, ...): v_i
            if (args.size() < 2) fail("pick takes an index and at least one value");
            double i = args[0];
            // With two values args.size() is 3, so the valid indexes are 0 and 1. The size check
            // above keeps the unsigned subtraction from wrapping, and a NaN index fails the floor
            // comparison.
            if (i != std::floor(i) || i < 0 || i > static_cast<double>(args.size() - 2))
                fail("pick index " + std::to_string(i) + " outside 0.." + std::to_string(args.size() - 2));
            return args[static_cast<size_t>(i) + 1];
        }
        fail("unknown function '" + function + "'");
    }

    // A hash of the cell index and the argument, mapped onto -1..1: the same
    // source always compiles to the same files.
    double randomValue(double k) const {
        auto cell = names_.find("cell");
        double cellIndex = cell == names_.end() ? 0.0 : cell->second;
        // For cell 1 and k 2 the seed is 7919 + 209458 = 217377, with any fraction dropped. The
        // signed step matters because converting a negative double straight to an unsigned type is
        // undefined.
        uint64_t h = static_cast<uint64_t>(static_cast<int64_t>(cellIndex * 7919.0 + k * 104729.0));
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ULL;
        h ^= h >> 33;
        // The remainder is 0..2000000, so results step by 0.000001 and include both ends. Cell 0
        // with k 0 hashes to 0 and gives -1.
        return static_cast<double>(h % 2000001ULL) / 1000000.0 - 1.0;
    }

    double primary() {
        skipBlanks();
        if (pos_ >= text_.size()) fail("value expected");
        char c = text_[pos_];
        if (c == '(') {
            ++pos_;
            double value = sum();
            if (!accept(')')) fail("')' expected");
            return value;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') return number();
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::string id = name();
            // A parenthesis after the name, even past blanks, makes it a call. Functions and named
            // values therefore never clash: "sin" alone is looked up in names_.
            if (accept('(')) return call(id);
            auto found = names_.find(id);
            if (found == names_.end()) fail("unknown name '" + id + "'");
            return found->second;
        }
        fail("unexpected '" + std::string(1, c) + "'");
    }

    // The text and the names are borrowed, so both must outlive the parser.
    std::string_view text_;
    const Names& names_;
    int line_;
    size_t pos_ = 0;
};

} // namespace

std::vector<SourceLine> splitSourceLines(std::string_view text) {
    std::vector<SourceLine> lines;
    int number = 0;
    size_t start = 0;
    // The <= admits a last empty pass when the text ends in a newline; substr at the very end is
    // still valid and yields no tokens.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        ++number;
        auto tokens = splitTokens(text.substr(start, end - start), number);
        if (!tokens.empty()) lines.push_back({number, std::move(tokens)});
        if (end == text.size()) break;
        start = end + 1;
    }
    return lines;
}

double evaluateExpression(std::string_view text, const Names& names, int line) {
    double value = ExpressionParser(text, names, line).parse();
    // Catches overflow that no single step rejects, such as 1e308 * 10. Only the final value is
    // tested.
    if (!std::isfinite(value))
        throw SourceError(line, "in expression '" + std::string(text) + "': the value is not finite");
    return value;
}

// Accepts the same characters as the parser's name(), so a name that passes here can be read back
// whole in an expression.
bool isName(std::string_view text) {
    if (text.empty()) return false;
    if (!(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_')) return false;
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

} // namespace vyn::tools

// A second evaluator, written from the language's rules apart from the engine: the text is
// cut into tokens first and read by precedence climbing over 64-bit numbers cut back to 32
// bits, and the two must agree on random expressions.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "framework/views/CExpressionScope.h"

namespace ExpressionOracleTests {

// The smallest 32-bit value kept in 64 bits. A sum that wraps onto it therefore counts as unset
// too: 2147483647 + 1 cuts to -2147483648.
constexpr int64_t kUnset = INT32_MIN;

// Keeps the low 32 bits and reads them as signed, so 4294967295 becomes -1 and 4294967296 becomes
// 0.
int64_t Cut(int64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// Cuts the text into tokens in the constructor, then walks them once through pos_, which the
// reading methods share; call Evaluate once and AtEnd after it. The text must be a complete
// expression, as TextMaker writes it, because the readers take the next token without asking
// whether there is one.
class Oracle {
public:
    Oracle(const std::string& text, const std::map<std::string, int64_t>& names) : names_(names)
    {
        size_t i = 0;
        while (i < text.size()) {
            char c = text[i];
            if (c == ' ') {
                ++i;
            } else if (std::isdigit(static_cast<unsigned char>(c))) {
                size_t j = i;
                while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
                    ++j;
                tokens_.push_back(text.substr(i, j - i));
                i = j;
            } else if (std::isalpha(static_cast<unsigned char>(c))) {
                size_t j = i;
                while (j < text.size() && std::isalnum(static_cast<unsigned char>(text[j])))
                    ++j;
                tokens_.push_back(text.substr(i, j - i));
                i = j;
            } else {
                // Two characters are tried before one, otherwise "<=" would come out as "<" and
                // "=". At the last character substr gives just that one, which matches no pair.
                std::string two = text.substr(i, 2);
                bool pair = two == "||" || two == "&&" || two == "<=" || two == ">=" || two == "==" || two == "!=";
                tokens_.push_back(pair ? two : std::string(1, c));
                i += pair ? 2 : 1;
            }
        }
    }

    int64_t Evaluate() { return Binary(0); }
    bool AtEnd() const { return pos_ == tokens_.size(); }

private:
    // Levels: 0 "||", 1 "&&", 2 relational, 3 equality, 4 additive, 5 multiplicative.
    static int Level(const std::string& op)
    {
        // Relational operators bind looser than equality, the reverse of C++: "1 < 2 == 1" is 1 <
        // (2 == 1), which is 0. Tokens such as ")" and "," get -1 and so end the loops in Binary.
        static const std::map<std::string, int> kLevels = {{"||", 0}, {"&&", 1}, {"<", 2},  {"<=", 2}, {">", 2},
                                                           {">=", 2}, {"==", 3}, {"!=", 3}, {"+", 4},  {"-", 4},
                                                           {"*", 5},  {"/", 5},  {"%", 5}};
        auto it = kLevels.find(op);
        return it == kLevels.end() ? -1 : it->second;
    }

    // Both sides are evaluated before the call, so logic has no short circuit: "u || 1" is 0
    // because one side is unset. Arithmetic passes unset on instead, even in "u * 0".
    static int64_t Apply(const std::string& op, int64_t a, int64_t b)
    {
        bool unset = a == kUnset || b == kUnset;
        if (op == "||")
            return !unset && (a != 0 || b != 0);
        if (op == "&&")
            return !unset && a != 0 && b != 0;
        if (op == "<")
            return !unset && a < b;
        if (op == "<=")
            return !unset && a <= b;
        if (op == ">")
            return !unset && a > b;
        if (op == ">=")
            return !unset && a >= b;
        if (op == "==")
            return !unset && a == b;
        if (op == "!=")
            return !unset && a != b;
        if (unset)
            return kUnset;
        if (op == "+")
            return Cut(a + b);
        if (op == "-")
            return Cut(a - b);
        if (op == "*")
            return Cut(a * b);
        if (b == 0)
            return kUnset;
        // Truncates toward zero: -7 / 2 is -3 and -7 % 2 is -1. The smallest value divided by -1
        // does not get this far, since that value is unset.
        return op == "/" ? Cut(a / b) : Cut(a % b);
    }

    // Reads an operand from the next tighter level, then folds in the operators of its own. In "2
    // + 3 * 4" level 4 takes 2, level 5 returns 12 for the right side, and the result is 14.
    int64_t Binary(int level)
    {
        if (level == 6)
            return Unary();
        int64_t a = Binary(level + 1);
        // Comparisons take at most one operator; the others repeat, left to right.
        bool once = level == 2 || level == 3;
        while (pos_ < tokens_.size() && Level(tokens_[pos_]) == level) {
            std::string op = tokens_[pos_++];
            a = Apply(op, a, Binary(level + 1));
            if (once)
                break;
        }
        return a;
    }

    int64_t Unary()
    {
        std::string t = tokens_[pos_++];
        if (t == "-") {
            int64_t a = Unary();
            return a == kUnset ? kUnset : Cut(-a);
        }
        if (t == "+")
            return Unary();
        if (t == "!") {
            int64_t a = Unary();
            // Unset is not zero, so "!u" gives 0 without a case of its own.
            return a == 0 ? 1 : 0;
        }
        if (t == "(") {
            int64_t a = Binary(0);
            ++pos_;
            return a;
        }
        if (std::isdigit(static_cast<unsigned char>(t[0]))) {
            uint64_t n = 0;
            // Cutting at each digit gives the same result as cutting the whole number, and long
            // literals cannot overflow: 99999999999 ends as 1215752191.
            for (char c : t)
                n = (n * 10 + uint64_t(c - '0')) & 0xFFFFFFFFu;
            return Cut(static_cast<int64_t>(n));
        }
        if (t == "min" || t == "max" || t == "dim" || t == "in")
            return Function(t);
        auto it = names_.find(t);
        return it == names_.end() ? kUnset : it->second;
    }

    // Entered with pos_ on the "(" and left just past the ")". Arguments start at the additive
    // level, so a comparison inside one needs its own parentheses.
    int64_t Function(const std::string& name)
    {
        ++pos_;
        std::vector<int64_t> args{Binary(4)};
        while (tokens_[pos_] == ",") {
            ++pos_;
            args.push_back(Binary(4));
        }
        ++pos_;
        // Unset needs no special case here: as the smallest value it wins in min(u, 3) and loses
        // in max(u, 3).
        if (name == "min")
            return *std::min_element(args.begin(), args.end());
        if (name == "max")
            return *std::max_element(args.begin(), args.end());
        if (name == "dim")
            return args[0] > args[1] ? Cut(args[0] - args[1]) : 0;
        for (size_t i = 1; i < args.size(); ++i) {
            // Just 0 to 31 can match, so in(31, 1, 31) is 1 while in(32, 32) and in(-1, -1) are 0.
            if (args[0] >= 0 && args[0] < 32 && args[i] == args[0])
                return 1;
        }
        return 0;
    }

    std::map<std::string, int64_t> names_;
    std::vector<std::string> tokens_;
    size_t pos_ = 0;
};

// Random texts from the grammar: each level either passes to the next or joins operands with
// its operators, so that every text is complete.
class TextMaker {
public:
    explicit TextMaker(uint32_t seed) : random_(seed) {}

    std::string Expression(int depth) { return Level(0, depth); }

private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    std::string Level(int level, int depth)
    {
        static const std::vector<std::vector<std::string>> kOperators = {
            {"||"}, {"&&"}, {"<", "<=", ">", ">="}, {"==", "!="}, {"+", "-"}, {"*", "/", "%"}};
        if (level == 6)
            return Unary(depth);
        std::string text = Level(level + 1, depth);
        // Three times in four the operand stays alone. Comparisons get at most one operator,
        // because Binary would leave a second one unread.
        int count = Pick(4) == 0 ? (level == 2 || level == 3 ? 1 : 1 + Pick(2)) : 0;
        for (int i = 0; i < count; ++i) {
            const auto& ops = kOperators[level];
            text += " " + ops[Pick(int(ops.size()))] + " " + Level(level + 1, depth);
        }
        return text;
    }

    std::string Unary(int depth)
    {
        static const char* kNames[] = {"a", "b", "zero", "big", "low", "u"};
        static const char* kNumbers[] = {"0",   "1",     "2",          "3",          "7",          "31",         "32",
                                         "100", "65536", "2147483647", "2147483648", "4294967295", "99999999999"};
        // The depth falls with each nested operand, and at 0 the choice is between a number and a
        // name, which ends the recursion. Otherwise 4, 5 and 6 all lead to a function call.
        int choice = depth <= 0 ? Pick(2) : Pick(7);
        switch (choice) {
            case 0: return kNumbers[Pick(13)];
            case 1: return kNames[Pick(6)];
            case 2: return std::string(1, "-+!"[Pick(3)]) + Unary(depth - 1);
            case 3: return "(" + Level(0, depth - 1) + ")";
            default: {
                static const char* kFunctions[] = {"min", "max", "dim", "in"};
                int f = Pick(4);
                // Gives dim exactly 2 arguments, in 1 to 3, and min and max 2 to 4, so the lists
                // are ones that Function can read.
                int args = f == 2 ? 2 : (f == 3 ? 1 : 2) + Pick(3);
                std::string text = std::string(kFunctions[f]) + "(";
                for (int i = 0; i < args; ++i)
                    text += (i ? ", " : "") + Level(4, depth - 1);
                return text + ")";
            }
        }
    }

    std::mt19937 random_;
};

TEST(ExpressionOracle, AgreesOnRandomExpressions)
{
    // "u" is left out here and in the scope, so texts that use it try undefined names. "low" stops
    // one above the smallest value, which would mean unset.
    const std::map<std::string, int64_t> names = {
        {"a", 5}, {"b", -3}, {"zero", 0}, {"big", 2147483647}, {"low", -2147483647}};
    Tarvik::CExpressionScope scope(nullptr);
    for (const auto& [name, value] : names)
        scope.DefineInt(name.c_str(), static_cast<int32_t>(value));
    TextMaker maker(20261215);
    for (int i = 0; i < 1000; ++i) {
        std::string text = maker.Expression(3);
        Oracle oracle(text, names);
        int64_t expected = oracle.Evaluate();
        // Tokens left over would mean that the oracle valued just a part of the text, and
        // comparing that value would prove nothing.
        ASSERT_TRUE(oracle.AtEnd()) << text;
        const char* cursor = text.c_str();
        int32_t value = 0;
        ASSERT_TRUE(scope.ParseExpression(cursor, &value)) << text;
        EXPECT_EQ(*cursor, 0) << text;
        ASSERT_EQ(value, expected) << text;
    }
}

}  // namespace ExpressionOracleTests

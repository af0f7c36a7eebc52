// The expression grammar and the statements that define values. Every parse step works on a
// copy of the cursor and stores it back only on success, so a failed alternative costs nothing.
#include <cstring>
#include <initializer_list>
#include <vector>

#include "framework/views/CExpressionScope.h"
#include "framework/views/LayoutError.h"
#include "framework/views/LayoutLexer.h"

namespace Tarvik {

namespace {

using LayoutLexer::Match;
using LayoutLexer::ReadIdentifier;
using LayoutLexer::SkipSpace;

int32_t Truth(bool value)
{
    return value ? 1 : 0;
}

// Comparisons and logical operators give 0 when either side is unset, so an undefined name does
// not make a condition hold.
bool BothSet(int32_t a, int32_t b)
{
    return !IsUnset(a) && !IsUnset(b);
}

enum class ListFunction { Min, Max, Dim, In };

// Counts one level for as long as it lives. The destructor takes the level back even when the
// limit was passed, so the count stays balanced on each return path.
struct NestingGuard {
    explicit NestingGuard(int& depth) : depth_(depth), within_(++depth <= CExpressionScope::kMaxNesting) {}
    ~NestingGuard() { --depth_; }
    int& depth_;
    bool within_;
};

// Evaluates while it parses, with one method per precedence level from Or, the loosest, down to
// Primary. Equality binds tighter than the relational operators, unlike in C: 1 < 2 == 1 is read
// as 1 < (2 == 1) and gives 0.
class ExpressionReader {
public:
    explicit ExpressionReader(const CExpressionScope& scope) : scope_(scope) {}

    // Both sides are evaluated, and an unset one makes the result 0 even when the other is true: 1
    // || w with w undefined is 0.
    bool Or(const char*& cursor, int32_t* out)
    {
        return Chain(cursor, out, &ExpressionReader::And, {"||"}, false,
                     [](int, int32_t a, int32_t b) { return Truth(BothSet(a, b) && (a != 0 || b != 0)); });
    }

    // Also the entry for assigned values, arguments and function members, so a comparison there
    // needs parentheses: a = (x < 3); parses, while a = x < 3; does not.
    bool Additive(const char*& cursor, int32_t* out)
    {
        return Chain(cursor, out, &ExpressionReader::Multiplicative, {"+", "-"}, false,
                     [](int op, int32_t a, int32_t b) { return op == 0 ? Layout::Add(a, b) : Layout::Sub(a, b); });
    }

private:
    using Operand = bool (ExpressionReader::*)(const char*&, int32_t*);
    using Combine = int32_t (*)(int op, int32_t a, int32_t b);

    // operand { operator operand }, left to right (at most one operator when once is set). An
    // operator whose right operand fails ends the expression before that operator. Operators
    // that begin like another are listed after it.
    bool Chain(const char*& cursor, int32_t* out, Operand operand, std::initializer_list<const char*> operators,
               bool once, Combine combine)
    {
        const char* p = cursor;
        int32_t a;
        if (!(this->*operand)(p, &a))
            return false;
        for (;;) {
            // The operator is tried on a second copy, so in 5 + ; the expression ends after 5 and
            // the plus sign stays unread.
            const char* q = p;
            int op = 0;
            for (const char* token : operators) {
                if (Match(q, token))
                    break;
                ++op;
            }
            int32_t b;
            // op equals the number of operators when none matched; otherwise it is the position of
            // the matched one, which combine receives.
            if (op == static_cast<int>(operators.size()) || !(this->*operand)(q, &b))
                break;
            // Folding at once makes the chain left-associative: 7 - 2 - 1 becomes 5 and then 4.
            a = combine(op, a, b);
            p = q;
            // Comparisons do not chain: 1 < 2 < 3 ends after 1 < 2, and the caller then meets the
            // second sign.
            if (once)
                break;
        }
        cursor = p;
        *out = a;
        return true;
    }

    bool And(const char*& cursor, int32_t* out)
    {
        return Chain(cursor, out, &ExpressionReader::Relational, {"&&"}, false,
                     [](int, int32_t a, int32_t b) { return Truth(BothSet(a, b) && a != 0 && b != 0); });
    }

    bool Relational(const char*& cursor, int32_t* out)
    {
        return Chain(cursor, out, &ExpressionReader::Equality, {"<=", "<", ">=", ">"}, true,
                     [](int op, int32_t a, int32_t b) {
                         // The numbers are positions in the operator list above, so a change to
                         // its order has to be made here as well.
                         bool holds = op == 0 ? a <= b : op == 1 ? a < b : op == 2 ? a >= b : a > b;
                         return Truth(BothSet(a, b) && holds);
                     });
    }

    bool Equality(const char*& cursor, int32_t* out)
    {
        return Chain(cursor, out, &ExpressionReader::Additive, {"==", "!="}, true,
                     [](int op, int32_t a, int32_t b) { return Truth(BothSet(a, b) && (a == b) == (op == 0)); });
    }

    bool Multiplicative(const char*& cursor, int32_t* out)
    {
        return Chain(cursor, out, &ExpressionReader::Unary, {"*", "/", "%"}, false, [](int op, int32_t a, int32_t b) {
            return op == 0 ? Layout::Mul(a, b) : op == 1 ? Layout::Div(a, b) : Layout::Mod(a, b);
        });
    }

    bool Unary(const char*& cursor, int32_t* out)
    {
        // Each operand, parenthesis, function member and repeated sign passes through here, so
        // this one guard bounds the recursion of the whole grammar. A long flat sum does not add
        // up, because each operand gives its level back.
        NestingGuard guard(depth_);
        if (!guard.within_)
            return false;
        const char* p = cursor;
        char op = Match(p, "+") ? '+' : Match(p, "-") ? '-' : Match(p, "!") ? '!' : 0;
        // Without a sign, Primary starts again from the caller's cursor.
        if (!op)
            return Primary(cursor, out);
        // The operand is another Unary, so signs stack: !!5 turns 5 into 0 and then into 1.
        // Negating an unset value with ! gives 0, not 1.
        int32_t a;
        if (!Unary(p, &a))
            return false;
        *out = op == '+' ? a : op == '-' ? Layout::Neg(a) : Truth(!IsUnset(a) && a == 0);
        cursor = p;
        return true;
    }

    bool Primary(const char*& cursor, int32_t* out)
    {
        // Functions are tried before names because their keywords are identifiers too. Without a
        // parenthesis after it, min falls through to Name and is looked up as a variable.
        return Number(cursor, out) || Function(cursor, "min", ListFunction::Min, out) ||
               Function(cursor, "max", ListFunction::Max, out) || Function(cursor, "dim", ListFunction::Dim, out) ||
               Function(cursor, "in", ListFunction::In, out) || Name(cursor, out) || Group(cursor, out);
    }

    static bool Number(const char*& cursor, int32_t* out)
    {
        const char* p = cursor;
        SkipSpace(p);
        if (!LayoutLexer::IsDigit(*p))
            return false;
        // Unsigned arithmetic lets too many digits wrap instead of overflowing: 4294967297 reads
        // as 1.
        uint32_t n = 0;
        while (LayoutLexer::IsDigit(*p))
            n = n * 10u + static_cast<uint32_t>(*p++ - '0');
        *out = static_cast<int32_t>(n);
        cursor = p;
        return true;
    }

    bool Name(const char*& cursor, int32_t* out) const
    {
        const char* name;
        size_t length;
        if (!ReadIdentifier(cursor, &name, &length))
            return false;
        // An undefined name still parses and gives the unset number, whereas ParseValue throws
        // when the name stands alone. A variable holding text contributes its number.
        const CExpressionScope::Entry* entry = scope_.Find(name, length);
        *out = entry ? entry->value.number : kUnsetNumber;
        return true;
    }

    bool Group(const char*& cursor, int32_t* out)
    {
        const char* p = cursor;
        int32_t a;
        // Starts again at the loosest level, so any operator may stand inside parentheses.
        if (!Match(p, "(") || !Or(p, &a) || !Match(p, ")"))
            return false;
        *out = a;
        cursor = p;
        return true;
    }

    bool Function(const char*& cursor, const char* keyword, ListFunction function, int32_t* out)
    {
        const char* p = cursor;
        if (!Match(p, keyword) || !Match(p, "("))
            return false;
        int32_t first;
        if (!Additive(p, &first))
            return false;
        // min and max keep a running result and dim compares the first member with the second:
        // dim(7, 3) is 4 and dim(3, 7) is 0. For in, the members after the first are collected as
        // bits.
        int32_t result = first;
        uint32_t members = 0;
        size_t count = 1;
        for (;;) {
            const char* q = p;
            int32_t b;
            if (!Match(q, ",") || !Additive(q, &b))
                break;
            p = q;
            ++count;
            if (function == ListFunction::Min && b < result)
                result = b;
            else if (function == ListFunction::Max && b > result)
                result = b;
            else if (function == ListFunction::Dim)
                result = first > b ? Wrap::Sub(first, b) : 0;
            else if (function == ListFunction::In && b >= 0 && b < 32)
                members |= 1u << b;
        }
        // dim takes exactly two members, min and max at least two. in accepts a lone first member,
        // and the result is then 0.
        bool counted = function == ListFunction::In    ? count >= 1
                       : function == ListFunction::Dim ? count == 2
                                                       : count >= 2;
        if (!counted || !Match(p, ")"))
            return false;
        // in(2, 1, 2, 5) collects bits 1, 2 and 5, which is 38; bit 2 is set in it, so the result
        // is 1.
        if (function == ListFunction::In)
            result = Truth(first >= 0 && first < 32 && (members & (1u << first)) != 0);
        *out = result;
        cursor = p;
        return true;
    }

    const CExpressionScope& scope_;
    int depth_ = 0;
};

// The quoted text has no escapes and ends at the next quote. The result points into the source and
// is not terminated, so a caller that keeps it has to copy it.
bool ReadQuoted(const char*& cursor, const char** start, size_t* length)
{
    const char* p = cursor;
    SkipSpace(p);
    if (*p != '\'')
        return false;
    const char* close = std::strchr(p + 1, '\'');
    if (!close)
        return false;
    *start = p + 1;
    *length = static_cast<size_t>(close - (p + 1));
    cursor = close + 1;
    return true;
}

// The first byte ends up highest: 'abcd' gives 0x61626364. Exactly four bytes are read, so the
// caller checks the length. The cast to unsigned char keeps bytes above 0x7F from spreading their
// sign over the others.
int32_t FourCharCode(const char* bytes)
{
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i)
        code = (code << 8) | static_cast<unsigned char>(bytes[i]);
    return static_cast<int32_t>(code);
}

// Points into the layout text, so it is valid while that text lives, and the name ends by length,
// not by a zero.
struct NameRef {
    const char* name;
    size_t length;
};

// "&" name { "," "&" name }
bool ReadNameRefs(const char*& cursor, std::vector<NameRef>* names)
{
    const char* p = cursor;
    NameRef ref;
    if (!Match(p, "&") || !ReadIdentifier(p, &ref.name, &ref.length))
        return false;
    names->push_back(ref);
    for (;;) {
        // A comma without a further name behind it is left unread for the caller, which then fails
        // on it.
        const char* q = p;
        if (!Match(q, ",") || !Match(q, "&") || !ReadIdentifier(q, &ref.name, &ref.length))
            break;
        names->push_back(ref);
        p = q;
    }
    cursor = p;
    return true;
}

}  // namespace

bool CExpressionScope::ParseExpression(const char*& cursor, int32_t* number)
{
    // A fresh reader starts its nesting count at 0 for each expression.
    ExpressionReader reader(*this);
    return reader.Or(cursor, number);
}

bool CExpressionScope::ParseAdditive(const char*& cursor, int32_t* number)
{
    ExpressionReader reader(*this);
    return reader.Additive(cursor, number);
}

bool CExpressionScope::ParseValue(const char*& cursor, const char* terminators, LayoutValue* value)
{
    const char* p = cursor;
    const char* name;
    size_t length;
    // A name directly before a terminator is copied whole, text and number alike. In w + 1 the
    // terminator is missing, so the name is read again as part of an expression.
    if (ReadIdentifier(p, &name, &length) && LayoutLexer::PeekAny(p, terminators)) {
        const Entry* entry = Find(name, length);
        if (!entry)
            ThrowLayoutError(LayoutErrorKind::UndefinedVariable);
        *value = entry->value;
        cursor = p;
        return true;
    }
    p = cursor;
    if (ReadQuoted(p, &name, &length)) {
        // Copied into the arena because the source text is not terminated at the closing quote.
        value->text = Arena().Copy(name, length);
        // Text of exactly four bytes doubles as a number: 'left' gives 0x6C656674. Other lengths
        // leave the number unset.
        value->number = length == 4 ? FourCharCode(name) : kUnsetNumber;
        cursor = p;
        return true;
    }
    int32_t number;
    if (!ParseAdditive(cursor, &number))
        return false;
    *value = LayoutValue{number, ""};
    return true;
}

bool CExpressionScope::ParseAssignment(const char*& cursor)
{
    const char* p = cursor;
    const char* name;
    size_t length;
    LayoutValue value;
    if (!ReadIdentifier(p, &name, &length) || !Match(p, "=") || !ParseValue(p, ";", &value) || !Match(p, ";"))
        return false;
    // Defined after the semicolon has matched, so a failed statement leaves no value behind. The
    // right side was evaluated before this, so x = x + 1; reads the earlier x.
    DefineValue(name, length, value);
    cursor = p;
    return true;
}

bool CExpressionScope::ParseArgument(const char*& cursor)
{
    const char* p = cursor;
    const char* name;
    size_t length;
    LayoutValue value;
    // The comma or parenthesis is looked at but not consumed, since the argument list's reader
    // needs it.
    if (!ReadIdentifier(p, &name, &length) || !Match(p, ":") || !ParseValue(p, ",)", &value) ||
        !LayoutLexer::PeekAny(p, ",)"))
        return false;
    // Defined at once, so a later argument can use an earlier one: with a: 2, b: a both are 2.
    DefineValue(name, length, value);
    cursor = p;
    return true;
}

bool CExpressionScope::ParseArgumentList(const char*& cursor)
{
    const char* p = cursor;
    if (!ParseArgument(p))
        return false;
    for (;;) {
        const char* q = p;
        if (!Match(q, ",") || !ParseArgument(q))
            break;
        p = q;
    }
    cursor = p;
    return true;
}

bool CExpressionScope::ParseStep(const char*& cursor)
{
    const char* p = cursor;
    int32_t start;
    int32_t increment;
    std::vector<NameRef> names;
    if (!Match(p, "step") || !Match(p, "(") || !ParseAdditive(p, &start) || !Match(p, ",") ||
        !ParseAdditive(p, &increment) || !Match(p, ",") || !ReadNameRefs(p, &names) || !Match(p, ")") || !Match(p, ";"))
        return false;
    // Runs after the whole statement has parsed. step(10, 5, &a, &b, &c); sets a to 10, b to 15
    // and c to 20.
    int32_t number = start;
    for (const NameRef& ref : names) {
        DefineValue(ref.name, ref.length, LayoutValue{number, ""});
        number = Layout::Add(number, increment);
    }
    cursor = p;
    return true;
}

bool CExpressionScope::ParseAlignCenters(const char*& cursor)
{
    const char* p = cursor;
    int32_t base;
    std::vector<int32_t> heights;
    std::vector<NameRef> names;
    if (!Match(p, "align_centers") || !Match(p, "(") || !ParseAdditive(p, &base))
        return false;
    for (;;) {
        int32_t height;
        if (!Match(p, ","))
            return false;
        // The first ampersand ends the heights. The comma before it has been consumed, so
        // ReadNameRefs begins right at the ampersand.
        if (LayoutLexer::PeekAny(p, "&"))
            break;
        if (!ParseAdditive(p, &height))
            return false;
        heights.push_back(height);
    }
    // Each height needs its own name, because the two lists are paired by position below.
    if (heights.empty() || !ReadNameRefs(p, &names) || names.size() != heights.size() || !Match(p, ")") ||
        !Match(p, ";"))
        return false;
    // Starts at 0, so heights that are all negative are centred against 0.
    int32_t tallest = 0;
    for (int32_t height : heights)
        tallest = height > tallest ? height : tallest;
    for (size_t i = 0; i < names.size(); ++i) {
        // align_centers(100, 20, 30, &a, &b); has tallest 30, so a becomes 100 + 10 / 2 = 105 and
        // b stays at 100, which puts both centres at 115.
        int32_t offset = Layout::Add(base, Layout::Div(Layout::Sub(tallest, heights[i]), 2));
        DefineValue(names[i].name, names[i].length, LayoutValue{offset, ""});
    }
    cursor = p;
    return true;
}

}  // namespace Tarvik

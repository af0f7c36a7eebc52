/*
 * Checks the expression engine against fixed values, then the statements that store results, the
 * scopes that hold them, the string arena and the hand-over to a property list. Expression tests
 * pass a cursor by reference and look at the value and at how far the cursor moved. Statement
 * tests run through RunStatement and read the variables back with Lookup, so within one test a
 * statement sees what earlier ones defined. Failures that throw go through ExpectLayoutError,
 * which is given the exception type and the error kind and returns the message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "LayoutErrorExpect.h"
#include "framework/views/CExpressionScope.h"
#include "framework/views/CGenerator.h"
#include "framework/views/CSelkProperty.h"

namespace ExpressionTests {

using Tarvik::CExpressionScope;
using Tarvik::kUnsetNumber;
using Tarvik::LayoutErrorKind;

// The same value as an overflow that lands on the smallest 32-bit integer, which is why the row
// for 2147483647 + 1 expects U.
constexpr int32_t U = kUnsetNumber;

// Parsing must succeed for each row, even where text is left over; a partly read expression shows
// in unread and not as an error.
struct ExpressionCase {
    const char* text;
    int32_t value;
    size_t unread;  // bytes left after the expression
};

// Values from the language's rules: precedence, 32-bit wrap-around, and unset spreading through
// arithmetic while comparisons and logic give 0.
const ExpressionCase kExpressions[] = {
    {"2 + 3 * 4", 14, 0},
    {"(1 < 2) + 1", 2, 0},
    {"1 == 1 < 2", 1, 0},
    {"1 < 2 == 1", 0, 0},
    {"in(3, 1, 2, 3)", 1, 0},
    {"in(40, 40)", 0, 0},
    {"in(0, 0)", 1, 0},
    {"in(31, 1, 31)", 1, 0},
    {"in(32, 32)", 0, 0},
    {"in(-1, -1)", 0, 0},
    {"in(5)", 0, 0},
    {"in(u, 1)", 0, 0},
    {"dim(3, 5)", 0, 0},
    {"dim(5, 3)", 2, 0},
    {"max(1, 7, 4)", 7, 0},
    {"min(4, -2, 9)", -2, 0},
    {"max(u, 3)", 3, 0},
    {"min(u, 3)", U, 0},
    {"min (1 , 2)", 1, 0},
    {"-u", U, 0},
    {"!u", 0, 0},
    {"u + 1", U, 0},
    {"u * 0", U, 0},
    {"u == u", 0, 0},
    {"u != 1", 0, 0},
    {"u < 1", 0, 0},
    {"u || 1", 0, 0},
    {"1 || 0", 1, 0},
    {"0 || 0", 0, 0},
    {"2 && 3", 1, 0},
    {"2 && 0", 0, 0},
    {"1 && u", 0, 0},
    {"5 != 4", 1, 0},
    {"3 >= 3", 1, 0},
    {"3 <= 2", 0, 0},
    {"3 > 2", 1, 0},
    {"7 / 2", 3, 0},
    {"-7 / 2", -3, 0},
    {"-7 % 2", -1, 0},
    {"7 / 0", U, 0},
    {"7 % 0", U, 0},
    {"5 / -1", -5, 0},
    {"5 % -1", 0, 0},
    {"2147483647 + 1", U, 0},
    {"4294967295", -1, 0},
    {"4294967296", 0, 0},
    {"65536 * 65536", 0, 0},
    {"2147483647 * 2", -2, 0},
    {"0 - 2147483647 - 2", 2147483647, 0},
    {"2147483648 / -1", U, 0},
    // A keyword whose list does not parse is read as a name.
    {"min(1)", U, 3},
    {"dim(1, 2, 3)", U, 9},
    {"!0", 1, 0},
    {"!5", 0, 0},
    {"--3", 3, 0},
    {"+-3", -3, 0},
    {"a + minimum", 5 + 9, 0},
    {"index + 1", 3, 0},
    {"\t1\n+\v2\f*\r3", 7, 0},
    // At most one comparison, and an operator without its right operand ends the expression.
    {"3 > 2 > 1", 1, 4},
    {"1 +", 1, 2},
    {"4 * )", 4, 4},
    // A byte that only another locale calls space stops the expression.
    {"1 +\xA0 2", 1, 5},
};

class ExpressionTable : public testing::TestWithParam<ExpressionCase> {};

// The names "minimum" and "index" start with the keywords "min" and "in", so their rows show that
// keywords match whole words. "u" stays undefined and supplies the unset operand.
TEST_P(ExpressionTable, EvaluatesByTheRules)
{
    const ExpressionCase& c = GetParam();
    CExpressionScope scope(nullptr);
    scope.DefineInt("a", 5);
    scope.DefineInt("minimum", 9);
    scope.DefineInt("index", 2);
    const char* cursor = c.text;
    int32_t value = 0;
    ASSERT_TRUE(scope.ParseExpression(cursor, &value)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    // Spaces before an operator that cannot be used stay unread as well: "1 +" leaves " +", which
    // is 2 bytes.
    EXPECT_EQ(std::strlen(cursor), c.unread) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Expressions, ExpressionTable, testing::ValuesIn(kExpressions));

TEST(ExpressionLanguage, SyntaxErrorsLeaveTheCursor)
{
    CExpressionScope scope(nullptr);
    // Quoted text and "&a" have a place in statements but are not expressions.
    for (const char* text : {"", "   ", ")", "* 2", "(1 + 2", "'text'", "&a"}) {
        const char* cursor = text;
        int32_t value = 0;
        EXPECT_FALSE(scope.ParseExpression(cursor, &value)) << text;
        // Compares the pointers and not the characters, so for "   " even the leading spaces must
        // be given back.
        EXPECT_EQ(cursor, text);
    }
}

TEST(ExpressionLanguage, NestingIsBounded)
{
    CExpressionScope scope(nullptr);
    // Wraps a single 1 in depth layers: nested(2, "(", ")") is "((1))".
    auto nested = [](int depth, const char* open, const char* close) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        text += "1";
        for (int i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    int32_t value = 0;
    std::string shallow = nested(100, "(", ")");
    const char* cursor = shallow.c_str();
    ASSERT_TRUE(scope.ParseExpression(cursor, &value));
    EXPECT_EQ(value, 1);
    // Parentheses, signs and function calls are three separate ways to recurse. The text of 200000
    // levels would exhaust the stack if depth had no bound.
    for (const std::string& deep :
         {nested(300, "(", ")"), nested(300, "-", ""), nested(300, "min(1,", ")"), nested(200000, "(", ")")}) {
        cursor = deep.c_str();
        bool parsed = scope.ParseExpression(cursor, &value);
        // Refusing and stopping early both pass. A call whose list is too deep may still be read
        // as a plain name with the rest left over, so a plain failure cannot be demanded.
        EXPECT_TRUE(!parsed || *cursor != 0);
    }
}

// An undefined name fails the test but does not end it, since EXPECT_TRUE is not fatal.
int32_t Lookup(const CExpressionScope& scope, const char* name)
{
    int32_t value = 0;
    EXPECT_TRUE(scope.GetInt(name, &value)) << name;
    return value;
}

// Tries the statement forms in turn on one cursor, so a form that does not match must leave it at
// the start for the next. Text left after the statement counts as failure.
bool RunStatement(CExpressionScope& scope, const char* text)
{
    const char* cursor = text;
    bool parsed = scope.ParseStep(cursor) || scope.ParseAlignCenters(cursor) || scope.ParseAssignment(cursor);
    return parsed && *cursor == 0;
}

TEST(ExpressionStatements, Assignments)
{
    CExpressionScope scope(nullptr);
    ASSERT_TRUE(RunStatement(scope, "x = 2 + 3 * 4;"));
    EXPECT_EQ(Lookup(scope, "x"), 14);
    ASSERT_TRUE(RunStatement(scope, "x = (1 < 2) + 1;"));
    EXPECT_EQ(Lookup(scope, "x"), 2);
    // An undefined name inside arithmetic is unset and the assignment succeeds, unlike the bare "x
    // = y;" below, which throws.
    ASSERT_TRUE(RunStatement(scope, "x = y + 1;"));
    EXPECT_EQ(Lookup(scope, "x"), U);
    // An assignment takes arithmetic, so a comparison must stand in parentheses, as in the earlier
    // statement that gives 2.
    EXPECT_FALSE(RunStatement(scope, "x = 1 < 2;"));
    EXPECT_FALSE(RunStatement(scope, "x = 1"));
    EXPECT_EQ(ExpectLayoutError<std::logic_error>([&] { (void)RunStatement(scope, "x = y;"); },
                                                  LayoutErrorKind::UndefinedVariable),
              "Warning! (variable != NULL)");
}

// Text of exactly four characters also has a number, with the first character in the highest byte:
// 'abcd' is 0x61626364. Other lengths leave the number unset.
TEST(ExpressionStatements, QuotedValues)
{
    CExpressionScope scope(nullptr);
    ASSERT_TRUE(RunStatement(scope, "code = 'abcd';"));
    ASSERT_TRUE(RunStatement(scope, "two = 'ab';"));
    // Bytes above 0x7F must enter the number as unsigned; sign extension of 0x80 would overwrite
    // the 0xFF above it.
    ASSERT_TRUE(RunStatement(scope, "high = '\xff\x80zz';"));
    // A bare name on the right copies the text along with the number.
    ASSERT_TRUE(RunStatement(scope, "copy = code;"));
    const char* text = nullptr;
    EXPECT_EQ(Lookup(scope, "code"), ('a' << 24) | ('b' << 16) | ('c' << 8) | 'd');
    ASSERT_TRUE(scope.GetString("code", &text));
    EXPECT_STREQ(text, "abcd");
    EXPECT_EQ(Lookup(scope, "two"), U);
    ASSERT_TRUE(scope.GetString("two", &text));
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(static_cast<uint32_t>(Lookup(scope, "high")), 0xFF807A7Au);
    EXPECT_EQ(Lookup(scope, "copy"), Lookup(scope, "code"));
    ASSERT_TRUE(scope.GetString("copy", &text));
    EXPECT_STREQ(text, "abcd");
    EXPECT_FALSE(RunStatement(scope, "open = 'abc;"));
}

// The first argument is the start and the second the increment, and the named variables receive
// 10, 15, 20 in turn. At least one name is needed, and a comma must be followed by another.
TEST(ExpressionStatements, Step)
{
    CExpressionScope scope(nullptr);
    ASSERT_TRUE(RunStatement(scope, "step(10, 5, &a, &b, &c);"));
    EXPECT_EQ(Lookup(scope, "a"), 10);
    EXPECT_EQ(Lookup(scope, "b"), 15);
    EXPECT_EQ(Lookup(scope, "c"), 20);
    ASSERT_TRUE(RunStatement(scope, "step(2147483647, 1, &d, &e);"));
    EXPECT_EQ(Lookup(scope, "e"), U);
    EXPECT_FALSE(RunStatement(scope, "step(1, 2);"));
    EXPECT_FALSE(RunStatement(scope, "step(1, 2, &a,);"));
    // "stepper" begins like the step statement, so ParseStep has to decline it without moving the
    // cursor.
    ASSERT_TRUE(RunStatement(scope, "stepper = 4;"));
    EXPECT_EQ(Lookup(scope, "stepper"), 4);
}

// Centres heights against the tallest: a name gets the first argument plus half of what its height
// lacks. With heights 20 and 13, q is 0 + (20 - 13) / 2 = 3. There must be as many names as
// heights.
TEST(ExpressionStatements, AlignCenters)
{
    CExpressionScope scope(nullptr);
    ASSERT_TRUE(RunStatement(scope, "align_centers(0, 20, 13, &p, &q);"));
    EXPECT_EQ(Lookup(scope, "p"), 0);
    EXPECT_EQ(Lookup(scope, "q"), 3);
    // The tallest height is counted from 0 even when the heights are negative, so -4 gives 10 + 4
    // / 2 = 12 and not 10.
    ASSERT_TRUE(RunStatement(scope, "align_centers(10, -4, -9, &r, &s);"));
    EXPECT_EQ(Lookup(scope, "r"), 10 + (0 + 4) / 2);
    EXPECT_EQ(Lookup(scope, "s"), 10 + (0 + 9) / 2);
    EXPECT_FALSE(RunStatement(scope, "align_centers(0, 20, 13, &p);"));
    EXPECT_FALSE(RunStatement(scope, "align_centers(0, &p);"));
    // More heights than any fixed table would hold.
    std::string text = "align_centers(7";
    const int count = 150;
    for (int i = 0; i < count; ++i)
        text += ", " + std::to_string(i);
    for (int i = 0; i < count; ++i)
        text += ", &n" + std::to_string(i);
    text += ");";
    ASSERT_TRUE(RunStatement(scope, text.c_str()));
    // The tallest is 149, so n0 is 7 + 149 / 2 = 81 and n149 is 7.
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(Lookup(scope, ("n" + std::to_string(i)).c_str()), 7 + (count - 1 - i) / 2);
}

// A lookup goes outward until it meets the name, so middle, which has no x, answers with the outer
// 1. Defining x in inner makes a separate entry there, and defining it again replaces that entry.
TEST(ExpressionScopes, InnerNamesHideOuterOnlyFromInside)
{
    CExpressionScope outer(nullptr);
    outer.DefineInt("x", 1);
    CExpressionScope middle(&outer);
    CExpressionScope inner(&middle);
    inner.DefineInt("x", 2);
    EXPECT_EQ(Lookup(inner, "x"), 2);
    EXPECT_EQ(Lookup(middle, "x"), 1);
    EXPECT_EQ(Lookup(outer, "x"), 1);
    inner.DefineInt("x", 3);
    EXPECT_EQ(Lookup(inner, "x"), 3);
    EXPECT_FALSE(outer.IsDefined("y"));
    // A null out pointer throws although the name exists; it is not reported as a failed lookup.
    ExpectLayoutError<std::logic_error>([&] { (void)inner.GetInt("x", nullptr); }, LayoutErrorKind::NullOutPointer);
    EXPECT_EQ(ExpectLayoutError<std::logic_error>([&] { (void)inner.GetBool("x", nullptr); },
                                                  LayoutErrorKind::NullOutPointer),
              "Warning! (value != NULL)");
    bool flag = false;
    ASSERT_TRUE(inner.GetBool("x", &flag));
    EXPECT_TRUE(flag);
}

TEST(ExpressionScopes, StandardConstants)
{
    CExpressionScope scope(nullptr);
    scope.DefineStandardConstants(false);
    EXPECT_FALSE(scope.IsDefined("true"));
    // Calling again on the same scope adds what the first call, with false, left out.
    scope.DefineStandardConstants(true);
    const std::pair<const char*, int32_t> expected[] = {
        {"true", 1},        {"false", 0},           {"align_fill", 1},   {"align_center", 2}, {"align_proportional", 3},
        {"align_left", 4},  {"align_top", 4},       {"align_right", 5},  {"align_bottom", 5}, {"frame_none", 0},
        {"frame_bevel", 1}, {"frame_rectangle", 2}, {"place_column", 0}, {"place_row", 1},    {"place_offscreen", 2}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(Lookup(scope, name), value) << name;
}

TEST(ExpressionScopes, HashFollowsTheNameDigits)
{
    // h = h * 63 + digit, with 0-9 -> 0..9, A-Z -> 10..35, a-z -> 36..61, _ -> 62, others 0.
    EXPECT_EQ(CExpressionScope::HashName("", 0), 0u);
    EXPECT_EQ(CExpressionScope::HashName("a", 1), 36u);
    EXPECT_EQ(CExpressionScope::HashName("Z_9", 3), ((35u * 63 + 62) * 63 + 9) % 127);
    // A character without a digit still moves the others up one place: "a-b" comes to 142921, and
    // modulo 127 that is 46.
    EXPECT_EQ(CExpressionScope::HashName("a-b", 3), ((36u * 63 + 0) * 63 + 37) % 127);
    uint32_t h = 0;
    // Ten letters overflow 32 bits, so this pins down that the sum wraps as unsigned and that the
    // modulus is taken once, at the end.
    for (char c : std::string("zzzzzzzzzz"))
        h = h * 63u + uint32_t(c - 61);
    EXPECT_EQ(CExpressionScope::HashName("zzzzzzzzzz", 10), h % 127);
}

// Text longer than a block gets a block to itself. "abc" takes 4 bytes with its terminator and the
// fill 3896, together the 3900 that one block holds. The empty text still needs a byte for its
// terminator and so opens the third block.
TEST(ExpressionScopes, ArenaBlocks)
{
    Tarvik::CStringArena arena;
    std::string big(5000, 'x');
    const char* copy = arena.Copy(big.data(), big.size());
    EXPECT_EQ(std::strlen(copy), 5000u);
    EXPECT_EQ(arena.BlockCount(), 1u);
    (void)arena.Copy("abc", 3);
    EXPECT_EQ(arena.BlockCount(), 2u);
    std::string fill(3900 - 4 - 1, 'y');
    (void)arena.Copy(fill.data(), fill.size());
    EXPECT_EQ(arena.BlockCount(), 2u);
    (void)arena.Copy("", 0);
    EXPECT_EQ(arena.BlockCount(), 3u);
}

TEST(ExpressionScopes, ToPropertyListTypes)
{
    CExpressionScope scope(nullptr);
    scope.DefineInt("n", 12);
    scope.DefineString("t", "hello");
    scope.DefineString("e", "");
    // Holds both a number and a text, as a four-character code does; such a value gets type 0, not
    // the 1 of numbers or the 3 of texts.
    scope.DefineValue("c", 1, Tarvik::LayoutValue{0x61626364, "abcd"});
    Tarvik::CSelkVariablePropertyList list;
    scope.ToPropertyList(&list);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(*list.FindByName("n")->GetType(), 1);
    EXPECT_EQ(*list.FindByName("n")->GetInteger(), 12);
    EXPECT_EQ(*list.FindByName("t")->GetType(), 3);
    EXPECT_EQ(*list.FindByName("t")->GetText(), "hello");
    EXPECT_EQ(*list.FindByName("e")->GetText(), "");
    EXPECT_EQ(*list.FindByName("c")->GetType(), 0);
}

// Builds nothing; the test below needs just its address, to see which generator a scope reports.
class NullGenerator : public Tarvik::CGenerator {
public:
    void DefineView(const char*, CExpressionScope*, CExpressionScope*) override {}
    Tarvik::CLayoutObject CreateView(const char*, CExpressionScope*, Tarvik::CLayoutObject) override { return {}; }
};

// A pane scope without a generator of its own takes its parent's. The direct parent must itself be
// a pane scope: "plain" is refused although its own parent is one. With no parent at all, a
// generator is required.
TEST(ExpressionScopes, PaneScopesInheritTheGenerator)
{
    NullGenerator generator;
    Tarvik::CSwiftpaneScope root(nullptr, &generator);
    Tarvik::CSwiftpaneScope block(&root, nullptr);
    EXPECT_EQ(block.Generator(), &generator);
    CExpressionScope plain(&root);
    EXPECT_EQ(ExpectLayoutError<std::logic_error>([&] { Tarvik::CSwiftpaneScope orphan(&plain, nullptr); },
                                                  LayoutErrorKind::ParentScopeNotPane),
              "Warning! (viewParentScope)");
    EXPECT_EQ(ExpectLayoutError<std::logic_error>([] { Tarvik::CSwiftpaneScope orphan(nullptr, nullptr); },
                                                  LayoutErrorKind::ParentScopeNotPane),
              "Warning! (viewParentScope)");
}

}  // namespace ExpressionTests

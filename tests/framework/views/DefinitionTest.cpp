/*
 * Feeds small layout definition texts to the parser and checks the views, proxies, call order and
 * messages that come out. Texts run through LayoutBuild either end to end, where a recording
 * generator keeps the calls made and the views created, or only as far as the proxy tree that Read
 * returns. The first tests cover refused texts and the bounds on nesting, length and work; the
 * later ones cover parents, name scopes, inherited flags and attribute defaults. An empty error
 * string means that the text was accepted.
 */
#include <gtest/gtest.h>

#include <string>

#include "RecordingGenerator.h"
#include "framework/views/CViewProxy.h"

namespace DefinitionTests {

using ViewsTestSupport::CreatedView;
using ViewsTestSupport::LayoutBuild;

struct ErrorCase {
    const char* text;
    const char* message;
};

// The message quotes the condition that failed. Two top-level views, or none as in "x = 1;" and
// the empty text, fail the count of one; text the grammar cannot consume, such as a trailing comma
// or an unclosed block, leaves *definition short of the end; an undefined name fails the variable
// check.
const ErrorCase kErrors[] = {
    {"A(); B();", "Warning! (viewProxyList->size() == 1)"},
    {"x = 1;", "Warning! (viewProxyList->size() == 1)"},
    {"", "Warning! (viewProxyList->size() == 1)"},
    {"A(); \n\t ", ""},
    {"A(); x", "Warning! (*definition == 0)"},
    {"Class();", ""},
    {"Class(a: 1, );", "Warning! (*definition == 0)"},
    {"Class(a: 1, b: 'x');", ""},
    {"Class(a 1);", "Warning! (*definition == 0)"},
    {"A() { B(); ", "Warning! (*definition == 0)"},
    {"A() { B() }", "Warning! (*definition == 0)"},
    {"A() {}", ""},
    {"A(width: w);", "Warning! (variable != NULL)"},
    {"x = y; A();", "Warning! (variable != NULL)"},
    {"A(width: 'open);", "Warning! (*definition == 0)"},
    {"A()", "Warning! (*definition == 0)"},
    {"step(0, 4, &a, &b); align_centers(0, 9, 5, &c, &d); A(width: b + d);", ""},
};

TEST(LayoutDefinition, TextsEndInTheirMessages)
{
    for (const ErrorCase& c : kErrors) {
        // A new build for each text, so that names and recorded views of one case cannot affect
        // the next.
        LayoutBuild build;
        EXPECT_EQ(build.Error(c.text), c.message) << c.text;
    }
}

TEST(LayoutDefinition, NestingAndSizeAreBounded)
{
    // Wraps one innermost view in the given number of blocks, so nested(2) is V(){V(){V();}} and
    // holds three views.
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "V(){";
        text += "V();";
        for (int i = 0; i < depth; ++i)
            text += "}";
        return text;
    };
    LayoutBuild fits;
    EXPECT_EQ(fits.Error(nested(200).c_str()), "");
    // 200 enclosing views and the innermost one.
    EXPECT_EQ(fits.generator.views.size(), 201u);
    LayoutBuild deep;
    // Too deep a nesting is reported as a parse that stopped early, with the same message as a
    // syntax error.
    EXPECT_EQ(deep.Error(nested(400).c_str()), "Warning! (*definition == 0)");
    LayoutBuild huge;
    // Four bytes over the limit. Trailing blanks are accepted in a short text, so only the length
    // can cause the refusal, and it comes before the generator is called at all.
    std::string text = "A();" + std::string(Tarvik::kMaxDefinitionBytes, ' ');
    EXPECT_NE(huge.Error(text.c_str()), "");
    EXPECT_TRUE(huge.generator.calls.empty());
}

TEST(LayoutDefinition, ManyNamesTimesManyViewsAreRefused)
{
    // 20000 values copied into each of 20000 views would be 4e8 copies.
    std::string text = "T() {";
    for (int i = 0; i < 20000; ++i)
        text += "a" + std::to_string(i) + " = 1;";
    for (int i = 0; i < 20000; ++i)
        text += "A();";
    text += "}";
    LayoutBuild build;
    EXPECT_EQ(build.Error(text.c_str()), "Warning! (layoutWork <= kMaxLayoutWork)");
    // A large ordinary text stays well inside the bound.
    std::string dialog = "gap = 4; D() {";
    for (int i = 0; i < 2000; ++i)
        dialog += "R(placement: 1, spacing: gap) { L(width: 80); F(width: 120, horizontal: 1); }";
    dialog += "}";
    LayoutBuild ordinary;
    EXPECT_EQ(ordinary.Error(dialog.c_str()), "");
    // One D and 2000 rows of three views each: 1 + 2000 * 3.
    EXPECT_EQ(ordinary.generator.views.size(), 6001u);
}

TEST(LayoutDefinition, CallsComeInOrderWithParents)
{
    LayoutBuild build;
    const CreatedView* result = build.Parse("A() { B() { C(); } D(); }");
    // All views are defined before the first is created, and both passes visit a parent before its
    // children and siblings in text order.
    const std::vector<std::string> expected = {"define A", "define B", "define C", "define D",
                                               "create A", "create B", "create C", "create D"};
    EXPECT_EQ(build.generator.calls, expected);
    const CreatedView* a = build.generator.Find("A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(result, a);
    EXPECT_EQ(a->parent, nullptr);
    EXPECT_EQ(build.generator.Find("B")->parent, a);
    EXPECT_EQ(build.generator.Find("C")->parent, build.generator.Find("B"));
    EXPECT_EQ(build.generator.Find("D")->parent, a);
}

TEST(LayoutDefinition, StoredResultWins)
{
    LayoutBuild build;
    CreatedView marker{"marker", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // A result stored on the generator beforehand is returned in place of the view made for A.
    build.generator.SetResult(Tarvik::CLayoutObject::Of(&marker));
    EXPECT_EQ(build.Parse("A();"), &marker);

    // An object stored as another type is never read back as the generator's own.
    LayoutBuild foreign;
    int other = 0;
    foreign.generator.SetResult(Tarvik::CLayoutObject::Of(&other));
    EXPECT_EQ(foreign.Parse("A();"), nullptr);
    // The untyped result still holds the int; only reading it as the generator's own type gave
    // null.
    EXPECT_EQ(Tarvik::ParseDefinition(&foreign.root, "A();").As<int>(), &other);
}

TEST(LayoutDefinition, ScopesOfNames)
{
    LayoutBuild build;
    // w from the top level reaches every view; q, an argument of A, is not seen in A's block;
    // width from an enclosing block is copied into views that do not give their own.
    (void)build.Parse("w = 7; A(q: 5) { B(width: w, height: in(q, 5) + 3); width = 9; C(); D(width: 4); }");
    EXPECT_EQ(build.generator.Find("B")->width, 7);
    // 3 means that in(q, 5) came to 0, as q is not visible here.
    EXPECT_EQ(build.generator.Find("B")->height, 3);
    EXPECT_EQ(build.generator.Find("C")->width, 9);
    EXPECT_EQ(build.generator.Find("D")->width, 4);
}

// The caller owns the returned tree, so references taken to its children are valid only while the
// top proxy lives.
std::unique_ptr<Tarvik::CViewProxy> Read(LayoutBuild& build, const char* text)
{
    return Tarvik::ReadDefinition(&build.root, text);
}

TEST(LayoutDefinition, OffscreenFlagsReachEveryDescendant)
{
    LayoutBuild build;
    // placement: 2 on B marks it offscreen along with C and D beneath it, while its parent A and
    // its sibling E stay unmarked.
    auto top = Read(build, "A() { B(placement: 2) { C() { D(); } } E(); }");
    const Tarvik::CViewProxy& b = *top->children[0];
    EXPECT_FALSE(top->offscreen);
    EXPECT_TRUE(b.offscreen);
    EXPECT_TRUE(b.children[0]->offscreen);
    EXPECT_TRUE(b.children[0]->children[0]->offscreen);
    EXPECT_FALSE(top->children[1]->offscreen);
    // B gives no child_horizontal, yet it holds 1 here and hands that on to C as its horizontal.
    EXPECT_EQ(b.childHorizontal, 1);
    EXPECT_EQ(b.children[0]->horizontal, 1);
}

TEST(LayoutDefinition, ChildAlignmentsBecomeDefaults)
{
    LayoutBuild build;
    auto top = Read(build, "A(child_horizontal: 5, child_vertical: align_top) { B(); C(horizontal: 2); }");
    const Tarvik::CViewProxy& b = *top->children[0];
    const Tarvik::CViewProxy& c = *top->children[1];
    EXPECT_EQ(b.horizontal, 5);
    // align_top is a name the text never defines; it evaluates to 4.
    EXPECT_EQ(b.vertical, 4);
    EXPECT_EQ(c.horizontal, 2);
    EXPECT_EQ(c.vertical, 4);
    EXPECT_EQ(b.defaultHorizontal, 5);
    EXPECT_EQ(b.parent, top.get());
}

TEST(LayoutDefinition, AttributesAndTheirDefaults)
{
    LayoutBuild build;
    auto top = Read(
        build,
        "gSpace = 6; A(margin: 2, margin_height: 3, margin_top: 4, outset: 1, left_outset: 5, reverse: true, "
        "alwaysL2R: 1, label_width: 12, inset: 2, top_inset: 3, left_offset: 7, top_offset: 8) { B(spacing: 1); }");
    // The narrower attribute wins: margin sets all four sides to 2, margin_height raises top and
    // bottom to 3, and margin_top then makes the top 4. The outsets follow the same rule, with
    // left_outset over outset.
    EXPECT_EQ(top->marginLeft, 2);
    EXPECT_EQ(top->marginRight, 2);
    EXPECT_EQ(top->marginTop, 4);
    EXPECT_EQ(top->marginBottom, 3);
    EXPECT_EQ(top->leftOutset, 5);
    EXPECT_EQ(top->topOutset, 1);
    EXPECT_EQ(top->rightOutset, 1);
    EXPECT_EQ(top->bottomOutset, 1);
    EXPECT_TRUE(top->reverse);
    EXPECT_TRUE(top->alwaysLeftToRight);
    EXPECT_TRUE(top->hasLabelWidth);
    EXPECT_EQ(top->labelWidth, 12);
    EXPECT_EQ(top->inset, 2);
    EXPECT_EQ(top->topInset, 3);
    EXPECT_EQ(top->leftOffset, 7);
    EXPECT_EQ(top->topOffset, 8);
    // A gives no spacing, so it takes the top-level gSpace; B's own spacing of 1 overrides it.
    EXPECT_EQ(top->spacing, 6);
    EXPECT_EQ(top->children[0]->spacing, 1);
    EXPECT_FALSE(top->children[0]->hasLabelWidth);
    EXPECT_EQ(top->className, "A");
}

TEST(LayoutDefinition, FourCharacterCodesAreNotCopiedToViews)
{
    LayoutBuild build;
    auto top = Read(build, "A(kind: 'abcd', name: 'ab', size: 3);");
    const char* text = nullptr;
    // The four-character 'abcd' is left out of the view's scope, while the two-character 'ab' is
    // kept as a string.
    EXPECT_FALSE(top->scope->IsDefined("kind"));
    ASSERT_TRUE(top->scope->GetString("name", &text));
    EXPECT_STREQ(text, "ab");
    EXPECT_TRUE(top->scope->IsDefined("size"));
    // true can be used as a value in a definition, but it does not show up as a name in the view's
    // scope.
    EXPECT_FALSE(top->scope->IsDefined("true"));
}

}  // namespace DefinitionTests

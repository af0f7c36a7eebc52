#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "RecordingGenerator.h"

namespace SolverTests {

using ViewsTestSupport::CreatedView;
using ViewsTestSupport::LayoutBuild;

struct Box {
    const char* className;
    int32_t left, top, width, height;
};

struct SolverCase {
    const char* name;
    const char* text;
    bool rightToLeft;
    std::vector<Box> boxes;
};

// Each expectation is worked out by hand from the measuring and placing rules; the comments
// give the steps that decide it.
const SolverCase kCases[] = {
    // Measured: 10 + 20 + 30 + 2 * 5 = 70; no spare, so y = 0, 15, 40.
    {"column measures",
     "Col(spacing: 5) { A(height: 10); B(height: 20); C(height: 30); }",
     false,
     {{"Col", 0, 0, 0, 70}, {"A", 0, 0, 0, 10}, {"B", 0, 15, 0, 20}, {"C", 0, 40, 0, 30}}},
    // Spare 100 - 70 = 30 shared as 10 each by centred children: y = 0 + 5, 25 + 5, 60 + 5.
    {"column shares spare",
     "Col(height: 100, spacing: 5) { A(height: 10); B(height: 20); C(height: 30); }",
     false,
     {{"Col", 0, 0, 0, 100}, {"A", 0, 5, 0, 10}, {"B", 0, 30, 0, 20}, {"C", 0, 65, 0, 30}}},
    // Bottom run from the last child: C at 100 - 30 = 70, B at 100 - 20 - 30 = 50; A alone
    // shares extra 40 and is centred at 20.
    {"bottom run",
     "Col(height: 100) { A(height: 10); B(height: 20, vertical: 5); C(height: 30, vertical: 5); }",
     false,
     {{"A", 0, 20, 0, 10}, {"B", 0, 50, 0, 20}, {"C", 0, 70, 0, 30}}},
    // A bottom-aligned child followed by a top-aligned one: no run, both at the running position.
    {"bottom then top",
     "Col(height: 100) { A(height: 10, vertical: 5); B(height: 20, vertical: 4); }",
     false,
     {{"A", 0, 0, 0, 10}, {"B", 0, 10, 0, 20}}},
    // Margins 3, spacing 2: 16 x 16; A left at mL = 3; B right at 16 - 6 - mL = 7; y = 3, 3 + 4 + 2.
    {"margins",
     "Col(margin: 3, spacing: 2) { A(width: 10, height: 4); B(width: 6, height: 4, horizontal: 5); }",
     false,
     {{"Col", 0, 0, 16, 16}, {"A", 3, 3, 10, 4}, {"B", 7, 9, 6, 4}}},
    // Row of horizontals 0: no child shares the spare width.
    {"row keeps spare",
     "Row(placement: 1, width: 100) { A(width: 10, height: 5); B(width: 20, height: 5); }",
     false,
     {{"Row", 0, 0, 100, 5}, {"A", 0, 0, 10, 5}, {"B", 10, 0, 20, 5}}},
    // One filling child takes all of 100 - 30.
    {"row fill",
     "Row(placement: 1, width: 100) { A(width: 10, height: 5); B(width: 20, height: 5, horizontal: 1); }",
     false,
     {{"A", 0, 0, 10, 5}, {"B", 10, 0, 90, 5}}},
    // Mirrored: x = 100 - width - cur, so 90 and 100 - 20 - 10 = 70.
    {"row mirrored",
     "Row(placement: 1, width: 100) { A(width: 10, height: 5); B(width: 20, height: 5); }",
     true,
     {{"A", 90, 0, 10, 5}, {"B", 70, 0, 20, 5}}},
    {"row never mirrored",
     "Row(placement: 1, width: 100, alwaysL2R: 1) { A(width: 10, height: 5); B(width: 20, height: 5); }",
     true,
     {{"A", 0, 0, 10, 5}, {"B", 10, 0, 20, 5}}},
    // extra = 100 - 4 - 20 = 76 for the one centred child: A at 76 / 2 = 38, y = (10 - 6) / 2;
    // B in the right run at 100 - 10.
    {"row center and right",
     "Row(placement: 1, width: 100, spacing: 4) { A(width: 10, height: 6, horizontal: 2); "
     "B(width: 10, height: 10, horizontal: 5); }",
     false,
     {{"Row", 0, 0, 100, 10}, {"A", 38, 2, 10, 6}, {"B", 90, 0, 10, 10}}},
    // Mirrored: B at its left outset + 0; A at 100 + 0 - 38 - 10 - 0.
    {"row center and right mirrored",
     "Row(placement: 1, width: 100, spacing: 4) { A(width: 10, height: 6, horizontal: 2); "
     "B(width: 10, height: 10, horizontal: 5); }",
     true,
     {{"A", 52, 2, 10, 6}, {"B", 0, 0, 10, 10}}},
    // Reverse: B first.
    {"reverse", "Col(reverse: 1) { A(height: 10); B(height: 20); }", false, {{"B", 0, 0, 0, 20}, {"A", 0, 20, 0, 10}}},
    // The row is narrowed by its negative inset to 60 - 20 = 40 < 60 of children: extra stays 0
    // and B overflows at 30 .. 60.
    {"negative spare",
     "Col() { Row(placement: 1, horizontal: 1, inset: 0 - 20) { A(width: 30, horizontal: 1); B(width: 30); } }",
     false,
     {{"Col", 0, 0, 40, 0}, {"Row", 0, 0, 40, 0}, {"A", 0, 0, 30, 0}, {"B", 30, 0, 30, 0}}},
    // Labels: widest label 30 and widest rest 30 make 60; left-aligned children end their labels
    // at 30 and grow by the difference; a filling child takes the whole width.
    {"labels",
     "Col() { A(label_width: 20, width: 50); B(label_width: 30, width: 40); C(width: 25, horizontal: 1); }",
     false,
     {{"Col", 0, 0, 60, 0}, {"A", 0, 0, 60, 0}, {"B", 0, 0, 40, 0}, {"C", 0, 0, 60, 0}}},
    // Offscreen: 30 + 4 by 40 + 4; children fill vertically at y = 2; P1 fills across (the
    // default), P2 centred at (34 - 20) / 2.
    {"offscreen",
     "Tabs(placement: 2, margin: 2) { P1(width: 30, height: 10); P2(width: 20, height: 40, horizontal: 2); }",
     false,
     {{"Tabs", 0, 0, 34, 44}, {"P1", 2, 2, 30, 40}, {"P2", 7, 2, 20, 40}}},
    // Outsets: the container takes the child's outset; the child sits inside it at 2, 2.
    {"outsets", "Col() { A(width: 10, height: 10, outset: 2); }", false, {{"Col", 0, 0, 10, 10}, {"A", 2, 2, 10, 10}}},
    // Offsets are added after placing.
    {"offsets", "Col() { A(width: 5, height: 5, left_offset: 3, top_offset: 4); }", false, {{"A", 3, 4, 5, 5}}},
    // Proportional with no room left keeps the running position.
    {"proportional without room", "Col(height: 40) { B(height: 20, vertical: 3); }", false, {{"B", 0, 0, 0, 20}}},
    // Nested containers: positions are relative to each parent.
    {"nested",
     "Col(spacing: 2) { Row(placement: 1, spacing: 3) { A(width: 4, height: 6); B(width: 5, height: 2); } "
     "C(width: 7, height: 1); }",
     false,
     {{"Col", 0, 0, 12, 9}, {"Row", 0, 0, 12, 6}, {"A", 0, 0, 4, 6}, {"B", 7, 2, 5, 2}, {"C", 0, 8, 7, 1}}},
};

class SolverTable : public testing::TestWithParam<SolverCase> {};

TEST_P(SolverTable, PlacesByHand)
{
    const SolverCase& c = GetParam();
    LayoutBuild build(c.rightToLeft);
    ASSERT_EQ(build.Error(c.text), "") << c.name;
    for (const Box& box : c.boxes) {
        const CreatedView* view = build.generator.Find(box.className);
        ASSERT_NE(view, nullptr) << c.name << ": " << box.className;
        EXPECT_EQ(view->left, box.left) << c.name << ": " << box.className << " left";
        EXPECT_EQ(view->top, box.top) << c.name << ": " << box.className << " top";
        EXPECT_EQ(view->width, box.width) << c.name << ": " << box.className << " width";
        EXPECT_EQ(view->height, box.height) << c.name << ": " << box.className << " height";
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SolverTable, testing::ValuesIn(kCases));

TEST(LayoutSolver, ReverseCreatesTheLastChildFirst)
{
    LayoutBuild build;
    (void)build.Parse("Col(reverse: 1) { A(); B(); C(); }");
    const std::vector<std::string> created(build.generator.calls.begin() + 4, build.generator.calls.end());
    EXPECT_EQ(created, (std::vector<std::string>{"create Col", "create C", "create B", "create A"}));
}

TEST(LayoutSolver, LabelsAndOutsetsHandedOver)
{
    LayoutBuild build;
    (void)build.Parse(
        "Col() { A(label_width: 20, width: 50); B(label_width: 30, width: 40); C(width: 25, horizontal: 1); }");
    EXPECT_EQ(build.generator.Find("Col")->labelWidth, 30);
    for (const char* name : {"A", "B", "C"})
        EXPECT_EQ(build.generator.Find(name)->labelWidth, 30) << name;
    LayoutBuild outsets;
    (void)outsets.Parse("Col() { A(width: 10, height: 10, outset: 2, right_outset: 5); }");
    const CreatedView* col = outsets.generator.Find("Col");
    EXPECT_EQ(col->leftOutset, 2);
    EXPECT_EQ(col->topOutset, 2);
    EXPECT_EQ(col->rightOutset, 5);
    EXPECT_EQ(col->bottomOutset, 2);
}

TEST(LayoutSolver, ProportionalRoundsTheShare)
{
    // k = 2, extra = (100 - 31) / 2 = 34; A centred at 17; B at round(44 / 45 * 34 + 44).
    LayoutBuild build;
    (void)build.Parse("Col(height: 100) { A(height: 10); B(height: 21, vertical: 3); }");
    EXPECT_EQ(build.generator.Find("A")->top, 17);
    EXPECT_EQ(build.generator.Find("B")->top, static_cast<int32_t>(std::round(44.0 / 45.0 * 34.0 + 44.0)));
}

TEST(LayoutSolver, HugeNumbersWrapWithoutFault)
{
    LayoutBuild build;
    EXPECT_EQ(build.Error("Row(placement: 1, spacing: 2147483647, margin: 2147483647) { "
                          "A(width: 2147483647, height: 2147483647, outset: 2147483647, vertical: 3); "
                          "B(width: 2147483647, horizontal: 3, label_width: 2147483647); "
                          "C(horizontal: 5, top_inset: 0 - 2147483647); }"),
              "");
    LayoutBuild column;
    EXPECT_EQ(column.Error("Col(spacing: 2147483647, height: 2147483647) { A(height: 2147483647, vertical: 3); "
                           "B(height: 0 - 2147483647, vertical: 3); C(vertical: 5, height: 9); }"),
              "");
}

}  // namespace SolverTests

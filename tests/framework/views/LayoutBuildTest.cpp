/*
 * Checks how layout text becomes windows and views, from single argument lookups up to whole
 * builds from texts, memory blocks and resources. Lookup tests use ScopeReader, in which the
 * params reach a scope chain through a generator. Build tests run texts against two small
 * builders, which keep a record of what they were handed; the tests then compare these records and
 * the finished window with the text. The builders are members of the LayoutBuild fixture, so they
 * exist before a test starts its build and begin with empty records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "LayoutErrorExpect.h"
#include "ViewTestWindow.h"
#include "framework/core/CBlock.h"
#include "framework/process/Framework.h"
#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "framework/views/CExpressionScope.h"
#include "framework/views/CSelkGenerator.h"
#include "framework/views/CViewBuilder.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CViewProxy.h"
#include "framework/views/CWindow.h"
#include "platform/resources/ResourceContainer.h"

namespace LayoutBuildTests {

using Tarvik::CExpressionScope;
using Tarvik::CSelkGenerator;
using Tarvik::CString;
using Tarvik::CSwiftpaneScope;
using Tarvik::CViewParams;
using Tarvik::CWindow;
using Tarvik::kUnsetNumber;
using Tarvik::LayoutErrorKind;

// Params that read a scope of the test's own making.
struct ScopeReader {
    // The order of these members matters: the generator is constructed from the params, root from
    // the generator and scope from root. Destruction runs the other way, so the params still exist
    // when the generator takes itself out of them.
    CViewParams params;
    CSelkGenerator generator{params, false};
    CSwiftpaneScope root{nullptr, &generator};
    CExpressionScope scope{&root};

    ScopeReader()
    {
        // The two scopes have different uses: lookups start at the current scope and go outward,
        // while DefineConstant writes to the root scope.
        generator.SetRootScope(&root);
        generator.SetCurrentScope(&scope);
    }
};

// Covers two stages: params without a generator, and then a generator that has been given no
// scopes. Both must report the name as absent, and GetInt must fall back to its default.
TEST(LayoutParams, LookupsFailWithoutAScope)
{
    CViewParams params;
    bool flag = false;
    int32_t number = 0;
    CString text;
    uint32_t id = 0;
    double real = 0;
    EXPECT_FALSE(params.FindBool("a", flag));
    EXPECT_FALSE(params.FindInt("a", number));
    EXPECT_FALSE(params.FindString("a", text));
    EXPECT_FALSE(params.GetID("a", id));
    EXPECT_FALSE(params.FindNumber("a", real));
    EXPECT_EQ(params.GetInt("a", 9), 9);
    params.DefineConstant("a", 1);  // no root scope: nothing to define into, and no crash

    CSelkGenerator generator(params, false);
    EXPECT_FALSE(params.FindInt("a", number));
}

// Constructing a generator enters it in the params, and destroying it clears the pointer, so the
// params can outlive it without keeping a dangling address. The inner block is there to end its
// life before the last check.
TEST(LayoutParams, GeneratorLeavesTheParamsWhenDestroyed)
{
    CViewParams params;
    {
        CSelkGenerator generator(params, true);
        EXPECT_EQ(params.generator, &generator);
        EXPECT_TRUE(generator.IsRightToLeft());
    }
    EXPECT_EQ(params.generator, nullptr);
}

// Defaults stand in for missing names and not for odd values: "inner" gives its 0 and "unset"
// gives kUnsetNumber, while "missing" gives -1. As a bool, 4 is true and 0 is false.
TEST(LayoutParams, LookupsFollowTheScopeChain)
{
    ScopeReader reader;
    reader.root.DefineInt("outer", 4);
    reader.scope.DefineInt("inner", 0);
    reader.scope.DefineInt("unset", kUnsetNumber);
    reader.scope.DefineString("label", "Hello");
    reader.scope.DefineString("blank", "");
    const CViewParams& p = reader.params;

    EXPECT_EQ(p.GetInt("outer", -1), 4);
    EXPECT_EQ(p.GetInt("inner", -1), 0);
    EXPECT_EQ(p.GetInt("unset", -1), kUnsetNumber);
    EXPECT_EQ(p.GetInt("missing", -1), -1);
    EXPECT_TRUE(p.GetBool("outer", false));
    EXPECT_FALSE(p.GetBool("inner", true));
    EXPECT_TRUE(p.GetBool("missing", true));

    CString text;
    EXPECT_TRUE(p.FindString("label", text));
    EXPECT_EQ(text.ToUTF8(), "Hello");
    // Empty texts and plain numbers count as absent for text readers.
    EXPECT_FALSE(p.FindString("blank", text));
    EXPECT_FALSE(p.FindString("outer", text));
    EXPECT_EQ(p.GetString("blank", CString("fallback")).ToUTF8(), "fallback");
}

// A text is looked up as a registered name, and a number is the id itself. An unset number counts
// as found and gives id 0, whereas a missing name lets GetIDOr return its default.
TEST(LayoutParams, IdsFromNamesAndNumbers)
{
    ScopeReader reader;
    reader.scope.DefineString("named", "tarvik/command/close");
    reader.scope.DefineInt("seven", 7);
    reader.scope.DefineInt("unset", kUnsetNumber);
    struct Case {
        const char* key;
        uint32_t id;
    };
    const Case cases[] = {
        {"named", Tarvik::ids::commandClose},
        {"seven", 7},
        {"unset", 0},
    };
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so the 0 for "unset" must really have been
        // written.
        uint32_t id = 12345;
        EXPECT_TRUE(reader.params.GetID(c.key, id)) << c.key;
        EXPECT_EQ(id, c.id) << c.key;
    }
    EXPECT_EQ(reader.params.GetIDOr("missing", 99u), 99u);
}

// Texts are read as the C library reads them in the "C" locale, whatever the process locale.
const char* const kNumberTexts[] = {"2.5",   " -1.25e2", "3abc",   "abc", "+0.5", "+-1",
                                    "1e999", "-1e999",   "1e-999", ".5",  "7."};

// Checks FindNumber against strtod for each text, with the caller's locale in force during the
// lookup. The checks are not fatal, so the function returns normally and the caller can restore
// the locale.
void ExpectNumbersAsInTheCLocale(const char* localeName)
{
    ScopeReader reader;
    // Each text serves as its own variable name, which saves a second table.
    for (const char* text : kNumberTexts)
        reader.scope.DefineString(text, text);
    for (const char* text : kNumberTexts) {
        char* previous = std::setlocale(LC_NUMERIC, nullptr);
        // The string that setlocale returns may be overwritten by the next call, so it is copied
        // before the locale changes.
        std::string saved = previous ? previous : "C";
        std::setlocale(LC_NUMERIC, "C");
        double expected = std::strtod(text, nullptr);
        // The locale under test must be back before FindNumber runs; otherwise both sides would
        // read in the "C" locale and the comparison would show nothing.
        std::setlocale(LC_NUMERIC, saved.c_str());
        double value = 0;
        // Text without a number in it, such as "abc", still counts as found and reads as 0, just
        // as strtod gives it.
        EXPECT_TRUE(reader.params.FindNumber(text, value));
        EXPECT_EQ(value, expected) << '"' << text << "\" under " << localeName;
    }
}

TEST(LayoutParams, NumbersFromTexts)
{
    ExpectNumbersAsInTheCLocale("C");
    ScopeReader reader;
    reader.scope.DefineInt("seven", 7);
    reader.scope.DefineInt("unset", kUnsetNumber);
    EXPECT_EQ(reader.params.GetNumber("seven", -1), 7.0);
    // Unset reads as 0.0 and not as the default, because the name is defined.
    EXPECT_EQ(reader.params.GetNumber("unset", -1), 0.0);
    EXPECT_EQ(reader.params.GetNumber("missing", -1), -1.0);
}

TEST(LayoutParams, NumbersIgnoreACommaDecimalLocale)
{
    const char* found = nullptr;
    // A failed setlocale returns null and leaves the locale as it was, so the names can be tried
    // in turn until one is installed. Where the comma is the decimal sign, strtod would read "2.5"
    // as 2.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            found = name;
            break;
        }
    }
    if (found == nullptr)
        GTEST_SKIP() << "no comma-decimal locale installed";
    ExpectNumbersAsInTheCLocale(found);
    // The locale belongs to the whole process, so later tests would inherit it without this.
    std::setlocale(LC_NUMERIC, "C");
}

// The constant must land in the root scope although another scope is current, and the current one
// must stay empty.
TEST(LayoutParams, DefineConstantGoesToTheRoot)
{
    ScopeReader reader;
    reader.params.DefineConstant("gap", 12);
    int32_t number = 0;
    EXPECT_TRUE(reader.root.GetInt("gap", &number));
    EXPECT_EQ(number, 12);
    EXPECT_EQ(reader.scope.EntryCount(), 0u);
}

// The builders' coding of placements and alignments against the language's, from the table
// of the two codings; codes without a meaning read as 0.
struct CodeCase {
    int32_t language;
    int32_t builder;
};

// The language's 1 to 5 are align_fill, align_center, align_proportional, then left or top, then
// right or bottom; the builders number the same meanings 4, 3, 5, 1, 2. Thus align_center, 2, is
// read as 3, while 6 and -1 have no meaning and become 0.
const CodeCase kAlignmentsRead[] = {{0, 0}, {1, 4}, {2, 3}, {3, 5}, {4, 1}, {5, 2}, {6, 0}, {-1, 0}};
// Placements are shifted up by one, which leaves 0 free on the builders' side for a code without a
// meaning: place_column, 0 in the language, is read as 1.
const CodeCase kPlacementsRead[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {-1, 0}};
// The reading table turned round, without its rows for 0, since a zero code is not written.
const CodeCase kAlignmentsWritten[] = {{4, 1}, {5, 2}, {2, 3}, {1, 4}, {3, 5}};
const CodeCase kPlacementsWritten[] = {{0, 1}, {1, 2}, {2, 3}};

TEST(LayoutParams, CodesMapBetweenTheLanguageAndTheBuilders)
{
    for (const CodeCase& c : kAlignmentsRead) {
        // A new reader for each case keeps a code from one row out of the next.
        ScopeReader reader;
        reader.scope.DefineInt("horizontal", c.language);
        reader.scope.DefineInt("child_vertical", c.language);
        reader.generator.ReadAttributes(reader.scope);
        EXPECT_EQ(reader.params.horizontal, c.builder) << c.language;
        EXPECT_EQ(reader.params.childVertical, c.builder) << c.language;
        // "vertical" is not defined, so this shows that neither "horizontal" nor "child_vertical"
        // spills over into it.
        EXPECT_EQ(reader.params.vertical, 0);
    }
    for (const CodeCase& c : kPlacementsRead) {
        ScopeReader reader;
        reader.scope.DefineInt("placement", c.language);
        reader.generator.ReadAttributes(reader.scope);
        EXPECT_EQ(reader.params.placement, c.builder) << c.language;
    }
    for (const CodeCase& c : kAlignmentsWritten) {
        ScopeReader reader;
        reader.params.vertical = c.builder;
        reader.params.childHorizontal = c.builder;
        // The codes go into the scope as ordinary numbers, so they can be read back below through
        // the same params.
        reader.generator.WriteAttributes(reader.scope);
        EXPECT_EQ(reader.params.GetInt("vertical", -1), c.language) << c.builder;
        EXPECT_EQ(reader.params.GetInt("child_horizontal", -1), c.language) << c.builder;
        // Codes left at 0 are not written.
        EXPECT_EQ(reader.params.GetInt("horizontal", -1), -1);
    }
    for (const CodeCase& c : kPlacementsWritten) {
        ScopeReader reader;
        reader.params.placement = c.builder;
        reader.generator.WriteAttributes(reader.scope);
        EXPECT_EQ(reader.params.GetInt("placement", -1), c.language) << c.builder;
    }
}

// What a view's outsets come to for the solver (left, top, right, bottom; U: not written).
constexpr int32_t U = kUnsetNumber;
// One set of outset arguments and the four edges expected from them. The order of the arguments is
// also the order in which they are defined.
struct OutsetCase {
    std::vector<std::pair<const char*, int32_t>> arguments;
    int32_t left, top, right, bottom;
};

// The narrower name wins: "outset" fills four edges, a width or height outset replaces two of
// them, and a single edge replaces one. So outset 2, outset_left 7 and height_outset 4 give 7, 4,
// 2, 4. Where both spellings of a pair are given, the one that starts with "outset" counts, as
// with 3 over 9.
const OutsetCase kOutsets[] = {
    {{}, U, U, U, U},
    {{{"outset", 2}}, 2, 2, 2, 2},
    {{{"outset", 2}, {"outset_width", 3}}, 3, 2, 3, 2},
    {{{"outset_width", 3}, {"width_outset", 9}}, 3, U, 3, U},
    {{{"width_outset", 9}}, 9, U, 9, U},
    {{{"height_outset", 4}, {"outset_height", 1}}, U, 1, U, 1},
    {{{"outset", 2}, {"outset_left", 7}, {"height_outset", 4}}, 7, 4, 2, 4},
    {{{"outset_width", 3}, {"right_outset", 8}, {"top_outset", 5}}, 3, 5, 8, U},
};

TEST(LayoutGenerator, OutsetsReachTheSolverAsFourEdges)
{
    for (const OutsetCase& c : kOutsets) {
        CViewParams params;
        CSelkGenerator generator(params, false);
        CSwiftpaneScope root(nullptr, &generator);
        generator.SetRootScope(&root);
        CExpressionScope arguments(&root);
        // Has no parent, so what is found in it was written by DefineView and does not come from
        // the arguments.
        CExpressionScope view(nullptr);
        std::string trace;
        for (const auto& [name, number] : c.arguments) {
            arguments.DefineInt(name, number);
            trace += std::string(name) + "=" + std::to_string(number) + " ";
        }
        SCOPED_TRACE(trace);
        // No builder has this class name; the outsets must be worked out all the same.
        generator.DefineView("LbNoSuchClass", &arguments, &view);
        const char* names[] = {"left_outset", "top_outset", "right_outset", "bottom_outset"};
        const int32_t expected[] = {c.left, c.top, c.right, c.bottom};
        for (int i = 0; i < 4; ++i) {
            int32_t number = U;
            bool found = view.GetInt(names[i], &number);
            // An edge that is absent and one that is written as unset count as the same here.
            EXPECT_EQ(found ? number : U, expected[i]) << names[i];
        }
        // DefineView must not leave its own scope current once it returns.
        EXPECT_EQ(generator.CurrentScope(), nullptr);
    }
}

// Resources held in memory for one test, the program's own restored afterwards.
class LbResources {
public:
    // Packs the given resources into one image and makes it the source of resource lookups. A
    // constructor cannot return the outcome, so tests ask Ok before they rely on it.
    explicit LbResources(const std::vector<platform::resources::Resource>& resources)
    {
        std::vector<uint8_t> bytes = platform::resources::PackResources(resources);
        ok_ = Tarvik::UseResourcesFromMemory(bytes.data(), bytes.size());
    }
    // Runs as well when a failed ASSERT leaves the test early, so later tests find the program's
    // own resources again.
    ~LbResources() { Tarvik::UseModuleResources(); }
    bool Ok() const { return ok_; }

private:
    bool ok_ = false;
};

// Picture sets named by text or by number; the picture is the program's "PNGf" 7, 2 by 2
// pixels (Pillow: Image.open("PictureColourAlpha.png").size).
TEST(LayoutParams, IconsByNameOrNumber)
{
    using platform::resources::Resource;
    Tarvik::CMemoryBlock png;
    // Has to come before LbResources, which replaces the program's resources and with them this
    // picture.
    ASSERT_TRUE((Tarvik::CResourceModule{Tarvik::GetResourceModule()}.LoadByID(png, "PNGf", 7, true)));
    const std::vector<uint8_t> bytes(png.GetData(), png.GetData() + png.GetSize());
    LbResources resources({{"PICn", "", 21, bytes}, {"PICn", "Bolt", Resource::kNamed, bytes}});
    ASSERT_TRUE(resources.Ok());

    ScopeReader reader;
    reader.scope.DefineString("named", "Bolt");
    reader.scope.DefineInt("numbered", 21);
    // Only the low 16 bits of the number count as the resource id, so 65557 finds picture 21
    // again.
    reader.scope.DefineInt("wide", 21 + 0x10000);
    reader.scope.DefineString("unknown", "Nowhere");
    reader.scope.DefineInt("unset", kUnsetNumber);
    const struct {
        const char* key;
        int32_t width;  // 0: an empty set
    } cases[] = {{"named", 2}, {"numbered", 2}, {"wide", 2}, {"unknown", 0}, {"unset", 0}};
    for (const auto& c : cases) {
        Tarvik::CPictureSet set;
        // The set starts out with a picture, so an argument that names nothing must empty it.
        // Finding the argument and finding the picture are separate: FindIcon returns true even
        // for "unknown".
        set.LoadByName("Bolt");
        EXPECT_TRUE(reader.params.FindIcon(c.key, set)) << c.key;
        EXPECT_EQ(set.GetNormal().GetWidth(), c.width) << c.key;
        EXPECT_EQ(reader.params.GetIcon(c.key).GetNormal().GetWidth(), c.width) << c.key;
    }
    Tarvik::CPictureSet untouched;
    untouched.LoadByName("Bolt");
    // With no such argument the set is left alone and keeps its picture, in contrast to the
    // "unknown" case.
    EXPECT_FALSE(reader.params.FindIcon("missing", untouched));
    EXPECT_EQ(untouched.GetNormal().GetWidth(), 2);
    EXPECT_EQ(reader.params.GetIcon("missing").GetNormal().GetWidth(), 0);
}

// Builds of whole texts, through small builders of a test pane and a test window class.
struct LbPaneSeen {
    // One record is made for each LbPane that gets created, in order of creation. The values are
    // copied out while Create runs, so tests can read them after the build has ended.
    uint32_t id = 0;
    int32_t seen = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool codeAsNumber = false;
    bool codeAsText = false;
    std::string two;
    Tarvik::CView* parent = nullptr;
};

// Puts an LbPane into the window and notes what the params told it. The tests steer it with refuse
// and read made and measuredCode.
class LbPaneBuilder : public Tarvik::CPaneBuilderBase {
public:
    LbPaneBuilder() : CPaneBuilderBase("LbPane") {}
    // Lets layout texts use lbGap as a name for 12.
    void DefineConstants(CViewParams& params) override { params.DefineConstant("lbGap", 12); }
    void PrepareParams(CViewParams& params) override
    {
        int32_t number = 0;
        CString text;
        // Set anew at each call, so it tells about the pane prepared last. It catches a code that
        // is visible before Create runs.
        measuredCode = params.FindInt("code", number) || params.FindString("code", text);
    }
    Tarvik::CView* Create(Tarvik::CView* parent, CViewParams& params) override
    {
        // Throws before anything is recorded or made, so a refused pane leaves neither a record
        // nor a view.
        if (refuse)
            throw std::runtime_error("refused");
        LbPaneSeen pane;
        // The odd default separates a pane without "view_id" from one whose id came out as 0.
        pane.id = params.GetIDOr("view_id", 12345);
        pane.seen = params.GetInt("seen", -1);
        pane.width = params.width;
        pane.height = params.height;
        int32_t number = 0;
        CString text;
        pane.codeAsNumber = params.FindInt("code", number);
        pane.codeAsText = params.FindString("code", text);
        pane.two = params.GetString("two", CString()).ToUTF8();
        pane.parent = parent;
        made.push_back(pane);
        auto* view = new kvtest::ChildPane(platform::ui::Rect{0, 0, params.width, params.height}, 0, 0, pane.id);
        // Attaching the view is done here by the builder, and the tests that count subviews rely
        // on it.
        parent->AppendSubview(view);
        return view;
    }

    std::vector<LbPaneSeen> made;
    bool refuse = false;
    bool measuredCode = false;
};

// Counts its two calls separately, because a build into an existing window prepares the params but
// must not create another window.
class LbWindowBuilder : public Tarvik::CWindowBuilder<CWindow> {
public:
    LbWindowBuilder() : CWindowBuilder<CWindow>("LbWindow") {}
    void PrepareParams(CViewParams& /*params*/) override { ++prepared; }
    CWindow* Create(Tarvik::CExecutable* owner, CViewParams& /*params*/) override
    {
        ++created;
        return new CWindow(owner, Tarvik::kWin_Document, Tarvik::kWin_OpenHidden, Tarvik::CWindowState(), 0, false);
    }

    int prepared = 0;
    int created = 0;
};

// Supplies fresh builders to each test, so counts and records start at zero, along with helpers to
// make a window and read its title.
class LayoutBuild : public ::testing::Test {
protected:
    // No size given, as a layout without "window_size_x" and "window_size_y" leaves it: the
    // build takes the solved size and placement keeps it.
    static std::unique_ptr<CWindow> MakeWindow()
    {
        Tarvik::CWindowState state;
        state.sizeX = 0;
        state.sizeY = 0;
        // The window has no owner given, so the returned pointer is what deletes it at the end of
        // the test.
        return std::make_unique<CWindow>(nullptr, Tarvik::kWin_Document, Tarvik::kWin_OpenHidden, state, 0, false);
    }
    static std::string TitleOf(CWindow& window)
    {
        CString title;
        window.GetTitle(title);
        return title.ToUTF8();
    }

    LbPaneBuilder panes_;
    LbWindowBuilder windows_;
};

// The outer class of the text describes the window passed in: its size and title are applied
// there, and Create is not called. Panes inside get that same window as their parent.
TEST_F(LayoutBuild, AWindowClassConfiguresTheWindowItIsBuiltInto)
{
    std::unique_ptr<CWindow> window = MakeWindow();
    window->BuildFromText(CString("LbWindow(width: 120, height: 80, window_title: 'Built') { LbPane(height: 10); }"));
    EXPECT_EQ(windows_.created, 0);
    EXPECT_EQ(windows_.prepared, 1);
    ASSERT_NE(window->GetHandle(), nullptr);
    EXPECT_TRUE(window->IsRunning());
    EXPECT_EQ(TitleOf(*window), "Built");
    Tarvik::Point size = window->GetContentSize();
    EXPECT_EQ(size.x, 120);
    EXPECT_EQ(size.y, 80);
    ASSERT_EQ(panes_.made.size(), 1u);
    EXPECT_EQ(panes_.made[0].parent, static_cast<Tarvik::CView*>(window.get()));
    EXPECT_EQ(panes_.made[0].height, 10);
    EXPECT_EQ(window->CountSubviews(), 1u);
}

// With no window given, the outermost LbWindow is created. The second one, nested inside it, must
// not make another, so created stays at 1 and the pane hangs on the first window.
TEST_F(LayoutBuild, WithoutATargetOneWindowIsMadeForTheText)
{
    CViewParams params;
    Tarvik::CView* made = params.GenerateFromText("LbWindow(window_title: 'Made here') { LbWindow(); LbPane(); }");
    ASSERT_NE(made, nullptr);
    // The caller owns the window that is returned; createdWindow points to the same object and
    // must not be deleted as well.
    std::unique_ptr<CWindow> window(dynamic_cast<CWindow*>(made));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(windows_.created, 1);
    EXPECT_EQ(params.createdWindow, window.get());
    // The generator lasts no longer than the build, even when the build succeeds.
    EXPECT_EQ(params.generator, nullptr);
    EXPECT_EQ(TitleOf(*window), "Made here");
    ASSERT_EQ(panes_.made.size(), 1u);
    EXPECT_EQ(panes_.made[0].parent, made);
}

// Neither builder of the fixture answers to this class name, so the window comes from the
// framework's own.
TEST_F(LayoutBuild, TheFrameworksWindowClassIsBuiltByItsOwnBuilder)
{
    CViewParams params;
    std::unique_ptr<CWindow> window(dynamic_cast<CWindow*>(
        params.GenerateFromText("CWindow(width: 90, height: 40, window_title: 'Plain window');")));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(TitleOf(*window), "Plain window");
    EXPECT_EQ(window->GetContentSize().x, 90);
    EXPECT_EQ(window->GetContentSize().y, 40);
}

// When a class yields no view, its whole block is passed over, so panes 2, 3 and 4 are not made.
// That includes the one below CView. The build itself goes on without an error.
TEST_F(LayoutBuild, UnknownClassesBuildNothingBelowThem)
{
    std::unique_ptr<CWindow> window = MakeWindow();
    window->BuildFromText(CString("LbWindow() { LbPane(view_id: 1); LbMissing() { LbPane(view_id: 2); }"
                                  " LbUnregistered() { LbPane(view_id: 3); } CView() { LbPane(view_id: 4); } }"));
    ASSERT_EQ(panes_.made.size(), 1u);
    EXPECT_EQ(panes_.made[0].id, 1u);
}

struct IdCase {
    // Pasted into the layout text as it stands, so names carry their own quotes.
    const char* argument;
    uint32_t id;
};

TEST_F(LayoutBuild, ViewIdsFromNamesAndNumbers)
{
    // The argument 1 / 0 is unset and gives id 0, the same as a plain 0. Both differ from 12345,
    // which the builder would record if the argument were missing.
    const IdCase cases[] = {
        {"'tarvik/command/close'", Tarvik::ids::commandClose},
        {"'Tarvik/Window/CloseBox'", Tarvik::RegisteredNameID("Tarvik/Window/CloseBox")},
        {"7", 7},
        {"1 / 0", 0},
        {"0", 0},
    };
    for (const IdCase& c : cases) {
        // The cases share the fixture's builder, so records of the previous case must go before
        // the size is checked.
        panes_.made.clear();
        CViewParams params;
        std::unique_ptr<CWindow> window = MakeWindow();
        params.BuildInto(*window, ("LbWindow() { LbPane(view_id: " + std::string(c.argument) + "); }").c_str());
        ASSERT_EQ(panes_.made.size(), 1u) << c.argument;
        EXPECT_EQ(panes_.made[0].id, c.id) << c.argument;
    }
}

// A text of four characters is a code holding a number and a text, and builders must find it as
// neither, both while preparing and while creating. The two-character text next to it comes
// through as usual.
TEST_F(LayoutBuild, FourCharacterCodesAreNotSeenByBuilders)
{
    std::unique_ptr<CWindow> window = MakeWindow();
    window->BuildFromText(CString("LbWindow() { LbPane(code: 'abcd', two: 'ab'); }"));
    ASSERT_EQ(panes_.made.size(), 1u);
    EXPECT_FALSE(panes_.measuredCode);
    EXPECT_FALSE(panes_.made[0].codeAsNumber);
    EXPECT_FALSE(panes_.made[0].codeAsText);
    EXPECT_EQ(panes_.made[0].two, "ab");
}

TEST_F(LayoutBuild, TextsSeeTheVocabularyAndTheBuildersConstants)
{
    std::unique_ptr<CWindow> window = MakeWindow();
    window->BuildFromText(CString("LbWindow() { LbPane(seen: lbGap + kWin_CanSize + kWin_CanMove); }"));
    ASSERT_EQ(panes_.made.size(), 1u);
    // The 12 is lbGap from the pane builder's DefineConstants; the two window flags add the other
    // 6, which gives 18.
    EXPECT_EQ(panes_.made[0].seen, 12 + 4 + 2);
}

// An exception must reach the caller and still leave the params without pointers to the ended
// build. The first part fails in the text, the second in a builder.
TEST_F(LayoutBuild, AFailedBuildFreesItsStateAndThrowsOn)
{
    {
        std::unique_ptr<CWindow> window = MakeWindow();
        CViewParams params;
        // A bare name that is not defined throws, so the build stops at the width argument.
        ExpectLayoutError<std::logic_error>(
            [&] { params.BuildInto(*window, "LbWindow() { LbPane(width: nowhere); }"); },
            LayoutErrorKind::UndefinedVariable);
        EXPECT_EQ(params.generator, nullptr);
        EXPECT_EQ(params.targetWindow, nullptr);
        // Stays null because the window was supplied by the caller and not made by the build.
        EXPECT_EQ(params.createdWindow, nullptr);
        std::unique_ptr<CWindow> fresh = MakeWindow();
        // A block that is not closed is reported as trailing text, and not as an error kind of its
        // own.
        ExpectLayoutError<std::logic_error>([&] { fresh->BuildFromText(CString("LbWindow() {")); },
                                            LayoutErrorKind::TrailingText);
    }
    {
        panes_.refuse = true;
        std::unique_ptr<CWindow> window = MakeWindow();
        EXPECT_THROW(window->BuildFromText(CString("LbWindow() { LbPane(); }")), std::runtime_error);
        // A window made by a failed build stays with the caller, through the params.
        CViewParams params;
        // The window is made before its pane, so it already exists when the pane builder throws.
        EXPECT_THROW(params.GenerateFromText("LbWindow() { LbPane(); }"), std::runtime_error);
        EXPECT_EQ(params.generator, nullptr);
        ASSERT_NE(params.createdWindow, nullptr);
        // No return value came back to take the window over, so it has to be deleted through the
        // params.
        delete params.createdWindow;
    }
}

// Pads the text with spaces up to the size without ever shortening it, so a size of 0 gives the
// text as it is. Spaces after the last statement do not change what the layout means.
std::vector<uint8_t> LbBytes(const std::string& text, size_t size)
{
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.resize(std::max(size, bytes.size()), ' ');
    return bytes;
}

// The limit is inclusive: resource 7 has exactly that many bytes and is built, while 8 has one
// more and is not. Number 9 has a different type and 10 does not exist, and neither gives an
// error.
TEST_F(LayoutBuild, LayoutResourcesAreBuiltUpToTheirSizeLimit)
{
    using platform::resources::Resource;
    const size_t limit = Tarvik::kMaxDefinitionBytes;
    LbResources resources({
        {"SLKf", "", 6, LbBytes("LbWindow(window_title: 'Six');", 0)},
        {"SLKf", "Named", Resource::kNamed, LbBytes("LbWindow(window_title: 'Named');", 0)},
        {"SLKf", "", 7, LbBytes("LbWindow(window_title: 'At the limit');", limit)},
        {"SLKf", "", 8, LbBytes("LbWindow(window_title: 'Too big');", limit + 1)},
        {"SLKg", "", 9, LbBytes("LbWindow(window_title: 'Other type');", 0)},
    });
    ASSERT_TRUE(resources.Ok());
    const struct {
        int32_t id;
        const char* title;  // empty: nothing built
    } cases[] = {{6, "Six"}, {7, "At the limit"}, {8, ""}, {9, ""}, {10, ""}};
    for (const auto& c : cases) {
        std::unique_ptr<CWindow> window = MakeWindow();
        window->BuildFromResourceID(c.id);
        // The window runs even when nothing was built into it, so the empty title is what tells
        // the two outcomes apart.
        EXPECT_TRUE(window->IsRunning()) << c.id;
        EXPECT_EQ(TitleOf(*window), c.title) << c.id;
    }
    std::unique_ptr<CWindow> named = MakeWindow();
    named->BuildFromResourceName(CString("Named"));
    EXPECT_EQ(TitleOf(*named), "Named");
    std::unique_ptr<CWindow> missing = MakeWindow();
    missing->BuildFromResourceName(CString("Missing"));
    EXPECT_EQ(TitleOf(*missing), "");
}

TEST_F(LayoutBuild, BlocksNeedNoTerminator)
{
    const std::string text = "LbWindow(window_title: 'Block');";
    std::vector<char> bytes(text.begin(), text.end());
    bytes.push_back('x');  // not part of the block handed over
    std::unique_ptr<CWindow> window = MakeWindow();
    // The size leaves out the added 'x'. Reading past it would meet text after the closing ";" and
    // the title check would not be reached with a clean build.
    window->BuildFromBlock(bytes.data(), static_cast<uint32_t>(text.size()));
    EXPECT_EQ(TitleOf(*window), "Block");
}

}  // namespace LayoutBuildTests

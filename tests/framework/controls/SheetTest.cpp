// The sheet base: its options from a layout, the context menu field, and the in-place editor:
// where it opens (clamped into the visible frame), that only one exists, and each event that
// closes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "framework/containers/CSheet.h"
#include "framework/controls/CEditString.h"
#include "framework/core/CString.h"
#include "framework/process/Messages.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/views/CView.h"
#include "tests/framework/kit/ControlFixture.h"

namespace sheet_test {

using kvtest::FrameInParent;
using kvtest::FrameOf;
using Tarvik::CEditString;
using Tarvik::CSheet;
using Tarvik::Rect;

constexpr uint32_t kCharMessage = 0x102;
// Scan codes of the keyboard's Return and M keys.
constexpr intptr_t kReturnScan = 0x1C;
constexpr intptr_t kMScan = 0x32;

// Packs the key data as the message expects it: the scan code from bit 16 up and a repeat count of
// 1 in the low word. For Return that is (0x1C << 16) | 1 = 0x1C0001.
Tarvik::CKeyboardMessage CharMessage(uintptr_t character, intptr_t scanCode)
{
    return Tarvik::CKeyboardMessage(kCharMessage, character, (scanCode << 16) | 1, false);
}

// Tests call BuildSheet first, since Open and EditorsInSheet both work through the sheet pointer
// it sets.
class SheetTest : public kvtest::ControlFixture {
protected:
    // A sheet of 100 x 80 inside a pane that can be resized, and a text field
    // beside them that can take the target away. The pane and the sheet accept the target, so
    // that the editor can become it.
    CSheet& BuildSheet(const std::string& sheetProperties = ", view_options: kView_Target + kView_ContextClick")
    {
        // The properties are spliced in straight after "height: 80", so a non-blank string has to
        // begin with a comma. The ids matter too: tests look up the pane as 1, the sheet as 2 and
        // the text field as 3.
        Build("CWindow(width: 200, height: 170) {"
              "  CPane(view_id: 1, width: 150, height: 120, view_options: kView_Target) {"
              "    CSheet(view_id: 2, width: 100, height: 80" +
              sheetProperties +
              ");"
              "  }"
              "  CEditString(view_id: 3, width: 80, height: 20, frame_top: 130);"
              "}");
        // Looked up again after each build, so that the helpers act on the sheet of the latest
        // layout when a test builds several in a loop.
        sheet_ = Find<CSheet>(2);
        EXPECT_NE(sheet_, nullptr);
        return *sheet_;
    }

    // The text is four characters long, and the selection test relies on that length. By default
    // the editor opens without taking the target, so tests that need the focus pass true.
    CEditString* Open(const Rect& item, bool takeFocus = false)
    {
        return sheet_->BeginEdit(item, *Tarvik::CDrawTools::GetFontByKind(Tarvik::kFont_UI), Tarvik::CString("Cell"), 0,
                                 takeFocus);
    }

    uint32_t EditorsInSheet() const
    {
        // Counts direct children by type, whether shown or hidden, so a closed editor that the
        // sheet keeps is counted as well.
        uint32_t count = 0;
        for (uint32_t i = 0; i < sheet_->CountSubviews(); ++i)
            if (dynamic_cast<CEditString*>(sheet_->GetSubview(i)) != nullptr)
                ++count;
        return count;
    }

    CSheet* sheet_ = nullptr;
};

TEST_F(SheetTest, LayoutOptionsAlwaysInvalidateOnActivationAndNeverDrawInParts)
{
    struct Case {
        std::string properties;
        bool contextClick;
    };
    // The blank entry gives no view_options at all and so checks the default, which has the
    // context click on. An explicit 0 turns it off, so the default is not merged into a given
    // value.
    const Case cases[] = {
        {" ", true},
        {", view_options: 0", false},
        {", view_options: kView_DrawParts", false},
        {", view_options: kView_ContextClick + kView_DrawParts + kView_TabStop", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        CSheet& sheet = BuildSheet(c.properties);
        const uint32_t state = sheet.GetStateWord();
        EXPECT_EQ((state & CSheet::kContextClick) != 0, c.contextClick);
        // The next two checks do not depend on the case: invalidation is on even with view_options
        // 0, and drawing in parts is off even where kView_DrawParts is requested.
        EXPECT_NE(state & CSheet::kInvalidOnActivate, 0u);
        EXPECT_EQ(state & CSheet::kDrawParts, 0u);
        // Sizeable and scrollable both ways, limited at the top left.
        uint32_t binding = 0;
        sheet.GetBinding(binding);
        // Compares the whole word, so an additional binding flag fails just as a missing one does.
        EXPECT_EQ(binding,
                  Tarvik::kBind_Sizeable | Tarvik::kBind_Scrollable | Tarvik::kBind_LimitLeft | Tarvik::kBind_LimitTop);
    }
}

TEST_F(SheetTest, ExplicitConstructorAppliesTheSameOptionRule)
{
    // Needed for its pane, which becomes the parent of the sheet constructed below.
    BuildSheet();
    Tarvik::CViewParams params;
    // Asks for kView_DrawParts alone, so the state must lose a requested option and gain one that
    // was not requested. The last argument is the id used for the lookup after the delete.
    auto* sheet = new CSheet(Find<Tarvik::CView>(1), params, Rect{0, 0, 20, 20}, Tarvik::kView_DrawParts,
                             Tarvik::kBind_Fixed, 20, 20, 9);
    EXPECT_EQ(sheet->GetStateWord() & CSheet::kDrawParts, 0u);
    EXPECT_NE(sheet->GetStateWord() & CSheet::kInvalidOnActivate, 0u);
    EXPECT_EQ(sheet->GetStateWord() & CSheet::kContextClick, 0u);
    delete sheet;
    // The id no longer resolves, which shows that deletion took the sheet out of the pane's tree.
    EXPECT_EQ(Find<CSheet>(9), nullptr);
}

TEST_F(SheetTest, EditorIsTheItemGrownByOneClampedIntoTheVisibleFrame)
{
    CSheet& sheet = BuildSheet();
    const Rect frame = FrameOf(sheet);
    struct Case {
        const char* name;
        Rect item;
    };
    // Items are placed relative to the frame's edges. "Inside" gives an editor 42 wide and 16
    // high: left 19, right 61, top 10, bottom 26. "Half outside right and below" keeps 31 by 8. In
    // the two "wholly" cases both opposite edges clamp to the same border, giving zero width or
    // zero height, yet an editor is still expected.
    const Case cases[] = {
        {"inside", {frame.left + 20, frame.top + 10, frame.left + 60, frame.top + 25}},
        {"half outside right and below", {frame.right - 30, frame.bottom - 8, frame.right + 30, frame.bottom + 8}},
        {"half outside left and above", {frame.left - 40, frame.top - 5, frame.left + 10, frame.top + 12}},
        {"wholly to the right", {frame.right + 50, frame.top + 10, frame.right + 90, frame.top + 20}},
        {"wholly above", {frame.left + 10, frame.top - 40, frame.left + 30, frame.top - 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No EndEdit between cases: each new edit replaces the editor of the case before.
        CEditString* editor = Open(c.item);
        ASSERT_NE(editor, nullptr);
        // Left, right and bottom move out by one, but the top edge does not. Growth comes before
        // clamping, so an item edge lying on the frame's border stays there.
        const int32_t left = std::clamp(c.item.left - 1, frame.left, frame.right);
        const int32_t top = std::clamp(c.item.top, frame.top, frame.bottom);
        const int32_t right = std::clamp(c.item.right + 1, frame.left, frame.right);
        const int32_t bottom = std::clamp(c.item.bottom + 1, frame.top, frame.bottom);
        const Rect got = FrameInParent(*editor);
        EXPECT_EQ(got.left, left);
        EXPECT_EQ(got.top, top);
        EXPECT_EQ(got.right, right);
        EXPECT_EQ(got.bottom, bottom);
        EXPECT_EQ(editor->GetParent(), &sheet);
        EXPECT_TRUE(sheet.IsEditing());
        EXPECT_EQ(sheet.GetActiveEditor(), editor);
        Tarvik::CString text;
        editor->GetText(text);
        EXPECT_EQ(text, Tarvik::CString("Cell"));
    }
}

TEST_F(SheetTest, ASecondEditReplacesTheFirstSoOnlyOneEditorExists)
{
    CSheet& sheet = BuildSheet();
    const Rect frame = FrameOf(sheet);
    CEditString* first = Open({frame.left + 5, frame.top + 5, frame.left + 40, frame.top + 20});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(EditorsInSheet(), 1u);
    CEditString* second = Open({frame.left + 5, frame.top + 30, frame.left + 40, frame.top + 45});
    ASSERT_NE(second, nullptr);
    // From here on the first pointer is not touched, because its editor has been replaced; the
    // count shows that it is no longer among the sheet's children.
    EXPECT_EQ(EditorsInSheet(), 1u);
    EXPECT_EQ(sheet.GetEditor(), second);
    EXPECT_EQ(sheet.GetActiveEditor(), second);
    EXPECT_EQ(FrameInParent(*second).top, frame.top + 30);
    // A closed editor is kept hidden for reuse and still replaced by the next edit.
    sheet.EndEdit();
    EXPECT_EQ(EditorsInSheet(), 1u);
    // GetEditor still returns the kept editor after closing, while GetActiveEditor returns one
    // only during an edit.
    EXPECT_EQ(sheet.GetEditor(), second);
    EXPECT_EQ(sheet.GetActiveEditor(), nullptr);
    EXPECT_FALSE(second->IsShown());
    EXPECT_FALSE(second->IsEnabledSelf());
    Open({frame.left + 5, frame.top + 50, frame.left + 40, frame.top + 65});
    EXPECT_EQ(EditorsInSheet(), 1u);
}

TEST_F(SheetTest, EndEditWithoutEditorDoesNothing)
{
    CSheet& sheet = BuildSheet();
    sheet.EndEdit();
    EXPECT_EQ(sheet.GetEditor(), nullptr);
    EXPECT_FALSE(sheet.IsEditing());
    EXPECT_EQ(EditorsInSheet(), 0u);
}

TEST_F(SheetTest, TakingFocusMakesTheEditorTheTargetWithAllItsTextSelected)
{
    CSheet& sheet = BuildSheet();
    const Rect frame = FrameOf(sheet);
    CEditString* editor = Open({frame.left + 5, frame.top + 5, frame.left + 60, frame.top + 20}, true);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->IsTarget());
    // Starting at -1 makes the checks fail if GetSelection leaves the values unwritten.
    int32_t start = -1, end = -1;
    editor->GetSelection(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 4);
}

TEST_F(SheetTest, ReturnInTheFocusedEditorClosesItOtherKeysDoNot)
{
    struct Case {
        const char* name;
        uintptr_t character;
        intptr_t scan;
        bool closes;
    };
    // Character 13 comes from both Return and Ctrl+M, so only the scan code separates the first
    // and third cases. Character 3 with Return's scan code closes as well.
    const Case cases[] = {
        {"Return", 13, kReturnScan, true},
        {"Enter character", 3, kReturnScan, true},
        {"Ctrl+M", 13, kMScan, false},
        {"letter", 'a', 0x1E, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSheet& sheet = BuildSheet();
        const Rect frame = FrameOf(sheet);
        CEditString* editor = Open({frame.left + 5, frame.top + 5, frame.left + 60, frame.top + 20}, true);
        ASSERT_NE(editor, nullptr);
        Tarvik::CKeyboardMessage key = CharMessage(c.character, c.scan);
        // The key goes to the sheet, not to the editor. The result is true only when the key
        // closed the edit, and closing also takes the target away from the editor.
        EXPECT_EQ(sheet.OnKeyMessage(key), c.closes);
        EXPECT_EQ(sheet.IsEditing(), !c.closes);
        EXPECT_EQ(editor->IsTarget(), !c.closes);
    }
}

TEST_F(SheetTest, ReturnDoesNothingWhenTheEditorIsNotOnTheTargetChain)
{
    CSheet& sheet = BuildSheet();
    const Rect frame = FrameOf(sheet);
    // Same key as the closing case above, but the editor opens without focus, so the sheet must
    // leave the message unhandled.
    ASSERT_NE(Open({frame.left + 5, frame.top + 5, frame.left + 60, frame.top + 20}, false), nullptr);
    Tarvik::CKeyboardMessage key = CharMessage(13, kReturnScan);
    EXPECT_FALSE(sheet.OnKeyMessage(key));
    EXPECT_TRUE(sheet.IsEditing());
}

TEST_F(SheetTest, EachClosingEventEndsTheEdit)
{
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture and get everything they act on
        // as arguments.
        void (*close)(CSheet& sheet, Tarvik::CView& parent);
    };
    const Case cases[] = {
        {"parent bounds change", [](CSheet&, Tarvik::CView& parent) { parent.ResizeFrame(140, 110); }},
        {"scroll of the view tree", [](CSheet& sheet, Tarvik::CView&) { sheet.ScrollBy(0, 5, false, false); }},
        {"scroll of an ancestor", [](CSheet&, Tarvik::CView& parent) { parent.ScrollBy(3, 0, false, false); }},
        {"deactivation", [](CSheet& sheet, Tarvik::CView&) { sheet.Deactivate(); }},
        {"leaving the target chain",
         [](CSheet&, Tarvik::CView& parent) {
             // The text field lies beside the pane, not in it, so the search starts from the
             // pane's parent.
             auto* other = dynamic_cast<Tarvik::CView*>(parent.GetParent()->FindSubview(3, true));
             ASSERT_NE(other, nullptr);
             EXPECT_TRUE(other->BecomeTarget(false));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // View bounds of 300 by 300 exceed the 100 by 80 frame, which leaves the sheet room to
        // scroll.
        CSheet& sheet = BuildSheet(
            ", view_options: kView_Target + kView_ContextClick, view_bounds_width: 300, view_bounds_height: 300");
        auto* parent = Find<Tarvik::CView>(1);
        ASSERT_NE(parent, nullptr);
        const Rect frame = FrameOf(sheet);
        // Opened with focus so that the editor is on the target chain, which the last case then
        // makes it leave.
        CEditString* editor = Open({frame.left + 5, frame.top + 5, frame.left + 60, frame.top + 20}, true);
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(sheet.IsEditing());
        c.close(sheet, *parent);
        EXPECT_FALSE(sheet.IsEditing());
        EXPECT_EQ(sheet.GetActiveEditor(), nullptr);
        // Closed, not gone.
        EXPECT_EQ(sheet.GetEditor(), editor);
        EXPECT_FALSE(editor->IsShown());
    }
}

TEST_F(SheetTest, ContextMenuIsStoredWithoutOwnership)
{
    CSheet& sheet = BuildSheet();
    EXPECT_EQ(sheet.GetContextMenu(), nullptr);
    auto* menu = reinterpret_cast<Tarvik::CMenu*>(&sheet);  // never used as a menu: only stored
    // The pointer refers to the sheet itself, so a setter that deleted the old menu would destroy
    // the object under test when the field is cleared.
    sheet.SetContextMenu(menu);
    EXPECT_EQ(sheet.GetContextMenu(), menu);
    sheet.SetContextMenu(nullptr);
    EXPECT_EQ(sheet.GetContextMenu(), nullptr);
}

TEST_F(SheetTest, ReleaseDeletesTheKeptEditor)
{
    CSheet& sheet = BuildSheet();
    const Rect frame = FrameOf(sheet);
    CEditString* editor = Open({frame.left + 5, frame.top + 5, frame.left + 60, frame.top + 20}, true);
    ASSERT_NE(editor, nullptr);
    // An id of its own lets the window be searched after the release without using the editor
    // pointer, which is no longer valid by then.
    const uint32_t editorId = 0x5E17;
    editor->SetID(editorId);
    sheet.Release();
    EXPECT_EQ(sheet.GetEditor(), nullptr);
    EXPECT_EQ(Window().FindSubview(editorId, true), nullptr);
    // Released, the sheet has left its parent: deleting it is the caller's, and a second
    // release inside the destructor does nothing.
    delete &sheet;
}

}  // namespace sheet_test

// The outline list: a sheet that shows a tree of rows one below the other, children below
// their expanded node. The rows are slots; a node can hold children and be expanded and
// collapsed; the root is the invisible top of the tree, owned by the sheet. Rows cache their
// own size and nodes their children's size; positions are not stored but found by walking
// the cached heights. Row content comes from subclasses: the framework's own row drawing
// only erases the row. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/containers/CSheet.h"

namespace Tarvik {

class CKeyboardMessage;
class CMenu;
class CMenuMessage;
class CCommandMessage;
class CValueMessage;
class CMouseEvent;
class CMouseLocation;
class CRegion;
class CListSheet;
class CListSheetNode;
class CListSheetRoot;

// Base of the rows in the tree. As declared here it behaves as a leaf: it has no child list, its
// children's size is zero, and message handlers decline. CListSheetNode overrides the members
// where children matter, so code can walk the tree through slot pointers alone and ask AsNode only
// when it needs the child list.
class CListSheetSlot {
public:
    // These bits share the slot's one state_ word, so setting or clearing one must leave the
    // others alone. The two size bits say whether the cached sizes can be used. Loaded and
    // expanded are separate bits, so a node can keep its loaded children while collapsed.
    enum : uint32_t {
        kSizeValid = 0x1,
        kChildrenSizeValid = 0x2,
        kChildrenLoaded = 0x4,
        kExpanded = 0x8,
        kSelected = 0x10,
    };

    explicit CListSheetSlot(CListSheetNode* parent) : parent_(parent) {}
    // A slot is known by its address: the parent's child list and the sheet's selected and hot
    // pointers all hold it. A copy would carry the same parent pointer without being in that
    // parent's list.
    CListSheetSlot(const CListSheetSlot&) = delete;
    CListSheetSlot& operator=(const CListSheetSlot&) = delete;
    // Must stay virtual, because a node deletes its children through CListSheetSlot pointers,
    // whatever their real class is.
    virtual ~CListSheetSlot() = default;

    // A type test without a cast: a leaf answers null, a node answers itself. The root is a node
    // too, so it answers both AsNode and AsRoot; code that means ordinary rows only has to rule
    // the root out separately.
    virtual const CListSheetNode* AsNode() const { return nullptr; }
    virtual CListSheetNode* AsNode() { return nullptr; }
    virtual const CListSheetRoot* AsRoot() const { return nullptr; }
    virtual CListSheetRoot* AsRoot() { return nullptr; }
    virtual CListSheet* GetSheet();
    virtual CListSheetRoot* GetRoot();
    virtual CListSheetSlot* GetPrevious(bool deep, bool toParent);
    virtual CListSheetSlot* GetNext(bool deep, bool climb);
    virtual bool IsSelected() const { return (state_ & kSelected) != 0; }
    virtual void SetSelected(bool selected);
    virtual void InvalidateSize();
    virtual bool UpdateSize();
    virtual void GetSize(Point& out);
    virtual void GetChildrenSize(Point& out) { out = {0, 0}; }
    // A leaf has nothing below it, so its total is its own row. Nodes override this because their
    // children count too.
    virtual void GetTotalSize(Point& out) { GetSize(out); }
    virtual bool GetTop(int32_t* y);
    virtual bool GetRowRect(CListSheet* sheet, Rect& out);
    virtual bool GetTotalRect(CListSheet* sheet, Rect& out);
    virtual bool IsVisible();
    virtual void Reveal();
    virtual void InvalidateRow(bool now);
    virtual void Draw(CListSheet* sheet, CRegion* remaining, const Rect* row, int32_t depth);
    virtual void DrawTree(CListSheet* sheet, CRegion* remaining, int32_t top, int32_t bottom, int32_t y, int32_t depth);
    virtual CListSheetSlot* HitTest(const Point* point, int32_t* top);
    // By default the whole row is part 0 and the coordinates are ignored. The part pointer may be
    // null when the caller only wants the yes or no. A row with separate hot areas overrides this
    // and gives them different numbers.
    virtual bool HitPart(int32_t /*x*/, int32_t /*y*/, int32_t* part)
    {
        if (part != nullptr)
            *part = 0;
        return true;
    }
    virtual CMenu* GetContextMenu(CListSheet* sheet, bool* selectFirst);
    virtual void GetMenuPlacement(CListSheet* sheet, CMouseEvent* event, double* xFraction, double* yFraction);
    virtual void SetCursor(CListSheet* sheet, const CMouseLocation& location, int32_t x, int32_t y);
    virtual void SetAltCursor(CListSheet* sheet, const CMouseLocation& location, int32_t x, int32_t y);
    virtual void MouseDown(CListSheet* sheet, const CMouseEvent& event, int32_t x, int32_t y);
    virtual void ContextClick(CListSheet* sheet, const CMouseEvent& event, int32_t x, int32_t y);
    virtual bool MultiClick(CListSheet* sheet, const CMouseEvent& event, int32_t count, int32_t x, int32_t y);
    // False means the message was not handled. All four handlers decline by default, so a row
    // overrides just the ones it wants to answer.
    virtual bool OnMenuMessage(CMenuMessage& /*msg*/) { return false; }
    virtual bool OnCommandMessage(CCommandMessage& /*msg*/) { return false; }
    virtual bool OnValueMessage(CValueMessage& /*msg*/) { return false; }
    virtual bool OnKeyMessage(CKeyboardMessage& /*msg*/) { return false; }
    // The one member a concrete row has to supply. CListSheetNode leaves it open as well, so an
    // expandable row class must also give its own size.
    virtual void MeasureSize(Point& out) = 0;

    CListSheetNode* GetParentNode() const { return parent_; }
    // Gives the raw word, to be tested with the enum's bits. It does not go through the virtual
    // IsSelected or IsExpanded, so it can differ from them in a subclass that overrides those.
    uint32_t GetSlotState() const { return state_; }

protected:
    // Null for the root, so an upward walk over parents ends there. It is a plain pointer to the
    // node above and keeps nothing alive.
    CListSheetNode* parent_;
    // Starts with no bit set: a new row is unselected, collapsed and unloaded, and the zero sizes
    // below do not yet count as measured.
    uint32_t state_ = 0;
    // Row sizes are held in 16 bits, so one row can be at most 32767 high or wide. Sums over
    // children need the wider fields in CListSheetNode.
    int16_t width_ = 0;
    int16_t height_ = 0;
};

class CListSheetNode : public CListSheetSlot {
public:
    explicit CListSheetNode(CListSheetNode* parent) : CListSheetSlot(parent) {}
    // Deletes the children; the root's own destructor reports them to the sheet first.
    ~CListSheetNode() override;

    const CListSheetNode* AsNode() const override { return this; }
    CListSheetNode* AsNode() override { return this; }
    void SetSelected(bool selected) override;
    void GetChildrenSize(Point& out) override;
    void GetTotalSize(Point& out) override;
    void DrawTree(CListSheet* sheet, CRegion* remaining, int32_t top, int32_t bottom, int32_t y,
                  int32_t depth) override;
    CListSheetSlot* HitTest(const Point* point, int32_t* top) override;

    virtual bool SelectsChildren() { return false; }
    // Reports only the flag, not whether there is anything to show: a node can be expanded and
    // have an empty child list.
    virtual bool IsExpanded() const { return (state_ & kExpanded) != 0; }
    virtual void SetExpanded(bool expand);
    // Separate from HasChildren so that a node that was loaded and turned out to be empty can be
    // told from one that was never loaded. Both have an empty list, but only the first has this
    // bit.
    virtual bool AreChildrenLoaded() const { return (state_ & kChildrenLoaded) != 0; }
    virtual void MarkChildrenUnloaded();
    virtual bool LoadChildren();
    virtual bool ReloadChildren();
    virtual void ClearChildren();
    virtual bool LoadAllChildren();
    virtual bool LoadExpandedChildren();
    // Looks only at the rows held now. A node whose children are not loaded yet answers false, and
    // so does CanExpand by default. A subclass that loads late and wants to be expandable before
    // that has to override one of them.
    virtual bool HasChildren() const { return !children_.empty(); }
    virtual int32_t CountChildren() const { return static_cast<int32_t>(children_.size()); }
    // Null outside 0 .. count - 1.
    virtual CListSheetSlot* GetChild(int32_t index) const;
    // 0 for null and for a row that is not a child, the same answer as for the first child:
    // callers that need to know test membership with FindChild.
    virtual int32_t IndexOfChild(const CListSheetSlot* slot) const;
    virtual void InsertChild(CListSheetSlot* slot, int32_t index, bool update, bool now);
    virtual void AppendChild(CListSheetSlot* slot, bool update, bool now);
    virtual void PrependChild(CListSheetSlot* slot, bool update, bool now);
    virtual void MoveChild(CListSheetSlot* slot, int32_t index, bool update, bool now);
    virtual void RemoveChild(CListSheetSlot* slot, bool update, bool now);
    virtual void RemoveChildAt(int32_t index, bool update, bool now);
    virtual void RemoveAllChildren(bool update, bool now);
    virtual bool GetChildrenTop(int32_t* y);
    virtual bool GetChildTop(const CListSheetSlot* child, int32_t* y);
    virtual bool GetChildrenRect(CListSheet* sheet, Rect& out);
    virtual void PropagateSizeChange();
    virtual void ChildSizeChanged();
    virtual bool UpdateChildrenSize();
    virtual void InvalidateRowAndChildren(bool now);
    virtual void DrawChildren(CListSheet* sheet, CRegion* remaining, int32_t top, int32_t bottom, int32_t y,
                              int32_t depth);
    virtual CListSheetSlot* HitTestChildren(const Point* point, int32_t* top);
    // Adds nothing by default. A node that creates its own rows on loading overrides this; one
    // filled through InsertChild and its relatives can leave it alone.
    virtual void BuildChildren() {}
    virtual void DeleteChildren();
    virtual void ComputeChildrenSize(Point& out);
    virtual bool CanExpand() { return HasChildren(); }
    virtual void OnExpanded() {}
    // Asked apart from CanExpand, so a subclass can refuse to be closed and still be openable.
    // OnExpanded and OnCollapsed are empty hooks and return nothing, so a refusal belongs in the
    // two Can methods.
    virtual bool CanCollapse() { return true; }
    virtual void OnCollapsed() {}

    // The index of a child, or -1: tells "absent" apart from "first".
    int32_t FindChild(const CListSheetSlot* slot) const;

protected:
    // The vector order is the child index. The destructor deletes these rows, so a slot may be
    // listed once and under one node only; a second entry would be deleted twice.
    std::vector<CListSheetSlot*> children_;
    // Cached sums, meaningful only while kChildrenSizeValid is set. They are 32 bits wide because
    // many small rows outgrow a row's 16 bits: 2000 rows of height 20 make 40000, above 32767.
    int32_t childrenWidth_ = 0;
    int32_t childrenHeight_ = 0;
};

// Ends the upward searches: it has no parent and answers GetSheet and GetRoot itself. It is the
// one slot class here that stores the sheet, so a row has to be attached under a root to find its
// sheet through the tree.
class CListSheetRoot : public CListSheetNode {
public:
    explicit CListSheetRoot(CListSheet* sheet) : CListSheetNode(nullptr), sheet_(sheet) {}
    ~CListSheetRoot() override;

    const CListSheetRoot* AsRoot() const override { return this; }
    CListSheetRoot* AsRoot() override { return this; }
    CListSheet* GetSheet() override { return sheet_; }
    CListSheetRoot* GetRoot() override { return this; }
    // The root's row has no height, so its top and the top of its first child are the same place.
    bool GetTop(int32_t* y) override { return GetChildrenTop(y); }
    // No node above the root could be collapsed and hide it, so there is nothing to test.
    bool IsVisible() override { return true; }
    // The root has no row to open: it stays expanded while empty, so that rows added later
    // are shown.
    bool CanExpand() override { return true; }
    // A zero size keeps the root from adding height or width of its own to the tree.
    void MeasureSize(Point& out) override { out = {0, 0}; }
    bool GetChildrenTop(int32_t* y) override;
    void PropagateSizeChange() override;
    void BuildChildren() override;

    // Hands out the list itself. Changing it this way touches no cached size, state bit or
    // drawing, unlike a call made for the purpose, so the caller has to see to those.
    std::vector<CListSheetSlot*>& Children() { return children_; }

private:
    // Not owned; the sheet owns the root. The sheet has to be usable still while the root is
    // destroyed, because the root's destructor reports to it.
    CListSheet* sheet_;
};

class CListSheet : public CSheet {
public:
    // A bit of the sheet's own state_. It has the same value as the slot's kSizeValid, but the two
    // words are unrelated and their bits must not be mixed.
    enum : uint32_t { kLayoutValid = 0x1 };

    CListSheet(CView* parent, const CViewParams& params);
    CListSheet(CView* parent, const CViewParams& params, const Rect& frame, uint32_t options, uint32_t binding,
               int32_t boundsWidth, int32_t boundsHeight, uint32_t id);
    ~CListSheet() override;

    void OnDispose() override;
    void Draw(const CRegion& region) override;
    // Entering and moving within the sheet take the same path, so the hot row and part are worked
    // out again from the location on each of these events.
    void MouseOver(const CMouseLocation& location) override { TrackHot(location); }
    void MouseWithin(const CMouseLocation& location) override { TrackHot(location); }
    // Outside the sheet no row can be hot, so the row is cleared and the part goes back to 0.
    void MouseExited() override { SetHotSlot(nullptr, 0, true); }
    void SetCursor(const CMouseLocation& location) override;
    void SetAltCursor() override;
    void MouseDownPrimary(const CMouseEvent& event) override;
    void MouseDownContext(const CMouseEvent& event) override;
    bool MultiClickPrimary(const CMouseEvent& event, int32_t count) override;
    void Release() override;
    void GetScrollLimits(Point& out) const override;
    bool OnKeyMessage(CKeyboardMessage& msg) override;
    bool HandleMenu(CMenuMessage& msg) override;
    bool HandleCommand(CCommandMessage& msg) override;
    bool HandleValue(CValueMessage& msg) override;
    bool HandleKey(CKeyboardMessage& msg) override;

    virtual CListSheetRoot* GetRootNode();
    // Called with a reference to a child list, so an override adds rows in place. Rows put there
    // belong to the tree and are deleted with it, so they must be allocated with new.
    virtual void FillRoot(std::vector<CListSheetSlot*>& /*children*/) {}
    // The sheet's slot pointers do not turn null when a row is deleted, so a row has to be
    // reported here before it goes. The const pointer serves for comparison; the row is not to be
    // changed.
    virtual void ForgetSlot(const CListSheetSlot* slot);
    // Only clears the bit; nothing is measured or drawn here. Several calls in a row therefore
    // cost no more than one, and IsLayoutValid stays false until the layout is marked valid again.
    virtual void InvalidateLayout() { state_ &= ~kLayoutValid; }
    virtual void UpdateLayout(bool now);
    // Lays out at once by default. It is a separate virtual so that a subclass can put the work
    // off while direct calls to UpdateLayout still act immediately.
    virtual void RequestLayout(bool now) { UpdateLayout(now); }
    virtual void LoadNode(CListSheetNode* node, bool now);
    virtual void ReloadNode(CListSheetNode* node, bool now);
    virtual void SetNodeExpanded(CListSheetNode* node, bool expand, bool now);
    virtual void SetChildrenExpanded(CListSheetNode* node, bool expand, bool now);
    virtual bool SetSelectedSlot(CListSheetSlot* slot, bool now);
    // Clearing is selecting null, so an override of SetSelectedSlot must accept null. The result
    // is dropped here.
    virtual void ClearSelection(bool now) { SetSelectedSlot(nullptr, now); }
    virtual bool ExtraQuery(uint32_t /*word*/) { return false; }
    virtual void OnSelectionChanged(bool /*now*/) {}
    virtual void RevealSlot(CListSheetSlot* slot, bool exact);
    virtual void RevealSlotAndChildren(CListSheetSlot* slot, bool exact);
    virtual void SelectSlot(CListSheetSlot* slot, bool reveal, bool select, bool expand, bool redraw);
    virtual void InvalidateSlotRow(CListSheetSlot* slot, bool now);
    virtual void InvalidateSlotTree(CListSheetSlot* slot, bool now);
    virtual void DrawSlot(CListSheetSlot* slot, CRegion* remaining, const Rect* row, int32_t depth);
    virtual void EraseRemainder(const CRegion& region);
    virtual CListSheetSlot* HitTestSlot(const Point* point, int32_t* top);
    virtual void SetHotSlot(CListSheetSlot* slot, int32_t part, bool now);
    virtual void TrackHot(const CMouseLocation& location);
    virtual CMenu* GetSheetContextMenu() { return GetContextMenu(); }
    virtual CMenu* GetSlotContextMenu(CListSheetSlot* slot, bool* selectFirst);
    virtual void GetMenuPlacement(CListSheetSlot* slot, CMouseEvent* event, double* xFraction, double* yFraction);
    virtual void PopUpContextMenu(const CMouseEvent& event, CMenu* menu, CListSheetSlot* slot);
    virtual void SetOutsideCursor(const CMouseLocation& location);
    virtual void SetOutsideAltCursor(const CMouseLocation& location);
    virtual void SetSlotCursor(CListSheetSlot* slot, const CMouseLocation& location, int32_t x, int32_t y);
    virtual void SetSlotAltCursor(CListSheetSlot* slot, const CMouseLocation& location, int32_t x, int32_t y);
    virtual void ClickOutside(const CMouseEvent& event);
    virtual void ContextClickOutside(const CMouseEvent& event);
    virtual void ClickSlot(CListSheetSlot* slot, const CMouseEvent& event, int32_t x, int32_t y);
    virtual void ContextClickSlot(CListSheetSlot* slot, const CMouseEvent& event, int32_t x, int32_t y);
    virtual bool MultiClickSlot(CListSheetSlot* slot, const CMouseEvent& event, int32_t count, int32_t x, int32_t y);
    virtual bool HandleTreeKeys(CKeyboardMessage& msg);
    virtual CListSheetRoot* CreateRoot();

    CListSheetSlot* GetSelectedSlot() const { return selected_; }
    CListSheetSlot* GetHotSlot() const { return hot_; }
    int32_t GetHotPart() const { return hotPart_; }
    CListSheetSlot* GetContextSlot() const { return contextSlot_; }
    bool IsLayoutValid() const { return (state_ & kLayoutValid) != 0; }

private:
    // The row under a sheet-local point, with x from the interior's left and y from its top.
    CListSheetSlot* HitWithOffsets(const Point& point, int32_t& x, int32_t& y);
    // The slot's row alone or the row with the rows of its children.
    using SlotRectGetter = bool (CListSheetSlot::*)(CListSheet*, Rect&);
    // Draws again the part of the slot's rectangle, as the getter gives it, inside the frame.
    void InvalidateSlotRect(CListSheetSlot* slot, SlotRectGetter getRect, bool now);
    // Works for a single row or a whole branch, since GetRowRect and GetTotalRect both fit the
    // getter type. Both are virtual, and a call through the member pointer still reaches a
    // subclass's override.
    void RevealSlotRect(CListSheetSlot* slot, SlotRectGetter getRect, bool exact);
    // One routine for every message kind: Message is deduced from both arguments, which must
    // agree. For a CKeyboardMessage the handler would be &CListSheetSlot::OnKeyMessage, and the
    // call still goes to the row's own override.
    template <typename Message>
    bool OfferToSlots(Message& msg, bool (CListSheetSlot::*handler)(Message&));

    // Starts null. CreateRoot is virtual, and a call from this class's constructor would not reach
    // a subclass's override, so a custom root can come only from a later call.
    CListSheetRoot* root_ = nullptr;
    uint32_t state_ = 0;
    // This and the hot, context and last-click pointers refer to rows owned by the tree. Each may
    // be null, and a row held in any of them must be dropped there before it is deleted.
    CListSheetSlot* selected_ = nullptr;
    CListSheetSlot* hot_ = nullptr;
    // Has meaning only together with hot_. Part 0 is also what an ordinary row reports, so test
    // hot_ for null to learn whether any row is hot.
    int32_t hotPart_ = 0;
    CListSheetSlot* contextSlot_ = nullptr;
    CListSheetSlot* lastClick_ = nullptr;
};

// Names CSheet as the parent type for CListSheet. It has to be declared before anything uses
// PaneBuilderParent<CListSheet>, and it must change along with the base class above.
template <>
struct PaneBuilderParent<CListSheet> {
    using type = CSheet;
};

}  // namespace Tarvik

// The framework's registries: the builder registry, made on first use with a stand-in under
// every class name, and the framework's names, which the name registry takes first in the order
// the framework relies on for its numbers: menus, commands and items, messages and roles, tab
// ranges. Nothing here is made before the program's entry point: the numbers are constants, and
// the rest is made on first use or by MakeProcessStatics().
#include "framework/process/Registries.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "framework/core/CService.h"
#include "framework/core/CStringMap.h"
#include "framework/core/CVirtualHeap.h"
#include "framework/process/Framework.h"
#include "framework/process/Messages.h"
#include "framework/process/ViewLayer.h"

namespace Tarvik {

namespace {

// The registry's map is made with this count and BucketOf hashes with it, so both must go on using
// the one constant.
constexpr uint32_t kBuilderBuckets = 1021;

// Every class name a layout text may use, in the order the names enter the registry (which
// orders the constants' definitions within a bucket). Each has a stand-in builder, beneath the
// one its class's layer registers under the same name.
struct NamedClass {
    const char* className;
    CViewBuilderBase::Kind kind;
};

constexpr NamedClass kNamedClasses[] = {
    {"CView", CViewBuilderBase::kView},
    {"CContext", CViewBuilderBase::kView},
    {"CWindow", CViewBuilderBase::kWindow},
    {"CPopup", CViewBuilderBase::kWindow},
    {"CMDIFrame", CViewBuilderBase::kWindow},
    {"CAlert", CViewBuilderBase::kWindow},
    {"CDialog", CViewBuilderBase::kWindow},
    {"CToolbar", CViewBuilderBase::kWindow},
    {"CFloater", CViewBuilderBase::kWindow},
    {"CDocumentWindow", CViewBuilderBase::kWindow},
    {"CMDIPane", CViewBuilderBase::kPane},
    {"CPane", CViewBuilderBase::kPane},
    {"CToolButton", CViewBuilderBase::kPane},
    {"CToolGrid", CViewBuilderBase::kPane},
    {"CZoomProgressCombo", CViewBuilderBase::kPane},
    {"CZoomPanel", CViewBuilderBase::kPane},
    {"CVerticalSizeBar", CViewBuilderBase::kPane},
    {"CTabPane", CViewBuilderBase::kPane},
    {"CTabEnclosurePane", CViewBuilderBase::kPane},
    {"CTabbedPane", CViewBuilderBase::kPane},
    {"CTabbedFrame", CViewBuilderBase::kPane},
    {"CSystemProgress", CViewBuilderBase::kPane},
    {"CSystemControl", CViewBuilderBase::kPane},
    {"CSystemButton", CViewBuilderBase::kPane},
    {"CSwitchPopup", CViewBuilderBase::kPane},
    {"CSwitchPane", CViewBuilderBase::kPane},
    {"CStaticText", CViewBuilderBase::kPane},
    {"CStaticImage", CViewBuilderBase::kPane},
    {"CSizeBox", CViewBuilderBase::kPane},
    {"CSizeBar", CViewBuilderBase::kPane},
    {"CScrollBar", CViewBuilderBase::kPane},
    {"CRadioPopup", CViewBuilderBase::kPane},
    {"CRadioButton", CViewBuilderBase::kPane},
    {"CPushButton", CViewBuilderBase::kPane},
    {"CProgressBar", CViewBuilderBase::kPane},
    {"CPopupSlider", CViewBuilderBase::kPane},
    {"CMenuPopup", CViewBuilderBase::kPane},
    {"CMenuBarPane", CViewBuilderBase::kPane},
    {"CListBox", CViewBuilderBase::kPane},
    {"CIconButton", CViewBuilderBase::kPane},
    {"CIconButtonDropDown", CViewBuilderBase::kPane},
    {"CHorizontalSizeBar", CViewBuilderBase::kPane},
    {"CGroupPane", CViewBuilderBase::kPane},
    {"CFramePane", CViewBuilderBase::kPane},
    {"CFrameInsert", CViewBuilderBase::kPane},
    {"CFlyoutPopup", CViewBuilderBase::kPane},
    {"CEditString", CViewBuilderBase::kPane},
    {"CEditSlider", CViewBuilderBase::kPane},
    {"CEditPopupSlider", CViewBuilderBase::kPane},
    {"CEditNumber", CViewBuilderBase::kPane},
    {"CCustomSlider", CViewBuilderBase::kPane},
    {"CCustomScrollbar", CViewBuilderBase::kPane},
    {"CCustomButton", CViewBuilderBase::kPane},
    {"CComboBox", CViewBuilderBase::kPane},
    {"CCheckButton", CViewBuilderBase::kPane},
    {"CCasePane", CViewBuilderBase::kPane},
    {"CButton", CViewBuilderBase::kPane},
    {"CAngleSlider", CViewBuilderBase::kPane},
    {"CKovraSlider", CViewBuilderBase::kPane},
    {"CZoomPane", CViewBuilderBase::kPane},
    {"CListSheet", CViewBuilderBase::kPane},
    {"CCellSheet", CViewBuilderBase::kPane},
    {"CSheet", CViewBuilderBase::kPane},
    {"CGridPane", CViewBuilderBase::kPane},
    {"CScalePane", CViewBuilderBase::kPane},
    {"CScrollPane", CViewBuilderBase::kPane},
    {"CScroller", CViewBuilderBase::kPane},
    {"CSystemPane", CViewBuilderBase::kPane},
};

struct NamedBuilder : CViewBuilderBase {
    NamedBuilder(const char* className, Kind kind) : CViewBuilderBase(className, kind, true) {}
};

// Each name keeps every live builder registered under it, stand-ins first and each kind oldest
// first, so that the one that counts does not depend on the order of static initialisation.
struct BuilderRegistry {
    // Maps a class name to an index rather than to a builder, so builders can come and go without
    // the map being touched.
    CStringMap names{kBuilderBuckets};
    // Slots are added but not removed; one that loses its last builder stays as an empty vector,
    // which keeps the stored indexes valid.
    std::vector<std::vector<CViewBuilderBase*>> slots;  // the map's values index this
    std::vector<std::unique_ptr<CViewBuilderBase>> standIns;
};

// Made on first use, stand-ins first; never destroyed: builders destroyed at exit still
// deregister through it. The framework's windows run on the main thread only.
BuilderRegistry* g_builderRegistry = nullptr;

BuilderRegistry& Builders()
{
    if (g_builderRegistry == nullptr) {
        g_builderRegistry = new BuilderRegistry;
        for (const NamedClass& named : kNamedClasses)
            g_builderRegistry->standIns.push_back(std::make_unique<NamedBuilder>(named.className, named.kind));
    }
    return *g_builderRegistry;
}

// Null means the name is null or was never registered. A name whose builders are all gone still
// has a slot, an empty one, so callers must handle both cases. The pointer leads into the slots
// vector and must not be kept across the registration of a new name, which may move the vectors.
std::vector<CViewBuilderBase*>* SlotOf(const char* className)
{
    BuilderRegistry& registry = Builders();
    uint32_t index = 0;
    return className != nullptr && registry.names.Find(className, index) ? &registry.slots[index] : nullptr;
}

// Stand-ins are kept beneath real builders, so the last one is the one that counts.
CViewBuilderBase* CurrentBuilder(const std::vector<CViewBuilderBase*>& slot)
{
    return slot.empty() ? nullptr : slot.back();
}

bool DefineBuilderConstants(const char* /*key*/, uint32_t /*length*/, uint32_t* value, void* context)
{
    if (CViewBuilderBase* builder = CurrentBuilder(Builders().slots[*value]))
        builder->DefineConstants(*static_cast<CViewParams*>(context));
    return true;
}

}  // namespace

// Constructing a builder registers it. A null class name becomes the empty string, so the lookups
// here and in the destructor get a valid pointer.
CViewBuilderBase::CViewBuilderBase(const char* className, Kind kind, bool standIn)
    : className_(className != nullptr ? className : ""), kind_(kind), standIn_(standIn)
{
    if (std::vector<CViewBuilderBase*>* slot = SlotOf(className_)) {
        // A stand-in made after the real builder goes beneath it.
        auto at = slot->end();
        if (standIn_)
            while (at != slot->begin() && !at[-1]->standIn_)
                --at;
        slot->insert(at, this);
        return;
    }
    BuilderRegistry& registry = Builders();
    // The first builder of a name opens a slot holding just itself. This comes before the map
    // entry, whose value is the new last index: with three slots already there, the new one is at
    // 3.
    registry.slots.push_back({this});
    registry.names.Insert(className_, static_cast<uint32_t>(registry.slots.size() - 1), false);
}

CViewBuilderBase::~CViewBuilderBase()
{
    if (std::vector<CViewBuilderBase*>* slot = SlotOf(className_))
        std::erase(*slot, this);
}

CViewBuilderBase* CViewBuilderBase::Find(const char* className)
{
    std::vector<CViewBuilderBase*>* slot = SlotOf(className);
    return slot != nullptr ? CurrentBuilder(*slot) : nullptr;
}

void CViewBuilderBase::DefineAllBuilderConstants(CViewParams& params)
{
    Builders().names.ForEach(&DefineBuilderConstants, &params);
}

// Computes the bucket from the text alone, without making the registry or checking that the name
// is in it. The name must not be null, since its length is taken.
uint32_t CViewBuilderBase::BucketOf(const char* className)
{
    return CStringMap::Hash(className, static_cast<uint32_t>(std::strlen(className)), kBuilderBuckets);
}

namespace {

// The framework's names in the order the name registry takes them, first of all names, whenever
// it is made: so their numbers are known here, and the ids below are constants.
constexpr FrameworkName kFrameworkNames[] = {
    {"tarvik/menu/apple", FrameworkName::kMenu},
    {"tarvik/menu/file", FrameworkName::kMenu},
    {"tarvik/menu/edit", FrameworkName::kMenu},
    {"tarvik/menu/view", FrameworkName::kMenu},
    {"tarvik/menu/window", FrameworkName::kMenu},
    {"tarvik/menu/help", FrameworkName::kMenu},
    {"tarvik/item/appleItems", FrameworkName::kCommand},
    {"tarvik/command/about", FrameworkName::kCommand},
    {"tarvik/command/help", FrameworkName::kCommand},
    {"tarvik/command/new", FrameworkName::kCommand},
    {"tarvik/command/open", FrameworkName::kCommand},
    {"tarvik/command/close", FrameworkName::kCommand},
    {"tarvik/command/save", FrameworkName::kCommand},
    {"tarvik/command/saveAs", FrameworkName::kCommand},
    {"tarvik/command/saveCopyAs", FrameworkName::kCommand},
    {"tarvik/command/revert", FrameworkName::kCommand},
    {"tarvik/command/print", FrameworkName::kCommand},
    {"tarvik/command/pageSetup", FrameworkName::kCommand},
    {"tarvik/command/quit", FrameworkName::kCommand},
    {"tarvik/command/undo", FrameworkName::kCommand},
    {"tarvik/command/redo", FrameworkName::kCommand},
    {"tarvik/command/undoRedo", FrameworkName::kCommand},
    {"tarvik/command/stepBackward", FrameworkName::kCommand},
    {"tarvik/command/stepForward", FrameworkName::kCommand},
    {"tarvik/command/cut", FrameworkName::kCommand},
    {"tarvik/command/copy", FrameworkName::kCommand},
    {"tarvik/command/paste", FrameworkName::kCommand},
    {"tarvik/command/clear", FrameworkName::kCommand},
    {"tarvik/command/selectAll", FrameworkName::kCommand},
    {"tarvik/command/selectNone", FrameworkName::kCommand},
    {"tarvik/command/preferences", FrameworkName::kCommand},
    {"Tarvik/Message/DisposePane", FrameworkName::kMessage},
    {"Tarvik/Message/KeyDown", FrameworkName::kMessage},
    {"Tarvik/Message/KeyUp", FrameworkName::kMessage},
    {"Tarvik/Message/KeyChar", FrameworkName::kMessage},
    {"Tarvik/Message/KeyDeadChar", FrameworkName::kMessage},
    {"Tarvik/Message/SysKeyDown", FrameworkName::kMessage},
    {"Tarvik/Message/SysKeyUp", FrameworkName::kMessage},
    {"Tarvik/Message/SysKeyChar", FrameworkName::kMessage},
    {"Tarvik/Message/SysKeyDeadChar", FrameworkName::kMessage},
    {"Tarvik/Message/MouseDown", FrameworkName::kMessage},
    {"Tarvik/Message/MouseUp", FrameworkName::kMessage},
    {"Tarvik/Message/MouseMoved", FrameworkName::kMessage},
    {"Tarvik/MouseButton/Primary", FrameworkName::kMessage},
    {"Tarvik/MouseButton/Context", FrameworkName::kMessage},
    {"Tarvik/MouseButton/Tertiary", FrameworkName::kMessage},
    {"Tarvik/MouseButton/Backward", FrameworkName::kMessage},
    {"Tarvik/MouseButton/Forward", FrameworkName::kMessage},
    {"Tarvik/MDIFrame/MDIPane", FrameworkName::kMessage},
    {"Tarvik/ZoomProgressCombo/Zoom", FrameworkName::kMessage},
    {"Tarvik/ZoomProgressCombo/Progress", FrameworkName::kMessage},
    {"Tarvik/ZoomPanel/IncButton", FrameworkName::kMessage},
    {"Tarvik/ZoomPanel/DecButton", FrameworkName::kMessage},
    {"tarvik/message/sizeBoxBegin", FrameworkName::kMessage},
    {"tarvik/message/sizeBoxEnd", FrameworkName::kMessage},
    {"tarvik/popupSlider/popup", FrameworkName::kMessage},
    {"tarvik/editSlider/edit", FrameworkName::kMessage},
    {"tarvik/editSlider/slider", FrameworkName::kMessage},
    {"tarvik/editPopupSlider/edit", FrameworkName::kMessage},
    {"tarvik/editPopupSlider/popup", FrameworkName::kMessage},
    {"Tarvik/ComboBox/Edit", FrameworkName::kMessage},
    {"Tarvik/ComboBox/Popdown", FrameworkName::kMessage},
    {"Tarvik/ComboPopdown/Scroller", FrameworkName::kMessage},
    {"Tarvik/ComboPopdown/Sheet", FrameworkName::kMessage},
    {"Tarvik/Sheet/EditField", FrameworkName::kMessage},
    {"Tarvik/Scroller/HorizontalBar", FrameworkName::kMessage},
    {"Tarvik/Scroller/VerticalBar", FrameworkName::kMessage},
    {"Tarvik/Scroller/SizeBox", FrameworkName::kMessage},
    {"Tarvik/Window/CloseBox", FrameworkName::kMessage},
    {"Tarvik/Window/SizeBox", FrameworkName::kMessage},
    {"Tarvik/Message/WindowMove", FrameworkName::kMessage},
    {"Tarvik/Message/WindowResize", FrameworkName::kMessage},
    {"Tarvik/Message/PopupClosed", FrameworkName::kMessage},
    {"Tarvik/Alert/Ok", FrameworkName::kMessage},
    {"Tarvik/Alert/Cancel", FrameworkName::kMessage},
    {"Tarvik/Alert/Other", FrameworkName::kMessage},
    {"Tarvik/Alert/Other2", FrameworkName::kMessage},
    {"Tarvik/Alert/Prompt", FrameworkName::kMessage},
    {"Tarvik/Alert/DNSA", FrameworkName::kMessage},
    {"tarvik/tool/set/default", FrameworkName::kMessage},
    {"tarvik/sliderPopup/slider", FrameworkName::kMessage},
    {"tarvik/default/ok", FrameworkName::kMessage},
    {"tarvik/default/cancel", FrameworkName::kMessage},
    {"tarvik/tab/pane", FrameworkName::kRange},
    {"tarvik/tab/dock", FrameworkName::kRange},
    {"tarvik/tab/stack", FrameworkName::kRange},
};

// Written out because std::strcmp cannot be used in a constant expression. The loop ends at the
// first difference or at the end of a, and the last comparison decides: "save" against "saveAs"
// stops at the terminator and 'A', so they differ. Upper and lower case differ as well.
constexpr bool SameText(const char* a, const char* b)
{
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The registry keeps a repeated name's first number; the framework repeats none.
constexpr bool AllNamesDistinct()
{
    for (size_t i = 0; i < std::size(kFrameworkNames); ++i)
        for (size_t j = 0; j < i; ++j)
            if (SameText(kFrameworkNames[i].name, kFrameworkNames[j].name))
                return false;
    return true;
}
// A repeated name would make the two counts disagree: RegisterIn would find it and leave its
// counter alone, while FrameworkNameID would still step over it, so the constants after it would
// be one too high.
static_assert(AllNamesDistinct());

// The number the registry gives a framework name: its kind's first number, advanced by the names
// of that kind before it (a range takes its whole span).
constexpr uint32_t FrameworkNameID(const char* name)
{
    // Starts from the same first numbers as IDRegistry and must count as Registry does. For
    // "tarvik/command/about" the six menus move only the menu counter, "tarvik/item/appleItems"
    // moves the command counter from 0x8000 to 0x8001, and that is the answer.
    uint32_t menu = kFirstMenuID, command = kFirstCommandID, message = kFirstMessageID;
    for (const FrameworkName& named : kFrameworkNames) {
        // Messages and ranges share the message counter, as they do in Registry.
        uint32_t& counter = named.kind == FrameworkName::kMenu      ? menu
                            : named.kind == FrameworkName::kCommand ? command
                                                                    : message;
        // Tested before the counter moves on, so a name gets the number in front of its own step,
        // and a range name gets the first number of its span.
        if (SameText(named.name, name))
            return counter;
        counter += named.kind == FrameworkName::kRange ? kFrameworkRangeSpan : 1;
    }
    throw "not a framework name";  // a compile-time error where the ids are defined
}

}  // namespace

// The view is onto a constexpr array, so it can be used at any time, also while other statics are
// still being initialised. Registry reads it to take the names in this order.
std::span<const FrameworkName> FrameworkNames()
{
    return kFrameworkNames;
}

namespace ids {

// constinit has the compiler work out each value, so these ids can be read during static
// initialisation, before the name registry exists. They are not const, so they can be passed to
// the registration functions, which would store the same number again. The menus run from 16000 to
// 16005, and the next new menu name gets 16006.
constinit uint32_t menuApple = FrameworkNameID("tarvik/menu/apple");
constinit uint32_t menuFile = FrameworkNameID("tarvik/menu/file");
constinit uint32_t menuEdit = FrameworkNameID("tarvik/menu/edit");
constinit uint32_t menuView = FrameworkNameID("tarvik/menu/view");
constinit uint32_t menuWindow = FrameworkNameID("tarvik/menu/window");
constinit uint32_t menuHelp = FrameworkNameID("tarvik/menu/help");
// The first entry of the command kind, so it holds 0x8000 itself; the commands after it follow in
// table order.
constinit uint32_t itemAppleItems = FrameworkNameID("tarvik/item/appleItems");
constinit uint32_t commandAbout = FrameworkNameID("tarvik/command/about");
constinit uint32_t commandHelp = FrameworkNameID("tarvik/command/help");
constinit uint32_t commandNew = FrameworkNameID("tarvik/command/new");
constinit uint32_t commandOpen = FrameworkNameID("tarvik/command/open");
constinit uint32_t commandClose = FrameworkNameID("tarvik/command/close");
constinit uint32_t commandSave = FrameworkNameID("tarvik/command/save");
constinit uint32_t commandSaveAs = FrameworkNameID("tarvik/command/saveAs");
constinit uint32_t commandSaveCopyAs = FrameworkNameID("tarvik/command/saveCopyAs");
constinit uint32_t commandRevert = FrameworkNameID("tarvik/command/revert");
constinit uint32_t commandPrint = FrameworkNameID("tarvik/command/print");
constinit uint32_t commandPageSetup = FrameworkNameID("tarvik/command/pageSetup");
constinit uint32_t commandQuit = FrameworkNameID("tarvik/command/quit");
constinit uint32_t commandUndo = FrameworkNameID("tarvik/command/undo");
constinit uint32_t commandRedo = FrameworkNameID("tarvik/command/redo");
constinit uint32_t commandUndoRedo = FrameworkNameID("tarvik/command/undoRedo");
// The seventeenth name of the command kind, hence 0x8010. Inserting a command earlier in the table
// raises this and the later command ids by one, but leaves menus and messages alone.
constinit uint32_t commandStepBackward = FrameworkNameID("tarvik/command/stepBackward");
constinit uint32_t commandStepForward = FrameworkNameID("tarvik/command/stepForward");
constinit uint32_t commandCut = FrameworkNameID("tarvik/command/cut");
constinit uint32_t commandCopy = FrameworkNameID("tarvik/command/copy");
constinit uint32_t commandPaste = FrameworkNameID("tarvik/command/paste");
constinit uint32_t commandClear = FrameworkNameID("tarvik/command/clear");
constinit uint32_t commandSelectAll = FrameworkNameID("tarvik/command/selectAll");
constinit uint32_t commandSelectNone = FrameworkNameID("tarvik/command/selectNone");
// The last command, 0x8018; the first command name registered from outside the table gets 0x8019.
constinit uint32_t commandPreferences = FrameworkNameID("tarvik/command/preferences");
// Menus and commands do not advance the message counter, so this first message name gets 0x10000.
constinit uint32_t messageDisposePane = FrameworkNameID("Tarvik/Message/DisposePane");
// KeyMessageID asks the registry for these same eight names, so its ids equal these constants:
// window messages 0x100 to 0x107 become 0x10001 to 0x10008 in order. The names must stay spelled
// alike in both places, or key messages would get fresh numbers that match none of these.
constinit uint32_t messageKeyDown = FrameworkNameID("Tarvik/Message/KeyDown");
constinit uint32_t messageKeyUp = FrameworkNameID("Tarvik/Message/KeyUp");
constinit uint32_t messageKeyChar = FrameworkNameID("Tarvik/Message/KeyChar");
constinit uint32_t messageKeyDeadChar = FrameworkNameID("Tarvik/Message/KeyDeadChar");
constinit uint32_t messageSysKeyDown = FrameworkNameID("Tarvik/Message/SysKeyDown");
constinit uint32_t messageSysKeyUp = FrameworkNameID("Tarvik/Message/SysKeyUp");
constinit uint32_t messageSysKeyChar = FrameworkNameID("Tarvik/Message/SysKeyChar");
constinit uint32_t messageSysKeyDeadChar = FrameworkNameID("Tarvik/Message/SysKeyDeadChar");
// Follows the key names directly, at 0x10009.
constinit uint32_t messageMouseDown = FrameworkNameID("Tarvik/Message/MouseDown");
constinit uint32_t messageMouseUp = FrameworkNameID("Tarvik/Message/MouseUp");
constinit uint32_t messageMouseMoved = FrameworkNameID("Tarvik/Message/MouseMoved");
// The buttons are registered as message names and run from 0x1000C to 0x10010. They are ids to
// compare, not bits to combine.
constinit uint32_t mouseButtonPrimary = FrameworkNameID("Tarvik/MouseButton/Primary");
constinit uint32_t mouseButtonContext = FrameworkNameID("Tarvik/MouseButton/Context");
constinit uint32_t mouseButtonTertiary = FrameworkNameID("Tarvik/MouseButton/Tertiary");
constinit uint32_t mouseButtonBackward = FrameworkNameID("Tarvik/MouseButton/Backward");
constinit uint32_t mouseButtonForward = FrameworkNameID("Tarvik/MouseButton/Forward");
// The roles also draw on the message counter, beginning here at 0x10011, so a role id cannot equal
// a message id.
constinit uint32_t roleMDIPane = FrameworkNameID("Tarvik/MDIFrame/MDIPane");
constinit uint32_t roleZoomProgressComboZoom = FrameworkNameID("Tarvik/ZoomProgressCombo/Zoom");
constinit uint32_t roleZoomProgressComboProgress = FrameworkNameID("Tarvik/ZoomProgressCombo/Progress");
constinit uint32_t roleZoomPanelIncButton = FrameworkNameID("Tarvik/ZoomPanel/IncButton");
constinit uint32_t roleZoomPanelDecButton = FrameworkNameID("Tarvik/ZoomPanel/DecButton");
// The lower-case prefix is part of the name. A spelling that differs from the table even in case
// reaches the throw in FrameworkNameID, which constinit turns into a compile error.
constinit uint32_t messageSizeBoxBegin = FrameworkNameID("tarvik/message/sizeBoxBegin");
constinit uint32_t messageSizeBoxEnd = FrameworkNameID("tarvik/message/sizeBoxEnd");
constinit uint32_t rolePopupSliderPopup = FrameworkNameID("tarvik/popupSlider/popup");
constinit uint32_t roleEditSliderEdit = FrameworkNameID("tarvik/editSlider/edit");
constinit uint32_t roleEditSliderSlider = FrameworkNameID("tarvik/editSlider/slider");
constinit uint32_t roleEditPopupSliderEdit = FrameworkNameID("tarvik/editPopupSlider/edit");
constinit uint32_t roleEditPopupSliderPopup = FrameworkNameID("tarvik/editPopupSlider/popup");
// "Tarvik/ComboBox/Edit" has 29 names of its counter before it and so gets 0x1001D.
constinit uint32_t roleComboBoxEdit = FrameworkNameID("Tarvik/ComboBox/Edit");
constinit uint32_t roleComboBoxPopdown = FrameworkNameID("Tarvik/ComboBox/Popdown");
constinit uint32_t roleComboPopdownScroller = FrameworkNameID("Tarvik/ComboPopdown/Scroller");
constinit uint32_t roleComboPopdownSheet = FrameworkNameID("Tarvik/ComboPopdown/Sheet");
constinit uint32_t roleSheetEditField = FrameworkNameID("Tarvik/Sheet/EditField");
constinit uint32_t roleScrollerHorizontalBar = FrameworkNameID("Tarvik/Scroller/HorizontalBar");
constinit uint32_t roleScrollerVerticalBar = FrameworkNameID("Tarvik/Scroller/VerticalBar");
// Distinct from roleWindowSizeBox although the last part of the name is the same: the whole path
// is compared, giving 0x10024 here and 0x10026 there.
constinit uint32_t roleScrollerSizeBox = FrameworkNameID("Tarvik/Scroller/SizeBox");
constinit uint32_t roleWindowCloseBox = FrameworkNameID("Tarvik/Window/CloseBox");
constinit uint32_t roleWindowSizeBox = FrameworkNameID("Tarvik/Window/SizeBox");
// Window messages stand after the window roles in the table, so the message ids do not form one
// unbroken block: the mouse messages end at 0x1000B and this one is 0x10027.
constinit uint32_t messageWindowMove = FrameworkNameID("Tarvik/Message/WindowMove");
constinit uint32_t messageWindowResize = FrameworkNameID("Tarvik/Message/WindowResize");
constinit uint32_t messagePopupClosed = FrameworkNameID("Tarvik/Message/PopupClosed");
// The alert ids run without a gap from 0x1002A here to 0x1002F for alertDNSA.
constinit uint32_t alertOk = FrameworkNameID("Tarvik/Alert/Ok");
constinit uint32_t alertCancel = FrameworkNameID("Tarvik/Alert/Cancel");
constinit uint32_t alertOther = FrameworkNameID("Tarvik/Alert/Other");
constinit uint32_t alertOther2 = FrameworkNameID("Tarvik/Alert/Other2");
constinit uint32_t alertPrompt = FrameworkNameID("Tarvik/Alert/Prompt");
constinit uint32_t alertDNSA = FrameworkNameID("Tarvik/Alert/DNSA");
constinit uint32_t toolSetDefault = FrameworkNameID("tarvik/tool/set/default");
constinit uint32_t roleSliderPopupSlider = FrameworkNameID("tarvik/sliderPopup/slider");
// A separate name from "Tarvik/Alert/Ok", so it has its own number, 0x10032, and comparing with
// one does not match the other.
constinit uint32_t defaultOk = FrameworkNameID("tarvik/default/ok");
constinit uint32_t defaultCancel = FrameworkNameID("tarvik/default/cancel");
// The first number of the pane range, 0x10034, after the 52 single message names. The dock range
// starts one kFrameworkRangeSpan later and the stack range two. Registering "tarvik/tab/pane" with
// offset 3 yields tabPane + 3.
constinit uint32_t tabPane = FrameworkNameID("tarvik/tab/pane");
constinit uint32_t tabDock = FrameworkNameID("tarvik/tab/dock");
constinit uint32_t tabStack = FrameworkNameID("tarvik/tab/stack");
constinit uint32_t tabPaneFirst = FrameworkNameID("tarvik/tab/pane");
// The end is included, as IsIdInRange expects: 0x10034 to 0x10097 makes 100 ids. The 99 is written
// out and does not follow a change of kFrameworkRangeSpan.
constinit uint32_t tabPaneLast = FrameworkNameID("tarvik/tab/pane") + 99;
// The aliases are variables of their own that hold the number of the id they repeat, here 0x1002A
// four times. Code comparing with either finds them equal, but assigning to one would not change
// the other.
constinit uint32_t alertOkAlias[4] = {FrameworkNameID("Tarvik/Alert/Ok"), FrameworkNameID("Tarvik/Alert/Ok"),
                                      FrameworkNameID("Tarvik/Alert/Ok"), FrameworkNameID("Tarvik/Alert/Ok")};
constinit uint32_t alertCancelAlias = FrameworkNameID("Tarvik/Alert/Cancel");
constinit uint32_t alertOtherAlias[4] = {FrameworkNameID("Tarvik/Alert/Other"), FrameworkNameID("Tarvik/Alert/Other"),
                                         FrameworkNameID("Tarvik/Alert/Other"), FrameworkNameID("Tarvik/Alert/Other")};
constinit uint32_t alertOther2Alias = FrameworkNameID("Tarvik/Alert/Other2");
}  // namespace ids

namespace {

// Looks the layer up at each firing rather than when the timer is made, so a layer installed later
// is used from the next firing on.
void TipTimerFired(CTimer& /*timer*/, const double& /*now*/, const double& /*elapsed*/, void* /*context*/)
{
    // An installed window layer has every member; without one there is no tip to show.
    if (const CViewLayer* layer = GetViewLayer())
        layer->showTip();
}

}  // namespace

void MakeProcessStatics()
{
    // The first step of a framework program, before the objects that use them are made, so that
    // they are destroyed after those.
    (void)CServiceT<CVirtualHeap>::Holder();
    // A function static is made on the first call only, so calling MakeProcessStatics again makes
    // no second timer. The context is null because the callback does not read it.
    static CTimer tipTimer(&TipTimerFired, nullptr, nullptr);
    (void)tipTimer;
}

void ForceLinkBuilders()
{
    MakeProcessStatics();
    (void)Builders();
}

}  // namespace Tarvik

// The framework's registries: the builder registry, made on first use with a stand-in under
// every class name, and the static registrations of names, in the order the framework relies on
// for its starting numbers: menus, commands and items, messages and roles, tab ranges. They all
// live in this one file so that their order is fixed.
#include "framework/process/Registries.h"

#include <cstring>
#include <memory>
#include <vector>

#include "framework/core/CService.h"
#include "framework/core/CStringMap.h"
#include "framework/core/CVirtualHeap.h"
#include "framework/process/Framework.h"
#include "framework/process/Messages.h"
#include "framework/process/ViewLayer.h"

namespace Tarvik {

namespace {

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
    CStringMap names{kBuilderBuckets};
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

uint32_t Menu(const char* name)
{
    uint32_t id = 0;
    RegisterMenuID(id, name);
    return id;
}
uint32_t Command(const char* name)
{
    uint32_t id = 0;
    RegisterCommandID(id, name);
    return id;
}
uint32_t Message(const char* name)
{
    uint32_t id = 0;
    RegisterMessageID(id, name);
    return id;
}
uint32_t Range(const char* name)
{
    uint32_t id = 0;
    RegisterMessageIDRange(id, name, 100, 0);
    return id;
}

}  // namespace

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

uint32_t CViewBuilderBase::BucketOf(const char* className)
{
    return CStringMap::Hash(className, static_cast<uint32_t>(std::strlen(className)), kBuilderBuckets);
}

namespace ids {

uint32_t menuApple = Menu("tarvik/menu/apple");
uint32_t menuFile = Menu("tarvik/menu/file");
uint32_t menuEdit = Menu("tarvik/menu/edit");
uint32_t menuView = Menu("tarvik/menu/view");
uint32_t menuWindow = Menu("tarvik/menu/window");
uint32_t menuHelp = Menu("tarvik/menu/help");
uint32_t itemAppleItems = Command("tarvik/item/appleItems");
uint32_t commandAbout = Command("tarvik/command/about");
uint32_t commandHelp = Command("tarvik/command/help");
uint32_t commandNew = Command("tarvik/command/new");
uint32_t commandOpen = Command("tarvik/command/open");
uint32_t commandClose = Command("tarvik/command/close");
uint32_t commandSave = Command("tarvik/command/save");
uint32_t commandSaveAs = Command("tarvik/command/saveAs");
uint32_t commandSaveCopyAs = Command("tarvik/command/saveCopyAs");
uint32_t commandRevert = Command("tarvik/command/revert");
uint32_t commandPrint = Command("tarvik/command/print");
uint32_t commandPageSetup = Command("tarvik/command/pageSetup");
uint32_t commandQuit = Command("tarvik/command/quit");
uint32_t commandUndo = Command("tarvik/command/undo");
uint32_t commandRedo = Command("tarvik/command/redo");
uint32_t commandUndoRedo = Command("tarvik/command/undoRedo");
uint32_t commandStepBackward = Command("tarvik/command/stepBackward");
uint32_t commandStepForward = Command("tarvik/command/stepForward");
uint32_t commandCut = Command("tarvik/command/cut");
uint32_t commandCopy = Command("tarvik/command/copy");
uint32_t commandPaste = Command("tarvik/command/paste");
uint32_t commandClear = Command("tarvik/command/clear");
uint32_t commandSelectAll = Command("tarvik/command/selectAll");
uint32_t commandSelectNone = Command("tarvik/command/selectNone");
uint32_t commandPreferences = Command("tarvik/command/preferences");
uint32_t messageDisposePane = Message("Tarvik/Message/DisposePane");
uint32_t messageKeyDown = Message("Tarvik/Message/KeyDown");
uint32_t messageKeyUp = Message("Tarvik/Message/KeyUp");
uint32_t messageKeyChar = Message("Tarvik/Message/KeyChar");
uint32_t messageKeyDeadChar = Message("Tarvik/Message/KeyDeadChar");
uint32_t messageSysKeyDown = Message("Tarvik/Message/SysKeyDown");
uint32_t messageSysKeyUp = Message("Tarvik/Message/SysKeyUp");
uint32_t messageSysKeyChar = Message("Tarvik/Message/SysKeyChar");
uint32_t messageSysKeyDeadChar = Message("Tarvik/Message/SysKeyDeadChar");
uint32_t messageMouseDown = Message("Tarvik/Message/MouseDown");
uint32_t messageMouseUp = Message("Tarvik/Message/MouseUp");
uint32_t messageMouseMoved = Message("Tarvik/Message/MouseMoved");
uint32_t mouseButtonPrimary = Message("Tarvik/MouseButton/Primary");
uint32_t mouseButtonContext = Message("Tarvik/MouseButton/Context");
uint32_t mouseButtonTertiary = Message("Tarvik/MouseButton/Tertiary");
uint32_t mouseButtonBackward = Message("Tarvik/MouseButton/Backward");
uint32_t mouseButtonForward = Message("Tarvik/MouseButton/Forward");
uint32_t roleMDIPane = Message("Tarvik/MDIFrame/MDIPane");
uint32_t roleZoomProgressComboZoom = Message("Tarvik/ZoomProgressCombo/Zoom");
uint32_t roleZoomProgressComboProgress = Message("Tarvik/ZoomProgressCombo/Progress");
uint32_t roleZoomPanelIncButton = Message("Tarvik/ZoomPanel/IncButton");
uint32_t roleZoomPanelDecButton = Message("Tarvik/ZoomPanel/DecButton");
uint32_t messageSizeBoxBegin = Message("tarvik/message/sizeBoxBegin");
uint32_t messageSizeBoxEnd = Message("tarvik/message/sizeBoxEnd");
uint32_t rolePopupSliderPopup = Message("tarvik/popupSlider/popup");
uint32_t roleEditSliderEdit = Message("tarvik/editSlider/edit");
uint32_t roleEditSliderSlider = Message("tarvik/editSlider/slider");
uint32_t roleEditPopupSliderEdit = Message("tarvik/editPopupSlider/edit");
uint32_t roleEditPopupSliderPopup = Message("tarvik/editPopupSlider/popup");
uint32_t roleComboBoxEdit = Message("Tarvik/ComboBox/Edit");
uint32_t roleComboBoxPopdown = Message("Tarvik/ComboBox/Popdown");
uint32_t roleComboPopdownScroller = Message("Tarvik/ComboPopdown/Scroller");
uint32_t roleComboPopdownSheet = Message("Tarvik/ComboPopdown/Sheet");
uint32_t roleSheetEditField = Message("Tarvik/Sheet/EditField");
uint32_t roleScrollerHorizontalBar = Message("Tarvik/Scroller/HorizontalBar");
uint32_t roleScrollerVerticalBar = Message("Tarvik/Scroller/VerticalBar");
uint32_t roleScrollerSizeBox = Message("Tarvik/Scroller/SizeBox");
uint32_t roleWindowCloseBox = Message("Tarvik/Window/CloseBox");
uint32_t roleWindowSizeBox = Message("Tarvik/Window/SizeBox");
uint32_t messageWindowMove = Message("Tarvik/Message/WindowMove");
uint32_t messageWindowResize = Message("Tarvik/Message/WindowResize");
uint32_t messagePopupClosed = Message("Tarvik/Message/PopupClosed");
uint32_t alertOk = Message("Tarvik/Alert/Ok");
uint32_t alertCancel = Message("Tarvik/Alert/Cancel");
uint32_t alertOther = Message("Tarvik/Alert/Other");
uint32_t alertOther2 = Message("Tarvik/Alert/Other2");
uint32_t alertPrompt = Message("Tarvik/Alert/Prompt");
uint32_t alertDNSA = Message("Tarvik/Alert/DNSA");
uint32_t toolSetDefault = Message("tarvik/tool/set/default");
uint32_t roleSliderPopupSlider = Message("tarvik/sliderPopup/slider");
uint32_t defaultOk = Message("tarvik/default/ok");
uint32_t defaultCancel = Message("tarvik/default/cancel");
uint32_t tabPane = Range("tarvik/tab/pane");
uint32_t tabDock = Range("tarvik/tab/dock");
uint32_t tabStack = Range("tarvik/tab/stack");
uint32_t tabPaneFirst = tabPane;
uint32_t tabPaneLast = tabPane + 99;
uint32_t alertOkAlias[4] = {alertOk, alertOk, alertOk, alertOk};
uint32_t alertCancelAlias = alertCancel;
uint32_t alertOtherAlias[4] = {alertOther, alertOther, alertOther, alertOther};
uint32_t alertOther2Alias = alertOther2;
}  // namespace ids

namespace {

void TipTimerFired(CTimer& /*timer*/, const double& /*now*/, const double& /*elapsed*/, void* /*context*/)
{
    const CViewLayer* layer = GetViewLayer();
    if (layer != nullptr && layer->showTip != nullptr)
        layer->showTip();
}

// Service holders that exist from the start, so that they are destroyed after every
// static that uses them.
const bool g_holders = (CServiceT<CVirtualHeap>::Holder(), true);

CTimer g_tipTimer(&TipTimerFired, nullptr, nullptr);

}  // namespace

void ForceLinkBuilders()
{
    (void)Builders();
    (void)g_holders;
}

}  // namespace Tarvik

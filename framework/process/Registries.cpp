// Static registrations of the framework, in the order the framework relies on for
// its starting numbers: builders, menus, commands and items, messages and roles,
// tab ranges. They all live in this one file so that their order is fixed.
#include "framework/process/Registries.h"

#include <cstring>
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

// Each name keeps every live builder registered under it, stand-ins first and each kind oldest
// first, so that the one that counts does not depend on the order of static initialisation.
struct BuilderRegistry {
    CStringMap names{kBuilderBuckets};
    std::vector<std::vector<CViewBuilderBase*>> slots;  // the map's values index this
};

BuilderRegistry& Builders()
{
    // Never destroyed: builders destroyed at exit still deregister through it.
    static BuilderRegistry* registry = new BuilderRegistry;
    return *registry;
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

namespace {

// Stand-in builders under every class name, until the view, window, control and
// container layers register their own under the same names.
struct NamedBuilder : CViewBuilderBase {
    NamedBuilder(const char* className, Kind kind) : CViewBuilderBase(className, kind, true) {}
};

NamedBuilder g_builderCView("CView", CViewBuilderBase::kView);
NamedBuilder g_builderCContext("CContext", CViewBuilderBase::kView);
NamedBuilder g_builderCWindow("CWindow", CViewBuilderBase::kWindow);
NamedBuilder g_builderCPopup("CPopup", CViewBuilderBase::kWindow);
NamedBuilder g_builderCMDIFrame("CMDIFrame", CViewBuilderBase::kWindow);
NamedBuilder g_builderCAlert("CAlert", CViewBuilderBase::kWindow);
NamedBuilder g_builderCDialog("CDialog", CViewBuilderBase::kWindow);
NamedBuilder g_builderCToolbar("CToolbar", CViewBuilderBase::kWindow);
NamedBuilder g_builderCFloater("CFloater", CViewBuilderBase::kWindow);
NamedBuilder g_builderCDocumentWindow("CDocumentWindow", CViewBuilderBase::kWindow);
NamedBuilder g_builderCMDIPane("CMDIPane", CViewBuilderBase::kPane);
NamedBuilder g_builderCPane("CPane", CViewBuilderBase::kPane);
NamedBuilder g_builderCToolButton("CToolButton", CViewBuilderBase::kPane);
NamedBuilder g_builderCToolGrid("CToolGrid", CViewBuilderBase::kPane);
NamedBuilder g_builderCZoomProgressCombo("CZoomProgressCombo", CViewBuilderBase::kPane);
NamedBuilder g_builderCZoomPanel("CZoomPanel", CViewBuilderBase::kPane);
NamedBuilder g_builderCVerticalSizeBar("CVerticalSizeBar", CViewBuilderBase::kPane);
NamedBuilder g_builderCTabPane("CTabPane", CViewBuilderBase::kPane);
NamedBuilder g_builderCTabEnclosurePane("CTabEnclosurePane", CViewBuilderBase::kPane);
NamedBuilder g_builderCTabbedPane("CTabbedPane", CViewBuilderBase::kPane);
NamedBuilder g_builderCTabbedFrame("CTabbedFrame", CViewBuilderBase::kPane);
NamedBuilder g_builderCSystemProgress("CSystemProgress", CViewBuilderBase::kPane);
NamedBuilder g_builderCSystemControl("CSystemControl", CViewBuilderBase::kPane);
NamedBuilder g_builderCSystemButton("CSystemButton", CViewBuilderBase::kPane);
NamedBuilder g_builderCSwitchPopup("CSwitchPopup", CViewBuilderBase::kPane);
NamedBuilder g_builderCSwitchPane("CSwitchPane", CViewBuilderBase::kPane);
NamedBuilder g_builderCStaticText("CStaticText", CViewBuilderBase::kPane);
NamedBuilder g_builderCStaticImage("CStaticImage", CViewBuilderBase::kPane);
NamedBuilder g_builderCSizeBox("CSizeBox", CViewBuilderBase::kPane);
NamedBuilder g_builderCSizeBar("CSizeBar", CViewBuilderBase::kPane);
NamedBuilder g_builderCScrollBar("CScrollBar", CViewBuilderBase::kPane);
NamedBuilder g_builderCRadioPopup("CRadioPopup", CViewBuilderBase::kPane);
NamedBuilder g_builderCRadioButton("CRadioButton", CViewBuilderBase::kPane);
NamedBuilder g_builderCPushButton("CPushButton", CViewBuilderBase::kPane);
NamedBuilder g_builderCProgressBar("CProgressBar", CViewBuilderBase::kPane);
NamedBuilder g_builderCPopupSlider("CPopupSlider", CViewBuilderBase::kPane);
NamedBuilder g_builderCMenuPopup("CMenuPopup", CViewBuilderBase::kPane);
NamedBuilder g_builderCMenuBarPane("CMenuBarPane", CViewBuilderBase::kPane);
NamedBuilder g_builderCListBox("CListBox", CViewBuilderBase::kPane);
NamedBuilder g_builderCIconButton("CIconButton", CViewBuilderBase::kPane);
NamedBuilder g_builderCIconButtonDropDown("CIconButtonDropDown", CViewBuilderBase::kPane);
NamedBuilder g_builderCHorizontalSizeBar("CHorizontalSizeBar", CViewBuilderBase::kPane);
NamedBuilder g_builderCGroupPane("CGroupPane", CViewBuilderBase::kPane);
NamedBuilder g_builderCFramePane("CFramePane", CViewBuilderBase::kPane);
NamedBuilder g_builderCFrameInsert("CFrameInsert", CViewBuilderBase::kPane);
NamedBuilder g_builderCFlyoutPopup("CFlyoutPopup", CViewBuilderBase::kPane);
NamedBuilder g_builderCEditString("CEditString", CViewBuilderBase::kPane);
NamedBuilder g_builderCEditSlider("CEditSlider", CViewBuilderBase::kPane);
NamedBuilder g_builderCEditPopupSlider("CEditPopupSlider", CViewBuilderBase::kPane);
NamedBuilder g_builderCEditNumber("CEditNumber", CViewBuilderBase::kPane);
NamedBuilder g_builderCCustomSlider("CCustomSlider", CViewBuilderBase::kPane);
NamedBuilder g_builderCCustomScrollbar("CCustomScrollbar", CViewBuilderBase::kPane);
NamedBuilder g_builderCCustomButton("CCustomButton", CViewBuilderBase::kPane);
NamedBuilder g_builderCComboBox("CComboBox", CViewBuilderBase::kPane);
NamedBuilder g_builderCCheckButton("CCheckButton", CViewBuilderBase::kPane);
NamedBuilder g_builderCCasePane("CCasePane", CViewBuilderBase::kPane);
NamedBuilder g_builderCButton("CButton", CViewBuilderBase::kPane);
NamedBuilder g_builderCAngleSlider("CAngleSlider", CViewBuilderBase::kPane);
NamedBuilder g_builderCKovraSlider("CKovraSlider", CViewBuilderBase::kPane);
NamedBuilder g_builderCZoomPane("CZoomPane", CViewBuilderBase::kPane);
NamedBuilder g_builderCListSheet("CListSheet", CViewBuilderBase::kPane);
NamedBuilder g_builderCCellSheet("CCellSheet", CViewBuilderBase::kPane);
NamedBuilder g_builderCSheet("CSheet", CViewBuilderBase::kPane);
NamedBuilder g_builderCGridPane("CGridPane", CViewBuilderBase::kPane);
NamedBuilder g_builderCScalePane("CScalePane", CViewBuilderBase::kPane);
NamedBuilder g_builderCScrollPane("CScrollPane", CViewBuilderBase::kPane);
NamedBuilder g_builderCScroller("CScroller", CViewBuilderBase::kPane);
NamedBuilder g_builderCSystemPane("CSystemPane", CViewBuilderBase::kPane);

}  // namespace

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
    static const CViewBuilderBase* const kBuilders[] = {
        &g_builderCView,
        &g_builderCContext,
        &g_builderCWindow,
        &g_builderCPopup,
        &g_builderCMDIFrame,
        &g_builderCAlert,
        &g_builderCDialog,
        &g_builderCToolbar,
        &g_builderCFloater,
        &g_builderCDocumentWindow,
        &g_builderCMDIPane,
        &g_builderCPane,
        &g_builderCToolButton,
        &g_builderCToolGrid,
        &g_builderCZoomProgressCombo,
        &g_builderCZoomPanel,
        &g_builderCVerticalSizeBar,
        &g_builderCTabPane,
        &g_builderCTabEnclosurePane,
        &g_builderCTabbedPane,
        &g_builderCTabbedFrame,
        &g_builderCSystemProgress,
        &g_builderCSystemControl,
        &g_builderCSystemButton,
        &g_builderCSwitchPopup,
        &g_builderCSwitchPane,
        &g_builderCStaticText,
        &g_builderCStaticImage,
        &g_builderCSizeBox,
        &g_builderCSizeBar,
        &g_builderCScrollBar,
        &g_builderCRadioPopup,
        &g_builderCRadioButton,
        &g_builderCPushButton,
        &g_builderCProgressBar,
        &g_builderCPopupSlider,
        &g_builderCMenuPopup,
        &g_builderCMenuBarPane,
        &g_builderCListBox,
        &g_builderCIconButton,
        &g_builderCHorizontalSizeBar,
        &g_builderCGroupPane,
        &g_builderCFramePane,
        &g_builderCFrameInsert,
        &g_builderCFlyoutPopup,
        &g_builderCEditString,
        &g_builderCEditSlider,
        &g_builderCEditPopupSlider,
        &g_builderCEditNumber,
        &g_builderCCustomSlider,
        &g_builderCCustomScrollbar,
        &g_builderCCustomButton,
        &g_builderCComboBox,
        &g_builderCCheckButton,
        &g_builderCCasePane,
        &g_builderCButton,
        &g_builderCAngleSlider,
        &g_builderCKovraSlider,
        &g_builderCZoomPane,
        &g_builderCListSheet,
        &g_builderCCellSheet,
        &g_builderCSheet,
        &g_builderCGridPane,
        &g_builderCScalePane,
        &g_builderCScrollPane,
        &g_builderCScroller,
        &g_builderCSystemPane,
    };
    (void)kBuilders;
    (void)g_holders;
}

}  // namespace Tarvik

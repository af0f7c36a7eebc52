// The framework's registries: builders of view, window and pane classes by class name (made on
// first use; each layer registers its own from its table), and the numbers of the framework's
// message, command, menu, role and alert-answer names, which are constants: the name registry
// takes the framework's names first, whenever it is made.
#pragma once

#include <cstdint>
#include <span>

namespace Tarvik {

class CViewParams;

class CViewBuilderBase {
public:
    enum Kind : uint8_t { kView, kWindow, kPane };

    // Registers the builder under the name. A builder of the class's own layer replaces an earlier
    // one of that name and is never replaced by a stand-in, whatever order the program's static
    // objects are made in; of two stand-ins the later one counts. A destroyed builder hands the
    // name back to the one it replaced.
    CViewBuilderBase(const char* className, Kind kind, bool standIn = false);
    CViewBuilderBase(const CViewBuilderBase&) = delete;
    CViewBuilderBase& operator=(const CViewBuilderBase&) = delete;
    virtual ~CViewBuilderBase();

    const char* GetClassName() const { return className_; }
    Kind GetKind() const { return kind_; }
    // True once the class's own layer supplies the builder.
    bool CanBuild() const { return !standIn_; }
    // Builders of classes with names of their own define them here, before a text is read.
    virtual void DefineConstants(CViewParams& /*params*/) {}
    // May set defaults in the parameters while the view's layout is measured.
    virtual void PrepareParams(CViewParams& /*params*/) {}

    // The builder registered under the name, or null.
    static CViewBuilderBase* Find(const char* className);
    // Every registered builder's DefineConstants, once each: bucket by bucket of the registry's
    // 1021, each chain from the name registered last.
    static void DefineAllBuilderConstants(CViewParams& params);
    // The registry's bucket of a name.
    static uint32_t BucketOf(const char* className);

private:
    const char* className_;
    Kind kind_;
    bool standIn_;
};

// The name registry's first numbers of each kind, and the span of a range of names.
inline constexpr uint32_t kFirstMessageID = 0x10000;
inline constexpr uint32_t kFirstCommandID = 0x8000;
inline constexpr uint32_t kFirstMenuID = 16000;
inline constexpr uint32_t kFrameworkRangeSpan = 100;

// A name of the framework's own, and the kind of number it takes.
struct FrameworkName {
    enum Kind : uint8_t { kMenu, kCommand, kMessage, kRange };
    const char* name;
    Kind kind;
};
// The framework's names in the order the name registry takes them, before any other name.
std::span<const FrameworkName> FrameworkNames();

// Makes, once, what must outlive every object of the framework: the service holders and the tip
// timer. InstallFramework() calls it first, and InitFramework() through ForceLinkBuilders().
void MakeProcessStatics();

// Numbers of the framework's names (valid inside one process only).
namespace ids {
extern uint32_t menuApple, menuFile, menuEdit, menuView, menuWindow, menuHelp;
extern uint32_t itemAppleItems, commandAbout, commandHelp, commandNew, commandOpen, commandClose, commandSave,
    commandSaveAs, commandSaveCopyAs, commandRevert, commandPrint, commandPageSetup, commandQuit, commandUndo,
    commandRedo, commandUndoRedo, commandStepBackward, commandStepForward, commandCut, commandCopy, commandPaste,
    commandClear, commandSelectAll, commandSelectNone, commandPreferences;
extern uint32_t messageDisposePane, messageKeyDown, messageKeyUp, messageKeyChar, messageKeyDeadChar, messageSysKeyDown,
    messageSysKeyUp, messageSysKeyChar, messageSysKeyDeadChar, messageMouseDown, messageMouseUp, messageMouseMoved;
extern uint32_t mouseButtonPrimary, mouseButtonContext, mouseButtonTertiary, mouseButtonBackward, mouseButtonForward;
extern uint32_t roleMDIPane, roleZoomProgressComboZoom, roleZoomProgressComboProgress, roleZoomPanelIncButton,
    roleZoomPanelDecButton, messageSizeBoxBegin, messageSizeBoxEnd, rolePopupSliderPopup, roleEditSliderEdit,
    roleEditSliderSlider, roleEditPopupSliderEdit, roleEditPopupSliderPopup, roleComboBoxEdit, roleComboBoxPopdown,
    roleComboPopdownScroller, roleComboPopdownSheet, roleSheetEditField, roleScrollerHorizontalBar,
    roleScrollerVerticalBar, roleScrollerSizeBox, roleWindowCloseBox, roleWindowSizeBox, messageWindowMove,
    messageWindowResize, messagePopupClosed;
extern uint32_t alertOk, alertCancel, alertOther, alertOther2, alertPrompt, alertDNSA;
extern uint32_t toolSetDefault, roleSliderPopupSlider, defaultOk, defaultCancel;
extern uint32_t tabPane, tabDock, tabStack, tabPaneFirst, tabPaneLast;
// Aliases: the native alert reports Retry and Yes as Ok, Abort as Cancel, Ignore
// and No as Other.
extern uint32_t alertOkAlias[4], alertCancelAlias, alertOtherAlias[4], alertOther2Alias;
}  // namespace ids

}  // namespace Tarvik

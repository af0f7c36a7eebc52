// The one table of the pane builders: every pane, control and container class a layout text
// may name. Registered once, from the composition root or the first call here.
#include "framework/containers/PaneBuilders.h"

#include "framework/containers/CCellSheet.h"
#include "framework/containers/CFrameInsert.h"
#include "framework/containers/CGroupPane.h"
#include "framework/containers/CListBox.h"
#include "framework/containers/CListSheet.h"
#include "framework/containers/CMDIPane.h"
#include "framework/containers/CScalePane.h"
#include "framework/containers/CScrollPane.h"
#include "framework/containers/CScroller.h"
#include "framework/containers/CSheet.h"
#include "framework/containers/CTabEnclosure.h"
#include "framework/containers/CTabbedFrame.h"
#include "framework/containers/CZoomPane.h"
#include "framework/controls/CAngleSlider.h"
#include "framework/controls/CButton.h"
#include "framework/controls/CCheckButton.h"
#include "framework/controls/CComboBox.h"
#include "framework/controls/CCustomButton.h"
#include "framework/controls/CCustomScrollbar.h"
#include "framework/controls/CCustomSlider.h"
#include "framework/controls/CEditNumber.h"
#include "framework/controls/CEditPopupSlider.h"
#include "framework/controls/CEditSlider.h"
#include "framework/controls/CEditString.h"
#include "framework/controls/CFlyoutPopup.h"
#include "framework/controls/CIconButton.h"
#include "framework/controls/CIconButtonDropDown.h"
#include "framework/controls/CKovraSlider.h"
#include "framework/controls/CMenuBarPane.h"
#include "framework/controls/CMenuPopup.h"
#include "framework/controls/CPopupSlider.h"
#include "framework/controls/CProgressBar.h"
#include "framework/controls/CPushButton.h"
#include "framework/controls/CRadioButton.h"
#include "framework/controls/CRadioPopup.h"
#include "framework/controls/CScrollBar.h"
#include "framework/controls/CSizeBar.h"
#include "framework/controls/CSizeBox.h"
#include "framework/controls/CStaticImage.h"
#include "framework/controls/CStaticText.h"
#include "framework/controls/CSwitchPopup.h"
#include "framework/controls/CSystemButton.h"
#include "framework/controls/CSystemControl.h"
#include "framework/controls/CSystemPane.h"
#include "framework/controls/CToolButton.h"
#include "framework/controls/CToolGrid.h"
#include "framework/controls/CZoomPanel.h"
#include "framework/panes/CCasePane.h"
#include "framework/panes/CFramePane.h"
#include "framework/panes/CGridPane.h"
#include "framework/panes/CPane.h"
#include "framework/panes/CSwitchPane.h"
#include "framework/views/CViewBuilder.h"

namespace Tarvik {

namespace {

// In the order of the registry's names (the stand-ins'); no two share a name, so the order
// decides nothing else.
constexpr BuilderEntry kPaneBuilders[] = {
    {"CMDIPane", &MakeBuilder<CPaneBuilder<CMDIPane>>},
    {"CPane", &MakeBuilder<CPaneBuilder<CPane>>},
    {"CToolButton", &MakeBuilder<CPaneBuilder<CToolButton>>},
    {"CToolGrid", &MakeBuilder<CPaneBuilder<CToolGrid>>},
    {"CZoomProgressCombo", &MakeBuilder<CPaneBuilder<CZoomProgressCombo>>},
    {"CZoomPanel", &MakeBuilder<CPaneBuilder<CZoomPanel>>},
    {"CVerticalSizeBar", &MakeBuilder<CPaneBuilder<CVerticalSizeBar>>},
    {"CTabPane", &MakeBuilder<CPaneBuilder<CTabPane>>},
    {"CTabEnclosurePane", &MakeBuilder<CPaneBuilder<CTabEnclosurePane>>},
    {"CTabbedPane", &MakeBuilder<CPaneBuilder<CTabbedPane>>},
    {"CTabbedFrame", &MakeBuilder<CPaneBuilder<CTabbedFrame>>},
    {"CSystemProgress", &MakeBuilder<CPaneBuilder<CSystemProgress>>},
    {"CSystemControl", &MakeBuilder<CPaneBuilder<CSystemControl>>},
    {"CSystemButton", &MakeBuilder<CPaneBuilder<CSystemButton>>},
    {"CSwitchPopup", &MakeBuilder<CPaneBuilder<CSwitchPopup>>},
    {"CSwitchPane", &MakeBuilder<CPaneBuilder<CSwitchPane>>},
    {"CStaticText", &MakeBuilder<CPaneBuilder<CStaticText>>},
    {"CStaticImage", &MakeBuilder<CPaneBuilder<CStaticImage>>},
    {"CSizeBox", &MakeBuilder<CPaneBuilder<CSizeBox>>},
    {"CSizeBar", &MakeBuilder<CPaneBuilder<CSizeBar>>},
    {"CScrollBar", &MakeBuilder<CPaneBuilder<CScrollBar>>},
    {"CRadioPopup", &MakeBuilder<CPaneBuilder<CRadioPopup>>},
    {"CRadioButton", &MakeBuilder<CPaneBuilder<CRadioButton>>},
    {"CPushButton", &MakeBuilder<CPaneBuilder<CPushButton>>},
    {"CProgressBar", &MakeBuilder<CPaneBuilder<CProgressBar>>},
    {"CPopupSlider", &MakeBuilder<CPaneBuilder<CPopupSlider>>},
    {"CMenuPopup", &MakeBuilder<CPaneBuilder<CMenuPopup>>},
    {"CMenuBarPane", &MakeBuilder<CPaneBuilder<CMenuBarPane>>},
    {"CListBox", &MakeBuilder<CPaneBuilder<CListBox>>},
    {"CIconButton", &MakeBuilder<CPaneBuilder<CIconButton>>},
    {"CIconButtonDropDown", &MakeBuilder<CPaneBuilder<CIconButtonDropDown>>},
    {"CHorizontalSizeBar", &MakeBuilder<CPaneBuilder<CHorizontalSizeBar>>},
    {"CGroupPane", &MakeBuilder<CPaneBuilder<CGroupPane>>},
    {"CFramePane", &MakeBuilder<CPaneBuilder<CFramePane>>},
    {"CFrameInsert", &MakeBuilder<CPaneBuilder<CFrameInsert>>},
    {"CFlyoutPopup", &MakeBuilder<CPaneBuilder<CFlyoutPopup>>},
    {"CEditString", &MakeBuilder<CPaneBuilder<CEditString>>},
    {"CEditSlider", &MakeBuilder<CPaneBuilder<CEditSlider>>},
    {"CEditPopupSlider", &MakeBuilder<CPaneBuilder<CEditPopupSlider>>},
    {"CEditNumber", &MakeBuilder<CPaneBuilder<CEditNumber>>},
    {"CCustomSlider", &MakeBuilder<CPaneBuilder<CCustomSlider>>},
    {"CCustomScrollbar", &MakeBuilder<CPaneBuilder<CCustomScrollbar>>},
    {"CCustomButton", &MakeBuilder<CPaneBuilder<CCustomButton>>},
    {"CComboBox", &MakeBuilder<CPaneBuilder<CComboBox>>},
    {"CCheckButton", &MakeBuilder<CPaneBuilder<CCheckButton>>},
    {"CCasePane", &MakeBuilder<CPaneBuilder<CCasePane>>},
    {"CButton", &MakeBuilder<CPaneBuilder<CButton>>},
    {"CAngleSlider", &MakeBuilder<CPaneBuilder<CAngleSlider>>},
    {"CKovraSlider", &MakeBuilder<CPaneBuilder<CKovraSlider>>},
    {"CZoomPane", &MakeBuilder<CPaneBuilder<CZoomPane>>},
    {"CListSheet", &MakeBuilder<CPaneBuilder<CListSheet>>},
    {"CCellSheet", &MakeBuilder<CPaneBuilder<CCellSheet>>},
    {"CSheet", &MakeBuilder<CPaneBuilder<CSheet>>},
    {"CGridPane", &MakeBuilder<CPaneBuilder<CGridPane>>},
    {"CScalePane", &MakeBuilder<CPaneBuilder<CScalePane>>},
    {"CScrollPane", &MakeBuilder<CPaneBuilder<CScrollPane>>},
    {"CScroller", &MakeBuilder<CPaneBuilder<CScroller>>},
    {"CSystemPane", &MakeBuilder<CPaneBuilder<CSystemPane>>},
};

}  // namespace

// No pane is built here: the call makes the names in kPaneBuilders known, so it has to come before
// a layout text naming one of them is built. Referring to the table is also what brings in each
// MakeBuilder function it points to. Including a class's header is not enough to have it
// registered here; a new class needs its own row as well, whose string is the name that layouts
// use and differs from the other names, as "CZoomPane" is paired with the builder for CZoomPane.
void ForceLinkPaneBuilders()
{
    // This stands ahead of the guard below, so it is reached on every call and not only on the
    // first. Keep it before the static: the views and windows are then registered by the time the
    // panes go in, and if it left by an exception the pane table would stay unregistered and the
    // next call would start again from here.
    ForceLinkViewBuilders();
    // A function-local static is initialised the first time control reaches it, and concurrent
    // first callers wait until that is done. The comma expression runs RegisterBuilders for its
    // effect and yields true, so the flag gets a value whatever the call returns. Two calls of
    // InstallFramework therefore reach this line twice but register the table once. If
    // RegisterBuilders threw, the static would remain uninitialised and the next call would try
    // again. The table is constexpr, so its rows are in place even if this runs during static
    // initialisation.
    static const bool registered = (RegisterBuilders(kPaneBuilders), true);
    (void)registered;
}

}  // namespace Tarvik

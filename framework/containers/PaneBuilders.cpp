// Each pane class's file defines an empty function; calling them all here makes a program
// that builds layouts link every pane builder, whose registration is a static object.
#include "framework/containers/PaneBuilders.h"

namespace Tarvik {

void LinkPaneBuilder();
void LinkFramePaneBuilder();
void LinkGroupPaneBuilder();
void LinkFrameInsertBuilder();
void LinkSwitchPaneBuilder();
void LinkCasePaneBuilder();
void LinkCustomButtonBuilder();
void LinkButtonBuilder();
void LinkMenuPopupBuilder();
void LinkFlyoutPopupBuilder();
void LinkMenuBarPaneBuilder();
void LinkIconButtonBuilder();
void LinkIconButtonDropDownBuilder();
void LinkStaticTextBuilder();
void LinkStaticImageBuilder();
void LinkSystemControlBuilder();
void LinkSystemButtonBuilder();
void LinkPushButtonBuilder();
void LinkCheckButtonBuilder();
void LinkRadioButtonBuilder();
void LinkSystemPaneBuilder();
void LinkMDIPaneBuilder();
void LinkScrollPaneBuilder();
void LinkScalePaneBuilder();
void LinkZoomPaneBuilder();
void LinkScrollerBuilder();
void LinkEditStringBuilder();
void LinkEditNumberBuilder();
void LinkAngleSliderBuilder();
void LinkPopupSliderBuilder();
void LinkCustomSliderBuilder();
void LinkKovraSliderBuilder();
void LinkScrollBarBuilder();
void LinkSizeBoxBuilder();
void LinkCustomScrollbarBuilder();
void LinkSizeBarBuilders();
void LinkRadioPopupBuilder();
void LinkSwitchPopupBuilder();
void LinkComboBoxBuilder();
void LinkEditSliderBuilder();
void LinkEditPopupSliderBuilder();
void LinkZoomPanelBuilders();
void LinkProgressBarBuilders();
void LinkGridPaneBuilder();
void LinkToolButtonBuilders();
void LinkTabbedFrameBuilders();
void LinkTabEnclosureBuilders();
void LinkSheetBuilder();
void LinkListSheetBuilder();
void LinkCellSheetBuilder();
void LinkListBoxBuilder();

void ForceLinkPaneBuilders()
{
    LinkPaneBuilder();
    LinkFramePaneBuilder();
    LinkGroupPaneBuilder();
    LinkFrameInsertBuilder();
    LinkSwitchPaneBuilder();
    LinkCasePaneBuilder();
    LinkCustomButtonBuilder();
    LinkButtonBuilder();
    LinkMenuPopupBuilder();
    LinkFlyoutPopupBuilder();
    LinkMenuBarPaneBuilder();
    LinkIconButtonBuilder();
    LinkIconButtonDropDownBuilder();
    LinkStaticTextBuilder();
    LinkStaticImageBuilder();
    LinkSystemControlBuilder();
    LinkSystemButtonBuilder();
    LinkPushButtonBuilder();
    LinkCheckButtonBuilder();
    LinkRadioButtonBuilder();
    LinkSystemPaneBuilder();
    LinkMDIPaneBuilder();
    LinkScrollPaneBuilder();
    LinkScalePaneBuilder();
    LinkZoomPaneBuilder();
    LinkScrollerBuilder();
    LinkEditStringBuilder();
    LinkEditNumberBuilder();
    LinkAngleSliderBuilder();
    LinkPopupSliderBuilder();
    LinkCustomSliderBuilder();
    LinkKovraSliderBuilder();
    LinkScrollBarBuilder();
    LinkSizeBoxBuilder();
    LinkCustomScrollbarBuilder();
    LinkSizeBarBuilders();
    LinkRadioPopupBuilder();
    LinkSwitchPopupBuilder();
    LinkComboBoxBuilder();
    LinkEditSliderBuilder();
    LinkEditPopupSliderBuilder();
    LinkZoomPanelBuilders();
    LinkProgressBarBuilders();
    LinkGridPaneBuilder();
    LinkToolButtonBuilders();
    LinkTabbedFrameBuilders();
    LinkTabEnclosureBuilders();
    LinkSheetBuilder();
    LinkListSheetBuilder();
    LinkCellSheetBuilder();
    LinkListBoxBuilder();
}

}  // namespace Tarvik

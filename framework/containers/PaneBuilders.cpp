// Each pane class's file defines an empty function; calling them all here makes a program
// that builds layouts link every pane builder, whose registration is a static object.
#include "framework/containers/CPane.h"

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
}

}  // namespace Tarvik

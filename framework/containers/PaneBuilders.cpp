// Each pane class's file defines an empty function; calling them all here makes a program
// that builds layouts link every pane builder, whose registration is a static object.
#include "framework/containers/CPane.h"

namespace Tarvik {

void LinkPaneBuilder();

void ForceLinkPaneBuilders()
{
    LinkPaneBuilder();
}

}  // namespace Tarvik

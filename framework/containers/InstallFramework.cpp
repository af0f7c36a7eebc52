#include "framework/containers/InstallFramework.h"

#include "framework/containers/CMDIPane.h"
#include "framework/containers/PaneBuilders.h"
#include "framework/controls/CRadioListControl.h"
#include "framework/controls/CScrollBar.h"
#include "framework/controls/CSizeBox.h"
#include "framework/controls/CSystemControl.h"
#include "framework/process/Registries.h"
#include "framework/views/WindowHooks.h"
#include "framework/views/WindowLayer.h"
#include "platform/controls/NativeControls.h"
#include "platform/gdi/Gdi.h"

namespace Tarvik {

// Bottom up: each layer's implementations go in before anything above them can call.
void InstallFramework()
{
    // What must outlive every object of the framework: the service holders and the tip timer.
    MakeProcessStatics();
    // The drawing layer, under the window system: window painting, owner-drawn menu DCs.
    platform::gdi::InstallDrawing();
    // The native controls that paint themselves with it: the edit and combo-box classes.
    platform::controls::InstallNativeControls();
    // Views, under the core's process: the core's window layer (windows under the mouse,
    // popups, tips, timers' native windows, hot keys), the tip text, the window kinds'
    // MDI client, the root view finder and the reporter's native alert.
    InstallWindowLayer();
    // Controls, under a window: native controls' notifications, native scroll bars, the
    // size box, the owner-drawn rows of combo boxes and radio popups.
    InstallNativeControlHooks();
    InstallScrollBarHooks();
    InstallSizeBoxHooks();
    InstallListControlHooks();
    // Containers, under a window: the MDI pane and its client window.
    InstallMDIPaneHooks();
    RequireWholeWindowHooks();
    // Every class a layout text may name, from the builder tables.
    ForceLinkPaneBuilders();
}

}  // namespace Tarvik

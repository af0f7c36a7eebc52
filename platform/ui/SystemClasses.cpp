// The window classes the system itself provides, registered before the first
// window is made.
#include <mutex>

#include "platform/ui/Edit.h"
#include "platform/ui/EditLook.h"
#include "platform/ui/Mdi.h"
#include "platform/ui/State.h"
#include "platform/ui/ToolTips.h"

namespace platform::ui {

void detail::RegisterSystemClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct {
            const char16_t* name;
            WindowProc proc;
        } const kClasses[] = {
            {kToolTipsClassName, &ToolTipWindowProc},
            {kMdiClientClassName, &MdiClientWindowProc},
            {kEditClassName, &detail::EditWindowProc},
        };
        for (const auto& c : kClasses) {
            WindowClassEx wc;
            wc.style = kCsHRedraw | kCsVRedraw;
            wc.proc = c.proc;
            wc.className = c.name;
            RegisterClassEx(wc);
        }
    });
}

}  // namespace platform::ui

// The window classes the system itself provides, registered before the first
// window is made.
#include <mutex>

#include "platform/ui/ComboBox.h"
#include "platform/ui/ComboLook.h"
#include "platform/ui/Edit.h"
#include "platform/ui/EditLook.h"
#include "platform/ui/Mdi.h"
#include "platform/ui/ScrollBar.h"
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
            uint32_t extraStyle;
        } const kClasses[] = {
            {kToolTipsClassName, &ToolTipWindowProc, 0},
            {kMdiClientClassName, &MdiClientWindowProc, 0},
            // ---- controls ----
            {kButtonClassName, &ButtonWindowProc, kCsDblClks},
            {kStaticClassName, &StaticWindowProc, 0},
            {kEditClassName, &detail::EditWindowProc, 0},
            {kComboBoxClassName, &detail::ComboBoxWindowProc, kCsDblClks},
            {kComboListClassName, &detail::ComboListWindowProc, 0},
            {kScrollBarClassName, &detail::ScrollBarWindowProc, 0},
        };
        for (const auto& c : kClasses) {
            WindowClassEx wc;
            wc.style = kCsHRedraw | kCsVRedraw | c.extraStyle;
            wc.proc = c.proc;
            wc.className = c.name;
            // The records are complete; a name a program took first keeps its own class.
            (void)RegisterClassEx(wc);
        }
    });
}

}  // namespace platform::ui

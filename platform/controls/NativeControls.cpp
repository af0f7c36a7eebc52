// Adding the native controls to the system's classes.
#include "platform/controls/NativeControls.h"

#include "platform/controls/ComboBox.h"
#include "platform/controls/Edit.h"
#include "platform/controls/Procedures.h"
#include "platform/ui/SystemClasses.h"

namespace platform::controls {

// Registration is table-driven: each row gives a class name, its procedure and any style beyond
// the common ones. A fresh WindowClassEx per row keeps one class's settings from carrying over
// into the next.
void InstallNativeControls()
{
    struct {
        const char16_t* name;
        ui::WindowProc proc;
        uint32_t extraStyle;
    } const kClasses[] = {
        {ui::kEditClassName, &ui::native::EditWindowProc, 0},
        {ui::kComboBoxClassName, &ui::native::ComboBoxWindowProc, ui::kCsDblClks},
        {ui::kComboListClassName, &ui::native::ComboListWindowProc, 0},
    };
    for (const auto& c : kClasses) {
        ui::WindowClassEx wc;
        // Both redraw styles make a change of width or height repaint the whole control.
        wc.style = ui::kCsHRedraw | ui::kCsVRedraw | c.extraStyle;
        wc.proc = c.proc;
        wc.className = c.name;
        ui::AddSystemClass(wc);
    }
}

}  // namespace platform::controls

// The window classes the system itself provides, registered before the first
// window is made.
#include "platform/ui/SystemClasses.h"

#include <mutex>
#include <vector>

#include "platform/ui/Mdi.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/State.h"
#include "platform/ui/ToolTips.h"

namespace platform::ui {

namespace {

// The classes added from above, and whether the system's classes are registered yet.
struct AddedClasses {
    std::mutex lock;
    std::vector<WindowClassEx> classes;
    bool registered = false;
};

AddedClasses& Added()
{
    static AddedClasses added;
    return added;
}

}  // namespace

void AddSystemClass(const WindowClassEx& windowClass)
{
    AddedClasses& added = Added();
    {
        std::lock_guard hold(added.lock);
        for (const WindowClassEx& c : added.classes)
            if (c.className == windowClass.className)
                return;
        added.classes.push_back(windowClass);
        if (!added.registered)
            return;
    }
    // The record is complete; a name a program took first keeps its own class.
    (void)RegisterClassEx(windowClass);
}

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
        std::vector<WindowClassEx> added;
        {
            std::lock_guard hold(Added().lock);
            Added().registered = true;
            added = Added().classes;
        }
        for (const WindowClassEx& wc : added)
            (void)RegisterClassEx(wc);
    });
}

}  // namespace platform::ui

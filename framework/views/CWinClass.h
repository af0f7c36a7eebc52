// The window-system classes of framework windows, registered on first use and
// unregistered when the services go at exit; the procedures that hand their
// messages to the framework window; the names and kind codes an application may
// override; and the native alert.
//
// Threads: main thread only. The class services are made lazily.
#pragma once

#include <cstdint>
#include <string>

#include "framework/core/CString.h"
#include "platform/ui/Handles.h"
#include "platform/ui/Windows.h"

namespace Tarvik {

class CWinClass {
public:
    // Throws the system error of a failed registration that left an error code; a
    // failure without one leaves the atom 0.
    CWinClass(const CString& name, uint32_t style, platform::ui::WindowProc proc);
    CWinClass(const CWinClass&) = delete;
    CWinClass& operator=(const CWinClass&) = delete;
    virtual ~CWinClass();

    const std::u16string& GetName() const { return name_; }
    uint16_t GetAtom() const { return atom_; }

private:
    std::u16string name_;
    uint16_t atom_ = 0;
};

class CWindowClass : public CWinClass {
public:
    // The top-level class: the name of kind 1, own device contexts.
    CWindowClass();
    CWindowClass(const CString& name, uint32_t style);

    static CWindowClass* Get(bool create);
};

class CChildWindowClass : public CWindowClass {
public:
    CChildWindowClass();
    static CChildWindowClass* Get(bool create);
};

class CLayeredWindowClass : public CWindowClass {
public:
    CLayeredWindowClass();
    static CLayeredWindowClass* Get(bool create);
};

class CMDIDocClass : public CWinClass {
public:
    CMDIDocClass();
    static CMDIDocClass* Get(bool create);
};

// Class styles of the framework's classes. No class asks for double clicks: views
// count clicks themselves.
enum : uint32_t {
    kFrameworkClassStyle = platform::ui::kCsOwnDc | platform::ui::kCsHRedraw | platform::ui::kCsVRedraw,
    kLayeredClassStyle = platform::ui::kCsHRedraw | platform::ui::kCsVRedraw,
};

// The process object answers first; without an answer the framework's own name or
// code applies.
const char* GetWindowClassName(uint32_t kind);
uint32_t GetWindowKindCode(uint32_t kind);

// No exception leaves these: what a handler throws is reported and 0 answered.
platform::ui::LRESULT FrameworkWindowProc(platform::ui::HWND window, uint32_t message, platform::ui::WPARAM wParam,
                                          platform::ui::LPARAM lParam);
platform::ui::LRESULT MDIChildWindowProc(platform::ui::HWND window, uint32_t message, platform::ui::WPARAM wParam,
                                         platform::ui::LPARAM lParam);

// The system's exclamation sound (kept with the core's alert hooks, which beep too).
void Beep();

// Kinds: 1 OK and Cancel, 2 and 7 Yes and No, 3, 6 and 8 Yes, No and Cancel, 4 Retry
// and Cancel, 5 Abort, Retry and Ignore, others OK. Icons: 1 information, 2
// question, 3 warning, 4 error. Modality: 1 task, 2 system, others application.
// The default button and the result are alert ids (ids::alertOk, alertCancel,
// alertOther); the result stays 0 for an answer the kind does not know. A failure
// answers Cancel and beeps.
void ShowNativeAlert(uint32_t& result, uint32_t kind, uint32_t icon, uint32_t modality, const CString& message,
                     const CString& explanation, const CString& title, uint32_t defaultButton,
                     platform::ui::HWND owner);

}  // namespace Tarvik

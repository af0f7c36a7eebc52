/*
 * Registers the native window classes, chooses window class names and kind codes, and shows native
 * alerts. A class's Get goes through GetClassService to a service object, whose construction
 * registers the class and whose destruction unregisters it. Names and codes come from the process
 * object if it has an answer and from the built-in tables otherwise. ShowNativeAlert translates
 * kinds, icons and modality to message box bits, runs the box between BeginModal and EndModal, and
 * translates the button back to an alert id.
 */
#include "framework/views/CWinClass.h"

#include "framework/core/CException.h"
#include "framework/process/CProcess.h"
#include "framework/core/CService.h"
#include "framework/process/Framework.h"
#include "framework/process/Registries.h"
#include "framework/graphics/CDesktop.h"
#include "platform/ui/MessageBoxes.h"
#include "rtl/Dextrel.h"

namespace Tarvik {

namespace {

namespace ui = platform::ui;

// The window system keeps its class table in function-local statics; touching them
// before a class holder exists lets them outlive the holders at exit, when the
// holders unregister their classes.
void TouchWindowSystemTables()
{
    // The initializer of a static local runs once, so later calls cost only a check. The two calls
    // inside matter for what they touch; their results are dropped.
    static const bool touched = [] {
        (void)ui::GetThreadWindows(0);
        (void)ui::UnregisterClass(std::u16string(), nullptr);
        return true;
    }();
    (void)touched;
}

template <typename T>
T* GetClassService(bool create)
{
    // This has to come before Get, which may construct the holder: statics are destroyed in
    // reverse order of construction, so what is made first here goes last.
    TouchWindowSystemTables();
    return CServiceT<T>::Get(create);
}

// Asks through GetWindowClassName, so a process that overrides a name must be in place before the
// class object is first built.
CString ClassNameOfKind(uint32_t kind)
{
    CString name;
    name.SetUTF8(GetWindowClassName(kind));
    return name;
}

}  // namespace

// ---- classes -----------------------------------------------------------------

CWinClass::CWinClass(const CString& name, uint32_t style, ui::WindowProc proc)
{
    // The converted name is kept because the destructor needs it again to unregister the class.
    name.GetWString(name_);
    ui::WindowClassEx record;
    record.style = style;
    record.proc = proc;
    record.classExtra = 0;
    record.windowExtra = 4;
    record.instance = GetAppInstance();
    record.className = name_;
    // If the error is thrown from here, the destructor does not run for this half-built object, so
    // a class that was not registered is not unregistered.
    atom_ = ui::RegisterClassEx(record);
    if (atom_ == 0)
        ThrowLastError();
}

CWinClass::~CWinClass()
{
    (void)ui::UnregisterClass(name_, GetAppInstance());
}

CWindowClass::CWindowClass() : CWindowClass(ClassNameOfKind(1), kFrameworkClassStyle) {}

CWindowClass::CWindowClass(const CString& name, uint32_t style) : CWinClass(name, style, &FrameworkWindowProc) {}

CWindowClass* CWindowClass::Get(bool create)
{
    return GetClassService<CWindowClass>(create);
}

CChildWindowClass::CChildWindowClass() : CWindowClass(ClassNameOfKind(8), kFrameworkClassStyle) {}

CChildWindowClass* CChildWindowClass::Get(bool create)
{
    return GetClassService<CChildWindowClass>(create);
}

// The layered style leaves out kCsOwnDc, because the window system does not allow a layered window
// in a class with its own device contexts.
CLayeredWindowClass::CLayeredWindowClass() : CWindowClass(ClassNameOfKind(5), kLayeredClassStyle) {}

CLayeredWindowClass* CLayeredWindowClass::Get(bool create)
{
    return GetClassService<CLayeredWindowClass>(create);
}

// Derives from CWinClass directly because CWindowClass fixes the procedure to FrameworkWindowProc,
// and MDI documents need MDIChildWindowProc.
CMDIDocClass::CMDIDocClass() : CWinClass(ClassNameOfKind(7), kFrameworkClassStyle, &MDIChildWindowProc) {}

CMDIDocClass* CMDIDocClass::Get(bool create)
{
    return GetClassService<CMDIDocClass>(create);
}

// ---- names and kind codes ------------------------------------------------------

const char* GetWindowClassName(uint32_t kind)
{
    if (CProcess* process = CProcess::Get()) {
        const char* name = process->GetWindowClassName(kind);
        // A null or empty name counts as no answer and falls through to the built-in one.
        if (name != nullptr && name[0] != 0)
            return name;
    }
    return GetBuiltInWindowClassName(kind);
}

uint32_t GetWindowKindCode(uint32_t kind)
{
    if (CProcess* process = CProcess::Get()) {
        uint32_t code = process->GetWindowKindCode(kind);
        // Zero means the process has no code of its own, so an override cannot choose 0.
        if (code != 0)
            return code;
    }
    return GetBuiltInWindowKindCode(kind);
}

// ---- native alert ------------------------------------------------------------------

namespace {

// One row of the button table. A null pointer means that no alert id selects that button as the
// default; the first button needs no entry, because it is the default when nothing matches.
struct AlertButtons {
    uint32_t type;
    // The alert ids that make the second and the third button the default.
    uint32_t* second;
    uint32_t* third;
};

AlertButtons ButtonsOfKind(uint32_t kind)
{
    // The ids must agree with AlertIdOfAnswer. In kind 5 the buttons are Abort, Retry and Ignore,
    // which answer Cancel, OK and Other, so alertOk selects the second button and alertOther the
    // third.
    switch (kind) {
        case 1: return {ui::kMbOkCancel, &ids::alertCancel, nullptr};
        case 2:
        case 7: return {ui::kMbYesNo, &ids::alertOther, nullptr};
        case 3:
        case 6:
        case 8: return {ui::kMbYesNoCancel, &ids::alertOther, &ids::alertCancel};
        case 4: return {ui::kMbRetryCancel, &ids::alertCancel, nullptr};
        case 5: return {ui::kMbAbortRetryIgnore, &ids::alertOk, &ids::alertOther};
        default: return {ui::kMbOk, nullptr, nullptr};
    }
}

uint32_t DefaultButtonBits(const AlertButtons& buttons, uint32_t defaultButton)
{
    if (buttons.second != nullptr && defaultButton == *buttons.second)
        return ui::kMbDefButton2;
    if (buttons.third != nullptr && defaultButton == *buttons.third)
        return ui::kMbDefButton3;
    // No bits leave the first button as the default, also for an id that the kind does not have.
    return 0;
}

uint32_t IconBits(uint32_t icon)
{
    switch (icon) {
        case 1: return ui::kMbIconInformation;
        case 2: return ui::kMbIconQuestion;
        case 3: return ui::kMbIconWarning;
        case 4: return ui::kMbIconError;
        default: return 0;
    }
}

uint32_t ModalityBits(uint32_t modality)
{
    switch (modality) {
        case 1: return ui::kMbTaskModal;
        case 2: return ui::kMbSystemModal;
        default: return 0;  // application-modal
    }
}

uint32_t AlertIdOfAnswer(int answer)
{
    switch (answer) {
        case ui::kIdOk:
        case ui::kIdYes:
        case ui::kIdRetry: return ids::alertOk;
        case ui::kIdCancel:
        case ui::kIdAbort: return ids::alertCancel;
        case ui::kIdNo:
        case ui::kIdIgnore: return ids::alertOther;
        default: return 0;
    }
}

ui::HWND ApplicationWindow()
{
    CProcess* process = CProcess::Get();
    return process != nullptr ? process->GetWindowHandle() : nullptr;
}

int RunAlertBox(uint32_t kind, uint32_t icon, uint32_t modality, const CString& message, const CString& explanation,
                const CString& title, uint32_t defaultButton, ui::HWND owner)
{
    CString text(message);
    // A blank line separates the message from the explanation; without an explanation no trailing
    // line breaks are added.
    if (!explanation.IsEmpty())
        text = text + CString("\n\n") + explanation;
    AlertButtons buttons = ButtonsOfKind(kind);
    uint32_t type = buttons.type | DefaultButtonBits(buttons, defaultButton) | IconBits(icon) | ModalityBits(modality);
    if (RTL_IsRTL() != 0)
        type |= ui::kMbRight | ui::kMbRtlReading;
    std::u16string wideText, wideCaption;
    text.GetWString(wideText);
    title.GetWString(wideCaption);
    // An alert without an owner belongs to the application window, and to no window if there is no
    // process object.
    return ui::MessageBoxW(owner != nullptr ? owner : ApplicationWindow(), wideText.c_str(), wideCaption.c_str(), type);
}

void EndModalQuietly(CDesktop* desktop)
{
    // Null means that no modal state is waiting to be ended: either BeginModal did not complete or
    // EndModal was already tried.
    if (desktop == nullptr)
        return;
    try {
        desktop->EndModal();
    } catch (...) {
        // Already on the failure path of an alert, which lets nothing through.
    }
}

}  // namespace

void ShowNativeAlert(uint32_t& result, uint32_t kind, uint32_t icon, uint32_t modality, const CString& message,
                     const CString& explanation, const CString& title, uint32_t defaultButton, ui::HWND owner)
{
    result = 0;
    CDesktop* modalDesktop = nullptr;
    try {
        // The caller's strings are const, so copies are localized.
        CString text(message), more(explanation), caption(title);
        text.Localize();
        more.Localize();
        caption.Localize();
        CDesktop* desktop = CServiceT<CDesktop>::Get(true);
        desktop->BeginModal();
        // Recorded only after BeginModal has returned, so the failure path ends a modal state only
        // if one was begun.
        modalDesktop = desktop;
        int answer = RunAlertBox(kind, icon, modality, text, more, caption, defaultButton, owner);
        result = AlertIdOfAnswer(answer);
        // Cleared before EndModal: if that call throws, the handler must not end the same modal
        // state twice.
        modalDesktop = nullptr;
        desktop->EndModal();
    } catch (...) {
        // An alert always answers: a failure reads as Cancel and the user hears it.
        result = ids::alertCancel;
        EndModalQuietly(modalDesktop);
        Beep();
    }
}

}  // namespace Tarvik

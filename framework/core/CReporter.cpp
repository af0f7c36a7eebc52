#include "framework/core/CReporter.h"

#include <atomic>

namespace Tarvik {

namespace {
std::atomic<const CAlertHooks*> g_hooks{nullptr};
}

void CReporter::SetAlertHooks(const CAlertHooks* hooks)
{
    g_hooks.store(hooks);
}

CReporter::~CReporter() = default;

void CReporter::Report(const CException& exception)
{
    if (exception.IsSilent())
        return;
    const CAlertHooks* hooks = g_hooks.load();
    if (!exception.WantsAlert()) {
        if (hooks && hooks->beep)
            hooks->beep();
        return;
    }
    CString message;
    CString explanation;
    exception.GetTaskText(message);
    exception.GetErrorText(explanation);
    if (message.IsEmpty()) {
        message = explanation;
        explanation.Clear();
    }
    if (message.IsEmpty())
        message = "$$$/Tarvik/Reporter/Default=The operation could not be completed.";
    if (hooks && hooks->showAlert)
        hooks->showAlert(CString("$$$/Tarvik/Reporter/Title=Error"), message, explanation, 0, 4, 2);
}

void CReporter::ReportUnknown()
{
    Report(CException());
}

}  // namespace Tarvik

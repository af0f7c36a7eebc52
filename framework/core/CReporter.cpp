/*
 * Turns exceptions that escape a piece of work into a beep or an alert. RunReportingExceptions
 * converts whatever is thrown into the framework's exception type and hands it to the reporter
 * service, and Report then picks silence, a beep or an alert. Without installed hooks nothing is
 * shown or sounded.
 */
#include "framework/core/CReporter.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "framework/core/CService.h"

namespace Tarvik {

namespace {
std::atomic<const CAlertHooks*> g_hooks{nullptr};
}

// Only the pointer is stored, so the hooks must outlive their use; null removes them.
void CReporter::SetAlertHooks(const CAlertHooks* hooks)
{
    if (hooks != nullptr && (hooks->beep == nullptr || hooks->showAlert == nullptr)) {
        std::fprintf(stderr, "fatal: the reporter's alert hooks were installed without %s\n",
                     hooks->beep == nullptr ? "CAlertHooks::beep" : "CAlertHooks::showAlert");
        std::abort();
    }
    g_hooks.store(hooks);
}

CReporter::~CReporter() = default;

void CReporter::Report(const CException& exception)
{
    if (exception.IsSilent())
        return;
    const CAlertHooks* hooks = g_hooks.load();
    if (!exception.WantsAlert()) {
        if (hooks)
            hooks->beep();
        return;
    }
    CString message;
    CString explanation;
    exception.GetTaskText(message);
    exception.GetErrorText(explanation);
    // Without a task text the error text moves up, so the alert's main message is not left empty.
    if (message.IsEmpty()) {
        message = explanation;
        explanation.Clear();
    }
    if (message.IsEmpty())
        message = "$$$/Tarvik/Reporter/Default=The operation could not be completed.";
    if (hooks)
        hooks->showAlert(CString("$$$/Tarvik/Reporter/Title=Error"), message, explanation, 0, 4, 2);
}

void CReporter::ReportUnknown()
{
    Report(CException());
}

bool RunReportingExceptions(const std::function<void()>& body)
{
    try {
        try {
            body();
            return true;
        } catch (const CException&) {
            // Rethrown as it is, so the outer handler sees the exact exception type and all
            // reporting happens there.
            throw;
        } catch (const std::exception& e) {
            throw CError(CString(e.what()), false, true);
        } catch (...) {
            throw CException();
        }
    } catch (const CException& e) {
        CServiceT<CReporter>::Get(true)->Report(e);
    } catch (...) {
        // Making the framework exception failed (no memory for its text): report without it.
        CServiceT<CReporter>::Get(true)->ReportUnknown();
    }
    return false;
}

}  // namespace Tarvik

// The process-wide service that shows a caught framework exception to the user.
#pragma once

#include <functional>

#include "framework/core/CException.h"

namespace Tarvik {

// What reports are shown with: InitFramework() installs the beep and the window layer's
// native alert (ViewLayer.h), both members set; without them nothing is shown.
struct CAlertHooks {
    void (*beep)();
    // Shows the native alert: the three texts are given unlocalised; button set 0 is
    // a single OK, icon 4 the error icon, modality 2 system-modal.
    void (*showAlert)(const CString& title, const CString& message, const CString& explanation, int buttonSet, int icon,
                      int modality);
};

class CReporter {
public:
    virtual ~CReporter();
    virtual void Report(const CException& exception);
    virtual void ReportUnknown();

    static void SetAlertHooks(const CAlertHooks* hooks);
};

// Runs body and hands what it throws to the process's reporter: a framework exception as
// it is, a standard exception as an error carrying its text, anything else as a plain
// framework exception. True when body returned normally.
bool RunReportingExceptions(const std::function<void()>& body);

}  // namespace Tarvik

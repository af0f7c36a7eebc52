/*
 * Supplies the exception family's defaults: not silent, alert wanted, a general task text, an
 * empty error text and setters that discard their argument.
 */
#include "framework/core/CException.h"

namespace Tarvik {

CException::~CException() = default;

bool CException::IsSilent() const
{
    return false;
}
bool CException::WantsAlert() const
{
    return true;
}

// Calls the virtual GetTaskText, so a derived class changes both forms by overriding that one.
CString CException::GetTask() const
{
    CString s;
    GetTaskText(s);
    return s;
}

void CException::GetTaskText(CString& out) const
{
    out = "$$$/Tarvik/Exception/Task=The operation could not be completed.";
}

void CException::SetTask(const CString&) {}

CString CException::GetError() const
{
    CString s;
    GetErrorText(s);
    return s;
}

void CException::GetErrorText(CString& out) const
{
    out.Clear();
}

void CException::SetError(const CString&) {}

}  // namespace Tarvik

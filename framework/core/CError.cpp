/*
 * Keeps a task text, an error text and two flags per exception object, so what the setters store
 * is what the getters later copy out.
 */
#include "framework/core/CException.h"

namespace Tarvik {

CError::~CError() = default;

bool CError::IsSilent() const
{
    return silent_;
}
bool CError::WantsAlert() const
{
    return showAlert_;
}
void CError::GetTaskText(CString& out) const
{
    out = task_;
}
void CError::SetTask(const CString& text)
{
    task_ = text;
}
void CError::GetErrorText(CString& out) const
{
    out = error_;
}
void CError::SetError(const CString& text)
{
    error_ = text;
}

}  // namespace Tarvik

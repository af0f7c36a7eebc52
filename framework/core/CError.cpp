#include "framework/core/CException.h"

namespace Tarvik {

CError::~CError() = default;

bool CError::IsSilent() const
{
    return m_silent;
}
bool CError::WantsAlert() const
{
    return m_showAlert;
}
void CError::GetTaskText(CString& out) const
{
    out = m_task;
}
void CError::SetTask(const CString& text)
{
    m_task = text;
}
void CError::GetErrorText(CString& out) const
{
    out = m_error;
}
void CError::SetError(const CString& text)
{
    m_error = text;
}

}  // namespace Tarvik

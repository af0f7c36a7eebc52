/*
 * Answers an abort's two flags and gives its texts as strings holding a key path, an equals sign
 * and English wording.
 */
#include "framework/core/CException.h"

namespace Tarvik {

bool CAbort::IsSilent() const
{
    return silent_;
}
bool CAbort::WantsAlert() const
{
    return showAlert_;
}

void CAbort::GetTaskText(CString& out) const
{
    out = "$$$/Tarvik/Abort/Task=The operation was not completed.";
}

void CAbort::GetErrorText(CString& out) const
{
    out = "$$$/Tarvik/Abort/Error=The operation has been canceled.";
}

}  // namespace Tarvik

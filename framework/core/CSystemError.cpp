#include <cstdio>
#include <cstring>

#include "framework/core/CException.h"
#include "framework/core/ErrnoMap.h"

namespace Tarvik {

// The text is the C library's message for the errno the code came from; codes the
// framework fixes itself carry their own texts. Like the system's messages these
// have no "$$$/" key and are shown unchanged.
void CSystemError::GetErrorText(CString& out) const
{
    if (code_ == 0) {
        out = "$$$/Tarvik/SystemError/Win/Unknown=An unknown operating system error has occurred.";
        return;
    }
    std::string text = SystemErrorMessage(code_);
    if (text.empty()) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "System error %u.", code_);
        text = buffer;
    }
    out.SetUTF8(text.c_str());
}

}  // namespace Tarvik

#include "framework/core/CString.h"

namespace Tarvik {

// The wide (UTF-16) forms of every call always apply on this platform.
bool IsWindowsNT()
{
    return true;
}
bool IsWindowsXPOrLater()
{
    return true;
}
bool IsWindowsVistaOrLater()
{
    return true;
}

}  // namespace Tarvik

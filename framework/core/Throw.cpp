// One-line checks that turn failed calls into CSystemError throws.
#include "framework/core/CException.h"

namespace Tarvik {

void ThrowSystemError(uint32_t code)
{
    // Code 0 means no error, so ThrowLastError also returns normally when no error is recorded.
    if (code != 0)
        throw CSystemError(code);
}

void ThrowLastError()
{
    ThrowSystemError(GetLastError());
}

void ThrowIfNull(const void* p)
{
    if (p != nullptr)
        return;
    // A null pointer throws even when the last error is 0; out of memory then serves as the code.
    uint32_t code = GetLastError();
    throw CSystemError(code != 0 ? code : static_cast<uint32_t>(kErrorOutOfMemory));
}

void ThrowIfFailed(bool result)
{
    if (!result)
        throw CSystemError(GetLastError());
}

void ThrowIfNoMemory(const void* p)
{
    if (p == nullptr)
        throw CSystemError(static_cast<uint32_t>(kErrorOutOfMemory));
}

void ThrowCodeIfFailed(bool result, uint32_t code)
{
    if (!result)
        throw CSystemError(code);
}

}  // namespace Tarvik

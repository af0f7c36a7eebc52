// errno to the framework's error numbers over the platform's errno kinds, and their messages.
#pragma once

#include <cstdint>
#include <string>

namespace Tarvik {

// errno values without a row of their own keep their number under this flag, so
// that the code still names the Linux error.
constexpr uint32_t kErrnoCodeFlag = 0x20000000;

// The C library's message for the errno behind a code, or the framework's own text
// for the codes it throws itself; empty when there is none.
std::string SystemErrorMessage(uint32_t code);

}  // namespace Tarvik

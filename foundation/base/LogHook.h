#pragma once

// The values layer logs a few lines of its own (an object autoreleased with no pool,
// a pool's dump, an exception's Log). They go through one replaceable function so
// that the logging layer can route them to the shared log; until it does, lines at
// level 3 or below go to standard error as UTF-8.

#include <cstdarg>
#include <cstdint>

namespace qmfoundation::impl {

// Formats (foundation formatter) and writes one message at the level, or drops it.
using LogVHook = void (*)(int32_t level, const char* format, va_list args);

// Null restores the standard-error writer. Returns the previous hook.
LogVHook SetLogHook(LogVHook hook);
void LogThroughHook(int32_t level, const char* format, ...);
void LogThroughHookV(int32_t level, const char* format, va_list args);

}  // namespace qmfoundation::impl

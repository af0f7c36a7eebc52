/*
 * Sends the foundation layer's own log messages to one process-wide function pointer, or to a
 * standard-error writer while none is set. The variadic entry packs its arguments and passes them
 * to the va_list one, which picks the target anew for each message. The pointer is atomic, so it
 * can be swapped while other threads are logging.
 */
#include "foundation/base/LogHook.h"

#include <atomic>
#include <cstdio>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/data/String.h"

namespace qmfoundation::impl {

namespace {

constexpr int32_t kDefaultLevel = 3;

void WriteToStdErr(int32_t level, const char* format, va_list args)
{
    // Higher numbers are dropped: level 3 is written, level 4 is not.
    if (level > kDefaultLevel)
        return;
    QMRef<data::MutableString> line(data::MutableString::Create(0));
    line->AppendFormatV(format, args);
    // The text must outlive no pool: convert into a local buffer.
    static constexpr int32_t kLineBytes = 4096;
    char buffer[kLineBytes];
    line->GetCString(buffer, kLineBytes, util::UTF8::Shared());
    std::fprintf(stderr, "%s\n", buffer);
}

std::atomic<LogVHook> g_hook{nullptr};

}  // namespace

LogVHook SetLogHook(LogVHook hook)
{
    return g_hook.exchange(hook);
}

void LogThroughHookV(int32_t level, const char* format, va_list args)
{
    // Loaded once into a local, so that a concurrent SetLogHook(nullptr) cannot slip in between
    // the test and the call.
    LogVHook hook = g_hook.load();
    if (!hook)
        hook = WriteToStdErr;
    hook(level, format, args);
}

void LogThroughHook(int32_t level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    try {
        LogThroughHookV(level, format, args);
    } catch (...) {
        // The formatter or a hook may throw, and va_end has to run on that path too.
        va_end(args);
        throw;
    }
    va_end(args);
}

}  // namespace qmfoundation::impl

/*
 * Keeps one log for the process behind an atomic pointer. GetLog opens the file and publishes the
 * pointer; until then Printf returns without formatting. After that, Printf has Format build the
 * text in a heap buffer, turns it into a framework string and passes it to WriteEntry, which does
 * the writing under the log's lock.
 */
#include "vantorcommon/VantorLog.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include "framework/core/Files.h"

namespace VantorCommon {
namespace {

std::atomic<VantorLog*> g_log{nullptr};

// Whatever is thrown while the folders are set up ends in GetLog's catch, so the caller sees a
// null log.
Tarvik::CString LogFilePath()
{
    Tarvik::CDirectory appData(Tarvik::CDirectory::kApplicationData);
    Tarvik::CDirectory maker(appData, Tarvik::CString("Kovra"), true);
    Tarvik::CDirectory product(maker, Tarvik::CString("Vantor Lx4"), true);
    Tarvik::CString path = product.GetPath();
    path.AppendPathSeparator();
    path.Append(Tarvik::CString("VantorLog.txt"));
    return path;
}

}  // namespace

VantorLog::VantorLog(const Tarvik::CString& path)
{
    // Text mode: no translation on this platform.
    file_ = std::fopen(path.ToUTF8().c_str(), "w+");
}

VantorLog::~VantorLog()
{
    if (file_)
        std::fclose(file_);
}

void VantorLog::WriteEntry(const Tarvik::CString& text)
{
    // Level 0 turns the log off; the other values make no difference here.
    if (level_ == 0 || !file_)
        return;
    // The whole entry is built before the lock is taken and written with one call, so entries from
    // two threads do not mix.
    std::string entry = "<p>" + text.ToUTF8() + "</p>\n";
    Tarvik::CCriticalSectionLock guard(lock_);
    std::fwrite(entry.data(), 1, entry.size(), file_);
    // Hands the entry to the system at once, so it is not lost in the stdio buffer if the process
    // crashes.
    std::fflush(file_);
}

// Measures exactly before formatting, so that no conversion can outgrow the buffer.
int32_t VantorLog::Format(char** out, const char* format, va_list arguments)
{
    *out = nullptr;
    va_list measure;
    // Measuring uses up an argument list, and the real formatting below needs it again, hence the
    // copy.
    va_copy(measure, arguments);
    int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n < 0)
        return 0;
    // The count leaves out the terminator: "%d" with 42 measures 2 and allocates 3 bytes.
    char* buffer = static_cast<char*>(std::malloc(size_t(n) + 1));
    if (!buffer)
        return 0;
    std::vsnprintf(buffer, size_t(n) + 1, format, arguments);
    *out = buffer;
    return n;
}

void VantorLog::Printf(const char* format, ...)
{
    VantorLog* log = g_log.load();
    if (!log)
        return;
    va_list arguments;
    va_start(arguments, format);
    char* text = nullptr;
    int32_t n = Format(&text, format, arguments);
    va_end(arguments);
    Tarvik::CString message;
    // When formatting failed the message stays empty, and an empty paragraph is still written.
    if (text)
        message.SetUTF8(text, uint32_t(n));
    std::free(text);
    log->WriteEntry(message);
}

VantorLog* VantorLog::GetLog()
{
    if (VantorLog* log = g_log.load())
        return log;
    try {
        auto* log = new VantorLog(LogFilePath());
        // A log that did not open is not published, so the next call tries again.
        if (!log->IsOpen()) {
            delete log;
            return nullptr;
        }
        g_log.store(log);
        return log;
    } catch (...) {
        // Logging is optional: without a log file (or memory for one) callers write nothing.
        return nullptr;
    }
}

}  // namespace VantorCommon

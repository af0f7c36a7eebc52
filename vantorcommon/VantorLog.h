#pragma once
// The host log: messages written as HTML paragraphs to "VantorLog.txt" in
// "Kovra/Vantor Lx4" inside the user's application data folder; each process
// starts the file empty.
//
// The log is opened by GetLog, on first use; Printf writes only once it is open,
// so a process whose code never asks for the log writes nothing.
//
// Threading: writes are serialised by the log's lock; making the log is not locked.

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "framework/core/CCriticalSection.h"
#include "framework/core/CString.h"

namespace VantorCommon {

class VantorLog {
public:
    // Opens (and empties) the file at path; IsOpen tells whether that worked.
    explicit VantorLog(const Tarvik::CString& path);
    virtual ~VantorLog();
    VantorLog(const VantorLog&) = delete;
    VantorLog& operator=(const VantorLog&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    void SetLevel(int32_t level) { level_ = level; }
    // Writes "<p>", the text and "</p>\n" unchanged, and flushes.
    void WriteEntry(const Tarvik::CString& text);

    // Writes one entry when the process's log is open.
    static void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // The process's log, made and opened on first use; null when the file cannot be opened.
    static VantorLog* GetLog();
    // Formats into a new buffer that the caller frees with std::free; answers the
    // character count, or 0 and a null pointer when no buffer can be had.
    static int32_t Format(char** out, const char* format, va_list arguments);

private:
    FILE* file_ = nullptr;
    Tarvik::CCriticalSection lock_;
    int32_t level_ = 3;
};

}  // namespace VantorCommon

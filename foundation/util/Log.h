#pragma once
// Logging. A log has a level and a sink: a message carries a level from 0 (most
// severe) to 4 (debug) and is written only when its level is not above the log's.
// One process-wide shared log serves every component; free functions at fixed levels
// are its front-ends. Formats are the foundation formatter's ("%@" for objects).
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/base/IQMType.h"

namespace qmfoundation::data {
class IQMString;
}

namespace qmfoundation::util {

constexpr int32_t kLogFatal = 0;
constexpr int32_t kLogError = 1;
constexpr int32_t kLogWarning = 2;
constexpr int32_t kLogInfo = 3;
constexpr int32_t kLogDebug = 4;

class IQMLog : public IQMType {
public:
    virtual int32_t Level() const = 0;
    virtual void SetLevel(int32_t level) = 0;
    // Writes the message when its level passes.
    virtual void Log(int32_t level, data::IQMString* message) = 0;
    // Formats and writes when the level passes; nothing is formatted otherwise.
    virtual void LogV(int32_t level, const char* format, va_list args) = 0;
    virtual void LogF(int32_t level, const char* format, ...) = 0;
    // The sink: writes unconditionally.
    virtual void Write(int32_t level, data::IQMString* message) = 0;
};

// The shared log, not owned by the caller; the standard-error log at level 3 until
// SetSharedLog replaces it.
IQMLog* SharedLog();
// Retains the new log; the previous one goes to the calling thread's pool.
void SetSharedLog(IQMLog* log);

void LogAt(int32_t level, const char* format, ...);
void LogFatal(const char* format, ...);
void LogError(const char* format, ...);
void LogInfo(const char* format, ...);
void LogDebug(const char* format, ...);

}  // namespace qmfoundation::util

namespace qmfoundation::impl {

// Level filter and formatting; the sink (Write) and the counting are the subclass's.
class AbstractLog : public util::IQMLog {
public:
    int32_t Level() const override { return level_.load(std::memory_order_relaxed); }
    void SetLevel(int32_t level) override { level_.store(level, std::memory_order_relaxed); }
    void Log(int32_t level, data::IQMString* message) override;
    void LogV(int32_t level, const char* format, va_list args) override;
    void LogF(int32_t level, const char* format, ...) override;

protected:
    AbstractLog() = default;

private:
    std::atomic<int32_t> level_{util::kLogInfo};
};

}  // namespace qmfoundation::impl

namespace qmfoundation::util {

// Time-stamped lines on a stream (standard error unless told otherwise):
// "YYYY-MM-DD hh:mm:ss : text", local time, at most 4095 bytes of UTF-8 text, one
// line per message, flushed per line; a UTF-8 byte-order mark first when the stream
// stands at the start of an empty file. Lines from different threads never
// interleave: each is written under the stream's own lock.
class StdErrLog final : public QMRefCountT<impl::AbstractLog> {
public:
    static constexpr size_t kLineBytes = 4096;

    // New log (count 1) at level 3 on standard error.
    static StdErrLog* Create();
    // New log on another stream (which the caller keeps open while the log lives).
    static StdErrLog* CreateForStream(FILE* stream);

    void Write(int32_t level, data::IQMString* message) override;

private:
    explicit StdErrLog(FILE* stream);
    FILE* StreamNow() const;

    FILE* stream_;  // null: whatever stderr is at the time of writing
};

}  // namespace qmfoundation::util

namespace qmfoundation::win32 {

// The system log (syslog, ident = the application name) in place of an event log:
// levels -1, 3 and 4 as information (0x40000001), 2 as a warning (0x80000002), 0, 1
// and every other level as an error (0xC0000003).
class EventLog final : public util::QMRefCountT<impl::AbstractLog> {
public:
    enum EventType : int32_t { kError = 1, kWarning = 2, kInformation = 4 };
    static constexpr uint32_t kErrorEvent = 0xC0000003u;
    static constexpr uint32_t kWarningEvent = 0x80000002u;
    static constexpr uint32_t kInformationEvent = 0x40000001u;
    static constexpr int32_t kCopiedUnits = 512;

    // Where reports go; tests replace it to see them.
    using Reporter = void (*)(int32_t eventType, uint32_t eventId, const std::string& appName,
                              const std::string& message);
    // Null restores the system log. Returns the previous reporter.
    static Reporter SetReporter(Reporter reporter);

    // New (count 1) / autoreleased, at level 3.
    static EventLog* Create(data::IQMString* appName);
    static EventLog* Make(data::IQMString* appName);

    void Write(int32_t level, data::IQMString* message) override;

private:
    explicit EventLog(data::IQMString* appName);
    ~EventLog() override;

    data::IQMString* appName_;
};

}  // namespace qmfoundation::win32

#include "foundation/util/Log.h"

#include <sys/stat.h>

#include <mutex>

#include "foundation/base/LogHook.h"
#include "foundation/data/String.h"
#include "foundation/system/RuntimeText.h"
#include "foundation/base/SharedInstance.h"
#include "platform/os/SysLog.h"
#include "platform/os/Time.h"

namespace qmfoundation {
namespace {

// The logger lock guards only the shared-log pointer: messages are filtered,
// formatted and written outside it.
std::mutex& LoggerLock()
{
    static auto* lock = new std::mutex();
    return *lock;
}

util::IQMLog* g_sharedLog = nullptr;   // one reference, guarded by the logger lock
util::IQMLog* g_defaultLog = nullptr;  // the registry's slot

IQMType* CreateDefaultLog()
{
    return util::StdErrLog::Create();
}

void LogThroughSharedLog(int32_t level, const char* format, va_list args)
{
    util::SharedLog()->LogV(level, format, args);
}

// Lines that the values layer logs (an object autoreleased without a pool, pool dumps,
// exceptions) go to the shared log once logging is linked in.
[[maybe_unused]] const bool g_hookInstalled = [] {
    impl::SetLogHook(LogThroughSharedLog);
    return true;
}();

void SharedLogV(int32_t level, const char* format, va_list args)
{
    util::SharedLog()->LogV(level, format, args);
}

// One line buffer for the process. Its lock is taken inside the stream's lock, so
// lines written through other FILE users still never interleave with ours.
std::mutex& LineLock()
{
    static auto* lock = new std::mutex();
    return *lock;
}

char g_line[util::StdErrLog::kLineBytes];

// True when the stream stands at the very start of an empty file (or of a stream
// that is no file), where a new log file begins with the byte-order mark.
bool AtStartOfEmptyStream(FILE* stream)
{
    if (ftell(stream) != 0)
        return false;
    struct stat info {};
    if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode))
        return true;
    return info.st_size == 0;
}

}  // namespace

// ---- AbstractLog

namespace impl {

void AbstractLog::Log(int32_t level, data::IQMString* message)
{
    if (level > Level())
        return;
    Write(level, message);
}

void AbstractLog::LogV(int32_t level, const char* format, va_list args)
{
    if (level > Level())
        return;
    QMRef<data::MutableString> text(data::MutableString::Create(0));
    text->AppendFormatV(format, args);
    Log(level, text.get());
}

void AbstractLog::LogF(int32_t level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    try {
        LogV(level, format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

}  // namespace impl

// ---- shared log and front-ends

namespace util {

IQMLog* SharedLog()
{
    std::lock_guard<std::mutex> lock(LoggerLock());
    if (!g_sharedLog) {
        auto* log =
            static_cast<IQMLog*>(base::SharedInstance(CreateDefaultLog, reinterpret_cast<IQMType**>(&g_defaultLog)));
        g_sharedLog = QMRetain(log);
    }
    return g_sharedLog;
}

void SetSharedLog(IQMLog* log)
{
    IQMLog* previous;
    {
        std::lock_guard<std::mutex> lock(LoggerLock());
        previous = g_sharedLog;
        g_sharedLog = QMRetain(log);
    }
    QMAutoRelease(previous);
}

#define KV_LOG_FRONT_END(level)                                                                                        \
    va_list args;                                                                                                      \
    va_start(args, format);                                                                                            \
    try {                                                                                                              \
        SharedLogV(level, format, args);                                                                               \
    } catch (...) {                                                                                                    \
        va_end(args);                                                                                                  \
        throw;                                                                                                         \
    }                                                                                                                  \
    va_end(args)

void LogAt(int32_t level, const char* format, ...)
{
    KV_LOG_FRONT_END(level);
}

void LogFatal(const char* format, ...)
{
    KV_LOG_FRONT_END(kLogFatal);
}

void LogError(const char* format, ...)
{
    KV_LOG_FRONT_END(kLogError);
}

void LogInfo(const char* format, ...)
{
    KV_LOG_FRONT_END(kLogInfo);
}

void LogDebug(const char* format, ...)
{
    KV_LOG_FRONT_END(kLogDebug);
}

#undef KV_LOG_FRONT_END

// ---- StdErrLog

StdErrLog::StdErrLog(FILE* stream) : stream_(stream) {}

StdErrLog* StdErrLog::Create()
{
    return new StdErrLog(nullptr);
}

StdErrLog* StdErrLog::CreateForStream(FILE* stream)
{
    return new StdErrLog(stream);
}

FILE* StdErrLog::StreamNow() const
{
    return stream_ ? stream_ : stderr;
}

void StdErrLog::Write(int32_t, data::IQMString* message)
{
    FILE* stream = StreamNow();
    flockfile(stream);
    {
        std::lock_guard<std::mutex> lock(LineLock());
        platform::os::LocalTime now = platform::os::CurrentLocalTime();
        // Cut, never refused: the text converts as far as 4095 bytes hold it.
        g_line[0] = '\0';
        if (message)
            message->GetCString(g_line, int32_t(kLineBytes), UTF8::Shared());
        if (AtStartOfEmptyStream(stream))
            fwrite("\xEF\xBB\xBF", 1, 3, stream);
        fprintf(stream, "%04d-%02d-%02d %02d:%02d:%02d : %s\n", now.year, now.month, now.day, now.hour, now.minute,
                now.second, g_line);
        fflush(stream);
    }
    funlockfile(stream);
}

}  // namespace util

// ---- EventLog

namespace win32 {
namespace {

void ReportToSysLog(int32_t eventType, uint32_t, const std::string& appName, const std::string& message)
{
    platform::os::SysLogOpen(appName);
    auto severity = eventType == EventLog::kInformation ? platform::os::SysLogSeverity::kInformation
                    : eventType == EventLog::kWarning   ? platform::os::SysLogSeverity::kWarning
                                                        : platform::os::SysLogSeverity::kError;
    platform::os::SysLogWrite(severity, message);
}

std::atomic<EventLog::Reporter> g_reporter{nullptr};

}  // namespace

EventLog::Reporter EventLog::SetReporter(Reporter reporter)
{
    return g_reporter.exchange(reporter);
}

EventLog::EventLog(data::IQMString* appName)
    : appName_(appName ? static_cast<data::IQMString*>(appName->Copy()) : data::IQMString::Empty())
{
    platform::os::SysLogOpen(impl::StringToUTF8(appName_));
}

EventLog::~EventLog()
{
    QMRelease(appName_);
}

EventLog* EventLog::Create(data::IQMString* appName)
{
    return new EventLog(appName);
}

EventLog* EventLog::Make(data::IQMString* appName)
{
    return QMAutoRelease(Create(appName));
}

void EventLog::Write(int32_t level, data::IQMString* message)
{
    int32_t type = kError;
    uint32_t id = kErrorEvent;
    if (level == -1 || level == 3 || level == 4) {
        type = kInformation;
        id = kInformationEvent;
    } else if (level == 2) {
        type = kWarning;
        id = kWarningEvent;
    }
    std::string text;
    if (message && !message->Characters() && message->Length() > kCopiedUnits) {
        // Without contiguous storage only a bounded prefix is copied.
        char16_t units[kCopiedUnits];
        message->GetCharacters(units, 0, kCopiedUnits);
        QMRef<data::IQMString> head(data::IQMString::Create(units, kCopiedUnits));
        text = impl::StringToUTF8(head.get());
    } else {
        text = impl::StringToUTF8(message);
    }
    Reporter reporter = g_reporter.load();
    try {
        (reporter ? reporter : ReportToSysLog)(type, id, impl::StringToUTF8(appName_), text);
    } catch (...) {
        // A failed report is ignored: logging never fails its caller.
    }
}

}  // namespace win32
}  // namespace qmfoundation

// The library's process-wide state and its lock, shared by the wrappers.
#pragma once

#include <cstdint>
#include <exception>
#include <mutex>

namespace dextrel {

// Holds the library lock for a wrapper's whole call; the same thread may hold it again
// (a window procedure that draws through the library while a window is being made).
class LibraryLock {
public:
    LibraryLock();
    ~LibraryLock();
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;

private:
    std::recursive_mutex* held_ = nullptr;
};

// One line in the system log for what escaped an export.
void LogEscaped(const char* call, const char* what) noexcept;

// Runs an export's body at the C boundary: nothing may unwind into a C caller, so whatever
// the body throws (an allocation, a window procedure run inside the call) becomes the call's
// failure value and a log line.
template <class Result, class Body>
Result Guarded(const char* call, Result failure, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        LogEscaped(call, e.what());
    } catch (...) {
        LogEscaped(call, "an exception of unknown type");
    }
    return failure;
}

template <class Body>
void GuardedVoid(const char* call, Body&& body) noexcept
{
    try {
        body();
    } catch (const std::exception& e) {
        LogEscaped(call, e.what());
    } catch (...) {
        LogEscaped(call, "an exception of unknown type");
    }
}

// Read only while the library lock is held.
bool FlagOn();
int32_t ScriptCode();
void* StoredModule();

}  // namespace dextrel

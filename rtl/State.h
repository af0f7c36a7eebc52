// The library's process-wide state and its lock, shared by the wrappers.
#pragma once

#include <cstdint>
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

// Read only while the library lock is held.
bool FlagOn();
int32_t ScriptCode();
void* StoredModule();

}  // namespace dextrel

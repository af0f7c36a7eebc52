// A recursive process lock that does nothing once destroyed, so that objects torn
// down during exit can still enter and leave it harmlessly.
#pragma once

#include <atomic>
#include <mutex>

namespace Tarvik {

class CCriticalSection {
public:
    CCriticalSection();
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;
    ~CCriticalSection();

    void Enter();
    void Leave();

private:
    std::recursive_mutex mutex_;
    // Atomic so that the store in the destructor is kept: it is read after the end
    // of the object's lifetime, during exit.
    std::atomic<bool> usable_;
};

// Enters a section for the life of the scope.
class CCriticalSectionLock {
public:
    explicit CCriticalSectionLock(CCriticalSection& section) : section_(section) { section_.Enter(); }
    ~CCriticalSectionLock() { section_.Leave(); }
    CCriticalSectionLock(const CCriticalSectionLock&) = delete;
    CCriticalSectionLock& operator=(const CCriticalSectionLock&) = delete;

private:
    CCriticalSection& section_;
};

}  // namespace Tarvik

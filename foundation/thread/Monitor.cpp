/*
 * Lends monitors to objects by address from a shared list of reusable entries. Acquire finds or
 * assigns an entry and counts the use, Enter then locks it, and Exit undoes both. The cache's
 * mutex guards the list, keys and counts, but is not held while a thread waits for an entry.
 */
#include "foundation/thread/Monitor.h"

namespace qmfoundation::thread {
namespace {

IQMMonitor* EnterCacheMonitor(const void* key)
{
    return MonitorCache::Shared().Enter(key);
}

// Objects find their cache monitor through this hook as soon as the library is loaded.
[[maybe_unused]] const bool g_hookInstalled = [] {
    qmfoundation::impl::SetMonitorHook(EnterCacheMonitor);
    return true;
}();

}  // namespace

bool QMMonitor::Wait(uint32_t timeoutMillis)
{
    return state_.Wait(timeoutMillis);
}

void MonitorCache::Mon::Exit()
{
    // Entries are never freed, so this one may still be left after its use is given up. A thread
    // that has already taken it for another key blocks in Enter until Leave.
    MonitorCache::Shared().Release(this);
    Leave();
}

MonitorCache& MonitorCache::Shared()
{
    // Never destroyed: objects may still lock themselves during exit.
    static MonitorCache* cache = new MonitorCache();
    return *cache;
}

MonitorCache::MonitorCache()
{
    for (int i = 0; i < kPreallocated; ++i) {
        Mon* entry = new Mon();
        entry->next_ = head_;
        head_ = entry;
    }
}

MonitorCache::Mon* MonitorCache::Acquire(const void* key)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!key) {
        ++nullKeyEntry_.users_;
        return &nullKeyEntry_;
    }
    Mon* firstFree = nullptr;
    for (Mon* entry = head_; entry; entry = entry->next_) {
        if (entry->key_ == key) {
            ++entry->users_;
            return entry;
        }
        // Remembered but not taken yet: the key may still have its entry further down, and two
        // entries for one key would not exclude each other.
        if (!firstFree && !entry->key_)
            firstFree = entry;
    }
    Mon* entry = firstFree;
    if (!entry) {
        entry = new Mon();
        entry->next_ = head_;
        head_ = entry;
    }
    entry->key_ = key;
    ++entry->users_;
    return entry;
}

MonitorCache::Mon* MonitorCache::Enter(const void* key)
{
    Mon* entry = Acquire(key);
    // Called without the cache's mutex, which the current holder needs in Exit.
    entry->Enter();
    return entry;
}

void MonitorCache::Release(Mon* entry)
{
    std::lock_guard<std::mutex> guard(lock_);
    // The count includes nested and blocked users, so the key stays until the last one is done.
    if (entry->users_ > 0 && --entry->users_ == 0 && entry != &nullKeyEntry_)
        entry->key_ = nullptr;
}

int MonitorCache::EntryCount()
{
    std::lock_guard<std::mutex> guard(lock_);
    int count = 0;
    for (Mon* entry = head_; entry; entry = entry->next_)
        ++count;
    return count;
}

int MonitorCache::FreeEntryCount()
{
    std::lock_guard<std::mutex> guard(lock_);
    int count = 0;
    for (Mon* entry = head_; entry; entry = entry->next_)
        count += entry->key_ == nullptr;
    return count;
}

// Monitor() returns the monitor already entered, so nothing is entered here.
MonitorLock::MonitorLock(const IQMType* object) : monitor_(static_cast<QMMonitor*>(object->Monitor())) {}

MonitorLock::MonitorLock(Key key) : monitor_(MonitorCache::Shared().Enter(key.address)) {}

}  // namespace qmfoundation::thread

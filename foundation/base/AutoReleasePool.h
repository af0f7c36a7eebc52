#pragma once

// Per-thread autorelease pools. A pool collects references handed to it by
// AutoRelease and releases them when it is destroyed. Pools form a stack per thread
// through the per-thread record; a pool is only ever touched by the thread that
// opened it, so nothing here takes a lock.

#include <cstdint>
#include <memory>

#include "foundation/base/IQMType.h"

namespace qmfoundation::base {

class IQMAllocator;
class AutoReleasePool;

class IQMAutoReleasePool {
public:
    // References handed to the pool since it was opened.
    virtual uint32_t Count() const = 0;
    // Writes the pool's contents to the log at level 4.
    virtual void Dump() const = 0;
    // Drains the pool and makes the previous pool current again.
    virtual ~IQMAutoReleasePool() = default;
};

class AutoReleasePool final : public IQMAutoReleasePool, public thread::TLS::Base {
public:
    static constexpr uint32_t kBlockEntries = 127;

    // Opens a pool and makes it the calling thread's current pool.
    static AutoReleasePool* Create();
    // The calling thread's current pool, or null.
    static AutoReleasePool* Current();

    uint32_t Count() const override { return count_; }
    void Dump() const override;
    ~AutoReleasePool() override;
    void DestroyTLS() override { delete this; }

    // Takes over one reference (released at once while the pool drains).
    void Add(IQMType* object);

private:
    struct Block {
        Block* previous;
        IQMType* entries[kBlockEntries];
    };

    AutoReleasePool();
    AutoReleasePool(const AutoReleasePool&) = delete;
    AutoReleasePool& operator=(const AutoReleasePool&) = delete;

    uint32_t count_ = 0;
    uint32_t used_ = 0;
    Block* current_ = nullptr;
    AutoReleasePool* previous_ = nullptr;
    Block first_;
};

// Opens a pool for the length of a scope; the pool drains when the scope is left,
// also by an exception.
class AutoReleaseScope {
public:
    AutoReleaseScope() : pool_(AutoReleasePool::Create()) {}
    AutoReleaseScope(const AutoReleaseScope&) = delete;
    AutoReleaseScope& operator=(const AutoReleaseScope&) = delete;
    ~AutoReleaseScope() { delete pool_; }
    AutoReleasePool* Pool() const { return pool_; }

private:
    AutoReleasePool* pool_;
};

// A zero-filled block of `size` bytes from `allocator`, freed by it when the current
// pool drains. A null allocator throws QMNullPtr.
void* AllocateAutoReleased(uint32_t size, IQMAllocator* allocator);

}  // namespace qmfoundation::base

namespace qmfoundation::impl {

// Per-thread record. Other threads get theirs on first use and clean it up when the
// thread ends (thread part first, then the innermost pool); the main thread's record
// is static and left alone.
struct ThreadRecord {
    base::AutoReleasePool* pool = nullptr;
    thread::TLS::Base* thread = nullptr;
    bool isMain = false;
};

// The calling thread's record; null only while the thread is being torn down, after
// its clean-up ran.
ThreadRecord* CurrentThreadRecord();
// The per-thread clean-up, run at thread end (idempotent). Exceptions are swallowed.
void CleanUpThreadRecord();

}  // namespace qmfoundation::impl

/*
 * Keeps a stack of pools for each thread, holding objects whose release is put off until their
 * pool is destroyed. The thread's record points to the innermost pool and each pool links to the
 * one opened before it. Autoreleased objects go into the top pool; destroying a pool releases its
 * contents and uncovers the one below. The main thread uses a static record, while other threads
 * get one from the heap on first need, deleted as the thread ends. AllocateAutoReleased uses the
 * same mechanism for raw memory by wrapping the block in an autoreleased object.
 */
#include "foundation/base/AutoReleasePool.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "foundation/base/Allocator.h"
#include "foundation/base/Exceptions.h"
#include "foundation/base/LogHook.h"
#include "foundation/data/Data.h"
#include "foundation/data/String.h"

namespace qmfoundation::impl {

namespace {

bool OnMainThread()
{
    // On Linux the main thread's thread id equals the process id.
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

// Runs the per-thread clean-up when a thread other than the main one ends.
struct RecordCleaner {
    bool armed = false;
    ~RecordCleaner()
    {
        if (armed)
            CleanUpThreadRecord();
    }
};

ThreadRecord g_mainRecord{nullptr, nullptr, true};
thread_local ThreadRecord* t_record = nullptr;
thread_local bool t_cleanedUp = false;
thread_local RecordCleaner t_cleaner;

}  // namespace

ThreadRecord* CurrentThreadRecord()
{
    if (t_record)
        return t_record;
    // The clean-up has already run, so a new record would have nothing left to delete it.
    if (t_cleanedUp)
        return nullptr;
    if (OnMainThread()) {
        t_record = &g_mainRecord;
        return t_record;
    }
    t_record = new ThreadRecord();
    // Touching t_cleaner also makes the thread construct it, which is what registers its
    // destructor to run at thread exit.
    t_cleaner.armed = true;
    return t_record;
}

void CleanUpThreadRecord()
{
    ThreadRecord* record = t_record;
    // The main record is a static object and must never reach the delete below.
    if (!record || record->isMain)
        return;
    try {
        // t_record stays set until both teardowns are done, so objects released by them can still
        // find the record and its pool.
        if (thread::TLS::Base* owner = record->thread) {
            record->thread = nullptr;
            owner->DestroyTLS();
        }
        if (base::AutoReleasePool* pool = record->pool)
            pool->DestroyTLS();
    } catch (...) {
        // Runs as the thread ends: nobody is left to catch it, and the record must go regardless.
    }
    delete record;
    t_record = nullptr;
    t_cleanedUp = true;
}

IQMType* AutoReleaseDefault(IQMType* object)
{
    base::AutoReleasePool* pool = base::AutoReleasePool::Current();
    if (pool) {
        pool->Add(object);
        return object;
    }
    LogThroughHook(1, "*** IQMAutoReleasePool: Object %p of class %@ autoreleased with no pool in place - just leaking",
                   static_cast<void*>(object), ClassName(object));
    return object;
}

}  // namespace qmfoundation::impl

namespace qmfoundation::base {

AutoReleasePool::AutoReleasePool()
{
    first_.previous = nullptr;
    current_ = &first_;
}

AutoReleasePool* AutoReleasePool::Create()
{
    impl::ThreadRecord* record = impl::CurrentThreadRecord();
    if (!record)
        QMIllegalState::Throw("no per-thread record: the thread is ending");
    auto pool = new AutoReleasePool();
    pool->previous_ = record->pool;
    record->pool = pool;
    return pool;
}

AutoReleasePool* AutoReleasePool::Current()
{
    impl::ThreadRecord* record = impl::CurrentThreadRecord();
    return record ? record->pool : nullptr;
}

void AutoReleasePool::Add(IQMType* object)
{
    // current_ is null once the destructor has begun; an object added during the drain is released
    // at once, since no later drain would reach it.
    if (!current_) {
        object->Release();
        return;
    }
    // used_ counts entries in the newest block only; every older block in the chain is full. The
    // first block is part of the pool itself, so a small pool needs no further allocation.
    if (used_ == kBlockEntries) {
        Block* block = new Block;
        block->previous = current_;
        current_ = block;
        used_ = 0;
    }
    current_->entries[used_++] = object;
    ++count_;
}

AutoReleasePool::~AutoReleasePool()
{
    // The list is moved into locals and current_ cleared before anything is released, so that
    // objects autoreleased by a destructor cannot alter the blocks being walked.
    Block* newest = current_;
    uint32_t newestUsed = used_;
    current_ = nullptr;

    // Pools opened after this one on this thread drain first, innermost first. A
    // pool that is not on the calling thread's stack leaves that stack alone.
    impl::ThreadRecord* record = impl::CurrentThreadRecord();
    bool onStack = false;
    for (AutoReleasePool* p = record ? record->pool : nullptr; p; p = p->previous_) {
        if (p == this) {
            onStack = true;
            break;
        }
    }
    // Each delete runs this destructor for the top pool, which sets record->pool to the one
    // beneath, so the loop advances. With A, B and C opened in that order, destroying A drains C,
    // then B, then A.
    while (onStack && record->pool != this)
        delete record->pool;

    for (Block* block = newest; block;) {
        uint32_t used = block == newest ? newestUsed : kBlockEntries;
        for (uint32_t i = 0; i < used; ++i)
            block->entries[i]->Release();
        Block* older = block->previous;
        if (block != &first_)
            delete block;
        block = older;
    }
    // Popped only after the releases: until then, autoreleases made by dying objects still find
    // this pool and take the immediate path in Add.
    if (onStack)
        record->pool = previous_;
}

void AutoReleasePool::Dump() const
{
    impl::LogThroughHook(4, "<AutoReleasePool %#p> { count = %u, values = (", static_cast<const void*>(this), count_);
    uint32_t index = 0;
    // Walks from the newest block back, so with more than one block the printed index does not
    // follow the order of adding.
    for (const Block* block = current_; block; block = block->previous) {
        uint32_t used = block == current_ ? used_ : kBlockEntries;
        for (uint32_t i = 0; i < used; ++i)
            impl::LogThroughHook(4, "\t%u : %@\n", index++, block->entries[i]);
    }
    impl::LogThroughHook(4, ") }");
}

void* AllocateAutoReleased(uint32_t size, IQMAllocator* allocator)
{
    if (!allocator)
        QMNullPtr::Throw();
    void* block = allocator->Allocate(size);
    // The wrapper takes a signed 32-bit length, so 2147483647 bytes is the largest size accepted;
    // the block is given back before throwing.
    if (size > static_cast<uint32_t>(INT32_MAX)) {
        allocator->Free(block);
        QMOutOfMemory::Throw();
    }
    data::IQMData* owner = nullptr;
    try {
        // If the wrapper cannot be made, the block still belongs to this function and is freed
        // here; afterwards its life is tied to the owner, and callers must not free it themselves.
        owner = data::DataWrapper::Create(block, static_cast<int32_t>(size), allocator);
    } catch (...) {
        allocator->Free(block);
        throw;
    }
    owner->AutoRelease();
    return block;
}

}  // namespace qmfoundation::base

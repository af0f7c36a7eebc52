// A handle to a heap record that its copies share; the last copy to go frees it.
#pragma once

#include <utility>

namespace Tarvik {

// Record has a plain `refCount` that starts at 1: a handle and its copies belong to one thread
// at a time, so the count needs no atomics.
template <class Record>
class SharedRecord {
public:
    SharedRecord() = default;
    SharedRecord(const SharedRecord& other) : record_(other.record_)
    {
        if (record_)
            ++record_->refCount;
    }
    SharedRecord& operator=(const SharedRecord& other)
    {
        if (other.record_ == record_)
            return *this;
        if (other.record_)
            ++other.record_->refCount;
        Reset();
        record_ = other.record_;
        return *this;
    }
    ~SharedRecord() { Reset(); }

    static SharedRecord Make()
    {
        SharedRecord handle;
        handle.record_ = new Record;
        return handle;
    }

    // Drops this handle's share; the record goes with the last one.
    void Reset()
    {
        if (record_ && --record_->refCount == 0)
            delete record_;
        record_ = nullptr;
    }

    explicit operator bool() const { return record_ != nullptr; }
    Record* operator->() const { return record_; }

private:
    Record* record_ = nullptr;
};

}  // namespace Tarvik

// A handle to a heap record that its copies share; the last copy to go deletes it,
// and the record's destructor frees what it holds.
#pragma once

#include <cstdint>

namespace Tarvik {

// The count a record starts with. Records derive from it, which also keeps them from
// being copied: a copy would carry another record's count.
struct SharedCount {
    SharedCount() = default;
    SharedCount(const SharedCount&) = delete;
    SharedCount& operator=(const SharedCount&) = delete;

    uint32_t count = 1;
};

// Record derives from SharedCount: a handle and its copies belong to one thread at a
// time, so the count needs no atomics. A handle may be empty.
template <class Record>
class SharedRecord {
public:
    SharedRecord() = default;
    // Takes over a new record whose count is 1.
    explicit SharedRecord(Record* adopted) : record_(adopted) {}
    SharedRecord(const SharedRecord& other) : record_(other.record_)
    {
        if (record_)
            ++record_->count;
    }
    SharedRecord& operator=(const SharedRecord& other)
    {
        if (other.record_ == record_)
            return *this;
        if (other.record_)
            ++other.record_->count;
        Adopt(other.record_);
        return *this;
    }
    ~SharedRecord() { Reset(); }

    static SharedRecord Make() { return SharedRecord(new Record); }

    // Drops this handle's share; the record goes with the last one.
    void Reset() { Adopt(nullptr); }
    // Drops this handle's share and takes over the fresh record (copy on write).
    void Adopt(Record* fresh)
    {
        Record* old = record_;
        record_ = fresh;
        if (old && --old->count == 0)
            delete old;
    }

    explicit operator bool() const { return record_ != nullptr; }
    Record* operator->() const { return record_; }
    Record& operator*() const { return *record_; }
    Record* Get() const { return record_; }
    bool SharesWith(const SharedRecord& other) const { return record_ == other.record_; }
    uint32_t GetShareCount() const { return record_ ? record_->count : 0; }
    bool IsShared() const { return record_ && record_->count > 1; }

private:
    Record* record_ = nullptr;
};

}  // namespace Tarvik

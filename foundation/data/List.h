#pragma once

// Ordered lists of objects (never null), immutable and mutable, and their iterator.
// A list owns one reference to each item.

#include <cstdint>

#include "foundation/base/IQMType.h"

namespace qmfoundation::data {

class IQMString;

class IQMIterator : public IQMType {
public:
    virtual bool HasNext() const = 0;
    // The next item, borrowed.
    virtual IQMType* Next() = 0;
};

class IQMCollection : public util::IQMCloning {
public:
    virtual int32_t Count() const = 0;
    // A new autoreleased iterator.
    virtual IQMIterator* Iterator() const = 0;
};

class IQMList : public IQMCollection {
public:
    IQMList* Copy() override = 0;
    IQMIterator* Iterator() const override;
    // Copies every item pointer (not retained) into the buffer.
    virtual void GetAllItems(IQMType** buffer) const;
    virtual bool Contains(const IQMType* item) const;
    virtual bool ContainsAll(const IQMCollection* collection) const;
    virtual void GetItems(IQMType** buffer, int32_t start, int32_t count) const = 0;
    // Borrowed; index out of range throws QMOutOfRange.
    virtual IQMType* Get(int32_t index) const = 0;

    bool Equals(const IQMType* other) const override;
    uint32_t Hash() const override { return static_cast<uint32_t>(Count()); }
    IQMString* Description() const override;

    static IQMList* Make(int32_t count, IQMType* const* items);
    // Items up to a null pointer.
    static IQMList* MakeWithObjects(IQMType* first, ...);

    // The first index in the range whose item equals `item` (item->Equals), or -1.
    int32_t IndexOf(const IQMType* item, int32_t start, int32_t count) const;
    int32_t IndexOf(const IQMType* item) const { return IndexOf(item, 0, Count()); }
    bool IsEmpty() const { return Count() == 0; }
    // The item as a string (null stays null); another class throws QMBadCast.
    IQMString* GetString(int32_t index) const;
};

class IQMMutableList : public IQMList {
public:
    virtual IQMMutableList* AddItems(int32_t count, IQMType* const* items) = 0;
    virtual IQMMutableList* Insert(int32_t index, IQMType* item) = 0;
    virtual IQMMutableList* Set(int32_t index, IQMType* item) = 0;
    virtual IQMMutableList* RemoveRange(int32_t start, int32_t count) = 0;

    static IQMMutableList* Make(int32_t maxCapacity);

    IQMMutableList* Add(IQMType* item) { return AddItems(1, &item); }
    // Removes items from n on, or appends the shared nil until the count is n.
    IQMMutableList* SetSize(int32_t n);
};

// Immutable: the items inline behind the count, one allocation.
class List final : public util::QMRefCountT<IQMList>, public impl::QMDirectStorage<List, IQMType*, alignof(IQMType*)> {
public:
    static List* Create(int32_t count, IQMType* const* items);
    static List* CreateFrom(const IQMList* list);

    IQMList* Copy() override;
    int32_t Count() const override { return count_; }
    void GetItems(IQMType** buffer, int32_t start, int32_t count) const override;
    IQMType* Get(int32_t index) const override;

private:
    explicit List(int32_t count) : count_(count) {}
    ~List() override;
    int32_t count_;
};

class MutableList final : public util::QMRefCountT<IQMMutableList> {
public:
    static MutableList* Create(int32_t maxCapacity);

    IQMList* Copy() override;
    int32_t Count() const override { return count_; }
    void GetItems(IQMType** buffer, int32_t start, int32_t count) const override;
    IQMType* Get(int32_t index) const override;
    IQMMutableList* AddItems(int32_t count, IQMType* const* items) override;
    IQMMutableList* Insert(int32_t index, IQMType* item) override;
    IQMMutableList* Set(int32_t index, IQMType* item) override;
    IQMMutableList* RemoveRange(int32_t start, int32_t count) override;
    int32_t Capacity() const { return capacity_; }

private:
    MutableList() = default;
    ~MutableList() override;
    // Opens a gap of n slots at index; the count grows by n.
    void MakeRoom(int32_t index, int32_t n);

    IQMType** items_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

// Walks a list by index through Get; the list is not retained.
class ListIter final : public util::QMRefCountT<IQMIterator> {
public:
    explicit ListIter(const IQMList* list) : list_(list), current_(0), limit_(list->Count()), step_(1) {}
    bool HasNext() const override { return current_ != limit_; }
    IQMType* Next() override;

private:
    const IQMList* list_;
    int32_t current_;
    int32_t limit_;
    int32_t step_;
};

}  // namespace qmfoundation::data

/*
 * Keeps ordered sequences of reference-counted objects, either fixed with the items stored inline
 * or growable with a separate array. Both kinds retain what they take in and release it on removal
 * or destruction, while reads hand out borrowed pointers. Searching, comparing and printing are
 * written once on top of Count, Get and GetItems, so they work for either kind and across the two.
 * Make autoreleases a new list, whereas Create leaves its reference with the caller.
 */
#include "foundation/data/List.h"

#include <climits>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "foundation/base/Allocator.h"
#include "foundation/base/Exceptions.h"
#include "foundation/data/Number.h"
#include "foundation/data/String.h"

namespace qmfoundation::data {

using base::QMIllegalArgument;
using base::QMNullPtr;
using base::QMOutOfMemory;
using base::QMOutOfRange;

namespace {

void CheckItems(int32_t count, IQMType* const* items)
{
    if (count < 0)
        QMIllegalArgument::Throw("count < 0");
    if (count > 0 && !items)
        QMNullPtr::Throw();
}

}  // namespace

// ---- IQMList: shared behaviour ----

IQMIterator* IQMList::Iterator() const
{
    return QMAutoRelease(new ListIter(this));
}

void IQMList::GetAllItems(IQMType** buffer) const
{
    GetItems(buffer, 0, Count());
}

bool IQMList::Contains(const IQMType* item) const
{
    return IndexOf(item) != -1;
}

// Asks Contains once per element, so repeats need no matching repeats here: a list holding only A
// contains all of {A, A}. An empty collection gives true.
bool IQMList::ContainsAll(const IQMCollection* collection) const
{
    if (!collection)
        QMNullPtr::Throw();
    for (IQMIterator* it = collection->Iterator(); it->HasNext();) {
        if (!Contains(it->Next()))
            return false;
    }
    return true;
}

// Goes by order and items, not by class, so an immutable and a mutable list can be equal.
bool IQMList::Equals(const IQMType* other) const
{
    if (other == this)
        return true;
    auto list = dynamic_cast<const IQMList*>(other);
    if (!list || list->Count() != Count())
        return false;
    for (int32_t i = 0; i < Count(); ++i) {
        if (!Get(i)->Equals(list->Get(i)))
            return false;
    }
    return true;
}

IQMString* IQMList::Description() const
{
    IQMMutableString* text = IQMMutableString::Make(0);
    text->AppendFormat("<%@ %#p> { count = %u, values = (\n", impl::ClassName(this), this, Count());
    for (int32_t i = 0; i < Count(); ++i)
        text->AppendFormat("\t%u : %@\n", i, Get(i));
    text->AppendFormat(") }");
    return text->ToString();
}

IQMList* IQMList::Make(int32_t count, IQMType* const* items)
{
    return QMAutoRelease(List::Create(count, items));
}

// The arguments must end with a null pointer, the only thing that stops the loop; a null first
// argument gives an empty list.
IQMList* IQMList::MakeWithObjects(IQMType* first, ...)
{
    std::vector<IQMType*> items;
    va_list args;
    va_start(args, first);
    for (IQMType* item = first; item; item = va_arg(args, IQMType*))
        items.push_back(item);
    va_end(args);
    return Make(static_cast<int32_t>(items.size()), items.data());
}

// Tests start up to but not including start + count: start 2 and count 3 cover indexes 2, 3 and 4.
// The result is an index into the whole list. A null item throws unless the range is empty, which
// gives -1.
int32_t IQMList::IndexOf(const IQMType* item, int32_t start, int32_t count) const
{
    QMOutOfRange::CheckRange(start, count, Count());
    if (count > 0 && !item)
        QMNullPtr::Throw();
    for (int32_t i = start; i < start + count; ++i) {
        if (item->Equals(Get(i)))
            return i;
    }
    return -1;
}

IQMString* IQMList::GetString(int32_t index) const
{
    return base::QMCast<IQMString>(Get(index));
}

// ---- List ----

List* List::Create(int32_t count, IQMType* const* items)
{
    CheckItems(count, items);
    // Every pointer is tested before anything is allocated or retained, so a null in the middle
    // throws with no references to undo.
    for (int32_t i = 0; i < count; ++i) {
        if (!items[i])
            QMNullPtr::Throw();
    }
    List* list = new (static_cast<size_t>(count)) List(count);
    IQMType** inline_items = list->DirectElements();
    for (int32_t i = 0; i < count; ++i)
        inline_items[i] = items[i]->Retain();
    return list;
}

List* List::CreateFrom(const IQMList* list)
{
    if (!list)
        QMNullPtr::Throw();
    std::vector<IQMType*> items(static_cast<size_t>(list->Count()));
    list->GetAllItems(items.data());
    return Create(static_cast<int32_t>(items.size()), items.data());
}

List::~List()
{
    IQMType** items = DirectElements();
    for (int32_t i = 0; i < count_; ++i)
        items[i]->Release();
}

// Nothing can change this list, so one more reference to it serves as the copy.
IQMList* List::Copy()
{
    Retain();
    return this;
}

void List::GetItems(IQMType** buffer, int32_t start, int32_t count) const
{
    QMOutOfRange::CheckRange(start, count, count_);
    if (count > 0 && !buffer)
        QMNullPtr::Throw();
    if (count > 0)
        std::memcpy(buffer, DirectElements() + start, static_cast<size_t>(count) * sizeof(IQMType*));
}

IQMType* List::Get(int32_t index) const
{
    if (index < 0 || index >= count_)
        QMOutOfRange::ThrowIndex(index, 0, count_);
    return DirectElements()[index];
}

// ---- MutableList ----

MutableList* MutableList::Create(int32_t maxCapacity)
{
    if (maxCapacity < 0)
        QMIllegalArgument::Throw("maxCapacity < 0");
    return new MutableList();
}

MutableList::~MutableList()
{
    for (int32_t i = 0; i < count_; ++i)
        items_[i]->Release();
    base::Malloc::Shared()->Free(items_);
}

IQMList* MutableList::Copy()
{
    return List::Create(count_, items_);
}

void MutableList::GetItems(IQMType** buffer, int32_t start, int32_t count) const
{
    QMOutOfRange::CheckRange(start, count, count_);
    if (count > 0 && !buffer)
        QMNullPtr::Throw();
    if (count > 0)
        std::memcpy(buffer, items_ + start, static_cast<size_t>(count) * sizeof(IQMType*));
}

IQMType* MutableList::Get(int32_t index) const
{
    if (index < 0 || index >= count_)
        QMOutOfRange::ThrowIndex(index, 0, count_);
    return items_[index];
}

// With 8 items in 8 slots, index 5 and n 3, the 11 slots needed double the capacity to 16; items 0
// to 4 keep their places and 5 to 7 land at 8 to 10. Slots 5 to 7 are then counted but unset, so
// the caller must fill them or lower count_ before anything reads or releases them.
void MutableList::MakeRoom(int32_t index, int32_t n)
{
    int64_t needed = static_cast<int64_t>(count_) + n;
    if (n > capacity_ - count_) {
        int64_t capacity = capacity_ == 0 ? 8 : capacity_;
        while (capacity < needed)
            capacity *= 2;
        int64_t bytes = capacity * static_cast<int64_t>(sizeof(IQMType*));
        // The byte count must fit 32 bits, which with 8-byte pointers rules out 2^29 slots, as
        // they need 2^32 bytes. Throwing here leaves the list unchanged.
        if (capacity > INT32_MAX || bytes > static_cast<int64_t>(UINT32_MAX))
            QMOutOfMemory::Throw();
        base::IQMAllocator* heap = base::Malloc::Shared();
        auto grown = static_cast<IQMType**>(heap->Allocate(static_cast<uint32_t>(bytes)));
        if (items_) {
            std::memcpy(grown, items_, static_cast<size_t>(index) * sizeof(IQMType*));
            std::memcpy(grown + index + n, items_ + index, static_cast<size_t>(count_ - index) * sizeof(IQMType*));
        }
        heap->Free(items_);
        items_ = grown;
        capacity_ = static_cast<int32_t>(capacity);
    } else if (n > 0) {
        // Source and target overlap when the tail is longer than n, so memcpy would not do.
        std::memmove(items_ + index + n, items_ + index, static_cast<size_t>(count_ - index) * sizeof(IQMType*));
    }
    count_ += n;
}

IQMMutableList* MutableList::AddItems(int32_t count, IQMType* const* items)
{
    CheckItems(count, items);
    if (count == 0)
        return this;
    // Make the room first, then append one by one so that a null item leaves the
    // items before it appended.
    int32_t oldCount = count_;
    MakeRoom(count_, count);
    // MakeRoom has already counted the new slots; taking the count back keeps the destructor and
    // readers away from unfilled ones.
    count_ = oldCount;
    for (int32_t i = 0; i < count; ++i) {
        if (!items[i])
            QMNullPtr::Throw();
        items_[count_++] = items[i]->Retain();
    }
    return this;
}

IQMMutableList* MutableList::Insert(int32_t index, IQMType* item)
{
    if (index < 0 || index > count_)
        QMOutOfRange::ThrowIndex(index, 0, count_ + 1);
    if (!item)
        QMNullPtr::Throw();
    MakeRoom(index, 1);
    items_[index] = item->Retain();
    return this;
}

IQMMutableList* MutableList::Set(int32_t index, IQMType* item)
{
    if (index < 0 || index >= count_)
        QMOutOfRange::ThrowIndex(index, 0, count_);
    if (!item)
        QMNullPtr::Throw();
    // Retain comes first because item may already be in this slot, and releasing it first could
    // destroy it. The old item goes last, once the slot holds its new value.
    item->Retain();
    IQMType* old = items_[index];
    items_[index] = item;
    old->Release();
    return this;
}

IQMMutableList* MutableList::RemoveRange(int32_t start, int32_t count)
{
    QMOutOfRange::CheckRange(start, count, count_);
    if (count == 0)
        return this;
    // Unlink first so that destructors run against a consistent list.
    std::vector<IQMType*> removed(items_ + start, items_ + start + count);
    std::memmove(items_ + start, items_ + start + count,
                 static_cast<size_t>(count_ - start - count) * sizeof(IQMType*));
    count_ -= count;
    for (IQMType* item : removed)
        item->Release();
    return this;
}

// ---- IQMMutableList ----

IQMMutableList* IQMMutableList::Make(int32_t maxCapacity)
{
    return QMAutoRelease(MutableList::Create(maxCapacity));
}

IQMMutableList* IQMMutableList::SetSize(int32_t n)
{
    if (n < 0)
        QMIllegalArgument::Throw("newSize < 0");
    if (n < Count())
        return RemoveRange(n, Count() - n);
    while (Count() < n)
        Add(IQMNull::Get());
    return this;
}

// ---- ListIter ----

IQMType* ListIter::Next()
{
    if (current_ == limit_)
        base::QMIllegalState::Throw("current_ == limit_");
    // limit_ dates from the iterator's creation: if the list has shrunk since, Get throws, and
    // positions past the old count are not visited.
    IQMType* item = list_->Get(current_);
    current_ += step_;
    return item;
}

}  // namespace qmfoundation::data

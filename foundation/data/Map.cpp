/*
 * Maps keys to values with a chained hash table, which an immutable and a mutable map wrap. A
 * key's Hash picks the bucket and Equals picks the node in its chain; the table doubles before an
 * insertion once it is three quarters full. Each node owns a reference to its stored key and one
 * to its value, while lookups and iterators hand out borrowed pointers. Iterators walk the live
 * table without holding the map, so the map must outlive them and should keep its structure during
 * a walk.
 */
#include "foundation/data/Map.h"

#include <cstdarg>
#include <new>
#include <vector>

#include "foundation/base/Exceptions.h"
#include "foundation/data/String.h"

namespace qmfoundation::impl {

using base::QMNullPtr;

namespace {

constexpr int32_t kMinBuckets = 8;
// The first bucket array is sized for the capacity asked for, but no larger than
// this; the table still doubles as entries arrive.
constexpr int64_t kMaxInitialBuckets = int64_t(1) << 20;
// Doubling once more would give 2^31, which does not fit in int32_t.
constexpr int32_t kMaxBuckets = int32_t(1) << 30;

int32_t ThresholdFor(int32_t buckets)
{
    return static_cast<int32_t>(buckets * 0.75);
}

HashMap::Node** NewBuckets(int32_t count)
{
    try {
        // The trailing parentheses set every bucket to null, which is how a chain's end is
        // recognised.
        return new HashMap::Node*[static_cast<size_t>(count)]();
    } catch (const std::bad_alloc&) {
        base::QMOutOfMemory::Throw();
    }
}

// A key that can be cloned is copied, so that later changes to the caller's object cannot alter
// the hash and leave the entry in the wrong bucket. Either way the node owns one reference.
IQMType* KeyToStore(IQMType* key)
{
    if (auto cloning = dynamic_cast<util::IQMCloning*>(key))
        return cloning->Copy();
    return key->Retain();
}

}  // namespace

// Picks a power of two that takes the capacity asked for without growing, up to the initial cap.
// For 12, 12 / 0.75 is 16 buckets with a threshold of 12; for 13, the quotient 17 leads to 32
// buckets.
HashMap::HashMap(int32_t capacity)
{
    int64_t wanted = static_cast<int64_t>(capacity / 0.75);
    int64_t buckets = kMinBuckets;
    while (buckets < wanted && buckets < kMaxInitialBuckets)
        buckets *= 2;
    buckets_ = NewBuckets(static_cast<int32_t>(buckets));
    mask_ = static_cast<int32_t>(buckets - 1);
    threshold_ = ThresholdFor(static_cast<int32_t>(buckets));
}

HashMap::~HashMap()
{
    Clear();
    delete[] buckets_;
}

// The shifts mix higher bits into the lower ones, since the mask keeps only those. It works as a
// remainder because the bucket count is a power of two.
uint32_t HashMap::BucketOf(const IQMType* key) const
{
    uint32_t h = key->Hash();
    h += ~(h << 9);
    h ^= (h >> 14);
    h += (h << 4);
    h ^= (h >> 10);
    return h & static_cast<uint32_t>(mask_);
}

HashMap::Node* HashMap::Find(const IQMType* key) const
{
    if (!key)
        QMNullPtr::Throw();
    for (Node* node = buckets_[BucketOf(key)]; node; node = node->next) {
        if (key->Equals(node->key))
            return node;
    }
    return nullptr;
}

void HashMap::Grow()
{
    int32_t oldCount = mask_ + 1;
    if (oldCount >= kMaxBuckets)
        return;
    int32_t newCount = oldCount * 2;
    // Allocating before any member changes leaves the table intact if this throws.
    Node** grown = NewBuckets(newCount);
    Node** old = buckets_;
    buckets_ = grown;
    // BucketOf reads mask_, so the new mask must be in place before the nodes are placed again.
    // They are relinked, not reallocated, and their order within a chain may change.
    mask_ = newCount - 1;
    threshold_ = ThresholdFor(newCount);
    for (int32_t b = 0; b < oldCount; ++b) {
        for (Node* node = old[b]; node;) {
            Node* next = node->next;
            uint32_t at = BucketOf(node->key);
            node->next = buckets_[at];
            buckets_[at] = node;
            node = next;
        }
    }
    delete[] old;
}

// Does not look for an existing key, so callers must have ruled one out with Find. Growing comes
// before BucketOf, as it changes which bucket the key belongs to.
void HashMap::Insert(IQMType* key, IQMType* value)
{
    if (count_ >= threshold_)
        Grow();
    IQMType* storedKey = KeyToStore(key);
    auto node = new (std::nothrow) Node{nullptr, storedKey, QMRetain(value)};
    if (!node) {
        QMRelease(value);
        storedKey->Release();
        base::QMOutOfMemory::Throw();
    }
    uint32_t at = BucketOf(storedKey);
    node->next = buckets_[at];
    buckets_[at] = node;
    ++count_;
}

bool HashMap::Add(IQMType* key, IQMType* value)
{
    if (Find(key))
        return false;
    Insert(key, value);
    return true;
}

// An existing entry keeps its stored key and only changes its value. The new value is retained
// before the old one is released, in case both are the same object.
void HashMap::Put(IQMType* key, IQMType* value)
{
    if (Node* node = Find(key)) {
        IQMType* old = node->value;
        node->value = QMRetain(value);
        QMRelease(old);
        return;
    }
    Insert(key, value);
}

void HashMap::Replace(IQMType* key, IQMType* value)
{
    if (Node* node = Find(key)) {
        IQMType* old = node->value;
        node->value = QMRetain(value);
        QMRelease(old);
    }
}

void HashMap::FreeNode(Node* node)
{
    QMRelease(node->value);
    node->key->Release();
    delete node;
}

void HashMap::Remove(const IQMType* key)
{
    if (!key)
        QMNullPtr::Throw();
    // link points at whichever pointer leads to the node, the bucket head or a next field, so
    // removing the first node needs no special case.
    for (Node** link = &buckets_[BucketOf(key)]; *link; link = &(*link)->next) {
        Node* node = *link;
        if (key->Equals(node->key)) {
            *link = node->next;
            --count_;
            // The node is unlinked and uncounted before its objects are released. key may be the
            // stored key itself, so it is not used after this.
            FreeNode(node);
            return;
        }
    }
}

void HashMap::Clear()
{
    for (int32_t b = 0; b <= mask_; ++b) {
        Node* node = buckets_[b];
        // Detaching the chain first means that destructors run by FreeNode no longer find these
        // nodes in the table. The bucket array keeps its size.
        buckets_[b] = nullptr;
        while (node) {
            Node* next = node->next;
            --count_;
            FreeNode(node);
            node = next;
        }
    }
}

bool HashMap::ContainsValue(const IQMType* value) const
{
    if (!value)
        QMNullPtr::Throw();
    for (int32_t b = 0; b <= mask_; ++b) {
        for (Node* node = buckets_[b]; node; node = node->next) {
            if (value->Equals(node->value))
                return true;
        }
    }
    return false;
}

// Starts before the first bucket, so that Advance finds the first entry; in an empty table it
// stops with a null node.
HashMap::Cursor::Cursor(const HashMap* table) : table_(table), bucket_(-1), node_(nullptr)
{
    Advance();
}

void HashMap::Cursor::Advance()
{
    if (node_)
        node_ = node_->next;
    while (!node_ && bucket_ < table_->mask_) {
        ++bucket_;
        node_ = table_->buckets_[bucket_];
    }
}

data::IQMMap::Entry* HashMap::EntryIter::Next(data::IQMMap::Entry* entry)
{
    Node* node = cursor_.node();
    if (!node)
        base::QMIllegalState::Throw("Iterator at end");
    if (!entry)
        QMNullPtr::Throw();
    entry->key = node->key;
    entry->value = node->value;
    // Moving on now means the cursor no longer refers to the entry just handed out.
    cursor_.Advance();
    return entry;
}

}  // namespace qmfoundation::impl

namespace qmfoundation::data {

using base::QMNullPtr;

// ---- IQMMap: shared behaviour ----

bool IQMMap::Equals(const IQMType* other) const
{
    if (other == this)
        return true;
    auto map = dynamic_cast<const IQMMap*>(other);
    if (!map || map->Count() != Count())
        return false;
    Entry entry;
    for (EntryIterator* it = Iterator(); it->HasNext();) {
        it->Next(&entry);
        IQMType* theirs = map->Get(entry.key);
        // A null value has no Equals to call, so it is matched by a null from the other map.
        if (!entry.value) {
            if (theirs)
                return false;
            continue;
        }
        if (!entry.value->Equals(theirs))
            return false;
    }
    return true;
}

IQMString* IQMMap::Description() const
{
    IQMMutableString* text = IQMMutableString::Make(0);
    text->AppendFormat("<%@ %#p> { count = %u, pairs = (\n", impl::ClassName(this), this, Count());
    Entry entry;
    for (EntryIterator* it = Iterator(); it->HasNext();) {
        it->Next(&entry);
        text->AppendFormat("\t%@ = %@\n", entry.key, entry.value);
    }
    text->AppendFormat(") }");
    return text->ToString();
}

IQMMap* IQMMap::MakeFromArrays(IQMType* const* keys, IQMType* const* values, int32_t count)
{
    return QMAutoRelease(Map::Create(keys, values, count));
}

// Expects key, value, key, value and then a null in a key's place. A null value does not end the
// list, but Map::Create throws on it.
IQMMap* IQMMap::MakeFromPairs(IQMType* key, ...)
{
    std::vector<IQMType*> keys;
    std::vector<IQMType*> values;
    va_list args;
    va_start(args, key);
    for (; key; key = va_arg(args, IQMType*)) {
        keys.push_back(key);
        values.push_back(va_arg(args, IQMType*));
    }
    va_end(args);
    return MakeFromArrays(keys.data(), values.data(), static_cast<int32_t>(keys.size()));
}

// ---- Map ----

Map* Map::Create(IQMType* const* keys, IQMType* const* values, int32_t count)
{
    if (count < 0)
        base::QMIllegalArgument::Throw("count < 0");
    if (count > 0 && (!keys || !values))
        QMNullPtr::Throw();
    // The holder releases the partly filled map if a null below throws; Detach passes the
    // reference to the caller.
    QMRef<Map> map(new Map(count));
    for (int32_t i = 0; i < count; ++i) {
        if (!keys[i] || !values[i])
            QMNullPtr::Throw();
        // Add ignores a key already present, so the first of two equal keys wins.
        map->table_.Add(keys[i], values[i]);
    }
    return map.Detach();
}

Map* Map::CreateFrom(const IQMMap* map)
{
    if (!map)
        QMNullPtr::Throw();
    std::vector<IQMType*> keys;
    std::vector<IQMType*> values;
    IQMMap::Entry entry;
    for (EntryIterator* it = map->Iterator(); it->HasNext();) {
        it->Next(&entry);
        keys.push_back(entry.key);
        values.push_back(entry.value);
    }
    return Create(keys.data(), values.data(), static_cast<int32_t>(keys.size()));
}

IQMMap* Map::Copy()
{
    Retain();
    return this;
}

IQMType* Map::Get(const IQMType* key) const
{
    impl::HashMap::Node* node = table_.Find(key);
    return node ? node->value : nullptr;
}

bool Map::ContainsValue(const IQMType* value) const
{
    return table_.ContainsValue(value);
}

IQMMap::EntryIterator* Map::Iterator() const
{
    return QMAutoRelease(new impl::HashMap::EntryIter(&table_));
}

// ---- MutableMap ----

MutableMap* MutableMap::Create(int32_t maxCapacity)
{
    if (maxCapacity < 0)
        base::QMIllegalArgument::Throw("maxCapacity < 0");
    return new MutableMap(maxCapacity);
}

// Takes a snapshot with its own table, which later changes to this map do not reach.
IQMMap* MutableMap::Copy()
{
    return Map::CreateFrom(this);
}

IQMType* MutableMap::Get(const IQMType* key) const
{
    impl::HashMap::Node* node = table_.Find(key);
    return node ? node->value : nullptr;
}

bool MutableMap::ContainsValue(const IQMType* value) const
{
    return table_.ContainsValue(value);
}

IQMMap::EntryIterator* MutableMap::Iterator() const
{
    return QMAutoRelease(new impl::HashMap::EntryIter(&table_));
}

// The result of the table's Add is dropped: an existing key keeps its old value, and the caller is
// not told.
IQMMutableMap* MutableMap::Add(IQMType* key, IQMType* value)
{
    table_.Add(key, value);
    return this;
}

IQMMutableMap* MutableMap::Replace(IQMType* key, IQMType* value)
{
    table_.Replace(key, value);
    return this;
}

IQMMutableMap* MutableMap::Put(IQMType* key, IQMType* value)
{
    table_.Put(key, value);
    return this;
}

IQMMutableMap* MutableMap::Remove(const IQMType* key)
{
    table_.Remove(key);
    return this;
}

IQMMutableMap* MutableMap::Clear()
{
    table_.Clear();
    return this;
}

IQMMutableMap* IQMMutableMap::Make(int32_t maxCapacity)
{
    return QMAutoRelease(MutableMap::Create(maxCapacity));
}

}  // namespace qmfoundation::data

#pragma once

// Maps of values over a chained hash table. Keys are never null; a key that can be
// cloned is entered as its Copy, so a mutable string used as a key is frozen.

#include <cstdint>

#include "foundation/base/IQMType.h"

namespace qmfoundation::data {
class IQMString;
}

namespace qmfoundation::impl {

// Chained hash table: a power-of-two bucket array (at least 8) that doubles before
// the number of entries passes three quarters of the bucket count.
class HashMap {
public:
    struct Node {
        Node* next;
        IQMType* key;
        IQMType* value;
    };

    // Sized for `capacity` entries.
    explicit HashMap(int32_t capacity);
    HashMap(const HashMap&) = delete;
    HashMap& operator=(const HashMap&) = delete;
    ~HashMap();

    int32_t Count() const { return count_; }
    int32_t BucketCount() const { return mask_ + 1; }
    int32_t Threshold() const { return threshold_; }

    Node* Find(const IQMType* key) const;
    // Inserts when the key is absent; answers whether it did.
    bool Add(IQMType* key, IQMType* value);
    void Put(IQMType* key, IQMType* value);
    void Replace(IQMType* key, IQMType* value);
    void Remove(const IQMType* key);
    void Clear();
    bool ContainsValue(const IQMType* value) const;

    class EntryIter;

    // Walks entries in ascending bucket order, each chain from its head.
    class Cursor {
    public:
        explicit Cursor(const HashMap* table);
        Node* node() const { return node_; }
        void Advance();

    private:
        const HashMap* table_;
        int32_t bucket_;
        Node* node_;
    };

private:
    uint32_t BucketOf(const IQMType* key) const;
    void Insert(IQMType* key, IQMType* value);
    void Grow();
    static void FreeNode(Node* node);

    int32_t count_ = 0;
    Node** buckets_ = nullptr;
    int32_t mask_ = 0;
    int32_t threshold_ = 0;
};

}  // namespace qmfoundation::impl

namespace qmfoundation::data {

class IQMMap : public util::IQMCloning {
public:
    // Key and value of one entry, both borrowed.
    struct Entry {
        IQMType* key;
        IQMType* value;
    };

    // Entry iterator (the operation that makes one is `Iterator`).
    class EntryIterator : public IQMType {
    public:
        virtual bool HasNext() const = 0;
        // Fills and returns the record; throws QMIllegalState "Iterator at end".
        virtual Entry* Next(Entry* entry) = 0;
    };

    IQMMap* Copy() override = 0;
    virtual int32_t Count() const = 0;
    // The value for the key (borrowed), or null. A null key throws QMNullPtr.
    virtual IQMType* Get(const IQMType* key) const = 0;
    virtual bool ContainsValue(const IQMType* value) const = 0;
    // A new autoreleased entry iterator; the map must not change while it walks.
    virtual EntryIterator* Iterator() const = 0;

    bool Equals(const IQMType* other) const override;
    uint32_t Hash() const override { return static_cast<uint32_t>(Count()); }
    IQMString* Description() const override;

    // Of two equal keys the first pair wins.
    static IQMMap* MakeFromArrays(IQMType* const* keys, IQMType* const* values, int32_t count);
    // key, value, key, value, ..., ended by a null key.
    static IQMMap* MakeFromPairs(IQMType* key, ...);
};

class IQMMutableMap : public IQMMap {
public:
    // Only when the key is absent.
    virtual IQMMutableMap* Add(IQMType* key, IQMType* value) = 0;
    // Only when the key is present.
    virtual IQMMutableMap* Replace(IQMType* key, IQMType* value) = 0;
    virtual IQMMutableMap* Put(IQMType* key, IQMType* value) = 0;
    virtual IQMMutableMap* Remove(const IQMType* key) = 0;
    virtual IQMMutableMap* Clear() = 0;

    static IQMMutableMap* Make(int32_t maxCapacity);
};

class Map final : public util::QMRefCountT<IQMMap> {
public:
    static Map* Create(IQMType* const* keys, IQMType* const* values, int32_t count);
    static Map* CreateFrom(const IQMMap* map);

    IQMMap* Copy() override;
    int32_t Count() const override { return table_.Count(); }
    IQMType* Get(const IQMType* key) const override;
    bool ContainsValue(const IQMType* value) const override;
    EntryIterator* Iterator() const override;
    const impl::HashMap& Table() const { return table_; }

private:
    explicit Map(int32_t capacity) : table_(capacity) {}
    impl::HashMap table_;
};

class MutableMap final : public util::QMRefCountT<IQMMutableMap> {
public:
    static MutableMap* Create(int32_t maxCapacity);

    IQMMap* Copy() override;
    int32_t Count() const override { return table_.Count(); }
    IQMType* Get(const IQMType* key) const override;
    bool ContainsValue(const IQMType* value) const override;
    EntryIterator* Iterator() const override;
    IQMMutableMap* Add(IQMType* key, IQMType* value) override;
    IQMMutableMap* Replace(IQMType* key, IQMType* value) override;
    IQMMutableMap* Put(IQMType* key, IQMType* value) override;
    IQMMutableMap* Remove(const IQMType* key) override;
    IQMMutableMap* Clear() override;
    const impl::HashMap& Table() const { return table_; }

private:
    explicit MutableMap(int32_t capacity) : table_(capacity) {}
    impl::HashMap table_;
};

}  // namespace qmfoundation::data

namespace qmfoundation::impl {

// The entry iterator over a table (not retained).
class HashMap::EntryIter final : public util::QMRefCountT<data::IQMMap::EntryIterator> {
public:
    explicit EntryIter(const HashMap* table) : cursor_(table) {}
    bool HasNext() const override { return cursor_.node() != nullptr; }
    data::IQMMap::Entry* Next(data::IQMMap::Entry* entry) override;

private:
    Cursor cursor_;
};

}  // namespace qmfoundation::impl

/*
 * Maps byte-string keys to numbers through an array of buckets, each the head of a linked chain.
 * Find and Insert measure the zero-terminated key, treating null as empty, and leave hashing and
 * comparing to Locate. The map owns its entries and key copies until Clear, which must free them
 * with the sizes they were allocated with.
 */
#include "framework/core/CStringMap.h"

#include <cstring>

#include "framework/core/Memory.h"

namespace Tarvik {

// A count of zero becomes 1, because Hash divides by it. bucketCount_ must stay declared before
// buckets_, whose size is computed from it.
CStringMap::CStringMap(uint32_t bucketCount)
    : bucketCount_(bucketCount ? bucketCount : 1),
      buckets_(bucketCount_ * static_cast<uint32_t>(sizeof(Entry*)), 0, CObjectBlock::FillTag{})
{
}

CStringMap::~CStringMap()
{
    Clear();
}

// With 1021 buckets "AB" gives 65, then (65 * 256 + 66) mod 1021 = 370. The 64-bit product cannot
// overflow, and the cast to uint8_t keeps bytes above 127 from counting as negative.
uint32_t CStringMap::Hash(const char* key, uint32_t length, uint32_t bucketCount)
{
    uint32_t h = 0;
    for (uint32_t i = 0; i < length; ++i)
        h = static_cast<uint32_t>((static_cast<uint64_t>(h) * 256 + static_cast<uint8_t>(key[i])) % bucketCount);
    return h;
}

char* CStringMap::CopyKey(const char* key, uint32_t length)
{
    auto* copy = static_cast<char*>(AllocateObject(length + 1));
    if (length)
        std::memcpy(copy, key, length);
    // The terminator is not part of the key length; FreeKey adds the same 1 back.
    copy[length] = '\0';
    return copy;
}

void CStringMap::FreeKey(char* key, uint32_t length)
{
    FreeObject(key, length + 1);
}

// The bucket is reported on a miss too, and Insert links the new entry there. The previous entry
// is null for the head of a chain and the chain's last entry on a miss.
CStringMap::Entry* CStringMap::Locate(const char* key, uint32_t length, uint32_t* bucket, Entry** previous) const
{
    uint32_t b = Hash(key, length, bucketCount_);
    if (bucket)
        *bucket = b;
    Entry* before = nullptr;
    for (Entry* e = Buckets()[b]; e != nullptr; before = e, e = e->next) {
        if (e->keyLength == length && std::memcmp(e->key, key, length) == 0) {
            if (previous)
                *previous = before;
            return e;
        }
    }
    if (previous)
        *previous = before;
    return nullptr;
}

bool CStringMap::Find(const char* key, uint32_t& value) const
{
    Entry* e = Locate(key, key ? static_cast<uint32_t>(std::strlen(key)) : 0);
    if (e == nullptr)
        return false;
    value = e->value;
    return true;
}

bool CStringMap::Insert(const char* key, uint32_t value, bool replace)
{
    uint32_t length = key ? static_cast<uint32_t>(std::strlen(key)) : 0;
    uint32_t bucket;
    if (Entry* e = Locate(key, length, &bucket)) {
        if (!replace)
            return false;
        e->value = value;
        return true;
    }
    auto* e = static_cast<Entry*>(AllocateObject(sizeof(Entry)));
    // The entry is not linked yet, so if copying the key throws nothing else would free it.
    try {
        e->key = CopyKey(key, length);
    } catch (...) {
        FreeObject(e, sizeof(Entry));
        throw;
    }
    e->keyLength = length;
    e->value = value;
    e->next = Buckets()[bucket];
    Buckets()[bucket] = e;
    return true;
}

// The callback may change the value through its pointer and stops the walk by answering false. It
// must not clear the map, since the entry's next link is read after it returns.
void CStringMap::ForEach(ForEachFunction function, void* context)
{
    for (uint32_t b = 0; b < bucketCount_; ++b)
        for (Entry* e = Buckets()[b]; e != nullptr; e = e->next)
            if (!function(e->key, e->keyLength, &e->value, context))
                return;
}

void CStringMap::Clear()
{
    for (uint32_t b = 0; b < bucketCount_; ++b) {
        Entry* e = Buckets()[b];
        while (e != nullptr) {
            Entry* next = e->next;
            FreeKey(e->key, e->keyLength);
            FreeObject(e, sizeof(Entry));
            e = next;
        }
        // Empty heads leave the map ready for use again.
        Buckets()[b] = nullptr;
    }
}

}  // namespace Tarvik

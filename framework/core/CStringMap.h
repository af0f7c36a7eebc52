// A hash map from byte strings to 32-bit values; keys are copied into the object
// heap. Not locked: its owner serialises access.
#pragma once

#include <cstdint>

#include "framework/core/CBlock.h"

namespace Tarvik {

class CStringMap {
public:
    struct Entry {
        Entry* next;
        char* key;  // length + 1 bytes, zero-terminated
        uint32_t keyLength;
        uint32_t value;
    };
    using ForEachFunction = bool (*)(const char* key, uint32_t length, uint32_t* value, void* context);

    explicit CStringMap(uint32_t bucketCount);
    CStringMap(const CStringMap&) = delete;
    CStringMap& operator=(const CStringMap&) = delete;
    ~CStringMap();

    // The entry of the key, with its bucket and the entry before it in the chain.
    Entry* Locate(const char* key, uint32_t length, uint32_t* bucket = nullptr, Entry** previous = nullptr) const;
    bool Find(const char* key, uint32_t& value) const;
    bool Insert(const char* key, uint32_t value, bool replace);
    void ForEach(ForEachFunction function, void* context);
    void Clear();

    // h = (h * 256 + b) mod buckets, byte by byte.
    static uint32_t Hash(const char* key, uint32_t length, uint32_t bucketCount);
    // Key copies for maps whose entries carry other values.
    static char* CopyKey(const char* key, uint32_t length);
    static void FreeKey(char* key, uint32_t length);

private:
    Entry** Buckets() const { return reinterpret_cast<Entry**>(buckets_.GetData()); }

    uint32_t bucketCount_;
    CObjectBlock buckets_;
};

}  // namespace Tarvik

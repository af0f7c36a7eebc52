// The process-wide table of localised texts, filled from "ZStr" resources and from
// every default text that CString::Localize resolves.
//
// Threads: texts are localised on worker threads too, so the table guards its
// buckets with a lock of its own; creation goes through the service lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "framework/core/CBlock.h"
#include "framework/core/CString.h"

namespace Tarvik {

class CStringTable {
public:
    static constexpr uint32_t kBucketCount = 1021;

    // Loads every "ZStr" resource through the installed resource source.
    CStringTable();
    CStringTable(const CStringTable&) = delete;
    CStringTable& operator=(const CStringTable&) = delete;
    ~CStringTable();

    bool Get(const char* key, uint32_t length, CString& out);
    bool Get(const char* key, CString& out);
    // Inserts; an existing key takes the value only with replace (else false).
    bool Set(const char* key, uint32_t length, const CString& value, bool replace);
    bool Set(const char* key, const CString& value, bool replace);
    // Reads one "ZStr" resource: UTF-16 lines "$$$/<key>=<value>", later ones winning.
    void LoadResource(const void* data, size_t byteCount);
    void Clear();

    // The resource layer installs this: it hands every "ZStr" resource of the
    // framework's resource module to LoadResource, in enumeration order.
    // Answers the source it replaces.
    using ResourceSource = void (*)(CStringTable& table);
    static ResourceSource SetResourceSource(ResourceSource source);

private:
    struct Entry {
        Entry* next;
        char* key;
        uint32_t keyLength;
        CString value;
    };

    Entry* Locate(const char* key, uint32_t length, uint32_t& bucket) const;
    Entry** Buckets() const { return reinterpret_cast<Entry**>(buckets_.GetData()); }

    std::mutex lock_;
    CObjectBlock buckets_;
};

CStringTable* GetStringTable(bool create);

// The process object installs this: it may replace a text that no table holds and
// answers whether it did (it also answers false while translation is suppressed).
using StringTranslator = bool (*)(CString& text);
void SetStringTranslator(StringTranslator translator);

}  // namespace Tarvik

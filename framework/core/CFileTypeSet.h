// Shared sets of four-character codes (types, creators, extensions); the first
// character sits in the most significant byte.
#pragma once

#include <cstdint>

#include "framework/core/CBlock.h"
#include "framework/core/CString.h"
#include "framework/core/SharedRecord.h"

namespace Tarvik {

class CFileTypeSet {
public:
    // Handle semantics: copies share the record.
    CFileTypeSet() = default;

    static CFileTypeSet Create();
    void Release();
    bool IsValid() const { return static_cast<bool>(record_); }

    void AddType(uint32_t code);
    void AddCreator(uint32_t code);
    void AddExtension(uint32_t code);
    uint32_t GetTypeCount() const;
    uint32_t GetType(uint32_t index) const;
    uint32_t GetCreatorCount() const;
    uint32_t GetCreator(uint32_t index) const;
    uint32_t GetExtensionCount() const;
    uint32_t GetExtension(uint32_t index) const;

    static uint32_t ExtensionToCode(const CString& extension);
    static CString CodeToString(uint32_t code);

private:
    struct Record : SharedCount {
        uint32_t reserved = 0;
        CObjectBlock types;
        CObjectBlock creators;
        CObjectBlock extensions;
        CString name;
    };

    static void Append(CObjectBlock& list, uint32_t code);
    static uint32_t At(const CObjectBlock& list, uint32_t index);

    SharedRecord<Record> record_;
};

}  // namespace Tarvik

// a x c / 255 rounded, for 8-bit a and c, from one process-wide 64 KB table:
// entry (a, c) sits at byte (a << 8) | c.
#pragma once

#include <cstdint>

#include "framework/core/CBlock.h"
#include "framework/core/CService.h"

namespace Tarvik {

class CBlendTable {
public:
    CBlendTable();
    const uint8_t* GetData() const { return table_.GetData(); }
    uint8_t Blend(uint8_t a, uint8_t c) const { return GetData()[(uint32_t{a} << 8) | c]; }

private:
    CMemoryBlock table_;
};

// A table that cannot be made answers null rather than throwing.
template <>
CBlendTable* CServiceT<CBlendTable>::Create();

// The table, made on first use and shared; null when it cannot be made.
const uint8_t* GetBlendTable();

}  // namespace Tarvik

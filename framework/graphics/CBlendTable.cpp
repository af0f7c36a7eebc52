/*
 * Fills a 256 by 256 product table, computing one half and mirroring it, and serves it through a
 * shared service object.
 */
#include "framework/graphics/CBlendTable.h"

#include <new>

#include "framework/core/CException.h"

namespace Tarvik {

CBlendTable::CBlendTable() : table_(65536)
{
    uint8_t* t = table_.GetData();
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t c = 0; c <= a; ++c) {
            // Adding 127 rounds to nearest: 3 * 43 = 129 gives 256 / 255 = 1, not 0. Exact halves
            // cannot occur, as 255 is odd.
            const auto v = static_cast<uint8_t>((a * c + 127) / 255);
            t[(a << 8) | c] = v;
            t[(c << 8) | a] = v;
        }
    }
}

template <>
CBlendTable* CServiceT<CBlendTable>::Create()
{
    try {
        return new CBlendTable();
    } catch (const CException&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

const uint8_t* GetBlendTable()
{
    const CBlendTable* table = CServiceT<CBlendTable>::Get(true);
    return table != nullptr ? table->GetData() : nullptr;
}

}  // namespace Tarvik

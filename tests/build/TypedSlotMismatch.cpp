// Compiled by ctest, never linked: case 0 must compile; every other case pairs a typed slot
// with a routine of another type and must be refused by the compiler.
#include "pixelprocs/Memo.h"
#include "pixelprocs/blnd/BlendRange.h"
#include "pixelprocs/blnd/BlendShortcuts.h"

#ifndef KV_CASE
#define KV_CASE 0
#endif

namespace {

void CopyBytes(const void*, void*, int32_t) {}
void FillBytes(void*, int32_t, uint8_t) {}

[[maybe_unused]] void Use()
{
    using namespace pixelprocs;
#if KV_CASE == 0
    memo::CopyBytesFn copy = Routine(memo::kCopyBytesSlot);
    const SlotEntry entry{memo::kCopyBytesSlot, &CopyBytes};
    blnd::ApplyRangeRGB8Fn apply = Routine(blnd::kApplyBlendRangeRGB8Slot);
    (void)copy;
    (void)entry;
    (void)apply;
    const blnd::BlendRequest request{};
    blnd::CallSourcePlain<uint8_t>(blnd::kMultiply8Slot, request);
    blnd::CallRequest(blnd::kBlendMultiply8Slot, request);
#elif KV_CASE == 1
    // The caller expects another routine type than the slot holds.
    memo::FillBytesFn fill = Routine(memo::kCopyBytesSlot);
    (void)fill;
#elif KV_CASE == 2
    // The caller names the type itself, as the untyped accessor allowed.
    auto fill = Routine<memo::FillBytesFn>(memo::kCopyBytesSlot);
    (void)fill;
#elif KV_CASE == 3
    // A set file fills the slot with a routine of another type.
    const SlotEntry entry{memo::kCopyBytesSlot, &FillBytes};
    (void)entry;
#elif KV_CASE == 4
    // The 8-bit blending-range slot taken for the deeper forms' type, which lacks its two spare
    // words.
    blnd::ApplyRangeRGBFn<uint8_t, const uint8_t*> apply = Routine(blnd::kApplyBlendRangeRGB8Slot);
    (void)apply;
#elif KV_CASE == 5
    // The record-driven dispatch hands a request's planes to a masked slot as if it were plain.
    const blnd::BlendRequest request{};
    blnd::CallSourcePlain<uint8_t>(blnd::kMultiplyByMask8Slot, request);
#elif KV_CASE == 6
    // A plain routine's slot called with a whole request.
    const blnd::BlendRequest request{};
    blnd::CallRequest(blnd::kMultiply8Slot, request);
#elif KV_CASE == 7
    // A set file fills a slot by its bare number with a pointer cast to the table's type.
    const SlotEntry entry{memo::kCopyBytes, AsProc(&FillBytes)};
    (void)entry;
#endif
    (void)&CopyBytes;
    (void)&FillBytes;
}

}  // namespace

/*
 * Hands out opaque handles for objects of several kinds and turns them back into pointers.
 * AllocateHandle fills the first free slot and packs its index and generation into the handle;
 * LookupHandle and FreeHandle both go through Find, which checks the handle against the slot. The
 * slots live in one process-wide vector that grows but never shrinks, and freeing only marks a
 * slot for reuse.
 */
#include "platform/ui/HandleTable.h"

#include <vector>

namespace platform::ui::detail {
namespace {

struct Slot {
    HandleKind kind = HandleKind::kFree;
    uint16_t generation = 0;
    void* object = nullptr;
};

std::vector<Slot>& Slots()
{
    static std::vector<Slot> slots;
    return slots;
}

// Slot index in the upper bits, generation in the low 16; never 0.
uintptr_t Pack(size_t index, uint16_t generation)
{
    // Index 0 with generation 1 gives 0x10001; the added 1 keeps the first slot's handles above
    // 0xFFFF.
    return ((index + 1) << 16) | generation;
}

Slot* Find(Handle handle)
{
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value == 0)
        return nullptr;
    // A value below 0x10000 wraps to the largest index here, so the size check rejects it.
    size_t index = (value >> 16) - 1;
    auto& slots = Slots();
    if (index >= slots.size())
        return nullptr;
    Slot& slot = slots[index];
    if (slot.kind == HandleKind::kFree || slot.generation != static_cast<uint16_t>(value & 0xFFFF))
        return nullptr;
    return &slot;
}

}  // namespace

}  // namespace platform::ui::detail

namespace platform::ui {

Handle drawing::AllocateHandle(HandleKind kind, void* object)
{
    auto& slots = detail::Slots();
    size_t index = 0;
    while (index < slots.size() && slots[index].kind != HandleKind::kFree)
        ++index;
    if (index == slots.size())
        slots.emplace_back();
    detail::Slot& slot = slots[index];
    slot.kind = kind;
    slot.object = object;
    // FreeHandle leaves the generation alone, so this step makes handles to the slot's previous
    // object stop matching.
    slot.generation = static_cast<uint16_t>(slot.generation + 1);
    return reinterpret_cast<Handle>(detail::Pack(index, slot.generation));
}

void* drawing::LookupHandle(Handle handle, HandleKind kind)
{
    detail::Slot* slot = detail::Find(handle);
    return slot != nullptr && slot->kind == kind ? slot->object : nullptr;
}

void drawing::FreeHandle(Handle handle)
{
    detail::Slot* slot = detail::Find(handle);
    if (slot == nullptr)
        return;
    slot->kind = HandleKind::kFree;
    slot->object = nullptr;
}

}  // namespace platform::ui

namespace platform::ui::detail {

std::vector<Handle> HandlesOfKind(HandleKind kind)
{
    std::vector<Handle> out;
    auto& slots = Slots();
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].kind == kind)
            out.push_back(reinterpret_cast<Handle>(Pack(i, slots[i].generation)));
    return out;
}

}  // namespace platform::ui::detail

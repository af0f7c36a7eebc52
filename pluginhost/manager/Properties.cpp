// Property lists: parsing list data read from plug-in files (untrusted), lookup,
// iteration and serialisation for the plug-in list cache.
#include <cstring>

#include "pluginhost/manager/Manager.h"

namespace Honeyvine {

namespace {

// A list in a file may claim any count; each property takes at least its 16-byte head.
constexpr size_t kHead = sizeof(HVRawProperty);

// Assembles the word from single bytes, low byte first, so p needs no alignment and the result
// does not depend on the host's byte order.
uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

size_t PaddedLength(uint32_t length)
{
    // Rounds up to a multiple of four: 0 stays 0, 5 becomes 8 and 8 stays 8. The cast comes before
    // the addition, so with a 64-bit size_t a length near the 32-bit maximum does not wrap to a
    // small number.
    return (size_t(length) + 3) & ~size_t(3);
}

// Walks the properties of list data (from the version word); false when anything overruns.
template <typename Visit>
bool WalkListData(const uint8_t* data, size_t size, Visit&& visit)
{
    if (!data || size < 8)
        return false;
    const uint32_t count = ReadU32(data + 4);
    // Dividing the room left, instead of multiplying the claimed count, cannot overflow. With 40
    // bytes of data there is room for (40 - 8) / 16 = 2 heads, so a count of 3 is refused here.
    if (count > (size - 8) / kHead)
        return false;
    size_t offset = 8;
    for (uint32_t i = 0; i < count; ++i) {
        // The offset never passes size, because the padded length is checked before the offset
        // moves. The subtractions here and below therefore cannot wrap.
        if (size - offset < kHead)
            return false;
        const uint8_t* head = data + offset;
        const uint32_t length = ReadU32(head + 12);
        const size_t padded = PaddedLength(length);
        if (padded > size - offset - kHead)
            return false;
        // A visitor can stop the walk by answering false, which the caller sees in the same way as
        // an overrun.
        if (!visit(head, length, padded))
            return false;
        // A property with 5 data bytes moves the offset by 16 + 8 = 24, from 8 to 32. Bytes left
        // over after the last counted property are not an error.
        offset += kHead + padded;
    }
    return true;
}

}  // namespace

HVError NewPropertyList(HVPropertyList** list)
{
    return AllocateObjectOf("an HVPropertyList", list);
}

void FreePropertyList(HVPropertyList* list)
{
    // HV_NO_PLUGIN_LISTS is a marker and not a real list, so it must not be followed. The loop
    // frees the whole chain, reading each next pointer before its node goes.
    while (list && list != HV_NO_PLUGIN_LISTS) {
        HVPropertyList* next = list->next;
        for (HVProperty* p = list->first; p;) {
            HVProperty* after = p->next;
            if (p->owned)
                FreeObject(p->raw);
            FreeObject(p);
            p = after;
        }
        FreeObject(list);
        list = next;
    }
}

HVError AddProperty(HVPropertyList* list, uint32_t vendor, uint32_t key, uint32_t id, const HVRawProperty* raw,
                    intptr_t wordA, intptr_t wordB, HVProperty** property)
{
    if (property)
        *property = nullptr;
    HVProperty* prop = nullptr;
    HVError e = AllocateObjectOf("an HVProperty", &prop);
    if (e)
        return e;
    // With raw null the property is linked without data, and the caller may attach a block of its
    // own afterwards, as AddPropertiesFromData does.
    if (raw) {
        const size_t bytes = kHead + PaddedLength(raw->length);
        void* copy = nullptr;
        e = AllocateObject(intptr_t(bytes), "a PIProperty", &copy);
        if (e) {
            FreeObject(prop);
            return e;
        }
        // Copies just the real length, since the caller's data need not have padding behind it.
        // The block itself is rounded up because SerialiseList reads the padded size.
        std::memcpy(copy, raw, kHead + raw->length);
        prop->raw = static_cast<HVRawProperty*>(copy);
        prop->owned = 1;
    }
    prop->vendor = vendor;
    prop->key = key;
    prop->id = id;
    prop->wordA = wordA;
    prop->wordB = wordB;
    // New properties go to the front, so of two with the same vendor, key and id the later one is
    // found first. A failed allocation returns before this point and leaves the list as it was.
    prop->next = list->first;
    list->first = prop;
    ++list->count;
    ++list->stamp;
    if (property)
        *property = prop;
    return HV_NO_ERROR;
}

HVError AddPropertiesFromData(HVPropertyList* list, const void* data, size_t size, intptr_t wordA, intptr_t wordB)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Checked whole first, so that a list that overruns adds nothing.
    if (!WalkListData(bytes, size, [](const uint8_t*, uint32_t, size_t) { return true; }))
        return HV_ERR_PARM;
    HVError error = HV_NO_ERROR;
    // The first walk has already proved the layout, so this one can stop early just for an
    // allocation error, which is kept in error. Properties linked before such an error stay in the
    // list.
    WalkListData(bytes, size, [&](const uint8_t* head, uint32_t, size_t) {
        // Copied into aligned storage by AddProperty; the file's bytes may sit anywhere.
        alignas(HVRawProperty) uint8_t fixed[kHead];
        std::memcpy(fixed, head, kHead);
        const auto* h = reinterpret_cast<const HVRawProperty*>(fixed);
        HVProperty* prop = nullptr;
        // Passes no raw data, because fixed holds the head alone and AddProperty would read the
        // data bytes beyond its end.
        error = AddProperty(list, h->vendor, h->key, h->id, nullptr, wordA, wordB, &prop);
        if (error)
            return false;
        void* copy = nullptr;
        error = AllocateObject(intptr_t(kHead + PaddedLength(h->length)), "a PIProperty", &copy);
        if (error)
            return false;
        std::memcpy(copy, head, kHead + PaddedLength(h->length));
        prop->raw = static_cast<HVRawProperty*>(copy);
        prop->owned = 1;
        return true;
    });
    return error;
}

HVProperty* FindPropertyInList(HVPropertyList* list, uint32_t vendor, uint32_t key, uint32_t id)
{
    if (!list || list == HV_NO_PLUGIN_LISTS)
        return nullptr;
    for (HVProperty* p = list->first; p; p = p->next) {
        if (p->vendor == vendor && p->key == key && p->id == id)
            return p;
    }
    return nullptr;
}

// Searches the lists in chain order, so a match in an earlier list hides one in a later list.
HVProperty* FindProperty(HVPropertyList* list, uint32_t vendor, uint32_t key, uint32_t id)
{
    for (; list && list != HV_NO_PLUGIN_LISTS; list = list->next) {
        if (HVProperty* p = FindPropertyInList(list, vendor, key, id))
            return p;
    }
    return nullptr;
}

HVError NewPropertyIterator(HVPropertyList* list, HVPropertyListIterator** iterator)
{
    return NewListIterator(list, "an HVPropertyListIterator", iterator);
}

HVError NextProperty(HVPropertyListIterator* iterator, HVProperty** property)
{
    return NextInList(iterator, HV_ERR_PROPERTY_ITERATOR, property);
}

bool IsAcceptedListData(const uint8_t* data, size_t size)
{
    if (!data || size < 8 || ReadU32(data) != 0 || ReadU32(data + 4) < 1)
        return false;
    bool isPlugin = false;
    // The visitor goes on after a match so that the walk still checks the rest of the data. Its
    // length test keeps the read behind the head inside the property.
    const bool whole = WalkListData(data, size, [&](const uint8_t* head, uint32_t length, size_t) {
        if (ReadU32(head) == uint32_t(HV_VENDOR_KOVR) && ReadU32(head + 4) == uint32_t(HV_KEY_KIND) && length >= 4 &&
            ReadU32(head + kHead) == uint32_t(HV_KIND_PLUGIN))
            isPlugin = true;
        return true;
    });
    return whole && isPlugin;
}

uint32_t PropertyWord(HVPropertyList* list, uint32_t key, uint32_t fallback)
{
    HVProperty* p = FindProperty(list, HV_VENDOR_KOVR, key, 0);
    // A missing property, one without data and one shorter than a word all give the fallback.
    // Longer data is accepted and its first four bytes are used.
    if (!p || !p->raw || p->raw->length < 4)
        return fallback;
    uint32_t word = 0;
    std::memcpy(&word, HV_RAW_DATA(p->raw), 4);
    return word;
}

bool SerialiseList(HVPropertyList* list, std::vector<uint8_t>& out, size_t limit)
{
    // Reserves the version word, left at 0, and the count word, which is filled in at the end.
    // Properties without raw data are skipped, so the written count can be lower than the list's
    // own.
    out.assign(8, 0);
    uint32_t count = 0;
    for (HVProperty* p = list->first; p; p = p->next) {
        if (!p->raw)
            continue;
        const size_t bytes = kHead + PaddedLength(p->raw->length);
        if (out.size() + bytes > limit)
            return false;
        const auto* raw = reinterpret_cast<const uint8_t*>(p->raw);
        out.insert(out.end(), raw, raw + bytes);
        ++count;
    }
    std::memcpy(out.data() + 4, &count, 4);
    // Catches a limit below the 8 header bytes when no property was written; the check in the loop
    // covers the other cases.
    return out.size() <= limit;
}

}  // namespace Honeyvine

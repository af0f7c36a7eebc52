/*
 * Turns a list of resources into one container and reads a run of containers back. Packing works
 * out the full size first, then fills the header, the entry table and, behind a moving cursor, the
 * texts and data. Unpacking checks each container against its own recorded size and copies
 * everything out, so the results do not point into the input bytes. Neither direction sorts;
 * enumeration order is a separate step for the caller.
 */
#include "platform/resources/ResourceContainer.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace platform::resources {

namespace {

constexpr char kMagic[8] = {'K', 'V', 'R', 'E', 'S', '0', '1', '\0'};
constexpr size_t kHeaderSize = 16;
constexpr size_t kEntrySize = 32;
constexpr uint32_t kMaxEntries = 65536;
constexpr size_t kMaxTotal = 256u << 20;

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Rounds up to a multiple of 16: 33 becomes 48, and 48 stays 48.
size_t Align16(size_t n)
{
    return (n + 15) & ~size_t(15);
}

std::string Upper(const std::string& s)
{
    std::string u = s;
    std::transform(u.begin(), u.end(), u.begin(), [](unsigned char c) { return std::toupper(c); });
    return u;
}

// The sum is made in 64 bits because it could wrap in 32: offset 0xFFFFFFF0 with length 0x20 must
// count as 0x100000010, not as 0x10.
bool InBounds(uint32_t offset, uint32_t length, size_t total)
{
    return uint64_t(offset) + length <= total;
}

// One container at bytes[0..size); answers its aligned size, or 0 when damaged.
size_t UnpackOne(const uint8_t* bytes, size_t size, std::vector<Resource>& out)
{
    if (size < kHeaderSize || std::memcmp(bytes, kMagic, 8) != 0)
        return 0;
    const uint32_t total = Get32(bytes + 8);
    const uint32_t count = Get32(bytes + 12);
    if (total < kHeaderSize || total > size || count > kMaxEntries)
        return 0;
    // The whole entry table must fit before an entry is read; two entries need 16 + 64 = 80 bytes.
    if (kHeaderSize + uint64_t(count) * kEntrySize > total)
        return 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = bytes + kHeaderSize + size_t(i) * kEntrySize;
        const uint32_t typeOff = Get32(e), typeLen = Get32(e + 4), nameOff = Get32(e + 8), nameLen = Get32(e + 12);
        const uint32_t id = Get32(e + 16), dataOff = Get32(e + 20), dataSize = Get32(e + 24);
        // Ranges are held to this container's total, not to the section, so an entry cannot reach
        // into the next container. Name and data may be empty, the type may not.
        if (!InBounds(typeOff, typeLen, total) || !InBounds(nameOff, nameLen, total) ||
            !InBounds(dataOff, dataSize, total) || typeLen == 0) {
            return 0;
        }
        Resource r;
        r.type.assign(reinterpret_cast<const char*>(bytes + typeOff), typeLen);
        r.name.assign(reinterpret_cast<const char*>(bytes + nameOff), nameLen);
        r.id = id;
        r.data.assign(bytes + dataOff, bytes + dataOff + dataSize);
        out.push_back(std::move(r));
    }
    // The total is at least 16 here, so a good container never answers 0, which stays free to mean
    // damage.
    return Align16(total);
}

}  // namespace

std::vector<uint8_t> PackResources(const std::vector<Resource>& resources)
{
    size_t size = kHeaderSize + resources.size() * kEntrySize;
    for (const Resource& r : resources)
        size += r.type.size() + r.name.size() + r.data.size();
    std::vector<uint8_t> out(Align16(size), 0);
    std::memcpy(out.data(), kMagic, 8);
    // The size without padding is recorded: one entry with 5 bytes of texts and data gives 53 in a
    // 64-byte buffer. The reader rounds up again to find the next container.
    Put32(out, 8, static_cast<uint32_t>(size));
    Put32(out, 12, static_cast<uint32_t>(resources.size()));
    size_t cursor = kHeaderSize + resources.size() * kEntrySize;
    auto place = [&](const void* p, size_t n) {
        // An empty vector may have a null data pointer, which memcpy must not be given.
        if (n)
            std::memcpy(out.data() + cursor, p, n);
        const size_t at = cursor;
        cursor += n;
        return static_cast<uint32_t>(at);
    };
    for (size_t i = 0; i < resources.size(); ++i) {
        const Resource& r = resources[i];
        const size_t e = kHeaderSize + i * kEntrySize;
        Put32(out, e, place(r.type.data(), r.type.size()));
        Put32(out, e + 4, static_cast<uint32_t>(r.type.size()));
        Put32(out, e + 8, place(r.name.data(), r.name.size()));
        Put32(out, e + 12, static_cast<uint32_t>(r.name.size()));
        Put32(out, e + 16, r.id);
        Put32(out, e + 20, place(r.data.data(), r.data.size()));
        Put32(out, e + 24, static_cast<uint32_t>(r.data.size()));
    }
    return out;
}

bool UnpackResources(const uint8_t* bytes, size_t size, std::vector<Resource>& out)
{
    if (size > kMaxTotal)
        return false;
    // Collected apart from `out`, so that damage in a later container leaves the caller's list as
    // it was.
    std::vector<Resource> found;
    size_t at = 0;
    while (at < size) {
        // The linker may pad between containers with zero bytes.
        if (bytes[at] == 0) {
            // A container begins with 'K', so a zero byte here cannot be the start of one.
            ++at;
            continue;
        }
        const size_t used = UnpackOne(bytes + at, size - at, found);
        if (used == 0 || found.size() > kMaxEntries)
            return false;
        at += used;
    }
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return true;
}

void SortForEnumeration(std::vector<Resource>& resources)
{
    std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
        if (a.type != b.type)
            return a.type < b.type;
        const bool aNamed = a.id == Resource::kNamed, bNamed = b.id == Resource::kNamed;
        if (aNamed != bNamed)
            return aNamed;
        // Names that differ in case alone tie, and the stable sort keeps their input order.
        if (aNamed)
            return Upper(a.name) < Upper(b.name);
        return a.id < b.id;
    });
}

}  // namespace platform::resources

#pragma once
// Module resources: a container of typed, named blobs that the build embeds into
// an executable or shared object (ELF section ".kvres") and that is read back from
// the module's file without loading or running it.
//
// Container layout (little-endian, 16-byte aligned so that several containers can
// follow one another in one section):
//   "KVRES01\0", u32 total size in bytes, u32 entry count,
//   entries of 8 u32 each: type offset, type length, name offset, name length,
//     numeric id (0xFFFFFFFF for a named entry), data offset, data size, 0,
//   then the type and name texts and the data; offsets count from the container start.
//
// Names that consist of decimal digits only are numeric ids. Enumeration order
// within a type: named entries by upper-cased name, then numeric ids ascending.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::resources {

struct Resource {
    std::string type;  // e.g. "ZStr", "PNG ", "PiPL"
    std::string name;  // empty for a numeric id
    uint32_t id = kNamed;
    std::vector<uint8_t> data;

    static constexpr uint32_t kNamed = 0xFFFFFFFFu;
};

// Serialises resources into one container.
std::vector<uint8_t> PackResources(const std::vector<Resource>& resources);

// Reads every container of a section's bytes. False when the bytes are damaged;
// nothing is read then. Limits: at most 65536 entries and 256 MiB in all.
bool UnpackResources(const uint8_t* bytes, size_t size, std::vector<Resource>& out);

// Sorts resources into enumeration order (stable across containers).
void SortForEnumeration(std::vector<Resource>& resources);

}  // namespace platform::resources

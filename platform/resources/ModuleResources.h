#pragma once
// Reads the resources of a module (executable or shared object) from its file.
// The module is never loaded: its ELF section headers are read to find ".kvres".

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/resources/ResourceContainer.h"

namespace platform::resources {

class ModuleResources {
public:
    // Opens the module file; a file without resources gives an empty set. Answers
    // null when the file cannot be read or is not a well-formed ELF64 file, or when
    // its resources are damaged; `error` then holds an errno value (EINVAL for a bad
    // file).
    static std::unique_ptr<ModuleResources> Open(const std::string& path, int& error);
    // Resources held in memory (the bytes of one or more containers); null when they
    // are damaged.
    static std::unique_ptr<ModuleResources> FromContainers(const uint8_t* bytes, size_t size);
    // The resources of the running executable.
    static std::unique_ptr<ModuleResources> OpenSelf(int& error);
    // The file of the module that holds `address` (for shared objects), or empty.
    static std::string ModulePathOf(const void* address);

    size_t Count(const std::string& type) const;
    // The index-th resource of the type in enumeration order, or null.
    const Resource* ByIndex(const std::string& type, size_t index) const;
    const Resource* ByName(const std::string& type, const std::string& name) const;
    const Resource* ById(const std::string& type, uint32_t id) const;
    const std::vector<Resource>& All() const { return resources_; }

private:
    std::vector<Resource> resources_;
};

// The bytes of a named section of an ELF64 little-endian file (empty when absent).
// False for a file that is not such an ELF file or whose headers point outside it.
bool ReadElfSection(const std::string& path, const char* sectionName, std::vector<uint8_t>& out, int& error);

}  // namespace platform::resources

/*
 * Pulls embedded resources out of an ELF file by reading it from disk, so the module need not be
 * loaded. The named section is located through the section header table, with offsets and sizes
 * checked against the file size before they are used. Its bytes are then unpacked and sorted once
 * into the list that the lookups scan linearly. Lookups hand back pointers into that list, so a
 * result must not outlive its ModuleResources.
 */
#include "platform/resources/ModuleResources.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::resources {

namespace {

// Caps what a header can make us allocate, since a sparse file can claim a huge size that still
// passes FitsIn.
constexpr uint64_t kMaxSectionBytes = 256u << 20;

// Succeeds only when the full length was read: short reads continue where they stopped, and end of
// file counts as failure.
bool ReadAt(int fd, uint64_t offset, void* buffer, size_t length)
{
    auto* p = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        const ssize_t n = pread(fd, p, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool FitsIn(uint64_t offset, uint64_t length, uint64_t fileSize)
{
    // Subtracting avoids the wrap that offset + length could have: with a file of 100 bytes,
    // offset 90 and length 20, 20 <= 10 fails.
    return offset <= fileSize && length <= fileSize - offset;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// False means a malformed or unreadable file; a section that is absent gives true with out left
// empty.
bool FindSection(int fd, uint64_t fileSize, const char* name, std::vector<uint8_t>& out)
{
    Elf64_Ehdr eh;
    if (!ReadAt(fd, 0, &eh, sizeof eh))
        return false;
    // The headers are read straight into Elf64 structs, so class, byte order and entry size must
    // match them exactly.
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_shentsize != sizeof(Elf64_Shdr)) {
        return false;
    }
    if (eh.e_shnum == 0)
        return true;
    if (eh.e_shstrndx >= eh.e_shnum)
        return false;
    const uint64_t tableBytes = uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr);
    if (!FitsIn(eh.e_shoff, tableBytes, fileSize))
        return false;
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    if (!ReadAt(fd, eh.e_shoff, sections.data(), tableBytes))
        return false;
    const Elf64_Shdr& strtab = sections[eh.e_shstrndx];
    if (!FitsIn(strtab.sh_offset, strtab.sh_size, fileSize) || strtab.sh_size > kMaxSectionBytes)
        return false;
    // The extra zero byte ends the last name even when the table does not, which keeps strcmp
    // inside the buffer.
    std::vector<char> names(strtab.sh_size + 1, '\0');
    if (strtab.sh_size && !ReadAt(fd, strtab.sh_offset, names.data(), strtab.sh_size))
        return false;
    for (const Elf64_Shdr& s : sections) {
        if (s.sh_name >= strtab.sh_size || std::strcmp(&names[s.sh_name], name) != 0)
            continue;
        // Such a section occupies no bytes in the file, so there is nothing to read.
        if (s.sh_type == SHT_NOBITS)
            return true;
        if (!FitsIn(s.sh_offset, s.sh_size, fileSize) || s.sh_size > kMaxSectionBytes)
            return false;
        out.resize(s.sh_size);
        return s.sh_size == 0 || ReadAt(fd, s.sh_offset, out.data(), s.sh_size);
    }
    return true;
}

}  // namespace

bool ReadElfSection(const std::string& path, const char* sectionName, std::vector<uint8_t>& out, int& error)
{
    out.clear();
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // Saved before fd's destructor runs, as close may change errno.
        error = errno;
        return false;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISREG(st.st_mode) || !FindSection(fd.get(), static_cast<uint64_t>(st.st_size), sectionName, out)) {
        // A read that failed midway leaves out already resized and partly filled.
        out.clear();
        error = EINVAL;
        return false;
    }
    error = 0;
    return true;
}

std::unique_ptr<ModuleResources> ModuleResources::Open(const std::string& path, int& error)
{
    std::vector<uint8_t> section;
    if (!ReadElfSection(path, ".kvres", section, error))
        return nullptr;
    std::unique_ptr<ModuleResources> module = FromContainers(section.data(), section.size());
    if (!module)
        error = EINVAL;
    return module;
}

std::unique_ptr<ModuleResources> ModuleResources::FromContainers(const uint8_t* bytes, size_t size)
{
    std::unique_ptr<ModuleResources> module(new ModuleResources());
    if (!UnpackResources(bytes, size, module->resources_))
        return nullptr;
    // This order is what ByIndex counts in, and it decides which duplicate the other lookups find
    // first.
    SortForEnumeration(module->resources_);
    return module;
}

std::unique_ptr<ModuleResources> ModuleResources::OpenSelf(int& error)
{
    return Open("/proc/self/exe", error);
}

std::string ModuleResources::ModulePathOf(const void* address)
{
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

size_t ModuleResources::Count(const std::string& type) const
{
    size_t n = 0;
    for (const Resource& r : resources_)
        n += r.type == type;
    return n;
}

// The index counts only resources of this type: in a list of types A, B, A, index 1 of A skips B
// and gives the third entry.
const Resource* ModuleResources::ByIndex(const std::string& type, size_t index) const
{
    for (const Resource& r : resources_) {
        if (r.type != type)
            continue;
        if (index == 0)
            return &r;
        --index;
    }
    return nullptr;
}

const Resource* ModuleResources::ByName(const std::string& type, const std::string& name) const
{
    for (const Resource& r : resources_) {
        // Requiring kNamed keeps a resource with a numeric id from matching by its name field.
        if (r.type == type && r.id == Resource::kNamed && r.name == name)
            return &r;
    }
    return nullptr;
}

const Resource* ModuleResources::ById(const std::string& type, uint32_t id) const
{
    for (const Resource& r : resources_) {
        if (r.type == type && r.id == id)
            return &r;
    }
    return nullptr;
}

}  // namespace platform::resources

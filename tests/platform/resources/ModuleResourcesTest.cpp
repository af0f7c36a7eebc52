/*
 * Checks reading resources out of ELF modules and the packed container format they are stored in.
 * Some tests open real files: the test program itself, which carries embedded resources, and the
 * system shell, which has none. Others pack resources in memory, join or damage the bytes and
 * unpack them again. The damaged modules are altered copies of the running program written to
 * temporary files, so each differs from a loadable module in a known way.
 */
#include "platform/resources/ModuleResources.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace res = platform::resources;

namespace {

// Null becomes a visible text, so a failed lookup shows up as a mismatch and is not dereferenced.
std::string Text(const res::Resource* r)
{
    return r ? std::string(r->data.begin(), r->data.end()) : std::string("<none>");
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// mkstemp writes the chosen name over the X characters, so the path has to be a writable array.
// The caller removes the file.
std::string WriteTemp(const std::vector<uint8_t>& bytes)
{
    char path[] = "/tmp/kv-res-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    return path;
}

}  // namespace

TEST(ModuleResources, EmbeddedResourcesAreFoundInOurOwnFileInEnumerationOrder)
{
    int error = 0;
    auto module = res::ModuleResources::OpenSelf(error);
    ASSERT_NE(module, nullptr) << error;
    EXPECT_EQ(module->Count("ZStr"), 4u);
    EXPECT_EQ(module->Count("PNG_"), 1u);
    EXPECT_EQ(module->Count("none"), 0u);
    // Named entries first, by upper-cased name, then ids ascending.
    EXPECT_EQ(module->ByIndex("ZStr", 0)->name, "Alpha");
    // Order goes by "ALPHA" before "BETA", while the stored name keeps its own case.
    EXPECT_EQ(module->ByIndex("ZStr", 1)->name, "beta");
    EXPECT_EQ(Text(module->ByIndex("ZStr", 2)), "id3");
    EXPECT_EQ(Text(module->ByIndex("ZStr", 3)), "id7");
    // Index 4 is one past the last of the four entries and gives null.
    EXPECT_EQ(module->ByIndex("ZStr", 4), nullptr);
    EXPECT_EQ(Text(module->ById("ZStr", 7)), "id7");
    EXPECT_EQ(Text(module->ByName("PNG_", "logo")), "second");
    const res::Resource* table = module->ByName("ZStr", "Alpha");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->data.size(), 16u);
    EXPECT_EQ(table->data[0], 0xFF);
}

TEST(ModuleResources, ContainersRoundTripAndConcatenate)
{
    std::vector<res::Resource> a(2), b(1);
    a[0].type = "ZStr";
    a[0].name = "one";
    a[0].data = {1, 2, 3};
    a[1].type = "ZStr";
    a[1].id = 5;
    b[0].type = "PiPL";
    b[0].id = 16000;
    b[0].data.assign(1000, 0xAB);
    std::vector<uint8_t> bytes = res::PackResources(a);
    // A size that is a multiple of 16 keeps the next container aligned when containers are laid
    // end to end.
    EXPECT_EQ(bytes.size() % 16, 0u);
    const std::vector<uint8_t> second = res::PackResources(b);
    bytes.insert(bytes.end(), 16, 0);  // linker padding between containers
    bytes.insert(bytes.end(), second.begin(), second.end());
    std::vector<res::Resource> out;
    // The reader has to step over the 16 zero bytes and go on to the second container, giving 2 +
    // 1 entries in their packed order.
    ASSERT_TRUE(res::UnpackResources(bytes.data(), bytes.size(), out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].name, "one");
    EXPECT_EQ(out[0].data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(out[1].id, 5u);
    EXPECT_TRUE(out[1].data.empty());
    EXPECT_EQ(out[2].type, "PiPL");
    EXPECT_EQ(out[2].data.size(), 1000u);
}

TEST(ModuleResources, DamagedContainersAreRefusedWhole)
{
    std::vector<res::Resource> one(1);
    one[0].type = "ZStr";
    one[0].name = "k";
    one[0].data = {9, 9};
    const std::vector<uint8_t> good = res::PackResources(one);
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"total size beyond the bytes", 8, 0x7FFFFFFF},
        {"entry count beyond the container", 12, 1000},
        {"type offset outside", 16, 0xFFFFFFF0},
        {"data length outside", 16 + 24, 0x10000},
        {"empty type", 16 + 4, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        // Overwrites one 32-bit field of an otherwise good container, so a refusal can only come
        // from that field. Offsets 8 and 12 lie in the header, 16 and up in the first entry.
        std::memcpy(&bad[c.at], &c.value, 4);
        std::vector<res::Resource> out;
        EXPECT_FALSE(res::UnpackResources(bad.data(), bad.size(), out)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }
    std::vector<uint8_t> junk(64, 0x5A);
    std::vector<res::Resource> out;
    EXPECT_FALSE(res::UnpackResources(junk.data(), junk.size(), out));
    // 20 bytes hold the first 16 and only 4 of what follows.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 20);
    EXPECT_FALSE(res::UnpackResources(cut.data(), cut.size(), out));
}

TEST(ModuleResources, HostileModuleFilesGiveErrorsNotCrashes)
{
    const std::vector<uint8_t> self = ReadFile("/proc/self/exe");
    ASSERT_GT(self.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr eh;
    std::memcpy(&eh, self.data(), sizeof eh);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"not an ELF file", std::vector<uint8_t>(100, 'x')});
    cases.push_back({"cut inside the header", std::vector<uint8_t>(self.begin(), self.begin() + 20)});
    // Keeps exactly the bytes before e_shoff, so the section table would begin where the file
    // ends.
    cases.push_back({"cut before the section table", std::vector<uint8_t>(self.begin(), self.begin() + eh.e_shoff)});
    std::vector<uint8_t> badTable = self;
    Elf64_Ehdr broken = eh;
    // This is 2^64 - 9. Adding one 64-byte section header wraps round to 55, so a plain "offset +
    // size <= file size" test would accept it.
    broken.e_shoff = ~0ull - 8;
    std::memcpy(badTable.data(), &broken, sizeof broken);
    cases.push_back({"section table offset overflows", badTable});
    std::vector<uint8_t> badIndex = self;
    broken = eh;
    // Valid section indexes end at e_shnum - 1.
    broken.e_shstrndx = eh.e_shnum + 3;
    std::memcpy(badIndex.data(), &broken, sizeof broken);
    cases.push_back({"name table index outside", badIndex});

    for (const Case& c : cases) {
        const std::string path = WriteTemp(c.bytes);
        int error = 0;
        EXPECT_EQ(res::ModuleResources::Open(path, error), nullptr) << c.what;
        EXPECT_EQ(error, EINVAL) << c.what;
        std::remove(path.c_str());
    }
    // A file that cannot be opened reports the system's own error, apart from the EINVAL given for
    // bad contents.
    int error = 0;
    EXPECT_EQ(res::ModuleResources::Open("/no/such/module", error), nullptr);
    EXPECT_EQ(error, ENOENT);
}

TEST(ModuleResources, ModuleWithoutResourcesHasNone)
{
    int error = 0;
    auto module = res::ModuleResources::Open("/bin/sh", error);
    // Having no resources is not an error: the module opens and its list is empty.
    ASSERT_NE(module, nullptr) << error;
    EXPECT_TRUE(module->All().empty());
    EXPECT_NE(res::ModuleResources::ModulePathOf(reinterpret_cast<const void*>(&std::strlen)), "");
}

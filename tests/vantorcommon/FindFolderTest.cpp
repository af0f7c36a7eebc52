#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "TempFolder.h"
#include "vantorcommon/FindFolder.h"

namespace {

using pluginhost_testing::TempFolder;

constexpr uint32_t kDesk = 0x6465736B;
constexpr uint32_t kDocs = 0x646F6373;

std::string FindFolderFullPath(const ZFileSpec& spec)
{
    Tarvik::CString out;
    if (spec.GetFullPath(out, true) != 0)
        return std::string();
    return out.ToUTF8();
}

class FindFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearFolderCacheForTesting();
        setenv("KALVENOR_COMMON_FILES", common.path.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("KALVENOR_COMMON_FILES");
        ClearFolderCacheForTesting();
    }
    TempFolder common;
};

TEST_F(FindFolderTest, ProgramFolderUnderThreeIdentifiers)
{
    std::string program = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
    for (uint32_t id : {2u, 11u, 23u}) {
        ZFileSpec spec;
        EXPECT_EQ(FindFolder(id, spec), 0) << id;
        EXPECT_EQ(FindFolderFullPath(spec), program) << id;
    }
}

TEST_F(FindFolderTest, ProductFoldersAndTheirCache)
{
    ZFileSpec spec;
    EXPECT_EQ(FindFolder(24, spec), 2);  // no maker's folder yet
    common.Folder("Kovra");
    EXPECT_EQ(FindFolder(24, spec), 0);
    EXPECT_EQ(FindFolderFullPath(spec), common.path + "/Kovra/");
    ZFileSpec formats;
    EXPECT_EQ(FindFolder(42, formats), 2);  // no "Plug-Ins": not cached, asked again
    common.Folder("Kovra/Plug-Ins/Lx4/File Formats");
    EXPECT_EQ(FindFolder(42, formats), 0);
    EXPECT_EQ(FindFolderFullPath(formats), common.path + "/Kovra/Plug-Ins/Lx4/File Formats/");
    std::filesystem::remove_all(common.path + "/Kovra");
    ZFileSpec cached;
    EXPECT_EQ(FindFolder(42, cached), 0);
    EXPECT_TRUE(cached.IsEqual(formats));
}

TEST_F(FindFolderTest, SystemFoldersAndUnknownIdentifiers)
{
    ZFileSpec spec;
    EXPECT_EQ(FindFolder(40, spec), 0);
    EXPECT_TRUE(spec.IsEmpty());
    EXPECT_EQ(FindFolder(37, spec), 0);
    EXPECT_TRUE(spec.IsEmpty());
    EXPECT_EQ(FindFolder(kDesk, spec), 0);
    EXPECT_TRUE(spec.IsDesktop());
    ZFileSpec common36;
    EXPECT_EQ(FindFolder(36, common36), 0);
    EXPECT_EQ(FindFolderFullPath(common36), common.path + "/");
}

TEST_F(FindFolderTest, DocumentsAreMadeWhenMissing)
{
    TempFolder home;
    const char* old = getenv("HOME");
    std::string saved = old ? old : "";
    setenv("HOME", home.path.c_str(), 1);
    ZFileSpec docs;
    EXPECT_EQ(FindFolder(kDocs, docs), 0);
    EXPECT_TRUE(std::filesystem::is_directory(home.path + "/Documents"));
    EXPECT_EQ(FindFolderFullPath(docs), home.path + "/Documents/");
    if (old)
        setenv("HOME", saved.c_str(), 1);
}

}  // namespace

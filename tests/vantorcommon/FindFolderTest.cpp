/*
 * Checks which folder FindFolder yields for a numeric identifier. A call can return 0 with a
 * filled spec, 0 with an empty one, or 2 when a folder is missing, so the tests look at both the
 * code and the spec. The fixture points KALVENOR_COMMON_FILES at a fresh temporary folder and
 * clears the folder cache around each test, so an answer from one test cannot reach the next.
 * Tests that also change HOME or XDG variables do so for the whole process and restore them at
 * their end.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TempFolder.h"
#include "vantorcommon/FindFolder.h"

namespace {

using pluginhost_testing::TempFolder;

constexpr uint32_t kDesk = 0x6465736B;
constexpr uint32_t kDocs = 0x646F6373;

// A spec without a full path gives an empty string, so a comparison with a real path fails
// visibly. Folders come back with a trailing slash, which the expected texts must carry too.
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
        // Cached specs would otherwise outlive the temporary folder they point into, which is
        // deleted right after this with the fixture.
        ClearFolderCacheForTesting();
    }
    TempFolder common;
};

TEST_F(FindFolderTest, ProgramFolderUnderThreeIdentifiers)
{
    // On Linux this link names the running test binary. parent_path() drops the last slash, so it
    // is added again.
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
    // The failure just before was not remembered: the same identifier succeeds as soon as the
    // folder exists.
    EXPECT_EQ(FindFolder(24, spec), 0);
    EXPECT_EQ(FindFolderFullPath(spec), common.path + "/Kovra/");
    ZFileSpec formats;
    EXPECT_EQ(FindFolder(42, formats), 2);  // no "Plug-Ins": not cached, asked again
    common.Folder("Kovra/Plug-Ins/Lx4/File Formats");
    EXPECT_EQ(FindFolder(42, formats), 0);
    EXPECT_EQ(FindFolderFullPath(formats), common.path + "/Kovra/Plug-Ins/Lx4/File Formats/");
    // With the folder gone, a fresh lookup of 42 would give 2 again, so the 0 below can only come
    // from the cache.
    std::filesystem::remove_all(common.path + "/Kovra");
    ZFileSpec cached;
    EXPECT_EQ(FindFolder(42, cached), 0);
    EXPECT_TRUE(cached.IsEqual(formats));
}

TEST_F(FindFolderTest, SystemFoldersAndUnknownIdentifiers)
{
    ZFileSpec spec;
    EXPECT_EQ(FindFolder(40, spec), 0);
    // A return of 0 does not promise a filled spec; callers have to test IsEmpty() as well.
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
    // The text is copied because setenv may invalidate the pointer from getenv; afterwards old
    // only tells whether HOME was set.
    std::string saved = old ? old : "";
    setenv("HOME", home.path.c_str(), 1);
    ZFileSpec docs;
    EXPECT_EQ(FindFolder(kDocs, docs), 0);
    EXPECT_TRUE(std::filesystem::is_directory(home.path + "/Documents"));
    EXPECT_EQ(FindFolderFullPath(docs), home.path + "/Documents/");
    if (old)
        setenv("HOME", saved.c_str(), 1);
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
public:
    // A null value unsets the variable. Each call records the value it replaces, even for a name
    // that was set before.
    void Set(const char* name, const char* value)
    {
        const char* old = getenv(name);
        // nullopt keeps "was not set" apart from "was set to an empty text".
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        // Newest first, so that a name set several times ends with its oldest value. The loop over
        // XDG_DATA_DIRS below records four values, and the one from before the test is written
        // back last.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(FindFolderTest, CommonDesktopIsTheUsersDesktopAsXdgUserDirFindsIt)
{
    TempFolder home;
    // Declared after home, so the variables are restored before the folder they name is removed.
    ScopedEnv env;
    env.Set("HOME", home.path.c_str());
    // Both are unset so that the settings of the session running the tests cannot decide the
    // result.
    env.Set("XDG_CONFIG_HOME", nullptr);
    env.Set("XDG_DESKTOP_DIR", nullptr);
    ZFileSpec none;
    EXPECT_EQ(FindFolder(37, none), 0);  // ~/Desktop does not exist: nothing filled
    EXPECT_TRUE(none.IsEmpty());

    home.Folder("Desktop");
    ZFileSpec plain;
    EXPECT_EQ(FindFolder(37, plain), 0);
    EXPECT_EQ(FindFolderFullPath(plain), home.path + "/Desktop/");

    // user-dirs.dirs names another folder, relative to $HOME or absolute; the last line wins.
    home.Folder(".config");
    home.Folder("Schreibtisch");
    TempFolder elsewhere;
    {
        // The inner block closes the stream, so the text is on disk before FindFolder reads it.
        std::ofstream dirs(home.path + "/.config/user-dirs.dirs");
        dirs << "# written by xdg-user-dirs-update\n"
             << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
             << "XDG_DESKTOP_DIR=\"" << elsewhere.path << "\"\n"
             << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
    }
    ZFileSpec named;
    // Identifier 37 gave Desktop a moment ago and no cache was cleared since, so this folder is
    // looked up anew.
    EXPECT_EQ(FindFolder(37, named), 0);
    EXPECT_EQ(FindFolderFullPath(named), home.path + "/Schreibtisch/");
    {
        // Opening for output truncates the file, leaving this single line with an absolute path.
        std::ofstream dirs(home.path + "/.config/user-dirs.dirs");
        dirs << "XDG_DESKTOP_DIR=\"" << elsewhere.path << "\"\n";
    }
    ZFileSpec absolute;
    EXPECT_EQ(FindFolder(37, absolute), 0);
    EXPECT_EQ(FindFolderFullPath(absolute), elsewhere.path + "/");
}

TEST_F(FindFolderTest, CommonApplicationDataIsTheFirstSharedDataFolder)
{
    TempFolder first;
    TempFolder second;
    ScopedEnv env;
    struct Case {
        std::optional<std::string> dataDirs;
        std::string expected;  // empty: nothing filled
    };
    // A relative entry is passed over and a trailing slash is not doubled: "relative/share:"
    // followed by the second folder and "/" gives the second folder with one slash. The unset case
    // depends on whether the machine has /usr/share.
    const Case cases[] = {
        {std::nullopt, std::filesystem::is_directory("/usr/share") ? "/usr/share/" : ""},
        {first.path + ":" + second.path, first.path + "/"},
        {"relative/share:" + second.path + "/", second.path + "/"},
        {first.path + "/missing:" + second.path, ""},  // the first entry is taken even when it is missing
    };
    for (const Case& c : cases) {
        env.Set("XDG_DATA_DIRS", c.dataDirs ? c.dataDirs->c_str() : nullptr);
        ZFileSpec spec;
        EXPECT_EQ(FindFolder(39, spec), 0);
        // FindFolder returns 0 in each case, so only the spec shows whether a folder was found.
        if (c.expected.empty())
            EXPECT_TRUE(spec.IsEmpty()) << c.dataDirs.value_or("(unset)");
        else
            EXPECT_EQ(FindFolderFullPath(spec), c.expected) << c.dataDirs.value_or("(unset)");
    }
}

}  // namespace

/*
 * Checks the process-wide queries (environment, command line, program path, user, folders) and
 * hard links, with the C library or a shell command supplying expected values in places. The
 * environment variable and the current directory belong to the whole process, so their tests put
 * them back before ending. The command-line test has to read first and save afterwards, because a
 * saved command line replaces the one read from the system.
 */
#include "platform/os/Environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/os/HardLink.h"

namespace platform::os {
namespace {

// Trailing newlines are stripped so that the output compares equal to a bare name. If the pipe
// cannot be opened, the result is an empty string.
std::string CommandOutput(const char* command)
{
    FILE* pipe = popen(command, "r");
    std::string out;
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    if (pipe)
        pclose(pipe);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

TEST(EnvironmentTest, VariablesAreSetReadAndRemoved)
{
    const std::string name = "KV_OS_RUNTIME_TEST_VAR";
    EXPECT_FALSE(GetEnv(name));
    // The value holds an '=' itself, so a listing that split "name=a=b" at the last '=' would
    // yield the wrong key and value.
    ASSERT_EQ(SetEnv(name, "a=b"), 0);
    EXPECT_EQ(GetEnv(name).value_or(""), "a=b");
    bool listed = false;
    for (auto& [key, value] : EnvironmentEntries())
        listed |= key == name && value == "a=b";
    EXPECT_TRUE(listed);
    // An empty value still counts as set: the next check would give "unset" if this had removed
    // the variable. Only the null pointer further down removes it.
    ASSERT_EQ(SetEnv(name, ""), 0);
    EXPECT_EQ(GetEnv(name).value_or("unset"), "");
    ASSERT_EQ(SetEnv(name, nullptr), 0);
    EXPECT_FALSE(GetEnv(name));
    EXPECT_EQ(SetEnv("A=B", "x"), EINVAL);
}

TEST(EnvironmentTest, CommandLineComesFromProcUntilMainSavesIt)
{
    auto fromProc = CommandLine();
    ASSERT_FALSE(fromProc.empty());
    EXPECT_NE(fromProc[0].find("platform_os_test"), std::string::npos);
    const char* argv[] = {"/opt/x/prog", "-port", "5000"};
    SaveCommandLine(3, argv);
    EXPECT_EQ(CommandLine(), (std::vector<std::string>{"/opt/x/prog", "-port", "5000"}));
}

TEST(EnvironmentTest, ProgramPathUserAndFolders)
{
    std::string program = ProgramPath();
    EXPECT_EQ(program.front(), '/');
    EXPECT_NE(program.find("/platform_os_test"), std::string::npos);
    EXPECT_EQ(UserName(), CommandOutput("id -un"));
    EXPECT_STREQ(NullDevice(), "/dev/null");
    EXPECT_EQ(TempDirectory().back(), '/');
    EXPECT_FALSE(HomeDirectory().empty());
    EXPECT_EQ(ProcessId(), uint32_t(getpid()));
}

TEST(EnvironmentTest, CurrentDirectoryChanges)
{
    std::string before = CurrentDirectory();
    ASSERT_EQ(SetCurrentDirectory("/"), 0);
    EXPECT_EQ(CurrentDirectory(), "/");
    EXPECT_EQ(SetCurrentDirectory("/no/such/folder"), ENOENT);
    ASSERT_EQ(SetCurrentDirectory(before), 0);
}

TEST(HardLinkTest, LinksOnceAndRefusesAnExistingName)
{
    char dir[] = "/tmp/kv_hardlink_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string file = std::string(dir) + "/file", link = std::string(dir) + "/link";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_TRUE(f);
    fputs("x", f);
    fclose(f);
    EXPECT_EQ(MakeHardLink(link, file), 0);
    struct stat a {
    }, b{};
    stat(file.c_str(), &a);
    stat(link.c_str(), &b);
    // One inode with a link count of 2 proves a second name for the same file; a copy would have
    // its own inode and a count of 1.
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_nlink, 2u);
    EXPECT_EQ(MakeHardLink(link, file), EEXIST);
    EXPECT_EQ(MakeHardLink(std::string(dir) + "/other", std::string(dir) + "/missing"), ENOENT);
    EXPECT_EQ(UnlinkFile(link), 0);
    EXPECT_EQ(UnlinkFile(link), ENOENT);
    // Both names must be gone before rmdir, which removes only an empty folder.
    EXPECT_EQ(UnlinkFile(file), 0);
    rmdir(dir);
}

}  // namespace
}  // namespace platform::os

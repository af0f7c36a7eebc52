/*
 * Checks command-line options, environment variables, process facts, path functions, file links
 * and the reopening of standard streams. The tests work on the real process and file system
 * through one shared environment object. Tests that change variables, the current directory or
 * stdout therefore put them back, and temporary files are removed, so that the tests do not depend
 * on each other's order. The command line is the exception: it is set once for the whole suite.
 */
#include "foundation/system/Environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "foundation/data/String.h"
#include "foundation/system/RuntimeText.h"

namespace qmfoundation::system {
namespace {

data::IQMString* S(const char* text)
{
    return data::IQMString::MakeFromUTF8(text);
}

// Turns null into "(null)", so that a missing string and an empty one compare as different.
std::string U(data::IQMString* text)
{
    return text ? text->UTF8String() : "(null)";
}

// The command line is saved once per process, before the first use of Arguments.
class EnvironmentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // "-port" has a value after it and "-threadCt" comes last without one, which gives the
        // option test both cases.
        const char* argv[] = {"/opt/kv/KalvenorLx4", "-port", "5000", "-threadCt"};
        SaveCommandLine(4, argv);
    }
    base::AutoReleaseScope pool_;
};

TEST_F(EnvironmentTest, GetOptionTakesTheArgumentAfterTheOption)
{
    struct Case {
        const char* option;
        const char* expected;
    } cases[] = {
        {"-port", "5000"},
        {"-threadCt", "default"},            // the last argument
        {"/opt/kv/KalvenorLx4", "default"},  // the program path
        {"-PORT", "default"},                // case-sensitive
        {"-missing", "default"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U(IQMEnvironment::GetOption(S(c.option), S("default"))), c.expected) << c.option;
    // A null default is handed back as it is, so a caller can tell a missing option from a present
    // one.
    EXPECT_EQ(IQMEnvironment::GetOption(S("-missing"), nullptr), nullptr);
    EXPECT_TRUE(IQMEnvironment::HasOption(S("-threadCt")));
    // HasOption counts the program path as a match, while GetOption above passes over it and
    // answers the default.
    EXPECT_TRUE(IQMEnvironment::HasOption(S("/opt/kv/KalvenorLx4")));
    EXPECT_FALSE(IQMEnvironment::HasOption(S("-debug")));
    EXPECT_THROW(IQMEnvironment::HasOption(nullptr), base::QMNullPtr);
    EXPECT_THROW(IQMEnvironment::GetOption(nullptr, nullptr), base::QMNullPtr);
    EXPECT_EQ(impl::ListCount(IQMEnvironment::Shared()->Arguments()), 4);
}

TEST_F(EnvironmentTest, VariablesReadWriteAndList)
{
    IQMEnvironment* env = IQMEnvironment::Shared();
    EXPECT_EQ(env, IQMEnvironment::Shared());
    EXPECT_EQ(env->GetEnv(S("KV_ENV_TEST"), nullptr), nullptr);
    EXPECT_EQ(U(env->GetEnv(S("KV_ENV_TEST"), S("dflt"))), "dflt");
    // The bytes C3 A4 are one non-ASCII letter in UTF-8, so this also covers the conversion in
    // both directions. The map from Environment must show the new value too.
    env->SetEnv(S("KV_ENV_TEST"), S("v\xC3\xA4lue"));
    EXPECT_EQ(U(env->GetEnv(S("KV_ENV_TEST"), nullptr)), "v\xC3\xA4lue");
    EXPECT_EQ(U(static_cast<data::IQMString*>(impl::MapGet(env->Environment(), S("KV_ENV_TEST")))), "v\xC3\xA4lue");
    // An empty value is still a set variable, so GetEnv answers "" and not the default. Only a
    // null value removes the variable.
    env->SetEnv(S("KV_ENV_TEST"), S(""));
    EXPECT_EQ(U(env->GetEnv(S("KV_ENV_TEST"), S("dflt"))), "");
    env->SetEnv(S("KV_ENV_TEST"), nullptr);
    EXPECT_EQ(env->GetEnv(S("KV_ENV_TEST"), nullptr), nullptr);
    // A value that is no UTF-8 (set behind the foundation's back) still reads.
    setenv("KV_ENV_LATIN1", "caf\xE9 \xF0\x9F\x98\x80", 1);
    // The lone byte E9 is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD. The valid
    // sequence of four bytes after it must come through unchanged.
    EXPECT_EQ(U(env->GetEnv(S("KV_ENV_LATIN1"), nullptr)), "caf\xEF\xBF\xBD \xF0\x9F\x98\x80");
    EXPECT_NE(env->Environment(), nullptr);
    unsetenv("KV_ENV_LATIN1");
    EXPECT_THROW(env->GetEnv(nullptr, nullptr), base::QMNullPtr);
}

TEST_F(EnvironmentTest, ProcessProgramUserAndFolders)
{
    IQMEnvironment* env = IQMEnvironment::Shared();
    EXPECT_EQ(env->ProcessId(), uint32_t(getpid()));
    std::string module = U(env->ModuleFile());
    // This ties the test to the name of its executable: renaming the test binary makes the check
    // fail.
    EXPECT_NE(module.find("/foundation_system_test"), std::string::npos);
    EXPECT_EQ(U(env->NullDevice()), "/dev/null");
    // The closing slash lets callers append a file name directly.
    EXPECT_EQ(U(env->TempDirectory()).back(), '/');
    EXPECT_FALSE(U(env->UserName()).empty());
    // Copied into a string at once, because changing the variable may invalidate the pointer that
    // getenv answered.
    std::string saved = getenv("HOME") ? getenv("HOME") : "";
    env->SetEnv(S("HOME"), S("/home/someone"));
    EXPECT_EQ(U(env->HomeDirectory()), "/home/someone");
    env->SetEnv(S("HOME"), saved.empty() ? nullptr : S(saved.c_str()));
    // The current directory belongs to the whole process, so it is kept here and restored below.
    std::string before = U(env->CurrentDirectory());
    env->SetCurrentDirectory(S("/"));
    EXPECT_EQ(U(env->CurrentDirectory()), "/");
    env->SetCurrentDirectory(S(before.c_str()));
}

TEST_F(EnvironmentTest, PathOperations)
{
    // The extension comes without its dot and keeps its case; null means there is none. The folder
    // is taken from the cleaned path: "/a/./b/../c.d" becomes "/a/c.d", whose folder is "/a". A
    // trailing slash does not count, so "/dir/sub/" gives "/dir", and a file at the root keeps
    // "/".
    struct Case {
        const char* path;
        const char* extension;
        const char* folder;
    } cases[] = {
        {"/a/b.tar.gz", "gz", "/a"},      {"/dir/file.txt", "txt", "/dir"}, {"/dir/photo.JPG", "JPG", "/dir"},
        {"/dir/noext", "(null)", "/dir"}, {"/dir/sub/", "(null)", "/dir"},  {"file", "(null)", ""},
        {"/file", "(null)", "/"},         {"/a/./b/../c.d", "d", "/a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(U(PathExtension(S(c.path))), c.extension) << c.path;
        EXPECT_EQ(U(PathRemoveFileSpec(S(c.path))), c.folder) << c.path;
    }
    EXPECT_EQ(U(PathRemoveFileSpec(S(""))), "");
    EXPECT_EQ(U(PathCombine(S("/logs/"), S("x.log"))), "/logs/x.log");
    EXPECT_EQ(U(PathCombine(S("/logs"), S("sub/../x.log"))), "/logs/x.log");
    // An absolute second path replaces the first instead of being appended to it.
    EXPECT_EQ(U(PathCombine(S("/logs"), S("/abs/x.log"))), "/abs/x.log");
    // Repeated slashes collapse, "." is dropped and "c/.." cancels out, which leaves "/a/b". In
    // the next case ".." at the root has nowhere to go and is dropped.
    EXPECT_EQ(U(PathCanonicalize(S("//a//b/./c/.."))), "/a/b");
    EXPECT_EQ(U(PathCanonicalize(S("/../x"))), "/x");
    EXPECT_EQ(U(FullPathName(S("/x/y/../z"))), "/x/z");
    std::string here = U(IQMEnvironment::Shared()->CurrentDirectory());
    EXPECT_EQ(U(FullPathName(S("rel/name"))), here + "/rel/name");
    EXPECT_THROW(PathCombine(nullptr, S("x")), base::QMNullPtr);
    EXPECT_THROW(PathExtension(nullptr), base::QMNullPtr);
}

TEST_F(EnvironmentTest, HardLinksAndRemoval)
{
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/kv_env_link_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string file = std::string(dir) + "/in.jpg", link = std::string(dir) + "/link.jpg";
    FILE* f = fopen(file.c_str(), "w");
    fputs("data", f);
    fclose(f);
    // The new name comes first and the existing file second, the reverse of the order in POSIX
    // link().
    CreateHardLink(S(link.c_str()), S(file.c_str()));
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // Both names now lead to one file, hence a link count of 2.
    EXPECT_EQ(info.st_nlink, 2u);
    try {
        CreateHardLink(S(link.c_str()), S(file.c_str()));
        ADD_FAILURE() << "an existing link name was accepted";
    } catch (const io::QMFileExists& e) {
        EXPECT_EQ(e.Code(), EEXIST);
    }
    EXPECT_THROW(CreateHardLink(S((std::string(dir) + "/x").c_str()), S((std::string(dir) + "/none").c_str())),
                 io::QMFileNotFound);
    EXPECT_TRUE(RemoveFile(S(link.c_str())));
    // Removing a name that is already gone is reported by the result, not by an exception.
    EXPECT_FALSE(RemoveFile(S(link.c_str())));
    EXPECT_TRUE(RemoveFile(S(file.c_str())));
    // rmdir takes only an empty folder, so both names have to be removed first.
    rmdir(dir);
}

TEST_F(EnvironmentTest, ReopenedStreamWritesToTheFile)
{
    char path[] = "/tmp/kv_env_reopen_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // Keeps a second descriptor for the original stdout, and the flush sends text still in the
    // buffer there before the stream changes its target.
    int saved = dup(fileno(stdout));
    fflush(stdout);
    IQMEnvironment::Shared()->ReopenStdout(S(path), S("a"));
    fputs("reopened\n", stdout);
    // The text must leave the buffer before dup2 puts the old target back; otherwise it would go
    // to the original stdout and the file would stay empty.
    fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    FILE* f = fopen(path, "r");
    char line[32] = {};
    fgets(line, sizeof line, f);
    fclose(f);
    unlink(path);
    EXPECT_STREQ(line, "reopened\n");
    EXPECT_THROW(IQMEnvironment::Shared()->ReopenStdin(S("/no/such/dir/file"), S("r")), io::QMFileNotFound);
    EXPECT_THROW(IQMEnvironment::Shared()->ReopenStdin(nullptr, S("r")), base::QMNullPtr);
}

}  // namespace
}  // namespace qmfoundation::system

/*
 * Tests what HardLinkScope does on a real file system: give a file a second name that ends in the
 * wanted type, and take that name away when the scope ends. A request is answered with the path
 * itself, with a link beside the file, or with a link in a private folder under TMPDIR, which the
 * fixture points into a folder of its own. Link makers that return chosen error numbers stand in
 * for conditions a test cannot easily create, such as a second disk. The last tests add the temp
 * journal, which must be started before the scope, and kill a forked child to see what the next
 * start removes.
 */
#include <gtest/gtest.h>

#include <functional>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "platform/os/TempJournal.h"
#include "server/CreateThumbnail.h"

namespace qmvantor {
namespace {

using namespace qmfoundation;

// Uses lstat, so a symbolic link counts as existing even when its target is gone. A link left
// behind after a scope ends is therefore noticed whatever it leads to.
bool Exists(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// Follows symbolic links, so a hard link and a symbolic link both give the number of the file they
// reach. 0 stands for a path that cannot be read.
ino_t Inode(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Must be lstat: stat would follow the link and report the type of its target.
bool IsSymbolicLink(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Follows links like any reader of the path would. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A link maker gives back the error number itself instead of setting errno; this one makes no link
// at all.
int RefuseAsProtected(int, const std::string&)
{
    return EPERM;
}

class HardLinkScopeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char folder[] = "/tmp/hardlink-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        // Private folders go into a temporary folder of the test's own.
        const char* old = std::getenv("TMPDIR");
        // Copied at once, because the setenv below may invalidate the pointer getenv gave.
        // hadTemp_ keeps an unset variable apart from one set to an empty string, so that TearDown
        // can restore either state.
        savedTemp_ = old ? old : "";
        hadTemp_ = old != nullptr;
        ASSERT_EQ(::mkdir((folder_ + "/tmp").c_str(), 0700), 0);
        ::setenv("TMPDIR", (folder_ + "/tmp").c_str(), 1);
    }
    void TearDown() override
    {
        // Runs before the folder is deleted, since the journals of these tests live inside it. It
        // is also called after tests that started no journal.
        platform::os::StopTempJournal();
        if (hadTemp_)
            ::setenv("TMPDIR", savedTemp_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        ASSERT_EQ(std::system(("rm -rf '" + folder_ + "'").c_str()), 0);
    }
    // The name is relative to the test's folder and may contain subfolders, which must exist
    // already. Mode "wb" empties an existing file but keeps its inode, so writing to a hard link
    // this way also changes the file it is linked to.
    std::string File(const std::string& name, const std::string& content = "content")
    {
        std::string path = folder_ + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs(content.c_str(), f);
        std::fclose(f);
        return path;
    }
    std::string Folder(const std::string& name)
    {
        std::string path = folder_ + "/" + name;
        EXPECT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
        return path;
    }
    // Sorted because readdir promises no order. A folder that cannot be opened gives the same
    // empty list as an empty one.
    std::vector<std::string> Entries(const std::string& folder)
    {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (struct dirent* item = ::readdir(dir)) {
                std::string name = item->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            ::closedir(dir);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string savedTemp_;
    bool hadTemp_ = false;

    // Open for the whole test body, so objects autoreleased there have a pool to go to.
    base::AutoReleaseScope pool_;
    std::string folder_;
};

TEST_F(HardLinkScopeTest, NoLinkWhenTheNameAlreadyTellsTheType)
{
    // The last extension alone counts: "c.tar.gz" already tells "gz". An empty type asks for
    // nothing, so "b" is used under its own name too.
    struct Case {
        const char* name;
        const char* type;
    } cases[] = {{"a.jpg", "jpg"}, {"b", ""}, {"c.tar.gz", "gz"}};
    for (const Case& c : cases) {
        std::string path = File(c.name);
        HardLinkScope scope(path, c.type);
        EXPECT_EQ(scope.Path(), path) << c.name;
        // Link() is empty when nothing was made, while Path() still gives a usable name.
        EXPECT_TRUE(scope.Link().empty()) << c.name;
    }
}

TEST_F(HardLinkScopeTest, LinkBesideTheFileIsTheSameFileAndGoesAway)
{
    // The comparison is case-sensitive: "JPG" in the name does not tell "jpg".
    for (const char* name : {"plain", "shout.JPG"}) {
        std::string path = File(name);
        // Declared outside the block so that the name can still be checked after the scope's
        // destructor has run.
        std::string link;
        {
            HardLinkScope scope(path, "jpg");
            link = scope.Path();
            // The type is appended, not swapped in: "shout.JPG" becomes "shout.JPG.jpg".
            EXPECT_EQ(link, path + ".jpg");
            EXPECT_EQ(Inode(link), Inode(path));
        }
        EXPECT_FALSE(Exists(link)) << name;
        EXPECT_TRUE(Exists(path)) << name;
    }
}

TEST_F(HardLinkScopeTest, LinkInAPrivateFolderWhenTheFileFolderRefuses)
{
    std::string path = File("photo");
    std::string link;
    std::string folder;
    {
        // The false rules out the name beside the file, which sends the link straight to a private
        // folder.
        HardLinkScope scope(path, "jpg", false);
        link = scope.Path();
        ASSERT_NE(link, path);
        // Just this part of the folder's name is fixed, so the test searches for it instead of
        // comparing the whole path.
        EXPECT_NE(link.find("/KalvenorLx4-link-"), std::string::npos) << link;
        // "/photo.jpg" is 10 characters long: the link keeps the file's name and gains the type.
        EXPECT_EQ(link.substr(link.size() - 10), "/photo.jpg");
        // A hard link is possible here because TMPDIR was set to a folder inside the test's own,
        // on the same file system as the file.
        EXPECT_EQ(Inode(link), Inode(path));
        folder = link.substr(0, link.rfind('/'));
        struct stat info;
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        // The mask drops the file type bits of st_mode. What remains must be access for the owner
        // alone.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_FALSE(Exists(path + ".jpg"));
    }
    EXPECT_FALSE(Exists(link));
    EXPECT_FALSE(Exists(folder));
    EXPECT_TRUE(Exists(path));
}

TEST_F(HardLinkScopeTest, AnExistingNameIsLeftAloneAndTheLinkGoesElsewhere)
{
    std::string path = File("taken");
    std::string other = File("taken.jpg");
    std::string link;
    {
        HardLinkScope first(path, "jpg");
        // Both scopes are alive together and want the same link name. They must get different
        // paths, so that the end of one cannot remove the link of the other.
        HardLinkScope second(path, "jpg");
        link = first.Path();
        EXPECT_NE(link, other);
        EXPECT_NE(second.Path(), link);
        EXPECT_EQ(Inode(link), Inode(path));
        EXPECT_EQ(Inode(second.Path()), Inode(path));
    }
    EXPECT_FALSE(Exists(link));
    EXPECT_TRUE(Exists(other));
    // Different inodes show that "taken.jpg" is still its own file and was not replaced by a link
    // to "taken".
    EXPECT_NE(Inode(other), Inode(path));
}

TEST_F(HardLinkScopeTest, AMissingFileIsAnError)
{
    EXPECT_THROW(HardLinkScope(folder_ + "/missing", "jpg"), io::QMFileNotFound);
    // The failed constructor must leave no name behind, as no destructor runs for an object that
    // was never completed.
    EXPECT_FALSE(Exists(folder_ + "/missing.jpg"));
}

// A symbolic link whose relative target would mean another file when read from
// elsewhere: the link must name the file the request named.
TEST_F(HardLinkScopeTest, ASymbolicLinkGivesTheFileItNamesWhereverTheLinkGoes)
{
    Folder("real");
    Folder("pics");
    std::string real = File("real/photo.jpg", "the real photo");
    // What a local user could plant where a relative target would resolve from the
    // private folder.
    Folder("tmp/real");
    // From a private folder such as tmp/x, "../real/photo.jpg" leads to tmp/real/photo.jpg. A link
    // that copied the relative target as it stands would show this content instead of the real
    // photo.
    File("tmp/real/photo.jpg", "planted");
    struct Case {
        const char* link;
        std::string target;
        bool nameTaken;  // the name beside the link is taken: the private folder
    } cases[] = {
        {"pics/photo", "../real/photo.jpg", true},
        {"pics/other", "../real/photo.jpg", false},
        {"pics/absolute", real, true},
    };
    for (const Case& c : cases) {
        std::string link = folder_ + "/" + c.link;
        // symlink stores the target text unchanged. A relative target is resolved from the folder
        // that holds the link, here "pics", not from the working directory.
        ASSERT_EQ(::symlink(c.target.c_str(), link.c_str()), 0);
        if (c.nameTaken)
            File(std::string(c.link) + ".jpg", "a decoy beside the link");
        std::string made;
        {
            HardLinkScope scope(link, "jpg");
            made = scope.Path();
            EXPECT_EQ(Contents(made), "the real photo") << c.link;
            EXPECT_EQ(Inode(made), Inode(real)) << c.link;
            // Checks both directions at once: the name beside the link is used when it is free,
            // and is not used when the decoy holds it.
            EXPECT_EQ(made == link + ".jpg", !c.nameTaken) << made;
        }
        EXPECT_FALSE(Exists(made) && made != link + ".jpg") << made;
        EXPECT_EQ(Contents(real), "the real photo");
        EXPECT_TRUE(IsSymbolicLink(link));
    }
}

// EIO, unlike the EPERM, EXDEV, EROFS and ENAMETOOLONG of the other tests, is not answered with
// another kind of link: it must end in an exception.
int FailWithIOError(int, const std::string&)
{
    return EIO;
}

// An error names the file by the bytes of its name: UTF-8 as it is, other bytes as sent.
TEST_F(HardLinkScopeTest, AnErrorNamesTheFileByItsBytes)
{
    // The first name is valid UTF-8. The second ends in a lone lead byte and the third holds C0,
    // which valid UTF-8 does not contain, so these two must pass into the message unconverted.
    for (const char* name : {"caf\xc3\xa9", "caf\xe9", "x\xc0\xaf"}) {
        const std::string path = File(name);
        try {
            HardLinkScope scope(path, "jpg", true, &FailWithIOError);
            ADD_FAILURE() << "no error for " << path;
        } catch (const base::IQMException& e) {
            const std::string message = e.Message()->UTF8String();
            // The message carries the wanted link name and the file's path, in that order, inside
            // one pair of quotes.
            EXPECT_NE(message.find("'" + path + ".jpg, " + path + "'"), std::string::npos) << message;
        }
    }
}

// A named pipe in the file's place is refused at once, never waited on.
TEST_F(HardLinkScopeTest, ANamedPipeIsRefusedWithoutWaiting)
{
    const std::string path = folder_ + "/pipe";
    // Opening a pipe for reading normally blocks until a writer comes. No writer ever comes here,
    // so code that waited would hang the test.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Turns the exception into its text. Without an exception the result is "no error", which
    // fails the search below with a readable message.
    auto refusal = [](const std::function<void()>& make) {
        try {
            make();
        } catch (const base::IQMException& e) {
            return std::string(e.Message()->UTF8String());
        }
        return std::string("no error");
    };
    const std::string notRegular = "'" + path + "' is not a regular file";
    // The link maker would refuse with EPERM, which for a regular file leads to a symbolic link.
    // The pipe must be reported as not regular instead, with and without the place beside the
    // file.
    for (bool besideFile : {true, false}) {
        const std::string message = refusal([&] { HardLinkScope(path, "jpg", besideFile, &RefuseAsProtected); });
        EXPECT_NE(message.find(notRegular), std::string::npos) << message;
    }
    const std::string message = refusal([&] { HardLinkScope(path, "jpg", HardLinkScope::PlainName{}); });
    EXPECT_NE(message.find(notRegular), std::string::npos) << message;
    // None of the three refusals may leave a private folder behind.
    EXPECT_EQ(Entries(folder_ + "/tmp"), std::vector<std::string>());
}

TEST_F(HardLinkScopeTest, ALinkNameThatNowHoldsAnotherFileIsLeftAlone)
{
    std::string path = File("photo");
    std::string link;
    {
        HardLinkScope scope(path, "jpg");
        link = scope.Path();
        ASSERT_EQ(link, path + ".jpg");
        // Someone puts a file of their own in its place while the request runs.
        ASSERT_EQ(::unlink(link.c_str()), 0);
        // The unlink has to come first: writing through the hard link would overwrite "photo"
        // itself. This way the name gets a new inode, by which the scope's end can tell that it is
        // no longer its link.
        File("photo.jpg", "someone else's");
    }
    EXPECT_EQ(Contents(link), "someone else's");
    EXPECT_EQ(Contents(path), "content");
}

// With fs.protected_hardlinks, a hard link to another user's file is refused with
// EPERM; the private folder then holds a symbolic link to the resolved path.
TEST_F(HardLinkScopeTest, ARefusedHardLinkBecomesASymbolicLinkInThePrivateFolder)
{
    Folder("real");
    std::string real = File("real/photo", "theirs");
    std::string viaLink = folder_ + "/shortcut";
    ASSERT_EQ(::symlink("real/photo", viaLink.c_str()), 0);
    // The second pass asks for the same file through a symbolic link, so what is reached must be
    // "real/photo" while the link's name comes from "shortcut".
    for (const std::string& path : {real, viaLink}) {
        std::string link;
        std::string folder;
        {
            HardLinkScope scope(path, "jpg", true, &RefuseAsProtected);
            link = scope.Path();
            ASSERT_TRUE(scope.IsSymbolicLink()) << path;
            EXPECT_TRUE(IsSymbolicLink(link));
            // The name follows the requested path, not the resolved one: "shortcut" gives
            // "/shortcut.jpg".
            EXPECT_EQ(link.substr(link.rfind('/')), path.substr(path.rfind('/')) + ".jpg");
            EXPECT_EQ(Inode(link), Inode(real));
            EXPECT_EQ(Contents(link), "theirs");
            // Another file (or a named pipe) put in the file's place is never reached
            // through the link: it leads to the inode opened, not to the name.
            const std::string swapped = File("real/swapped", "someone else's");
            // Noted before the rename, which takes the last name away from this inode. From then
            // on Inode(real) would give the number of the other file.
            const ino_t opened = Inode(real);
            ASSERT_EQ(::rename(swapped.c_str(), real.c_str()), 0);
            EXPECT_EQ(Inode(link), opened);
            EXPECT_EQ(Contents(link), "theirs");
            ASSERT_EQ(::unlink(real.c_str()), 0);
            ASSERT_EQ(::mkfifo(real.c_str(), 0600), 0);
            // If the link went by name, this read would open the pipe and block.
            EXPECT_EQ(Contents(link), "theirs");
            ASSERT_EQ(::unlink(real.c_str()), 0);
            // Puts a regular file back under the old name, because the next pass reaches it
            // through "shortcut" and the check after the block reads it.
            File("real/photo", "theirs");
            folder = link.substr(0, link.rfind('/'));
            // The 5 is the length of "/tmp/", so this compares exactly the leading part that must
            // be the test's TMPDIR.
            EXPECT_EQ(folder.substr(0, folder_.size() + 5), folder_ + "/tmp/");
            struct stat info;
            // lstat makes sure the folder itself is examined, not something a symbolic link leads
            // to.
            ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u);
            EXPECT_FALSE(Exists(path + ".jpg"));
        }
        EXPECT_FALSE(Exists(link));
        EXPECT_FALSE(Exists(folder));
        EXPECT_EQ(Contents(real), "theirs");
    }
}

// A file on another file system than the temporary folder, whose own folder takes no
// link (read-only, or the name with the type is too long): the private folder holds a
// symbolic link, as for a plain name, since a hard link cannot cross file systems.
TEST_F(HardLinkScopeTest, AFileOnAnotherFileSystemIsReachedThroughASymbolicLink)
{
    struct Case {
        int besideError;
        // With EROFS the file's own name is kept. With ENAMETOOLONG the name plus type would not
        // fit in the private folder either, so the short "file" takes its place.
        const char* suffix;  // the link's name in the private folder
    };
    for (const Case& c : {Case{EROFS, "/photo.jpg"}, Case{ENAMETOOLONG, "/file.jpg"}}) {
        // Static, so that the lambda can use it without a capture and still convert to a plain
        // function pointer. An initializer would run on the first pass alone, hence the separate
        // assignments.
        static int besideError;
        besideError = c.besideError;
        static std::string besidePrefix;
        besidePrefix = folder_ + "/photo";
        auto otherFileSystem = [](int, const std::string& link) {
            // The prefix covers folder_/photo.jpg but not paths under folder_/tmp. The attempt
            // beside the file thus fails with the case's error and the one in the private folder
            // with EXDEV.
            return link.compare(0, besidePrefix.size(), besidePrefix) == 0 ? besideError : EXDEV;
        };
        const std::string path = File("photo", "on the other disk");
        std::string link;
        {
            HardLinkScope scope(path, "jpg", true, otherFileSystem);
            link = scope.Path();
            EXPECT_TRUE(scope.IsSymbolicLink()) << c.besideError;
            EXPECT_EQ(link.substr(link.rfind('/')), c.suffix);
            EXPECT_EQ(Contents(link), "on the other disk");
        }
        EXPECT_FALSE(Exists(link));
    }
}

// A process killed while its link exists; the next start of the journal in the same
// runtime folder removes the link (and its private folder) and nothing else.
TEST_F(HardLinkScopeTest, WhatAKilledProcessLeftIsRemovedAtTheNextStart)
{
    // Not created here: the first StartTempJournal has to manage without the folder, later ones
    // find it in place.
    std::string journal = folder_ + "/runtime";
    struct Case {
        const char* name;
        bool besideFile;
        // nullptr leaves the scope its ordinary way of making links.
        HardLinkScope::LinkMaker makeLink;
    } cases[] = {{"beside", true, nullptr}, {"private", false, nullptr}, {"symbolic", false, &RefuseAsProtected}};
    for (const Case& c : cases) {
        std::string path = File(c.name);
        std::string keep = File(std::string(c.name) + ".txt", "a file of the user's");
        // Carries the link's path from the child to the parent, which cannot know the name of the
        // private folder by itself.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must not return into the test framework, so each way out of this block is
        // _exit or the signal. The different exit codes show up in the status printed below.
        if (child == 0) {
            ::close(fds[0]);
            if (platform::os::StartTempJournal(journal) != 0)
                ::_exit(3);
            // SIGKILL arrives while the scope is alive, so its destructor does not run and the
            // link stays on disk.
            HardLinkScope scope(path, "jpg", c.besideFile, c.makeLink);
            std::string made = scope.Path() + "\n";
            if (::write(fds[1], made.data(), made.size()) != ssize_t(made.size()))
                ::_exit(4);
            ::raise(SIGKILL);
            ::_exit(5);
        }
        ::close(fds[1]);
        // Room for the longest path, the newline and a closing zero, which the read leaves
        // untouched.
        char buffer[PATH_MAX + 2] = {};
        ssize_t got = ::read(fds[0], buffer, sizeof buffer - 1);
        ::close(fds[0]);
        int status = 0;
        // Reaps the child, so that its process is really gone when the journal is started again.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.name << " " << status;
        ASSERT_GT(got, 1);
        // Drops the newline. A read of one byte would have meant an empty path, which the check
        // above rules out.
        std::string link(buffer, size_t(got - 1));
        ASSERT_TRUE(Exists(link)) << link;  // left by the crash
        std::string folder = link.substr(0, link.rfind('/'));

        // This start, in the parent, is what cleans up: the link made by the dead child must be
        // gone right after it.
        ASSERT_EQ(platform::os::StartTempJournal(journal), 0);
        EXPECT_FALSE(Exists(link)) << c.name;
        EXPECT_FALSE(Exists(path + ".jpg"));
        // For a link beside the file this folder is the test's own, which must stay.
        if (!c.besideFile) {
            EXPECT_FALSE(Exists(folder)) << folder;
        }
        EXPECT_EQ(Contents(path), "content");
        EXPECT_EQ(Contents(keep), "a file of the user's");
        // Only the journal of the living process stays.
        EXPECT_EQ(Entries(journal).size(), 1u);
        // Ends the parent's journal before the next pass forks, so the child does not inherit a
        // running one.
        platform::os::StopTempJournal();
    }
    EXPECT_EQ(Entries(folder_ + "/tmp"), std::vector<std::string>());
}

TEST_F(HardLinkScopeTest, TheNextStartLeavesANameThatNowHoldsAnotherFile)
{
    std::string journal = folder_ + "/runtime";
    std::string path = File("photo");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (platform::os::StartTempJournal(journal) != 0)
            ::_exit(3);
        // The scope is still alive at the signal, so the link remains together with the dead
        // process's journal entry for it.
        HardLinkScope scope(path, "jpg");
        ::raise(SIGKILL);
        ::_exit(5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Makes sure the link really was left over; otherwise the rest of the test would prove
    // nothing.
    ASSERT_EQ(Inode(path + ".jpg"), Inode(path));
    ASSERT_EQ(::unlink((path + ".jpg").c_str()), 0);
    // Written after the unlink, so it is a new inode and "photo" is not touched. The journal's
    // entry now names a file that is not the link it recorded.
    File("photo.jpg", "the user's own");
    ASSERT_EQ(platform::os::StartTempJournal(journal), 0);
    EXPECT_EQ(Contents(path + ".jpg"), "the user's own");
}

// Another living process's journal is not swept.
TEST_F(HardLinkScopeTest, ALivingProcessKeepsItsNames)
{
    std::string journal = folder_ + "/runtime";
    std::string path = File("photo");
    ASSERT_EQ(platform::os::StartTempJournal(journal), 0);
    // Made after the journal has started, so the journal can know its name. It is destroyed before
    // TearDown stops the journal.
    HardLinkScope scope(path, "jpg");
    // The sweep runs in the test's own process, so the living journal it meets is the one started
    // above.
    EXPECT_EQ(platform::os::SweepTempJournals(journal), 0);
    EXPECT_TRUE(Exists(path + ".jpg"));
}

}  // namespace
}  // namespace qmvantor

// The safe update of a file: another program's save is never undone, and nothing of
// ours stays beside the file, not even after the process is killed during the write.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <vector>

#include "XMPTestUtil.h"
#include "platform/os/TempJournal.h"
#include "platform/xmp/XMPFileIO.h"
#include "platform/xmp/XMPFiles.h"

using namespace kvxmp;
using kvxmp_test::Quote;
using kvxmp_test::ReadFile;
using kvxmp_test::RunTool;
using kvxmp_test::ScratchDir;
using kvxmp_test::WriteFile;

namespace {

// Directory iteration has no defined order, so the names are sorted and tests can compare against
// an exact list. Hidden names are listed too, so a leftover shows whatever it is called.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The "jpeg:" prefix fixes the format whatever the name looks like. The check is EXPECT because
// ASSERT works only in functions that return nothing.
std::string MakeJPEG(const ScratchDir& dir, const std::string& name)
{
    std::string path = dir.File(name);
    EXPECT_EQ(0, RunTool("convert-im6.q16 -size 64x48 gradient:red-blue " + Quote("jpeg:" + path)));
    return path;
}

// With -s3 exiftool prints the bare value and a newline, so a title "Updated" comes back as
// "Updated\n" and a file without a title gives an empty string.
std::string Title(const std::string& path)
{
    std::string out;
    RunTool("exiftool -s3 -XMP-dc:Title " + Quote(path), &out);
    return out;
}

TXMPMeta Titled(const char* title)
{
    TXMPMeta meta;
    meta.SetLocalizedText(kXMP_NS_DC, "title", "", "x-default", title);
    return meta;
}

// Another program saves the file by writing a new one and renaming it over the path.
void SaveByRename(const std::string& path, const std::string& bytes)
{
    // The new file lies in the same folder, so the rename stays within one file system and swaps
    // the path to a new inode in one step. The extra name is gone afterwards and cannot disturb a
    // later listing.
    std::string next = path + ".other-program";
    WriteFile(next, bytes);
    ASSERT_EQ(0, ::rename(next.c_str(), path.c_str()));
}

// What another program does to the file; run from the abort check, during our write.
struct Meddling {
    enum Kind { kNone, kRenameOver, kAppend, kRewriteInPlace, kKill } kind = kNone;
    std::string path;
    std::string bytes;
    // Set when the meddling happens, so it happens once however often the abort check runs. Tests
    // also read it to prove that the interference took place.
    bool done = false;
};

// True once this process holds a file in the folder other than the one updated: our
// temporary file, named or not (an unnamed one shows as "folder/#inode (deleted)").
bool WritingTemporary(const std::string& path)
{
    // The trailing slash is kept, "/a/b/f.jpg" giving "/a/b/", so a neighbour such as "/a/bc" does
    // not match. The links in /proc hold absolute paths, so the path given must be absolute as
    // well.
    std::string folder = path.substr(0, path.rfind('/') + 1);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor whose link cannot be read is passed over instead of ending the scan with an
        // exception.
        std::error_code error;
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.compare(0, folder.size(), folder) == 0 && target != path)
            return true;
    }
    return false;
}

// Only one byte changes, the third from the end: in a file of 100 bytes that is offset 97. The two
// bytes of the JPEG end marker stay as they are. The file must hold at least three bytes, or the
// offset would wrap.
void RewriteInPlace(const std::string& path)
{
    // Same size, new contents: only the modification time tells.
    struct timespec later[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    std::string old = ReadFile(path);
    // Opening for both reading and writing keeps the contents; opening for writing alone would
    // truncate the file.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(std::streamoff(old.size() - 3));
    out.put('\x55');
    // Closing flushes the byte, so no later write can move the modification time that is set next.
    out.close();
    ::utimensat(AT_FDCWD, path.c_str(), later, 0);
}

// The abort check given to TXMPFiles. It answers false on every path, so an update that fails does
// so because of what was done to the file, not because an abort was asked for.
bool Meddle(void* arg)
{
    auto* m = static_cast<Meddling*>(arg);
    // Nothing happens until a temporary file is open, which places the interference inside the
    // write and not before it. The cheap conditions come first and spare the scan of /proc.
    if (m->done || m->kind == Meddling::kNone || !WritingTemporary(m->path))
        return false;
    m->done = true;
    switch (m->kind) {
        case Meddling::kRenameOver: SaveByRename(m->path, m->bytes); break;
        case Meddling::kAppend: {
            std::ofstream out(m->path, std::ios::binary | std::ios::app);
            out << m->bytes;
            break;
        }
        case Meddling::kRewriteInPlace: RewriteInPlace(m->path); break;
        // SIGKILL cannot be caught, so no destructor or exit handler of the process gets to tidy
        // up.
        case Meddling::kKill: ::raise(SIGKILL); break;
        default: break;
    }
    return false;
}

// Runs one whole update; a null meddling means no abort check. A failed ASSERT leaves only this
// function, and the caller goes on. An XMP_Error from the update passes through to the caller.
void SafeReplaceUpdate(const std::string& path, const TXMPMeta& meta, Meddling* meddling)
{
    TXMPFiles f;
    if (meddling)
        f.SetAbortProc(&Meddle, meddling);
    ASSERT_TRUE(f.OpenFile(path, kXMP_JPEGFile, kXMPFiles_OpenForUpdate));
    f.PutXMP(meta);
    f.CloseFile(kXMPFiles_UpdateSafely);
}

// Switches the process-wide setting for one scope. The destructor puts the old value back even
// when a failed ASSERT leaves the test early.
struct NamedTemporaryFiles {
    explicit NamedTemporaryFiles(bool named) : saved(g_unnamedTemporaryFiles) { g_unnamedTemporaryFiles = !named; }
    ~NamedTemporaryFiles() { g_unnamedTemporaryFiles = saved; }
    bool saved;
};

TEST(SafeReplace, AnUpdateLeavesOnlyTheFile)
{
    // The longest name a file may have (255 bytes) leaves no room for a longer one beside it.
    for (const std::string& name : {std::string("f.jpg"), std::string(251, 'n') + ".jpg"})
        for (bool named : {false, true}) {
            SCOPED_TRACE(named ? "named temporary file" : "unnamed temporary file");
            SCOPED_TRACE(name.size());
            NamedTemporaryFiles mode(named);
            ScratchDir dir;
            std::string path = MakeJPEG(dir, name);
            ::chmod(path.c_str(), 0640);
            SafeReplaceUpdate(path, Titled("Updated"), nullptr);
            EXPECT_EQ("Updated\n", Title(path));
            EXPECT_EQ(std::vector<std::string>{name}, Entries(dir.Path()));
            struct stat st;
            ASSERT_EQ(0, ::stat(path.c_str(), &st));
            // The mode set before the update has to survive it, though the contents are written
            // through another file.
            EXPECT_EQ(0640u, st.st_mode & 0777);
        }
}

// Each case changes the file between OpenFile and the end of CloseFile, then expects the update to
// fail, the other program's version to remain and no temporary file to be left.
TEST(SafeReplace, AnotherProgramsSaveIsNeverUndone)
{
    struct Case {
        const char* what;
        Meddling::Kind during;  // kNone: the other program comes before our write starts
        // Read only together with kNone, where it chooses a rewrite in place over a rename.
        bool rewriteBefore = false;
    } cases[] = {
        {"renamed over before the write", Meddling::kNone},
        {"rewritten in place before the write", Meddling::kNone, true},
        {"renamed over during the write", Meddling::kRenameOver},
        {"appended to during the write", Meddling::kAppend},
        {"rewritten in place during the write", Meddling::kRewriteInPlace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::string path = MakeJPEG(dir, "f.jpg");
        // The second image is kept as bytes and its file removed, so that the final listing can
        // demand "f.jpg" alone.
        std::string theirs = ReadFile(MakeJPEG(dir, "theirs.jpg"));
        ::unlink(dir.File("theirs.jpg").c_str());
        Meddling meddling;
        meddling.kind = c.during;
        meddling.path = path;
        meddling.bytes = c.during == Meddling::kAppend ? std::string("tail") : theirs;
        TXMPFiles f;
        f.SetAbortProc(&Meddle, &meddling);
        ASSERT_TRUE(f.OpenFile(path, kXMP_JPEGFile, kXMPFiles_OpenForUpdate));
        f.PutXMP(Titled("Ours"));
        if (c.rewriteBefore)
            RewriteInPlace(path);
        else if (c.during == Meddling::kNone)
            SaveByRename(path, theirs);
        std::string expected;
        try {
            f.CloseFile(kXMPFiles_UpdateSafely);
            ADD_FAILURE() << "the update answered success";
        } catch (const XMP_Error& e) {
            EXPECT_EQ(kXMPErr_ExternalFailure, e.GetID());
        }
        // The cases during the write count only if the meddling really ran, or the error could
        // have had another cause.
        EXPECT_TRUE(c.during == Meddling::kNone || meddling.done);
        // Neither generated image carries a title, so any text here would mean that our packet
        // reached the file.
        EXPECT_EQ("", Title(path));
        // Where the other program replaced the whole file, its bytes are known in full and are
        // compared exactly.
        if (c.during == Meddling::kRenameOver || (c.during == Meddling::kNone && !c.rewriteBefore)) {
            EXPECT_EQ(theirs, ReadFile(path));
        }
        EXPECT_EQ(std::vector<std::string>{"f.jpg"}, Entries(dir.Path()));
    }
}

// A process killed during the write: an unnamed temporary file leaves nothing; a named
// one is left, and the next start of the journal removes it.
TEST(SafeReplace, NothingStaysAfterAKillDuringTheWrite)
{
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary file" : "unnamed temporary file");
        NamedTemporaryFiles mode(named);
        ScratchDir dir;
        // The images, the journal and the source picture are kept apart, so the count of entries
        // in this folder covers the updated file and its temporary file only.
        std::string folder = dir.File("files");
        std::string journal = dir.File("runtime");
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        std::string path = folder + "/f.jpg";
        std::filesystem::copy_file(MakeJPEG(dir, "source.jpg"), path);
        std::string before = ReadFile(path);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The exit codes tell the failures apart: 3 means the journal did not start, 4 that
            // the update ended without the kill. _exit skips the cleanup of the copied test
            // process, whose ScratchDir still belongs to the parent.
            if (platform::os::StartTempJournal(journal) != 0)
                ::_exit(3);
            Meddling kill;
            kill.kind = Meddling::kKill;
            kill.path = path;
            SafeReplaceUpdate(path, Titled("Never"), &kill);
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_EQ(before, ReadFile(path));
        // The named temporary file stays beside f.jpg after the kill, making two entries; the
        // unnamed one vanished with its last descriptor.
        EXPECT_EQ(named ? 2u : 1u, Entries(folder).size());
        // The parent starts the journal in the directory the child used, which is how the leftover
        // becomes known and is removed.
        ASSERT_EQ(0, platform::os::StartTempJournal(journal));
        EXPECT_EQ(std::vector<std::string>{"f.jpg"}, Entries(folder));
        EXPECT_EQ(before, ReadFile(path));
        // Stopped before the next round forks, so the new child does not inherit a running
        // journal.
        platform::os::StopTempJournal();
    }
}

}  // namespace

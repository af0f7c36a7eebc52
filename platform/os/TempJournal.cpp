/*
 * Keeps an append-only text log of temporary names so that a later process can delete what a
 * crashed one left. StartTempJournal sweeps the folder, then creates and locks a journal;
 * RecordTempName appends a "+" line, and ForgetTempName appends a "-" line or empties the file.
 * SweepTempJournals replays the journals whose lock it can take and removes the names still
 * standing. Start, stop, record and forget share one Journal under its mutex, while a sweep relies
 * on the folder and the file locks alone.
 */
#include "platform/os/TempJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/os/TextHelpers.h"

namespace platform::os {
namespace {

constexpr const char* kJournalSuffix = ".journal";
// A journal holds a few lines per request in flight; anything larger is no journal of ours.
constexpr off_t kMaxJournalBytes = 16 << 20;

// fd is -1 while no journal is open. next begins at 1 because 0 means that nothing was recorded,
// and it runs on across restarts; live counts the records written and not yet forgotten.
struct Journal {
    std::mutex lock;
    int fd = -1;
    std::string path;
    uint64_t next = 1;
    uint64_t live = 0;
};

Journal& TheJournal()
{
    static Journal journal;
    return journal;
}

// Paths may hold any byte but "/" and NUL in their names, newlines included: hex.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Reverses Hex, accepting lowercase digits only: "2f" gives 2 * 16 + 15 = 47, which is "/". On
// false, out may hold a partly decoded path, so the caller must drop it.
bool Unhex(const std::string& text, std::string& out)
{
    if (text.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int value = 0;
        for (size_t k = i; k < i + 2; ++k) {
            char c = text[k];
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0)
                return false;
            value = value * 16 + digit;
        }
        out += char(value);
    }
    return true;
}

bool WriteAll(int fd, const std::string& text)
{
    const char* p = text.data();
    size_t n = text.size();
    while (n > 0) {
        ssize_t put = ::write(fd, p, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        p += put;
        n -= size_t(put);
    }
    return true;
}

bool ReadAll(int fd, std::string& out)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxJournalBytes)
        return false;
    out.resize(size_t(st.st_size));
    size_t done = 0;
    while (done < out.size()) {
        ssize_t got = ::pread(fd, out.data() + done, out.size() - done, off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += size_t(got);
    }
    out.resize(done);
    return true;
}

struct Entry {
    char kind = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string path;
};

bool SameInode(const struct stat& st, const Entry& entry)
{
    // An inode of 0 was unknown at recording and matches anything, so the caller has to check type
    // and owner itself.
    return entry.ino == 0 || (st.st_dev == entry.dev && st.st_ino == entry.ino);
}

// Removes the entries of one of our private folders, then the folder.
bool RemovePrivateFolder(const Entry& entry)
{
    struct stat st;
    // lstat sees a symbolic link as a link, so one put in the folder's place is refused rather
    // than followed.
    if (::lstat(entry.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        !SameInode(st, entry))
        return false;
    int dfd = ::open(entry.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0)
        return false;
    // fdopendir takes over dfd on success, and closedir then closes it; only the failure branch
    // closes it by hand.
    DIR* dir = ::fdopendir(dfd);
    if (!dir) {
        ::close(dfd);
        return false;
    }
    while (struct dirent* item = ::readdir(dir)) {
        std::string name = item->d_name;
        // Flag 0 removes no directories, so a subfolder stays, rmdir then fails and the answer is
        // false.
        if (name != "." && name != "..")
            ::unlinkat(dfd, name.c_str(), 0);
    }
    ::closedir(dir);
    return ::rmdir(entry.path.c_str()) == 0;
}

bool RemoveEntry(const Entry& entry)
{
    if (entry.kind == char(TempKind::Folder))
        return RemovePrivateFolder(entry);
    struct stat st;
    if (::lstat(entry.path.c_str(), &st) != 0)
        return false;
    // Without a recorded inode only a file of ours goes (its name was ours and random).
    bool ours = entry.ino != 0 ? SameInode(st, entry) : S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    return ours && ::unlink(entry.path.c_str()) == 0;
}

// The names that a journal's text records and does not forget, in record order.
std::vector<Entry> LiveEntries(const std::string& text)
{
    // Record numbers only grow within a journal, so the map's key order is the record order. "+
    // 1", "+ 2" and "- 1" leave only entry 2; lines that do not parse are skipped one by one.
    std::map<uint64_t, Entry> live;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        char op = 0;
        uint64_t id = 0;
        if (!(fields >> op >> id))
            continue;
        if (op == '-') {
            live.erase(id);
            continue;
        }
        Entry entry;
        unsigned long long dev = 0, ino = 0;
        std::string hex;
        if (op != '+' || !(fields >> entry.kind >> dev >> ino >> hex) || !Unhex(hex, entry.path))
            continue;
        // The sweeping process may have another working directory, where a relative path would
        // name something else.
        if (entry.path.empty() || entry.path[0] != '/')
            continue;
        entry.dev = dev_t(dev);
        entry.ino = ino_t(ino);
        live[id] = std::move(entry);
    }
    std::vector<Entry> out;
    for (auto& item : live)
        out.push_back(std::move(item.second));
    return out;
}

int EnsureFolder(const std::string& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return EPERM;
    return 0;
}

// The caller holds journal.lock. Unlinking before closing keeps the file lock until the name is
// gone, so no sweep can pick the journal up in between.
void CloseJournalLocked(Journal& journal, bool remove)
{
    if (journal.fd < 0)
        return;
    if (remove)
        ::unlink(journal.path.c_str());
    ::close(journal.fd);
    journal.fd = -1;
    journal.path.clear();
    journal.live = 0;
}

}  // namespace

// Unlinks any file in folder that it can open and lock, whatever its name, so folder must hold
// nothing but journals.
int SweepTempJournals(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    std::vector<std::string> names;
    while (struct dirent* item = ::readdir(dir)) {
        std::string name = item->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        // A journal whose lock is held belongs to a living process.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        std::string text;
        if (EndsWith(name, kJournalSuffix) && ReadAll(fd, text)) {
            // The journal is unlinked only after its names, so a sweep cut short here leaves it
            // for the next one.
            for (const Entry& entry : LiveEntries(text))
                removed += RemoveEntry(entry) ? 1 : 0;
        }
        // Also a journal that its process had not yet named when it ended.
        ::unlink(path.c_str());
        ::close(fd);
    }
    return removed;
}

int StartTempJournal(const std::string& folder)
{
    Journal& journal = TheJournal();
    std::lock_guard<std::mutex> hold(journal.lock);
    CloseJournalLocked(journal, true);
    if (int error = EnsureFolder(folder))
        return error;
    SweepTempJournals(folder);
    // Made under a name that a sweep leaves to the living only once it is locked.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string pattern = folder + "/" + std::to_string(::getpid()) + "-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        // O_APPEND makes writes after a truncation start at offset 0 again. O_CLOEXEC keeps the
        // descriptor out of programs started by exec, where a copy would hold the lock after this
        // process ends.
        int fd = ::mkostemp(name.data(), O_CLOEXEC | O_APPEND);
        if (fd < 0)
            return errno;
        std::string locked = name.data();
        std::string path = locked + kJournalSuffix;
        // A sweep may hold the lock at this moment, or may already have unlinked the name so that
        // rename fails; either way a fresh name is tried.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(locked.c_str(), path.c_str()) != 0) {
            // Another start's sweep took the unnamed file for a crash's.
            ::close(fd);
            ::unlink(locked.c_str());
            continue;
        }
        journal.fd = fd;
        journal.path = path;
        return 0;
    }
    return EAGAIN;
}

void StopTempJournal()
{
    Journal& journal = TheJournal();
    std::lock_guard<std::mutex> hold(journal.lock);
    CloseJournalLocked(journal, true);
}

uint64_t RecordTempName(TempKind kind, const std::string& path, dev_t dev, ino_t ino)
{
    Journal& journal = TheJournal();
    std::lock_guard<std::mutex> hold(journal.lock);
    if (journal.fd < 0 || path.empty())
        return 0;
    std::string absolute = path;
    if (path[0] != '/') {
        char* folder = ::getcwd(nullptr, 0);
        if (!folder)
            return 0;
        absolute = std::string(folder) + "/" + path;
        std::free(folder);
    }
    uint64_t id = journal.next++;
    // For a file "/a" with number 7 and no known inode the line is "+ 7 f 0 0 2f61".
    std::string line = "+ " + std::to_string(id) + " " + char(kind) + " " +
                       std::to_string(static_cast<unsigned long long>(dev)) + " " +
                       std::to_string(static_cast<unsigned long long>(ino)) + " " + Hex(absolute) + "\n";
    if (!WriteAll(journal.fd, line))
        return 0;
    ++journal.live;
    return id;
}

void ForgetTempName(uint64_t record)
{
    if (record == 0)
        return;
    Journal& journal = TheJournal();
    std::lock_guard<std::mutex> hold(journal.lock);
    if (journal.fd < 0)
        return;
    if (journal.live > 0)
        --journal.live;
    // With nothing in flight the journal starts again from empty; appends follow.
    if (journal.live == 0 && ::ftruncate(journal.fd, 0) == 0)
        return;
    // Reached while other records are live, or when the truncation failed. With two live records,
    // the first forget appends its line here and the second empties the file.
    WriteAll(journal.fd, "- " + std::to_string(record) + "\n");
}

}  // namespace platform::os

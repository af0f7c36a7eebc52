// TXMPFiles: handler choice, reading, the safe update of a file, and the packet scanner.
#include "platform/xmp/XMPFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/os/TextHelpers.h"
#include "platform/os/HardLink.h"
#include "platform/os/TempJournal.h"
#include "platform/xmp/XMPFileIO.h"
#include "platform/xmp/XMPModel.h"

namespace kvxmp {

namespace {

// The error number is a parameter because it is not always in errno: NameTemporary passes on the
// value that LinkOpenFile returned.
[[noreturn]] void ThrowSystem(const std::string& what, int err)
{
    Throw(kXMPErr_ExternalFailure, what + ": " + std::strerror(err));
}

using platform::os::BaseName;
using platform::os::DirName;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading and writing

bool FileSource::ReadAt(int64_t offset, void* buffer, size_t n) const
{
    // The check subtracts from size_ instead of adding offset and n, so a huge offset taken from a
    // damaged file cannot overflow. With size_ 100, offset 90 allows n up to 10 and offset 100
    // allows only 0.
    if (offset < 0 || offset > size_ || static_cast<int64_t>(n) > size_ - offset)
        return false;
    auto* p = static_cast<char*>(buffer);
    while (n > 0) {
        // pread may deliver fewer bytes than asked, hence the loop, and it leaves the descriptor's
        // own position alone. A return of 0 before n is used up means the file has become shorter
        // than size_, which counts as failure.
        ssize_t got = ::pread(fd_, p, n, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

std::string FileSource::Read(int64_t offset, int64_t n) const
{
    // The length is checked before the string is allocated, so a damaged length field cannot ask
    // for gigabytes of memory.
    if (n < 0 || n > kMaxPacketBytes)
        Throw(kXMPErr_BadFileFormat, "Block too large");
    std::string s(static_cast<size_t>(n), '\0');
    if (!ReadAt(offset, s.data(), s.size()))
        Throw(kXMPErr_BadFileFormat, "Block beyond the end of the file");
    return s;
}

namespace {

// Carries the client's callback in and its answer out, since CallClient is given a function that
// takes only plain pointers and returns nothing.
struct AbortCall {
    XMP_AbortProc proc;
    void* arg;
    bool result;
};

void AbortTrampoline(void* a, void*)
{
    auto* call = static_cast<AbortCall*>(a);
    call->result = call->proc(call->arg);
}

}  // namespace

void FileSource::CheckAbort() const
{
    if (!abort_)
        return;
    AbortCall call{abort_, abortArg_, false};
    TXMPMeta::CallClient(AbortTrampoline, &call, nullptr);
    if (call.result)
        Throw(kXMPErr_UserAbort, "User abort");
}

namespace {

void WriteAll(int fd, const char* p, size_t n)
{
    // write may take only part of the data, so the loop goes on from where it stopped; an
    // interrupted call is simply repeated.
    while (n > 0) {
        ssize_t put = ::write(fd, p, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            ThrowSystem("Cannot write the temporary file", errno);
        p += put;
        n -= static_cast<size_t>(put);
    }
}

}  // namespace

// Appends the pieces in order at fd's current position, so the order of the plan is the layout of
// the new file. Copied ranges pass through one 1 MiB buffer, which keeps memory use flat however
// large the original is. The client is asked about aborting once per piece.
void WritePlan(int fd, const FileSource& src, const Plan& plan)
{
    std::vector<char> buffer(1 << 20);
    for (const Piece& piece : plan) {
        src.CheckAbort();
        if (piece.offset < 0) {
            WriteAll(fd, piece.bytes.data(), piece.bytes.size());
            continue;
        }
        int64_t done = 0;
        while (done < piece.length) {
            // A piece of 2.5 MiB is copied as 1 MiB, 1 MiB and 0.5 MiB.
            size_t n = static_cast<size_t>(std::min<int64_t>(piece.length - done, static_cast<int64_t>(buffer.size())));
            // Throwing here leaves produce inside ReplaceFileSafely, which then discards the
            // half-written temporary file and leaves the original as it is.
            if (!src.ReadAt(piece.offset + done, buffer.data(), n))
                Throw(kXMPErr_BadFileFormat, "File changed while it was rewritten");
            WriteAll(fd, buffer.data(), n);
            done += static_cast<int64_t>(n);
        }
    }
}

namespace {

// The file that CloseFile's handler read, for the update that the handler makes: the
// handlers' Write runs inside CloseFile and names only the path.
thread_local const FileSource* t_updatedSource = nullptr;

// Restores the previous pointer on every way out, including a throw from Write. Otherwise a later
// ReplaceFileSafely on this thread would compare against a FileSource that no longer exists.
struct UpdatedSourceScope {
    explicit UpdatedSourceScope(const FileSource* source) : previous(t_updatedSource) { t_updatedSource = source; }
    ~UpdatedSourceScope() { t_updatedSource = previous; }
    const FileSource* previous;
};

// Device and inode reveal a file that was replaced by a rename; size and modification time to the
// nanosecond reveal one that was edited in place.
bool SameFileState(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

[[noreturn]] void ThrowChanged(const std::string& path)
{
    Throw(kXMPErr_ExternalFailure, "The file was changed by another program while it was updated: " + path);
}

// Bounds both naming loops. Only a name that is already taken leads to another try; other errors
// end the loop at once.
constexpr int kNameAttempts = 64;

// So that a hidden name stays within the 255 bytes a file name may have.
constexpr size_t kMaxBaseInName = 200;

// dir/.base.xmp and six random letters or digits.
std::string HiddenName(const std::string& dir, const std::string& base)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    // The longest name is 1 + 200 + 4 + 6 = 211 bytes, counting the dot, the shortened base,
    // ".xmp" and the random part.
    std::string name = dir + "/." + base.substr(0, kMaxBaseInName) + ".xmp";
    // sizeof letters counts the closing zero byte, so one is taken off to leave 62 characters,
    // indexes 0 to 61.
    for (int i = 0; i < 6; ++i)
        name += letters[random() % (sizeof letters - 1)];
    return name;
}

// A temporary file in dir: unnamed where the file system allows, so that a crash can
// leave nothing; else a hidden name beside the file, recorded in the journal before it
// is made. Answers the descriptor (or -1 with errno) and the name, empty when unnamed.
int OpenTemporary(const std::string& dir, const std::string& base, std::string& name, uint64_t& record)
{
    name.clear();
    record = 0;
    if (g_unnamedTemporaryFiles) {
        // O_EXCL must not be added here: together with O_TMPFILE it would forbid linking the file
        // to a name later, which NameTemporary depends on.
        int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        // These three errors are how a kernel or file system says that it has no unnamed files, so
        // the named way is tried. Other errors, such as a folder without write permission, go
        // straight back to the caller in errno.
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
            return fd;
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = HiddenName(dir, base);
        uint64_t recorded = platform::os::RecordTempName(platform::os::TempKind::File, candidate);
        // O_EXCL makes the open fail when the name exists, even as a symbolic link, so another
        // file is not overwritten.
        int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            name = std::move(candidate);
            record = recorded;
            return fd;
        }
        // errno is saved because ForgetTempName may change it, and the caller builds its message
        // from errno.
        int error = errno;
        platform::os::ForgetTempName(recorded);
        if (error != EEXIST) {
            errno = error;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// Gives the unnamed file a hidden name beside the file, recorded before it is made:
// a rename needs a name.
void NameTemporary(int fd, const std::string& dir, const std::string& base, std::string& name, uint64_t& record)
{
    // The file already exists at this point, so its device and inode can go into the journal
    // record with the name; OpenTemporary has to record a name before there is a file to describe.
    struct stat st;
    if (::fstat(fd, &st) != 0)
        ThrowSystem("Cannot stat the temporary file", errno);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = HiddenName(dir, base);
        uint64_t recorded = platform::os::RecordTempName(platform::os::TempKind::File, candidate, st.st_dev, st.st_ino);
        int error = platform::os::LinkOpenFile(fd, candidate);
        if (error == 0) {
            name = std::move(candidate);
            record = recorded;
            return;
        }
        // The link was not made, so the record has nothing to point to and is dropped before the
        // next try or the throw.
        platform::os::ForgetTempName(recorded);
        if (error != EEXIST)
            ThrowSystem("Cannot name the temporary file beside " + dir + "/" + base, error);
    }
    ThrowSystem("Cannot name the temporary file beside " + dir + "/" + base, EEXIST);
}

}  // namespace

bool g_unnamedTemporaryFiles = true;

// The order of the steps keeps the file whole: the new content is written and flushed under
// another identity, the original is compared once more, and only then does a rename switch the
// name over. A reader of path finds either the complete old file or the complete new one.
void ReplaceFileSafely(const std::string& linkPath, const std::function<void(int, const std::string&)>& produce)
{
    // A symbolic link stays a link: the file it names is the one replaced.
    char* real = ::realpath(linkPath.c_str(), nullptr);
    // realpath fails when the file does not exist, so this can replace a file but not create one.
    if (!real)
        ThrowSystem("Cannot resolve " + linkPath, errno);
    std::string path = real;
    std::free(real);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        ThrowSystem("Cannot stat " + path, errno);
    // The file we read must be the one the path names until our rename: another
    // program's save in between would otherwise be undone.
    struct stat read = st;
    // Inside CloseFile the open descriptor still leads to the file that was read, even if path now
    // names another. Its size and time are compared with those noted at opening, which catches an
    // edit in place, and its state with that of path, which catches a replacement. Outside
    // CloseFile, read stays equal to st.
    if (const FileSource* source = t_updatedSource) {
        if (::fstat(source->Fd(), &read) != 0)
            ThrowSystem("Cannot stat " + path, errno);
        if (read.st_size != source->Size() || read.st_mtim.tv_sec != source->Modified().tv_sec ||
            read.st_mtim.tv_nsec != source->Modified().tv_nsec || !SameFileState(read, st))
            ThrowChanged(path);
    }
    std::string dir = DirName(path);
    std::string base = BaseName(path);
    std::string tmp;
    uint64_t record = 0;
    int fd = OpenTemporary(dir, base, tmp, record);
    if (fd < 0)
        ThrowSystem("Cannot create a temporary file beside " + path, errno);
    try {
        // The temporary file starts as 0600 and takes over the original's permissions. The mask
        // strips the file type bits: 0100644 becomes 0644.
        if (::fchmod(fd, st.st_mode & 07777) != 0)
            ThrowSystem("Cannot set the temporary file's permissions", errno);
        // An ordinary process may not give a file to another owner; EPERM is therefore tolerated
        // and the new file then belongs to the process.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0 && errno != EPERM)
            ThrowSystem("Cannot set the temporary file's owner", errno);
        // An unnamed file can still be opened by path through its entry in /proc, for a producer
        // that needs a path and not a descriptor.
        produce(fd, tmp.empty() ? "/proc/self/fd/" + std::to_string(fd) : tmp);
        if (::fsync(fd) != 0)
            ThrowSystem("Cannot flush the temporary file", errno);
        if (tmp.empty())
            NameTemporary(fd, dir, base, tmp, record);
        int closing = fd;
        // Cleared before close is called, so that the catch block does not close the number again.
        // Linux releases a descriptor even when close reports an error, and another thread may
        // already have been given the same number.
        fd = -1;
        if (::close(closing) != 0)
            ThrowSystem("Cannot close the temporary file", errno);
        struct stat now;
        // Compared again after the slow work of producing and flushing, right before the rename. A
        // file deleted meanwhile makes stat fail and counts as changed too.
        if (::stat(path.c_str(), &now) != 0 || !SameFileState(now, read))
            ThrowChanged(path);
        if (::rename(tmp.c_str(), path.c_str()) != 0)
            ThrowSystem("Cannot replace " + path, errno);
        platform::os::ForgetTempName(record);
    } catch (...) {
        // Nothing of ours stays beside the file; the failure goes on to the caller.
        if (fd >= 0)
            ::close(fd);
        // The record is kept when unlink fails, because the file may then still be there.
        if (!tmp.empty() && ::unlink(tmp.c_str()) == 0)
            platform::os::ForgetTempName(record);
        throw;
    }
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);  // makes the rename itself durable; failure here loses nothing
        ::close(dfd);
    }
}

std::string SerializeForFile(const TXMPMeta& meta, uint32_t extraOptions)
{
    std::string packet;
    meta.SerializeToBuffer(&packet, extraOptions, 0);
    return packet;
}

uint32_t FormatForExtension(const std::string& extension)
{
    // Only the argument is put in lower case, so entries of kExtensionFormats must be lower case
    // to be found. The first match wins.
    std::string ext = platform::os::LowerASCII(extension);
    for (const ExtensionFormat& e : kExtensionFormats)
        if (ext == e.extension)
            return e.format;
    return kXMP_UnknownFile;
}

// ---------------------------------------------------------------------------------------------
// Packet scanner

namespace {

// Both markers stop before the quotation mark, so packets written with single or double quotes
// match.
constexpr char kBegin[] = "<?xpacket begin=";
constexpr char kEnd[] = "<?xpacket end=";

// Handles a file whose layout is unknown, so the one change it makes is to swap the packet for
// another of exactly the same length; all other bytes keep their offsets. The result of the search
// is kept in the object, so one instance must serve only one FileSource.
class ScanHandler : public FileHandler {
public:
    ScanHandler(int64_t head, int64_t tail) : head_(head), tail_(tail) {}
    uint32_t Format() const override { return kXMP_UnknownFile; }
    uint32_t Flags() const override
    {
        return kXMPFiles_PrefersInPlace | kXMPFiles_ReturnsRawPacket | kXMPFiles_AllowsSafeUpdate;
    }
    // Accepts any content, so this handler must not join SmartHandlers, where it would win over
    // each handler after it. OpenFile falls back on it once the others have declined.
    bool Sniff(const FileSource&) const override { return true; }

    bool Read(const FileSource& f, ReadResult* out) override
    {
        if (!Find(f))
            return false;
        out->packet = f.Read(start_, length_);
        out->info.offset = start_;
        out->info.length = static_cast<int32_t>(length_);
        out->info.hasWrapper = true;
        out->info.writeable = writeable_;
        out->info.padSize = PadSize(out->packet);
        return true;
    }

    bool CanPut(const FileSource& f, const TXMPMeta& meta) override
    {
        if (!Find(f) || !writeable_)
            return false;
        try {
            std::string p;
            // A trial run of the serialisation in Write: with kXMP_ExactPacketLength the last
            // argument is the whole length to fill, and a packet that cannot fit throws.
            meta.SerializeToBuffer(&p, kXMP_ExactPacketLength, static_cast<uint32_t>(length_));
        } catch (const XMP_Error& e) {
            if (e.GetID() == kXMPErr_UserAbort)
                throw;
            return false;  // does not fit in the packet's place
        }
        return true;
    }

    void Write(const std::string& path, const FileSource& f, const TXMPMeta& meta) override
    {
        if (!Find(f))
            Throw(kXMPErr_BadFileFormat, "The file has no XMP packet to rewrite");
        if (!writeable_)
            Throw(kXMPErr_BadFileFormat, "The file's XMP packet is read-only");
        std::string packet;
        meta.SerializeToBuffer(&packet, kXMP_ExactPacketLength, static_cast<uint32_t>(length_));
        // With start_ 1000 and length_ 3000, the new file is the original's bytes 0 to 999, 3000
        // new bytes, then the original from offset 4000.
        WritePlanSafely(path, f, Plan{Piece::Copy(0, start_), Piece::Bytes(packet)}, start_ + length_);
    }

private:
    static int32_t PadSize(const std::string& packet)
    {
        size_t meta = packet.rfind("</x:xmpmeta>");
        size_t end = packet.rfind(kEnd);
        if (meta == std::string::npos || end == std::string::npos || end < meta)
            return 0;
        // 12 is the length of "</x:xmpmeta>". With that tag at 500 and the trailer at 2560, the
        // padding is 2560 - 500 - 12 = 2048 bytes.
        return static_cast<int32_t>(end - meta - 12);
    }

    // Finds the first complete UTF-8 packet in the scanned regions.
    bool Find(const FileSource& f)
    {
        if (searched_)
            return start_ >= 0;
        searched_ = true;
        int64_t size = f.Size();
        // A file no larger than both regions together is scanned once as a whole. With 4 MiB at
        // each end, a 6 MiB file is read in full, while a 20 MiB file is searched from 0 to 4 and
        // from 16 to 20 MiB. The regions limit where a header may start; its trailer may lie
        // beyond them.
        if (head_ < 0 || head_ + tail_ >= size)
            return FindIn(f, 0, size);
        return FindIn(f, 0, head_) || FindIn(f, size - tail_, size);
    }

    bool FindIn(const FileSource& f, int64_t from, int64_t to)
    {
        constexpr int64_t kChunk = 1 << 20;
        // Each block reads 17 bytes into the next, so a 16-byte header that crosses the boundary
        // is still seen whole. Hits at kChunk or later are left to the next round, which keeps a
        // header from being tried twice.
        const int64_t overlap = sizeof(kBegin);
        std::string buf;
        for (int64_t pos = from; pos < to; pos += kChunk) {
            f.CheckAbort();
            int64_t n = std::min<int64_t>(kChunk + overlap, to - pos);
            buf.resize(static_cast<size_t>(n));
            if (!f.ReadAt(pos, buf.data(), buf.size()))
                return false;
            for (size_t hit = buf.find(kBegin); hit != std::string::npos && static_cast<int64_t>(hit) < kChunk;
                 hit = buf.find(kBegin, hit + 1)) {
                if (Complete(f, pos + static_cast<int64_t>(hit)))
                    return true;
            }
        }
        return false;
    }

    // Finds the trailer that ends the packet beginning at begin. The search for trailers only
    // moves forward, so a file full of headers without trailers is still read once.
    bool Complete(const FileSource& f, int64_t begin)
    {
        // A trailer already found is reused while it lies at or after begin. Otherwise the search
        // resumes at searchedTo_; once that has reached the end of the file, each further header
        // costs no reading.
        if (trailerAt_ < begin)
            trailerAt_ = FindTrailer(f, std::max(begin, searchedTo_));
        if (trailerAt_ < 0)
            return false;
        unsigned char tail[64];
        size_t n = static_cast<size_t>(std::min<int64_t>(sizeof tail, f.Size() - trailerAt_));
        if (!f.ReadAt(trailerAt_, tail, n))
            return false;
        std::string text(reinterpret_cast<char*>(tail), n);
        size_t close = text.find("?>");
        if (close == std::string::npos)
            return false;
        // The 2 takes in the closing "?>". For a packet at 100 with its trailer at 5000 and "?>"
        // 17 bytes into it, the length is 5000 + 17 + 2 - 100 = 4919.
        int64_t length = trailerAt_ + static_cast<int64_t>(close) + 2 - begin;
        if (length > kMaxPacketBytes)
            return false;
        // Set only once all checks have passed, since Find takes start_ >= 0 to mean that a packet
        // was found.
        start_ = begin;
        length_ = length;
        // Takes the three characters after "end=", quotes included. Anything other than a quoted w
        // makes the packet read-only.
        std::string mode = text.substr(sizeof(kEnd) - 1, 3);
        writeable_ = mode == "'w'" || mode == "\"w\"";
        return true;
    }

    // The offset of the first packet trailer at or after from, -1 when there is none.
    int64_t FindTrailer(const FileSource& f, int64_t from)
    {
        constexpr int64_t kChunk = 1 << 20;
        const int64_t overlap = sizeof(kEnd);
        std::string buf;
        for (int64_t pos = from; pos < f.Size(); pos += kChunk) {
            f.CheckAbort();
            int64_t n = std::min<int64_t>(kChunk + overlap, f.Size() - pos);
            buf.resize(static_cast<size_t>(n));
            if (!f.ReadAt(pos, buf.data(), buf.size()))
                break;
            size_t hit = buf.find(kEnd);
            if (hit != std::string::npos)
                return pos + static_cast<int64_t>(hit);
            // Advances by the block without its overlap, because a trailer may begin in the
            // overlap and be cut off there.
            searchedTo_ = pos + std::min<int64_t>(n, kChunk);
        }
        searchedTo_ = f.Size();
        return -1;
    }

    int64_t head_;
    int64_t tail_;
    int64_t trailerAt_ = -1;  // the last trailer found
    int64_t searchedTo_ = 0;  // no trailer starts before this offset (past trailerAt_)
    bool searched_ = false;
    int64_t start_ = -1;
    int64_t length_ = 0;
    bool writeable_ = false;
};

}  // namespace

std::unique_ptr<FileHandler> MakeScanHandler(int64_t head, int64_t tail)
{
    return std::make_unique<ScanHandler>(head, tail);
}

// ---------------------------------------------------------------------------------------------
// TXMPFiles

namespace {

constexpr int64_t kLimitedScanBytes = 4 << 20;

// Builds new handlers for each call, so OpenFile can keep the one it chooses and let the rest go.
// The order is the order of sniffing when no format is named.
std::vector<std::unique_ptr<FileHandler>> SmartHandlers()
{
    std::vector<std::unique_ptr<FileHandler>> h;
    h.push_back(MakeJPEGHandler());
    h.push_back(MakeTIFFHandler());
    h.push_back(MakePSDHandler());
    h.push_back(MakePNGHandler());
    h.push_back(MakeGIFHandler());
    h.push_back(MakePDFHandler());
    return h;
}

// Merges the properties of an extended JPEG packet into the main one.
void MergeExtended(TXMPMeta* meta, const std::string& extended)
{
    TXMPMeta ext(extended.data(), extended.size());
    XMPTree& to = meta->Tree();
    for (auto& schema : ext.Tree().root.children) {
        // The extension's prefixes are its own: its names take ours.
        to.namespaces.Declare(schema->name, schema->value);
        XMPNode* dest = to.FindOrAddSchema(schema->name);
        for (auto& prop : schema->children) {
            // The property is adopted before the lookup because its name in our prefixes is known
            // only afterwards. When the main packet already has that property, its value stays and
            // the copy is dropped.
            std::unique_ptr<XMPNode> copy = to.Adopt(*prop, dest, ext.Tree());
            if (!dest->FindChild(copy->name))
                dest->AppendChild(std::move(copy));
        }
    }
}

}  // namespace

// Everything that belongs to one open file. fd >= 0 is the test for "a file is open", and source
// and handler are set together with it. State owns the descriptor; FileSource only borrows it.
struct TXMPFiles::State {
    std::string path;
    uint32_t openFlags = 0;
    int fd = -1;
    std::unique_ptr<FileHandler> handler;
    std::unique_ptr<FileSource> source;
    XMP_AbortProc abort = nullptr;
    void* abortArg = nullptr;
    bool havePut = false;
    TXMPMeta pending;

    ~State()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool TXMPFiles::Initialize(uint32_t)
{
    return TXMPMeta::Initialize();
}
void TXMPFiles::Terminate() {}

TXMPFiles::TXMPFiles() : state_(std::make_unique<State>()) {}

TXMPFiles::TXMPFiles(const char* path, uint32_t format, uint32_t openFlags) : TXMPFiles()
{
    // A null path becomes an empty one, which cannot be opened, so it ends in the same exception
    // as a missing file.
    if (!OpenFile(path ? path : "", format, openFlags))
        Throw(kXMPErr_NoFileHandler, "OpenFile returned false");
}

// Destroying the object without CloseFile closes the descriptor but writes nothing, so metadata
// given to PutXMP is lost.
TXMPFiles::~TXMPFiles() = default;

void TXMPFiles::SetAbortProc(XMP_AbortProc proc, void* arg)
{
    state_->abort = proc;
    state_->abortArg = arg;
    // A file that is already open has its own copy of the callback in source, which has to be
    // updated as well.
    if (state_->source)
        state_->source->SetAbort(proc, arg);
}

bool TXMPFiles::OpenFile(const std::string& path, uint32_t format, uint32_t openFlags)
{
    if (state_->fd >= 0)
        Throw(kXMPErr_BadObject, "A file is already open");
    bool update = openFlags & kXMPFiles_OpenForUpdate;
    // O_NONBLOCK keeps the open from waiting on a named pipe that has no writer; the check below
    // then refuses whatever is not a regular file.
    int fd = ::open(path.c_str(), (update ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    auto source = std::make_unique<FileSource>(fd, static_cast<int64_t>(st.st_size), state_->abort, state_->abortArg);
    // Size and time come from the same fstat on the opened descriptor; ReplaceFileSafely later
    // compares the file with both.
    source->SetModified(st.st_mtim);
    std::unique_ptr<FileHandler> chosen;
    auto handlers = SmartHandlers();
    // The named format first, then whatever handler recognises the content.
    std::stable_partition(handlers.begin(), handlers.end(), [&](const auto& h) { return h->Format() == format; });
    bool strict = (openFlags & kXMPFiles_OpenStrictly) && format != kXMP_UnknownFile;
    for (auto& h : handlers) {
        // The partition put the named format's handlers first, so the first handler of another
        // format ends a strict search.
        if (strict && h->Format() != format)
            break;
        if (h->Sniff(*source)) {
            chosen = std::move(h);
            break;
        }
    }
    if (!chosen && !strict && !(openFlags & kXMPFiles_OpenUseSmartHandler)) {
        // Opened with no options at all, a file no handler knows is scanned for a packet
        // by its wrapper, as callers that name no format expect.
        if (openFlags & kXMPFiles_OpenUsePacketScanning || update || openFlags == 0)
            chosen = MakeScanHandler(-1, 0);
        else if (openFlags & kXMPFiles_OpenLimitedScanning)
            chosen = MakeScanHandler(kLimitedScanBytes, kLimitedScanBytes);
    }
    if (!chosen) {
        ::close(fd);
        return false;
    }
    // The state is filled only after every check has passed, so a failed OpenFile leaves the
    // object closed and ready for another try.
    state_->path = path;
    state_->openFlags = openFlags;
    state_->fd = fd;
    state_->source = std::move(source);
    state_->handler = std::move(chosen);
    state_->havePut = false;
    return true;
}

bool TXMPFiles::GetFileInfo(std::string* path, uint32_t* openFlags, uint32_t* format, uint32_t* handlerFlags) const
{
    if (state_->fd < 0)
        return false;
    if (path)
        *path = state_->path;
    if (openFlags)
        *openFlags = state_->openFlags;
    if (format)
        *format = state_->handler->Format();
    if (handlerFlags)
        *handlerFlags = state_->handler->Flags();
    return true;
}

bool TXMPFiles::GetXMP(TXMPMeta* meta, std::string* packet, XMP_PacketInfo* info)
{
    if (state_->fd < 0)
        Throw(kXMPErr_BadObject, "No file is open");
    ReadResult r;
    if (!state_->handler->Read(*state_->source, &r))
        return false;
    if (meta) {
        meta->ParseFromBuffer(r.packet.data(), r.packet.size(), 0);
        std::string guid;
        // The main packet names its extension by GUID. The note is deleted only after a matching
        // part was merged, as the result is then complete; without a match it stays and shows that
        // properties are absent.
        if (meta->GetProperty(kXMP_NS_XMP_Note, "HasExtendedXMP", &guid, nullptr)) {
            auto it = r.extended.find(guid);
            if (it != r.extended.end()) {
                MergeExtended(meta, it->second);
                meta->DeleteProperty(kXMP_NS_XMP_Note, "HasExtendedXMP");
            }
        }
    }
    // Moved out last, since the parse above still needs the bytes. The caller gets the main packet
    // as it was read, without the merged extension.
    if (packet)
        *packet = std::move(r.packet);
    if (info)
        *info = r.info;
    return true;
}

void TXMPFiles::PutXMP(const TXMPMeta& meta)
{
    if (state_->fd < 0)
        Throw(kXMPErr_BadObject, "No file is open");
    if (!(state_->openFlags & kXMPFiles_OpenForUpdate))
        Throw(kXMPErr_BadObject, "The file is not open for update");
    // Only a copy is kept here; the file is written in CloseFile. A second call replaces the
    // metadata of the first.
    state_->pending = meta.Clone();
    state_->havePut = true;
}

void TXMPFiles::CloseFile(uint32_t /*closeFlags*/)
{
    if (state_->fd < 0)
        return;
    // Updates always go through a temporary file: the safe way is the only way here.
    bool write = state_->havePut;
    // The state is taken out before anything is written. If Write throws, the object is already
    // closed and usable again, and the old descriptor is closed when done goes out of scope. Only
    // the abort callback is carried over.
    std::unique_ptr<State> done = std::move(state_);
    state_ = std::make_unique<State>();
    state_->abort = done->abort;
    state_->abortArg = done->abortArg;
    if (write) {
        // Declared after done, so it is undone before the source it points to is destroyed. The
        // descriptor stays open throughout Write, which copies the unchanged parts of the original
        // from it.
        UpdatedSourceScope updated(done->source.get());
        done->handler->Write(done->path, *done->source, done->pending);
    }
}

}  // namespace kvxmp

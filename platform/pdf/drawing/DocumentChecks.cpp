#include "platform/pdf/drawing/DocumentChecks.h"

#include <Object.h>
#include <PDFDoc.h>
#include <XRef.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace platform::pdf {
namespace {

// The file's bytes through a window of our own. A file is read here, never mapped:
// another program may cut it short while the service reads it, and a mapped page past
// its new end would end the process.
class FileWindow {
public:
    // No larger than the file: a small document does not pay for a window of a megabyte.
    FileWindow(int fd, uint64_t size, size_t capacity)
        : fd_(fd), size_(size), bytes_(new char[size_t(std::min<uint64_t>(capacity, std::max<uint64_t>(size, 1)))]),
          capacity_(size_t(std::min<uint64_t>(capacity, std::max<uint64_t>(size, 1))))
    {
    }

    // The byte at `at`, or -1 past what the file holds.
    int At(uint64_t at)
    {
        if ((at < start_ || at >= start_ + length_) && !Load(at))
            return -1;
        return static_cast<unsigned char>(bytes_[at - start_]);
    }

    // Loads the window from `at`; false when nothing is there (the end, or a file that
    // shrank or does not read).
    bool Load(uint64_t at)
    {
        start_ = at;
        length_ = 0;
        const size_t want = size_t(std::min<uint64_t>(capacity_, at < size_ ? size_ - at : 0));
        while (length_ < want) {
            const ssize_t got = ::pread(fd_, bytes_.get() + length_, want - length_, off_t(at + length_));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            length_ += size_t(got);
        }
        return length_ > 0;
    }

    uint64_t Start() const { return start_; }
    uint64_t End() const { return start_ + length_; }
    // Whether the window reaches as far as the file did when it was opened.
    bool AtEnd() const { return End() >= size_ || length_ < capacity_; }
    std::string_view From(uint64_t at) const
    {
        return at >= start_ && at < End() ? std::string_view(bytes_.get() + (at - start_), size_t(End() - at))
                                          : std::string_view();
    }

private:
    int fd_;
    uint64_t size_;
    std::unique_ptr<char[]> bytes_;
    size_t capacity_;
    uint64_t start_ = 0;
    size_t length_ = 0;
};

constexpr size_t kScanWindowBytes = size_t(1) << 20;
constexpr size_t kParseWindowBytes = size_t(4) << 10;

}  // namespace

// A cross-reference table cannot list more entries than the file has bytes for (20
// per entry); poppler would first make room for all of them and then rebuild the
// table by scanning, which a few hostile bytes can make take seconds and gigabytes.
bool CrossReferenceTablesFit(int fd)
{
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_size <= 0)
        return true;  // poppler reports the error
    const uint64_t size = uint64_t(info.st_size);
    bool fits = true;
    try {
        FileWindow scan(fd, size, kScanWindowBytes), parse(fd, size, kParseWindowBytes);
        uint64_t from = 0;
        while (fits && (from > 0 || scan.Load(0))) {
            std::string_view view = scan.From(from);
            if (view.size() < 4 && !scan.AtEnd() && scan.Load(from))
                view = scan.From(from);
            const size_t hit = view.find("xref");
            if (hit == std::string_view::npos) {
                if (scan.AtEnd() || !scan.Load(scan.End() - std::min<uint64_t>(3, scan.End() - scan.Start())))
                    break;
                from = scan.Start();
                continue;
            }
            // "xref" then the first subsection header: first object number, entry count.
            uint64_t pos = from + hit + 4;
            from = pos;
            auto skipSpace = [&] {
                for (int c = parse.At(pos); c == ' ' || c == '\r' || c == '\n' || c == '\t'; c = parse.At(++pos)) {}
            };
            auto number = [&](uint64_t* value) {
                const uint64_t start = pos;
                *value = 0;
                for (int c = parse.At(pos); c >= '0' && c <= '9' && pos - start < 19; c = parse.At(++pos))
                    *value = *value * 10 + uint64_t(c - '0');
                return pos > start;
            };
            uint64_t first = 0, count = 0;
            skipSpace();
            if (!number(&first))
                continue;
            skipSpace();
            if (!number(&count))
                continue;
            fits = pos > size || count <= (size - pos) / 20 + 1;
        }
    } catch (const std::bad_alloc&) {
    }
    return fits;
}

// A page tree whose kids lead back to an ancestor leaves poppler with no pages although
// the tree claims some: the document is damaged, not empty.
bool PagesLost(PDFDoc* doc)
{
    if (doc->getNumPages() > 0)
        return false;
    Object catalog = doc->getXRef()->getCatalog();
    if (!catalog.isDict())
        return false;
    Object pages = catalog.dictLookup("Pages");
    if (!pages.isDict())
        return false;
    Object count = pages.dictLookup("Count");
    Object kids = pages.dictLookup("Kids");
    return (count.isInt() && count.getInt() > 0) || (kids.isArray() && kids.arrayGetLength() > 0);
}

}  // namespace platform::pdf

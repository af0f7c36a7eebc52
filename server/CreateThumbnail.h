#pragma once

// Pieces of the "createThumbnail" request that stand on their own: the temporary
// hard link that lets the request's file type decide how a file is read, the checks
// of the requested sizes, and the first page of a PDF document.
//
// Threading: everything here belongs to the calling request.

#include <cstdint>
#include <memory>
#include <functional>
#include <optional>
#include <string>

namespace qmfoundation::data {
class IQMList;
}
namespace ThumbMetaLib {
class Pixels;
}

namespace qmvantor {

// The most thumbnails one request may ask for.
inline constexpr int32_t kMaxThumbnailCount = 32;

// The sizes of a request, checked: 1 to kMaxThumbnailCount numbers, each 1 to
// kMaxThumbnailSize; else "kVantorIO_BadRequest". Answers sizes[0].
int32_t CheckThumbnailSizes(qmfoundation::data::IQMList* sizes);

// A second name of the request's file that ends in "." and the file type, for the
// life of the scope. No link is needed when the type is empty or the name already
// ends so (compared case-sensitively). The file is opened once and the link names
// the inode that was opened, so a symbolic link (relative or not) gives its target.
// The link goes beside the file; when the name cannot be had there (no write access,
// a read-only volume, a file of that name), it goes into a private folder made for it
// in a temporary folder on the same file system, and where the system refuses a hard
// link to another user's file there, it is a symbolic link through the descriptor
// opened (/proc/self/fd), held open for the life of the scope: only that inode can be
// reached by it. A name that is not a regular file when opened is refused (EINVAL),
// never waited on. A name too long beside the file goes into the private folder as
// "file.<type>". An existing file is never touched. The link, and that folder, are
// removed when the scope ends, the link only while it is still the inode we made; a
// failed removal is logged. Names are recorded in the temporary-name journal until
// they are gone. A link that cannot be made anywhere raises the system error of the
// attempt beside the file.
class HardLinkScope {
public:
    // Makes a hard link named link to the file open as fd; 0 or errno.
    using LinkMaker = int (*)(int fd, const std::string& link);

    HardLinkScope(std::string path, const std::string& fileType);
    // Tests: besideFile false skips the attempt beside the file; makeLink replaces the
    // system's hard links (to act out a refusal).
    HardLinkScope(std::string path, const std::string& fileType, bool besideFile, LinkMaker makeLink = nullptr);
    // A link named "file.<type>" (or "file") in a private temporary folder, hard where the
    // file system allows, else symbolic: the name the thumbnail library is given for a
    // file whose own name it cannot hold (see PathTextKeeps).
    struct PlainName {};
    HardLinkScope(std::string path, const std::string& fileType, PlainName);
    ~HardLinkScope();
    HardLinkScope(const HardLinkScope&) = delete;
    HardLinkScope& operator=(const HardLinkScope&) = delete;

    // The link when one was made, else the file's own path.
    const std::string& Path() const { return link_.empty() ? path_ : link_; }
    const std::string& Link() const { return link_; }
    bool IsSymbolicLink() const { return symbolic_; }

private:
    // Opens the file, notes its identity and makes a link to it by `attempt` (an errno);
    // throws the attempt's error, naming `link`.
    void LinkOpenedFile(const std::string& link, const std::function<int(int fd)>& attempt);
    [[nodiscard]] int HardLink(int fd, const std::string& link);
    bool LinkInPrivateFolder(int fd, const std::string& name);
    bool SymbolicLink(int fd, const std::string& link);

    std::string path_;
    std::string link_;
    std::string folder_;  // the private folder that holds the link, or empty
    LinkMaker makeLink_;
    bool symbolic_ = false;
    bool anyLink_ = false;     // a symbolic link wherever a hard one fails
    int fd_ = -1;              // the descriptor a symbolic link leads through
    uint64_t fileDevice_ = 0;  // the file's inode
    uint64_t fileInode_ = 0;
    uint64_t linkDevice_ = 0;  // the inode that the link's name holds
    uint64_t linkInode_ = 0;
    uint64_t linkRecord_ = 0;  // journal records
    uint64_t folderRecord_ = 0;
};

// A link of a plain name for a path that the thumbnail library's strings cannot hold
// (see PathTextKeeps), so that the library never reaches another name; none when they
// hold it. Raises as HardLinkScope.
std::optional<HardLinkScope> PlainNameForLibrary(const std::string& path, const std::string& fileType);

// The first page of a PDF document fitted to the size, with the document's page count
// (PdfPageThumbnail); its "VARaError" errors end the request.
std::shared_ptr<ThumbMetaLib::Pixels> FirstPageThumbnail(const std::string& path, int32_t size, int32_t* pageCount);
// The document's page count; its "VARaError" open error ends the request.
int32_t PdfPageCount(const std::string& path);

}  // namespace qmvantor

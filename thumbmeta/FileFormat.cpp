/*
 * Supplies the behaviour a format handler inherits when it overrides nothing, along with the lists
 * by which a handler recognises its files. A handler fills these lists through the Add methods;
 * MatchesTypeCreator then tests a file against them, and CollectTypes exports the same lists as a
 * type set. The optional abilities, such as profiles, XMP and pages, default to answers that mean
 * unsupported. The null and unknown formats are handed out as single shared objects, each created
 * on first request.
 */
#include "thumbmeta/FileFormat.h"

#include <cassert>
#include <mutex>
#include <string>

namespace ThumbMetaLib {

FBFileFormat::~FBFileFormat()
{
    extensions.clear();
    typeCreators.clear();
    fileTypes.clear();
}

// Fills every output before returning false, so a caller that ignores the result still reads
// defined values: a size of 0 by 0, 8 bits and a resolution of 72.
bool FBFileFormat::GetImageInfo(ZFileSpec&, uint32_t& width, uint32_t& height, Tarvik::CString& profileName,
                                int32_t& mode, int32_t& bitsPerChannel, int32_t& resolution)
{
    width = 0;
    height = 0;
    profileName.Clear();
    mode = 3;
    bitsPerChannel = 8;
    resolution = 72;
    return false;
}

// One match among the three lists is enough. kAnyCode in either half of a pair stands for any code
// there, so (kAnyCode, T) takes type T from every creator. The fileTypes list ignores the creator,
// and the extension is tried last.
bool FBFileFormat::MatchesTypeCreator(uint32_t creator, uint32_t type, const Tarvik::CString& extension) const
{
    for (const auto& [pc, pt] : typeCreators) {
        if ((pc == creator && pt == type) || (pc == kAnyCode && pt == kAnyCode) || (pc == kAnyCode && pt == type) ||
            (pc == creator && pt == kAnyCode)) {
            return true;
        }
    }
    for (uint32_t ft : fileTypes) {
        if (ft == type || ft == kAnyCode)
            return true;
    }
    return HasExtension(extension);
}

// The base answer never touches the file. An override may inspect it, which is why the method is
// not const.
bool FBFileFormat::Accepts(ZFileSpec&, uint32_t creator, uint32_t type, const Tarvik::CString& extension)
{
    return MatchesTypeCreator(creator, type, extension);
}

Tarvik::CFileTypeSet FBFileFormat::GetTypeList() const
{
    Tarvik::CFileTypeSet set;
    CollectTypes(set);
    return set;
}

// Goes through the virtual GetTypeList, so a format that overrides only that one changes both
// lists.
Tarvik::CFileTypeSet FBFileFormat::GetTypeList2() const
{
    return GetTypeList();
}
bool FBFileFormat::HasColorProfile() const
{
    return false;
}
void FBFileFormat::GetColorProfile(HWLProfileRef&) {}
void FBFileFormat::Reserved12(uintptr_t, uintptr_t, uintptr_t*) {}
int32_t FBFileFormat::Reserved13(uintptr_t, uintptr_t)
{
    return 0;
}
bool FBFileFormat::SupportsDirectXMPRead() const
{
    return false;
}
bool FBFileFormat::SupportsDirectXMPWrite() const
{
    return false;
}
bool FBFileFormat::Reserved16() const
{
    return false;
}
// The packet and the writable flag are left as the caller set them, although 0 is returned.
int32_t FBFileFormat::ReadXMP(ZFileSpec&, ThumbnailXMP&, bool*)
{
    return 0;
}
int32_t FBFileFormat::WriteXMP(ZFileSpec&, const ThumbnailXMP&, uint32_t)
{
    return -1;
}
bool FBFileFormat::SupportsPages() const
{
    return false;
}
int32_t FBFileFormat::GetPageCount(ZFileSpec&)
{
    return 1;
}

// Agrees with the page count of 1: page 0 (or a negative one) is the ordinary thumbnail, and any
// later page gives null. The info that CreateThumbnail fills is dropped here.
std::shared_ptr<Pixels> FBFileFormat::CreatePageThumbnail(ZFileSpec& file, int32_t page, uint32_t size)
{
    if (page > 0)
        return nullptr;
    ThumbnailInfo info;
    return CreateThumbnail(file, size, &info);
}

void FBFileFormat::BeginSession() {}
void FBFileFormat::EndSession() {}

void FBFileFormat::AddFileType(uint32_t type)
{
    fileTypes.push_back(type);
}

void FBFileFormat::AddTypeCreator(uint32_t creator, uint32_t type)
{
    typeCreators.emplace_back(creator, type);
}

// Stored trimmed and in lower case because HasExtension lowers only its argument and then compares
// bytes. An entry pushed straight into the list in upper case would never match.
void FBFileFormat::AddExtension(const Tarvik::CString& extension)
{
    Tarvik::CString copy(extension);
    copy.TrimSpaces();
    copy.MakeLowerASCII();
    extensions.push_back(copy);
}

void FBFileFormat::AddExtensionList(const char* list)
{
    if (!list)
        return;
    std::string text(list);
    for (char& c : text) {
        if (c == ',')
            c = ' ';
    }
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return;
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    // Runs of spaces shrink to one, so "jpg, tiff" becomes "jpg  tiff" and then "jpg tiff".
    for (size_t pos; (pos = text.find("  ")) != std::string::npos;)
        text.erase(pos, 1);
    size_t start = 0;
    // The last word has no space after it, so its end is the text's size; start then becomes size
    // + 1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        std::string word = text.substr(start, end - start);
        // A word is cut to its first four characters (bytes of a 7-bit extension).
        if (word.size() > 4)
            word.resize(4);
        if (!word.empty())
            AddExtension(Tarvik::CString(word.c_str()));
        start = end + 1;
    }
}

// The first extension added is the primary one, so the order of the Add calls matters. With
// asserts compiled out, an empty list gives an empty string.
Tarvik::CString FBFileFormat::GetPrimaryExtension() const
{
    assert(!extensions.empty());
    return extensions.empty() ? Tarvik::CString() : extensions.front();
}

bool FBFileFormat::HasExtension(const Tarvik::CString& extension) const
{
    Tarvik::CString lower(extension);
    lower.MakeLowerASCII();
    for (const Tarvik::CString& e : extensions) {
        if (e.EqualBytes(lower))
            return true;
    }
    return false;
}

// Replaces whatever the caller's set held. Entries made only of wildcards are left out, since they
// name no particular type.
void FBFileFormat::CollectTypes(Tarvik::CFileTypeSet& set) const
{
    set = Tarvik::CFileTypeSet::Create();
    for (const auto& [creator, type] : typeCreators) {
        if (creator == kAnyCode && type == kAnyCode)
            continue;
        set.AddCreator(creator);
        set.AddType(type);
    }
    for (uint32_t type : fileTypes) {
        if (type != kAnyCode)
            set.AddType(type);
    }
    for (const Tarvik::CString& e : extensions)
        set.AddExtension(Tarvik::CFileTypeSet::ExtensionToCode(e));
}

namespace {

// Each Format gets its own pair of statics, and call_once lets threads race to the first call. The
// pointer is deliberately never deleted, so the object outlives static destruction and stays
// usable during exit.
template <class Format>
std::shared_ptr<FBFileFormat> SingleInstance()
{
    static std::once_flag once;
    static std::shared_ptr<FBFileFormat>* instance = nullptr;
    std::call_once(once, [] { instance = new std::shared_ptr<FBFileFormat>(std::make_shared<Format>()); });
    return *instance;
}

}  // namespace

std::shared_ptr<FBFileFormat> FBNullFileFormat::Instance()
{
    return SingleInstance<FBNullFileFormat>();
}
std::shared_ptr<FBFileFormat> FBUnknownFileFormat::Instance()
{
    return SingleInstance<FBUnknownFileFormat>();
}

}  // namespace ThumbMetaLib

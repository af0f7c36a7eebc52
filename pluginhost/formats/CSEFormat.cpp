/*
 * Sends "ai" and "ait" files to a PDF format and leaves reading the XMP of other files to the
 * plug-in base class. Each operation decides again from the file's extension, so none of them
 * relies on Accepts, which turns illustrations away. The PDF format comes from one process-wide
 * pointer that can be replaced and is looked up at each use.
 */
#include "pluginhost/formats/CSEFormat.h"

#include <cstring>

#include "platform/os/File.h"

#include "thumbmeta/FormatRegistry.h"
#include "thumbmeta/XMPRead.h"
#include "thumbmeta/formats/PDFFormat.h"

namespace Honeyvine {

namespace {

std::shared_ptr<ThumbMetaLib::FBFileFormat>& PDFOverride()
{
    // Allocated once and never freed, so the pointer stays usable while other statics are
    // destroyed at exit.
    static auto* format = new std::shared_ptr<ThumbMetaLib::FBFileFormat>;
    return *format;
}

Tarvik::CString ExtensionOf(ZFileSpec& file)
{
    return file.GetExtension();
}

}  // namespace

CSEFormat* CSEFormat::Make(HVPlugin* plugin, const Tarvik::CString& name, uint32_t flags)
{
    auto format = std::make_shared<CSEFormat>(plugin, name, flags);
    ThumbMetaLib::FormatRegistry::Add(format);
    // The local share of ownership ends on return, so the raw pointer is good only while the
    // registry keeps the format.
    return format.get();
}

std::shared_ptr<ThumbMetaLib::FBFileFormat> CSEFormat::PDFFormat()
{
    return PDFOverride() ? PDFOverride() : ThumbMetaLib::FBPDFFormat::Instance();
}

void CSEFormat::SetPDFFormatForTesting(std::shared_ptr<ThumbMetaLib::FBFileFormat> format)
{
    PDFOverride() = std::move(format);
}

bool CSEFormat::IsIllustration(const Tarvik::CString& extension)
{
    return extension.Compare("ai", false) == 0 || extension.Compare("ait", false) == 0;
}

bool CSEFormat::IsPDFCompatible(ZFileSpec& file)
{
    Tarvik::CString path;
    if (file.GetFullPath(path) != 0)
        return false;
    int fd = -1;
    if (platform::os::OpenFile(path.ToUTF8(), platform::os::FileAccess::Read, false, fd) != 0)
        return false;
    char head[32];
    size_t got = 0;
    const int error = platform::os::ReadFileAt(fd, head, sizeof head, 0, got);
    // Only read from: a failed close loses nothing.
    (void)platform::os::CloseFile(fd);
    // The buffer starts uninitialised, so the length test has to come before the comparison.
    return error == 0 && got == sizeof head && std::memcmp(head, "%PDF-", 5) == 0;
}

bool CSEFormat::Accepts(ZFileSpec&, uint32_t creator, uint32_t type, const Tarvik::CString& extension)
{
    return MatchesTypeCreator(creator, type, extension) && !IsIllustration(extension);
}

int32_t CSEFormat::ReadXMP(ZFileSpec& file, ThumbMetaLib::ThumbnailXMP& packet, bool* writable)
{
    if (!IsIllustration(ExtensionOf(file)))
        return PluginFileFormat::ReadXMP(file, packet, writable);
    const int32_t code = PDFFormat()->ReadXMP(file, packet, writable);
    if (code == 0)
        return 0;
    // The PDF reader may refuse a file whose packet the file handlers still find.
    const int32_t read = ThumbMetaLib::ReadFileXMP(this, file, packet, false);
    // Gives -1 only when neither route yields a packet; otherwise the PDF format's own non-zero
    // code is returned.
    if (read != ThumbMetaLib::kXMPReadDone && read != ThumbMetaLib::kXMPReadWritable)
        return -1;
    return code;
}

int32_t CSEFormat::WriteXMP(ZFileSpec& file, const ThumbMetaLib::ThumbnailXMP& packet, uint32_t options)
{
    if (!IsIllustration(ExtensionOf(file)))
        return 0;
    return PDFFormat()->WriteXMP(file, packet, options);
}

std::shared_ptr<ThumbMetaLib::Pixels> CSEFormat::CreateThumbnail(ZFileSpec& file, uint32_t size,
                                                                 ThumbMetaLib::ThumbnailInfo* info)
{
    if (!IsIllustration(ExtensionOf(file)) || !IsPDFCompatible(file))
        return nullptr;
    std::shared_ptr<ThumbMetaLib::Pixels> pixels;
    ThumbMetaLib::ThumbnailXMP xmp;
    const int32_t read = ThumbMetaLib::ReadFileXMP(this, file, xmp, false);
    if (read == ThumbMetaLib::kXMPReadDone || read == ThumbMetaLib::kXMPReadWritable) {
        // The packet is handed over even when its stored preview is not used.
        if (info)
            info->xmp = xmp;
        // A stored preview from a trusted writer spares rendering the page.
        if (ThumbMetaLib::IsTrustedXMPThumbnailSource(file, xmp))
            pixels = ThumbMetaLib::ReadXMPThumbnail(xmp);
    }
    // Reached both when no packet was read and when the packet gave no preview.
    if (!pixels)
        pixels = PDFFormat()->CreateThumbnail(file, size, info);
    // Set last, so it replaces whatever value the PDF format left there.
    if (info)
        info->filled = 2;
    return pixels;
}

}  // namespace Honeyvine

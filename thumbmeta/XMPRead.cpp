/*
 * Fetches a file's metadata packet and, from the packet, the small JPEG stored in it. ReadFileXMP
 * asks the format first and then ReadXMPThroughFileHandler, up to twice; the result codes steer
 * it, since only kXMPReadNothing from the first handler attempt leads to the second.
 * ReadXMPThumbnail takes a packet through parsing, base64 text and a header check before it
 * decodes pixels, and IsTrustedXMPThumbnailSource judges from the packet and the file's extension
 * whether that image may stand for the document.
 */
#include "thumbmeta/XMPRead.h"

#include <mutex>
#include <string>

#include "framework/core/CStream.h"
#include "framework/core/SystemHelpers.h"
#include "platform/xmp/XMPFiles.h"
#include "thumbmeta/JPEGStream.h"

namespace ThumbMetaLib {
namespace {

bool AbortWhenButtonDown(void*)
{
    return Tarvik::IsPrimaryMouseButtonDown();
}

bool NeverAbort(void*)
{
    return false;
}

bool ParsePacket(const ThumbnailXMP& xmp, kvxmp::TXMPMeta& meta)
{
    if (xmp.packet.empty())
        return false;
    try {
        meta.ParseFromBuffer(xmp.packet.data(), xmp.packet.size(), 0);
        return true;
    } catch (const kvxmp::XMP_Error&) {
        return false;
    }
}

}  // namespace

bool IsXMPFilesAvailable()
{
    static int32_t state = -1;
    static std::once_flag once;
    // The first caller does the start-up while other threads wait, so state is settled when it is
    // read. A false Initialize leaves 0, which is remembered and not tried again.
    std::call_once(once, [] {
        state = 0;
        if (kvxmp::TXMPFiles::Initialize(0))
            state = 1;
    });
    return state == 1;
}

int32_t ReadXMPThroughFileHandler(ZFileSpec& file, ThumbnailXMP& xmp, uint32_t openFlags)
{
    if (!IsXMPFilesAvailable())
        return kXMPReadNothing;
    try {
        const std::string path = file.GetPathUTF8();
        kvxmp::TXMPFiles handler;
        handler.SetAbortProc(Tarvik::IsMainThread() ? AbortWhenButtonDown : NeverAbort, nullptr);
        if (!handler.OpenFile(path, kvxmp::kXMP_UnknownFile, openFlags))
            return kXMPReadNothing;
        uint32_t flags = 0;
        handler.GetFileInfo(nullptr, nullptr, nullptr, &flags);
        bool got = false, writable = false;
        if (!(flags & kvxmp::kXMPFiles_FolderBasedFormat)) {
            kvxmp::TXMPMeta meta;
            std::string packet;
            kvxmp::XMP_PacketInfo info;
            got = handler.GetXMP(&meta, &packet, &info);
            if (got)
                xmp.packet = std::move(packet);
            // A format that can inject a packet is writable even when none was found, so
            // kXMPReadWritable may come back with xmp.packet unchanged. Without injection, a
            // packet must have been read. Folder-based formats skip this block and report nothing.
            writable = (flags & kvxmp::kXMPFiles_CanInjectXMP) ||
                       (got && (flags & (kvxmp::kXMPFiles_CanExpand | kvxmp::kXMPFiles_ReturnsRawPacket)));
        }
        handler.CloseFile();
        if (writable)
            return kXMPReadWritable;
        return got ? kXMPReadDone : kXMPReadNothing;
    } catch (const kvxmp::XMP_Error& error) {
        // An abort has its own code so that ReadFileXMP does not go on to the scanning attempt.
        return error.GetID() == kvxmp::kXMPErr_UserAbort ? kXMPReadAborted : kXMPReadNothing;
    } catch (const Tarvik::CException&) {
        // A file that cannot be read has no packet.
        return kXMPReadNothing;
    }
}

// A direct read that returns nonzero sets directFailed; one that throws does not. Both go on to
// the file handlers, but only after a nonzero return is their kXMPReadWritable (3) lowered to
// kXMPReadDone (2).
int32_t ReadFileXMP(FBFileFormat* format, ZFileSpec& file, ThumbnailXMP& xmp, bool directAllowed)
{
    if (format && dynamic_cast<FBNullFileFormat*>(format))
        return kXMPReadNothing;
    bool directFailed = false;
    if (directAllowed && format && format->SupportsDirectXMPRead()) {
        try {
            bool writable = false;
            if (format->ReadXMP(file, xmp, &writable) == 0)
                return writable ? kXMPReadWritable : kXMPReadDone;
            directFailed = true;
        } catch (...) {
            // A plug-in format may throw anything; it is passed over without counting against the file.
        }
    }
    const uint32_t thread = Tarvik::IsMainThread() ? 0 : kXMPOpenOffMainThread;
    int32_t result = ReadXMPThroughFileHandler(file, xmp, kXMPOpenOwnHandler | thread);
    if (result == kXMPReadNothing)
        result = ReadXMPThroughFileHandler(file, xmp, kXMPOpenScanning | thread);
    // The format owns writing when it reads: a failed direct read cannot be written back.
    if (directFailed && result == kXMPReadWritable)
        result = kXMPReadDone;
    return result;
}

std::shared_ptr<Pixels> ReadXMPThumbnail(const kvxmp::TXMPMeta& meta)
{
    try {
        std::string item, encoded, bytes;
        kvxmp::TXMPUtils::ComposeFieldSelector(kvxmp::kXMP_NS_XMP, "Thumbnails", kvxmp::kXMP_NS_XMP_Image, "format",
                                               "JPEG", &item);
        if (!meta.GetStructField(kvxmp::kXMP_NS_XMP, item.c_str(), kvxmp::kXMP_NS_XMP_Image, "image", &encoded,
                                 nullptr))
            return nullptr;
        // At most 4194304 characters pass, which decode to about 3 MiB, so the 32-bit cast of the
        // length below cannot cut it short.
        if (encoded.empty() || encoded.size() > kMaxXMPThumbnailText)
            return nullptr;
        kvxmp::TXMPUtils::DecodeFromBase64(encoded, &bytes);
        if (bytes.empty())
            return nullptr;
        Tarvik::CMemoryContainer container(4096);
        container.Write(bytes.data(), uint32_t(bytes.size()));
        container.SetLength(bytes.size());
        container.SetPosition(0);
        ThumbnailInfo info;
        FBJPEGStream().ReadInfo(&container, &info);
        // The declared size is checked before any pixels are decoded, with the product taken in 64
        // bits. An image of 4096 x 4096 is exactly at the limit and passes; 4096 x 4097 does not.
        if (info.width == 0 || info.height == 0 || uint64_t(info.width) * info.height > kMaxXMPThumbnailPixels)
            return nullptr;
        // ReadInfo has read from the container, so the position goes back to the first byte for
        // the decoder.
        container.SetPosition(0);
        std::shared_ptr<Pixels> pixels;
        DecodeJPEG(pixels, &container, 0, false);
        return pixels;
    } catch (const kvxmp::XMP_Error&) {
        // A stored thumbnail that cannot be read (bad text, or no room in the budget) is none.
        return nullptr;
    } catch (const Tarvik::CException&) {
        return nullptr;
    }
}

std::shared_ptr<Pixels> ReadXMPThumbnail(const ThumbnailXMP& xmp)
{
    kvxmp::TXMPMeta meta;
    return ParsePacket(xmp, meta) ? ReadXMPThumbnail(meta) : nullptr;
}

// A missing Format gives false. An "ai" file whose Format is not PDF gives true without a look at
// Producer; a PDF one needs the Producer text to match exactly, version included.
bool IsTrustedXMPThumbnailSource(ZFileSpec& file, const kvxmp::TXMPMeta& meta)
{
    const std::string extension = file.GetLowerExtension();
    if (extension != "ai" && extension != "ait")
        return false;
    std::string format, producer;
    if (!meta.GetProperty(kvxmp::kXMP_NS_XMP, "Format", &format, nullptr))
        return false;
    // Another PDF writer may have changed the page since the thumbnail was stored.
    if (format != "application/pdf")
        return true;
    return meta.GetProperty(kvxmp::kXMP_NS_PDF, "Producer", &producer, nullptr) && producer == "Kovra PDF library 6.66";
}

bool IsTrustedXMPThumbnailSource(ZFileSpec& file, const ThumbnailXMP& xmp)
{
    kvxmp::TXMPMeta meta;
    return ParsePacket(xmp, meta) && IsTrustedXMPThumbnailSource(file, meta);
}

}  // namespace ThumbMetaLib

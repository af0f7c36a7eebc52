#pragma once
// A file's XMP packet, read through the file's own format when it reads XMP itself,
// else through the XMP file handlers (first the format's own handler, then packet
// scanning); the JPEG thumbnail stored in a packet; and whether an illustration
// document's stored thumbnail can be trusted to show it.
//
// Packets are outside input: the base64 text of a thumbnail and the JPEG's declared
// size are bounded before anything is decoded.
//
// Threading: any thread may read. The file handlers are started once per process.
// A read on the main thread stops when the primary mouse button is held down; a read
// on any other thread never stops early.

#include <cstdint>
#include <memory>

#include "platform/xmp/XMPCore.h"
#include "vantorcommon/ZFileSpec.h"
#include "thumbmeta/FileFormat.h"
#include "thumbmeta/Pixels.h"

namespace ThumbMetaLib {

enum XMPReadResult : int32_t {
    kXMPReadNothing = 0,
    kXMPReadAborted = 1,  // the user stopped the file handler
    kXMPReadDone = 2,
    kXMPReadWritable = 3,  // read, and the file's packet can be written back
};

// Open flags of the two file-handler attempts: the format's own handler (with limited
// scanning), then packet scanning of the whole file.
constexpr uint32_t kXMPOpenOwnHandler = 0xA1;
constexpr uint32_t kXMPOpenScanning = 0xC1;
constexpr uint32_t kXMPOpenOffMainThread = 0x10000000;

// The most base64 text of a stored thumbnail that is decoded, and the most pixels
// its JPEG may declare.
constexpr size_t kMaxXMPThumbnailText = size_t(4) << 20;
constexpr uint64_t kMaxXMPThumbnailPixels = uint64_t(1) << 24;

bool IsXMPFilesAvailable();
// format may be null; the null format reads nothing.
[[nodiscard]] int32_t ReadFileXMP(FBFileFormat* format, ZFileSpec& file, ThumbnailXMP& xmp, bool directAllowed);
[[nodiscard]] int32_t ReadXMPThroughFileHandler(ZFileSpec& file, ThumbnailXMP& xmp, uint32_t openFlags);

// The image of the first xmp:Thumbnails item whose xmpGImg:format is "JPEG"; null
// when there is none or it cannot be decoded.
std::shared_ptr<Pixels> ReadXMPThumbnail(const kvxmp::TXMPMeta& meta);
std::shared_ptr<Pixels> ReadXMPThumbnail(const ThumbnailXMP& xmp);

// Only illustration documents (".ai", ".ait") can be trusted; of them, those that
// say they are PDF only when the maker's own PDF library wrote them.
bool IsTrustedXMPThumbnailSource(ZFileSpec& file, const kvxmp::TXMPMeta& meta);
bool IsTrustedXMPThumbnailSource(ZFileSpec& file, const ThumbnailXMP& xmp);

}  // namespace ThumbMetaLib

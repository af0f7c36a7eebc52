#pragma once
// The thumbnail entry points: choose a format, decode through it, scale to fit and
// convert into sRGB as four-byte pixels.
//
// Threading: the entry points run on the server's worker threads, several at once;
// they keep no state of their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vantorcommon/ZFileSpec.h"
#include "thumbmeta/FileFormat.h"
#include "thumbmeta/HWL.h"
#include "thumbmeta/Pixels.h"

namespace ThumbMetaLib {

// The Shell and movie layer's entries; empty until that layer is linked in (no
// Shell thumbnail, QuickTime not available).
struct ShellThumbnailHooks {
    std::function<std::shared_ptr<Pixels>(ZFileSpec& file, uint32_t size)> createShellThumbnail;
    std::function<bool()> isQuickTimeAvailable;
};
ShellThumbnailHooks& GetShellThumbnailHooks();

// The one log line of a file without a thumbnail, at the debug level.
void LogNoThumbnail(const std::string& format, const std::string& path, const std::string& reason);

// Runs a decode and decides what its outcome means, the one place where that is
// decided: a cancellation, exhausted memory and a ThumbError that ends the request
// reach the caller; any other failure, and a decode that gives no image (or one
// without pixels), is a file without a thumbnail, null with its reason in why.
[[nodiscard]] std::shared_ptr<Pixels> TryDecode(const std::function<std::shared_ptr<Pixels>()>& decode,
                                                std::string* why);

// A format's decode through TryDecode; a file without a thumbnail is also logged,
// unless quiet, at the debug level with the file and the format.
[[nodiscard]] std::shared_ptr<Pixels> RunFormat(const std::string& format, ZFileSpec& file,
                                                const std::function<std::shared_ptr<Pixels>()>& decode,
                                                std::string* why, bool quiet = false);

// The file's thumbnail, or empty with the reason in info->failure.
void CreateThumbnail(std::shared_ptr<Pixels>& out, FBFileFormat* format, ZFileSpec& file, uint32_t size,
                     ThumbnailInfo* info, bool* retryOnMainThread, bool keepColors);
std::shared_ptr<Pixels> ThumbnailFromFormat(FBFileFormat* format, ZFileSpec& file, uint32_t size, ThumbnailInfo* info);
std::shared_ptr<Pixels> ThumbnailFromFormatWithProfile(FBFileFormat* format, ZFileSpec& file, uint32_t size);
void ConvertPixelsToSRGB(std::shared_ptr<Pixels> pixels, const HWLProfileRef& source);
void ConvertPixelsColor(std::shared_ptr<Pixels> pixels, const HWLProfileRef& destination, const HWLProfileRef& source);
void MarkConvertedRGB(std::shared_ptr<Pixels> pixels);

// Sets the image editor's ICCProfile property in the packet to the text.
void SetXMPProfileName(ThumbnailXMP& xmp, const std::string& utf8);

}  // namespace ThumbMetaLib

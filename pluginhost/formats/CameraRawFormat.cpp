/*
 * Answers for raw photos by filling a request, passing it to the converter's Process function and
 * copying out what comes back; without a suite the base class answers instead. One process-wide
 * state holds the suite, which is acquired on first use and dropped when a format takes over or
 * the registered one is destroyed. Each operation zeroes a request, sets its flags, puts a
 * RequestBlocks guard over it, calls Request and reads the results before the guard frees the
 * blocks. Pixels and packet text are therefore copied, never kept by pointer.
 */
#include "pluginhost/formats/CameraRawFormat.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "framework/core/CException.h"
#include "platform/xmp/XMPCore.h"
#include "pluginhost/host/PluginHost.h"
#include "pluginhost/manager/Manager.h"
#include "thumbmeta/formats/JPEGFileFormat.h"

namespace Honeyvine {

namespace {

struct RawState {
    std::mutex lock;  // guards the suite's acquisition and release
    // Atomic because LibrarySuite first reads it without taking the lock.
    std::atomic<const RawLibrarySuite*> suite{nullptr};
    // Set before an acquisition is attempted and cleared by DropSuite, which is what allows
    // another attempt.
    bool tried = false;
    std::mutex probeLock;
    bool preloadBusy = false;
};

RawState& RawLibraryState()
{
    static auto* state = new RawState;
    return *state;
}

// Forgets the suite; the manager is told only while it is still open.
void DropSuite(RawState& s)
{
    std::lock_guard<std::mutex> hold(s.lock);
    // The suite is forgotten here whatever the manager answers: nothing else holds it.
    if (s.suite.load() && PluginHostReady())
        (void)Honeyvine::ReleaseSuite(nullptr, KV_RAW_LIBRARY_SUITE, KV_RAW_LIBRARY_SUITE_VERSION, 0);
    s.suite = nullptr;
    s.tried = false;
}

Tarvik::CString Hex(const uint8_t (&digest)[16])
{
    static const char kDigits[] = "0123456789ABCDEF";
    // Two digits for each of 16 bytes plus the terminator make 33; a byte 0x3A becomes "3A", high
    // half first.
    char text[33];
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 0xF];
    }
    text[32] = 0;
    return Tarvik::CString(text);
}

bool IsOneOfIgnoringCase(const Tarvik::CString& extension, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (extension.Compare(name, false) == 0)
            return true;
    }
    return false;
}

// Releases what the converter handed back, on every path.
struct RequestBlocks {
    explicit RequestBlocks(RawLibraryRequest& request) : request(request) {}
    // The guard is declared after the request it refers to, so it runs first on leaving the scope,
    // including when an exception is thrown.
    ~RequestBlocks()
    {
        if (request.xmp)
            Honeyvine::FreeBlock(request.xmp);
        if (request.pixels)
            Honeyvine::FreeBlock(request.pixels);
        request.xmp = nullptr;
        request.pixels = nullptr;
    }
    RequestBlocks(const RequestBlocks&) = delete;
    RequestBlocks& operator=(const RequestBlocks&) = delete;
    RawLibraryRequest& request;
};

// The converter's packet when it is one: a bounded length and text the toolkit parses.
bool PacketOf(const RawLibraryRequest& request, std::string& out)
{
    // The length is signed, so zero and negative values are refused before the cast to size_t.
    if (!request.xmp || request.xmpLength <= 0 || request.xmpLength > kMaxRawXMP)
        return false;
    std::string text(static_cast<const char*>(request.xmp), size_t(request.xmpLength));
    try {
        // Parsing serves only as a test: the caller gets the converter's original bytes, not a
        // rewritten packet. A parse error leaves the caller's string untouched.
        kvxmp::TXMPMeta meta;
        meta.ParseFromBuffer(text.data(), text.size(), 0);
    } catch (...) {
        return false;
    }
    out = std::move(text);
    return true;
}

// The converter's pixels, copied out of its block; none when the block or its sizes
// cannot be trusted.
std::shared_ptr<ThumbMetaLib::Pixels> PixelsOf(const RawLibraryRequest& request)
{
    const int32_t w = request.pixelWidth, h = request.pixelHeight;
    // Signs are tested before the casts to unsigned. The product is limited as well as each side:
    // 8192 by 8192 is exactly 2^26 and passes, while 65536 by 65536 passes the side test but not
    // this one.
    if (!request.pixels || w <= 0 || h <= 0 || w > kMaxRawPixelSide || h > kMaxRawPixelSide ||
        uint64_t(w) * uint64_t(h) > kMaxRawPixels)
        return nullptr;
    // The converter's rows are taken as padded to four bytes. With 32 bits per pixel this comes to
    // four bytes a pixel: for w = 3, (96 + 31) / 8 is 15, rounded down to 12. The side limit keeps
    // the arithmetic within 32 bits.
    const uint32_t rowBytes = ((uint32_t(w) * 32 + 31) / 8) & ~uint32_t(3);
    std::shared_ptr<ThumbMetaLib::Pixels> pixels =
        ThumbMetaLib::Pixels::Create(uint32_t(w), uint32_t(h), false, 3, ThumbMetaLib::kLayoutInterleaved, 0, 4, true);
    if (!pixels || !pixels->GetAddress())
        return nullptr;
    const auto* from = static_cast<const uint8_t*>(request.pixels);
    const size_t rowUsed = size_t(w) * 4;
    // Copied row by row because the destination has its own row length, which need not equal the
    // converter's.
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(pixels->GetAddress() + size_t(y) * pixels->rowBytes, from + size_t(y) * rowBytes, rowUsed);
    return pixels;
}

}  // namespace

CameraRawPluginFormat* CameraRawPluginFormat::Make(HVPlugin* plugin, const Tarvik::CString& name, uint32_t flags)
{
    auto format = std::make_shared<CameraRawPluginFormat>(plugin, name, flags);
    ThumbMetaLib::FormatRegistry::Add(std::static_pointer_cast<PluginFileFormat>(format));
    return format.get();
}

CameraRawPluginFormat::CameraRawPluginFormat(HVPlugin* plugin, const Tarvik::CString& name, uint32_t flags)
    : PluginFileFormat(plugin, name, flags)
{
    ThumbMetaLib::CameraRawFormat* current = GetRawFormat();
    // On equal priority the format registered earlier stays.
    if (current && current->priority >= priority)
        return;
    SetRawFormat(this);
    // Clears the "tried" mark too, so a failed attempt made before this format arrived does not
    // stop a new one.
    DropSuite(RawLibraryState());
}

CameraRawPluginFormat::~CameraRawPluginFormat()
{
    // A format that never took the place, or lost it to another, must leave the shared suite and
    // the registered pointer alone.
    if (GetRawFormat() != this)
        return;
    DropSuite(RawLibraryState());
    SetRawFormat(nullptr);
}

const RawLibrarySuite* CameraRawPluginFormat::LibrarySuite()
{
    RawState& s = RawLibraryState();
    if (const RawLibrarySuite* held = s.suite.load())
        return held;
    std::lock_guard<std::mutex> hold(s.lock);
    // Tested again under the lock, since another thread may have acquired the suite meanwhile.
    // While the host is not ready, "tried" stays false, so a later call can still make the
    // attempt.
    if (s.suite.load() || s.tried || !PluginHostReady())
        return s.suite.load();
    s.tried = true;
    const void* table = nullptr;
    if (Honeyvine::AcquireSuite(nullptr, KV_RAW_LIBRARY_SUITE, KV_RAW_LIBRARY_SUITE_VERSION, 0, &table) == 0 && table) {
        const auto* suite = static_cast<const RawLibrarySuite*>(table);
        // A table without a Process function is given back at once, and "tried" stays set, so it
        // is not asked for again until DropSuite runs.
        if (suite->Process)
            s.suite = suite;
        else
            (void)Honeyvine::ReleaseSuite(nullptr, KV_RAW_LIBRARY_SUITE, KV_RAW_LIBRARY_SUITE_VERSION,
                                          0);  // unusable either way
    }
    return s.suite.load();
}

CameraRawPluginFormat::Answer CameraRawPluginFormat::Request(ZFileSpec& file, RawLibraryRequest& request,
                                                             int32_t* result)
{
    const RawLibrarySuite* suite = LibrarySuite();
    // Neither the request nor the result is touched here, so callers start from a zeroed request
    // and an initialised result and read those as "nothing found".
    if (!suite)
        return Answer::kNoSuite;
    UTF16PathBuffer path;
    // A spec that names nothing leaves the path null; the library then finds no file.
    (void)file.NewPathUTF16(path.buffer);
    request.path = path.buffer;
    const int32_t answer = suite->Process(&request);
    // The path buffer is local to this call, so the request must not keep pointing at it.
    request.path = nullptr;
    if (result)
        *result = answer;
    return Answer::kDone;
}

int32_t CameraRawPluginFormat::ClassifyFile(ZFileSpec& file, const Tarvik::CString& extension)
{
    ThumbMetaLib::CameraRawFormat* raw = GetRawFormat();
    // Without the suite the registered format's own Accepts decides. In this class that goes to
    // the base class and does not come back here, so the two methods cannot call each other
    // endlessly.
    if (!LibrarySuite())
        return raw && raw->Accepts(file, 0, 0, extension) ? 1 : 0;
    const bool jpeg = IsOneOfIgnoringCase(extension, {"jpg", "jpeg", "jpe"});
    const bool tiff = !jpeg && IsOneOfIgnoringCase(extension, {"tiff", "tif"});
    // JPEG and TIFF files are put to the converter even when the raw format does not list their
    // extensions.
    if (!raw || (!raw->HasExtension(extension) && !jpeg && !tiff))
        return 0;
    RawLibraryRequest request{};
    request.flags = kRawRequestClassify;
    RequestBlocks blocks(request);
    Request(file, request, nullptr);
    // The answers are 0 for not handled, 1 for a raw file, 2 for a JPEG the converter develops and
    // 3 for any other file it develops. The raw bit is tested first, so a "tif" with both bits
    // gives 1, and with only the second gives 3.
    if (request.classification & kRawFile)
        return 1;
    if (request.classification & kRawDevelops)
        return jpeg ? 2 : 3;
    return 0;
}

bool CameraRawPluginFormat::Accepts(ZFileSpec& file, uint32_t creator, uint32_t type, const Tarvik::CString& extension)
{
    if (!LibrarySuite())
        return PluginFileFormat::Accepts(file, creator, type, extension);
    return ClassifyFile(file, extension) != 0;
}

std::shared_ptr<ThumbMetaLib::Pixels> CameraRawPluginFormat::ReadPixels(ZFileSpec& file, int32_t side, bool preview,
                                                                        ThumbMetaLib::ThumbnailInfo* info)
{
    // Metadata is requested and copied only when the caller set the lowest flag bit; the digests
    // further down need only a non-null info.
    const bool metadata = info && (info->flags & 1);
    RawLibraryRequest request{};
    request.flags = kRawRequestPixels | (preview ? kRawRequestPreview : kRawRequestThumbnail) |
                    (metadata ? kRawRequestMetadata : 0);
    request.bitsPerPixel = 32;
    request.largestSide = side;
    request.preview = preview ? 1 : 0;
    RequestBlocks blocks(request);
    int32_t result = 0;
    Request(file, request, &result);
    // Running out of memory is raised for thumbnails only; a preview request carries on and may
    // simply return no pixels. The guard still frees the blocks when this throws.
    if (!preview && result == kRawOutOfMemory)
        throw Tarvik::CSystemError(14);
    std::shared_ptr<ThumbMetaLib::Pixels> pixels = PixelsOf(request);
    // Metadata is filled in even when no pixels came back.
    if (metadata) {
        info->orientation = uint16_t(request.orientation);
        info->status = -1;
        info->colorMode = 3;
        // Negative sizes become 0 first; cast directly, -1 would turn into 4294967295.
        info->width = uint32_t(std::max(request.imageWidth, 0));
        info->height = uint32_t(std::max(request.imageHeight, 0));
        info->bitsPerChannel = uint32_t(std::max(request.bitDepth, 0));
        // The length is bounded by the field's size, so a description that fills it without a
        // terminator is still read correctly.
        info->text2.SetUTF8(request.description, uint32_t(strnlen(request.description, sizeof request.description)));
        // Raises 0 to 1 but leaves a higher value from an earlier step; a packet that parses sets
        // 2.
        if (info->filled == 0)
            info->filled = 1;
        std::string packet;
        if (PacketOf(request, packet)) {
            info->xmp.packet = std::move(packet);
            info->filled = 2;
        }
        info->flag0 = (request.flagWord & 0x1) ? 1 : 0;
        info->flag1 = (request.flagWord & 0x2) ? 1 : 0;
    }
    if (info) {
        info->text0 = Hex(request.firstDigest);
        info->text1 = Hex(request.secondDigest);
    }
    return pixels;
}

std::shared_ptr<ThumbMetaLib::Pixels> CameraRawPluginFormat::GetEmbeddedThumbnail(ZFileSpec& file,
                                                                                  ThumbMetaLib::ThumbnailInfo* info)
{
    if (!LibrarySuite())
        return PluginFileFormat::GetEmbeddedThumbnail(file, info);
    std::shared_ptr<ThumbMetaLib::Pixels> pixels = ReadPixels(file, 1, true, info);
    if (pixels)
        return pixels;
    std::shared_ptr<ThumbMetaLib::FBFileFormat> jpeg = ThumbMetaLib::FBJPEGFormat::Instance();
    // The JPEG format is tried only when the converter gave no pixels and that format accepts the
    // file.
    if (jpeg && jpeg->Accepts(file, 0, 0, file.GetExtension()))
        return jpeg->GetEmbeddedThumbnail(file, info);
    return nullptr;
}

std::shared_ptr<ThumbMetaLib::Pixels> CameraRawPluginFormat::CreateThumbnail(ZFileSpec& file, uint32_t size,
                                                                             ThumbMetaLib::ThumbnailInfo* info)
{
    if (!LibrarySuite())
        return PluginFileFormat::CreateThumbnail(file, size, info);
    // Sizes that do not fit a signed value are sent as 0; 0x80000000 would otherwise turn
    // negative.
    const int32_t side = size > uint32_t(INT32_MAX) ? 0 : int32_t(size);
    return ReadPixels(file, side, false, info);
}

int32_t CameraRawPluginFormat::ReadXMP(ZFileSpec& file, ThumbMetaLib::ThumbnailXMP& packet, bool* writable)
{
    if (!LibrarySuite())
        return PluginFileFormat::ReadXMP(file, packet, writable);
    RawLibraryRequest request{};
    request.flags = kRawRequestXMP;
    RequestBlocks blocks(request);
    Request(file, request, nullptr);
    std::string text;
    // Without a usable packet the caller's is left as it was and the result is still 0, so success
    // alone does not mean that a packet was found.
    if (PacketOf(request, text))
        packet.packet = std::move(text);
    if (writable)
        *writable = true;
    return 0;
}

void CameraRawPluginFormat::PreloadPlugin()
{
    if (!HasRscp())
        return;
    // The converter reads the bits per pixel it will be asked for at 0x18.
    alignas(8) uint8_t block[28] = {};
    const uint16_t bits = 32;
    // Bytes 24 and 25 of the 28 receive the value; the rest stay zero.
    std::memcpy(block + 0x18, &bits, sizeof bits);
    RawState& s = RawLibraryState();
    std::lock_guard<std::mutex> hold(s.probeLock);
    if (s.preloadBusy)
        return;
    s.preloadBusy = true;
    try {
        // The plug-in's answer to a preload changes nothing either.
        (void)SendPreload(block);
    } catch (...) {
        // A preload that fails changes nothing.
    }
    s.preloadBusy = false;
}

}  // namespace Honeyvine

/*
 * Makes thumbnails of images and movies through the platform's movie decoder. Both routes obtain
 * one decoded frame, pack it with FrameToDIB as an uncompressed 24-bit bitmap, and unpack that
 * with DIBToPixels into 4-byte pixels. Still images then go through their embedded colour profile,
 * if they have one; movie frames do not. The limits given to the decoder tie it to the shared
 * memory budget and to a DecodeWatch that can stop it. InstallShellThumbnailHooks offers the
 * still-image route and the decoder's availability to the rest of the library.
 */
#include "thumbmeta/formats/ShellThumbnail.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/CBlock.h"
#include "framework/core/SystemHelpers.h"
#include "platform/movie/Movie.h"
#include "thumbmeta/DecodeBudget.h"
#include "thumbmeta/DecodeWatch.h"
#include "thumbmeta/HWL.h"
#include "thumbmeta/ThumbError.h"
#include "thumbmeta/Thumbnail.h"

namespace ThumbMetaLib {
namespace {

// Puts the value together byte by byte, so neither the host's byte order nor the pointer's
// alignment matters.
uint16_t Le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// The 12-byte header keeps 16-bit sizes at other offsets than the 40-byte one, so the readers
// below ask this first. The size is tested before the length field is read, which keeps a short
// buffer from being overrun.
bool IsCoreHeader(const uint8_t* header, size_t size)
{
    return size >= 12 && Le32(header) == 12;
}

// The movie layer's own codes in words; FFmpeg's codes keep the general text.
const char* MovieFailure(int status, const char* otherwise)
{
    switch (status) {
        case platform::movie::kNoVideo: return "no picture stream in the file";
        case platform::movie::kTooLarge: return "a frame larger than the decode cap";
        case platform::movie::kTooLong: return "decoding ran past its limits";
        case platform::movie::kNoFrame: return "no frame decodes";
        case platform::movie::kStopped: return "the decode was stopped";
        default: return otherwise;
    }
}

// A profile the colour engine refuses (damaged, or one it cannot convert with)
// leaves the pixels as decoded: false.
bool ConvertWithEmbeddedProfile(const std::shared_ptr<Pixels>& pixels, const std::vector<uint8_t>& icc,
                                const std::string& path)
{
    HWLProfileRef profile = EmbeddedProfileOrNone(icc, path);
    if (profile.IsNull())
        return false;
    if (!IsProfileValid(profile))
        return true;
    try {
        ConvertPixelsToSRGB(pixels, profile);
        return true;
    } catch (const HWLException&) {
        return false;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// -1 untried, 0 could not be started, 1 started; settled once.
std::atomic<int32_t> g_movieState{-1};
std::mutex g_movieLock;

}  // namespace

// Gives the bytes of one row, rounded up to a multiple of 4, or 0 when the buffer holds neither
// kind of header. Width 5 at 24 bits: 120 + 31 = 151, shifted to 18, cleared to 16.
uint32_t DIBRowBytes(const uint8_t* header, size_t size)
{
    uint64_t bits = 0, planes = 0, width = 0;
    if (IsCoreHeader(header, size)) {
        width = Le16(header + 4);
        planes = Le16(header + 8);
        bits = Le16(header + 10);
    } else if (size >= kDIBHeaderSize) {
        // A negative width turns into a large unsigned one here; DIBToPixels refuses widths below
        // 1 itself.
        width = uint64_t(int64_t(int32_t(Le32(header + 4))) & 0xffffffff);
        planes = Le16(header + 12);
        bits = Le16(header + 14);
    } else {
        return 0;
    }
    return uint32_t(((bits * planes * width + 31) >> 3) & ~uint64_t(3));
}

// A non-zero count in the 40-byte header wins over the depth: an 8-bit bitmap that states 16
// colours has 16, one that states 0 has 256. Depths other than 1, 4 and 8 get no table unless the
// header gives a count.
uint32_t DIBColorCount(const uint8_t* header, size_t size)
{
    uint32_t bits = 0;
    if (IsCoreHeader(header, size)) {
        bits = Le16(header + 10);
    } else if (size >= kDIBHeaderSize) {
        if (const uint32_t used = Le32(header + 32))
            return used;
        bits = Le16(header + 14);
    } else {
        return 0;
    }
    switch (bits) {
        case 1: return 2;
        case 4: return 16;
        case 8: return 256;
        default: return 0;
    }
}

uint32_t DIBPaletteSize(const uint8_t* header, size_t size)
{
    // Table entries take 3 bytes after a 12-byte header and 4 otherwise, so 256 colours need 768
    // or 1024 bytes.
    return DIBColorCount(header, size) * (IsCoreHeader(header, size) ? 3 : 4);
}

PackedDIB FrameToDIB(const platform::movie::Frame& frame)
{
    // An empty frame, or one whose buffer is shorter than its stride times its height, gives an
    // empty bitmap, which DIBToPixels turns into null.
    if (frame.width == 0 || frame.height == 0 || frame.bgr.size() < uint64_t(frame.rowBytes) * frame.height)
        return PackedDIB();
    uint8_t header[kDIBHeaderSize] = {};
    Put32(header, kDIBHeaderSize);
    Put32(header + 4, frame.width);
    Put32(header + 8, frame.height);
    // One plane of 24 bits; the compression field at offset 16 keeps the zero of the cleared
    // array, which DIBToPixels requires.
    Put16(header + 12, 1);
    Put16(header + 14, 24);
    // Has to follow the writes above, since the width, planes and depth are read back from the
    // header.
    const uint32_t rowBytes = DIBRowBytes(header, sizeof header);
    Put32(header + 20, rowBytes * frame.height);
    PackedDIB dib(kDIBHeaderSize + uint64_t(rowBytes) * frame.height, 0);
    std::memcpy(dib.data(), header, sizeof header);
    // A positive height means that rows are stored bottom up, so in a frame of 3 rows, row 0 goes
    // to slot 2. Copying width * 3 bytes leaves the frame's own row padding out, and the bitmap's
    // padding stays zero.
    for (uint32_t y = 0; y < frame.height; ++y)
        std::memcpy(dib.data() + kDIBHeaderSize + uint64_t(frame.height - 1 - y) * rowBytes,
                    frame.bgr.data() + uint64_t(y) * frame.rowBytes, size_t(frame.width) * 3);
    return dib;
}

std::shared_ptr<Pixels> DIBToPixels(const PackedDIB& dib)
{
    if (dib.size() < kDIBHeaderSize)
        return nullptr;
    const uint8_t* header = dib.data();
    const int32_t width = int32_t(Le32(header + 4));
    const int32_t height = int32_t(Le32(header + 8));
    const uint32_t bits = Le16(header + 14);
    const uint32_t compression = Le32(header + 16);
    // INT32_MIN is refused because its negation, taken just below, does not fit a signed 32-bit
    // value.
    if (Le32(header) < kDIBHeaderSize || bits != 24 || compression != 0 || width < 1 || height == 0 ||
        height == INT32_MIN)
        return nullptr;
    const uint32_t rows = uint32_t(height < 0 ? -height : height);
    const uint64_t rowBytes = DIBRowBytes(header, dib.size());
    // DIBRowBytes cuts its result to 32 bits, so an enormous width can come back with a row too
    // short for its pixels; such a bitmap ends here.
    if (rowBytes < 3 * uint64_t(width))
        return nullptr;
    // The rows start right after the 40-byte header (a 24-bit bitmap has no table).
    if (rowBytes * rows > dib.size() - kDIBHeaderSize)
        return nullptr;
    const uint64_t outRowBytes = 4 * uint64_t(width);
    // The pixel block takes a 32-bit size, so a larger picture is refused before the casts below.
    if (outRowBytes * rows > UINT32_MAX)
        return nullptr;
    std::shared_ptr<Pixels> pixels = Pixels::Create(uint32_t(width), rows, false, 3, 2, 0, 4, false);
    if (!pixels)
        return nullptr;
    pixels->height = rows;
    pixels->width = uint32_t(width);
    pixels->mode = 3;
    pixels->layout = 2;
    pixels->channels = 4;
    pixels->rowBytes = uint32_t(outRowBytes);
    pixels->AdoptPixelBlock(new Tarvik::CMemoryBlock(uint32_t(outRowBytes * rows)));
    uint8_t* out = pixels->GetAddress();
    if (!pixels->GetPixelData() || !out)
        return nullptr;
    const uint8_t* bits0 = header + kDIBHeaderSize;
    for (uint32_t y = 0; y < rows; ++y) {
        // Output runs top down. With a positive height the source is read from its last row, so y
        // = 0 of 3 rows reads row 2; with a negative height the rows are already in order.
        const uint8_t* in = bits0 + (height > 0 ? rows - 1 - y : y) * rowBytes;
        uint8_t* o = out + y * outRowBytes;
        for (int32_t x = 0; x < width; ++x, in += 3, o += 4) {
            std::memcpy(o, in, 3);
            o[3] = 255;
        }
    }
    return pixels;
}

std::shared_ptr<Pixels> CreateShellThumbnail(ZFileSpec& file, int16_t size)
{
    const std::string path = file.GetPathUTF8();
    if (path.empty() || size <= 0)
        ThrowNoThumbnail("no path or no size");
    platform::movie::Frame frame;
    // The decode's memory counts against the budget of all decodes until it ends; only
    // the fitted copy outlives it.
    std::shared_ptr<DecodeBudget::Ticket> ticket;
    DecodeWatch watch;
    platform::movie::Limits limits;
    // Assigning replaces the previous ticket, so one reservation is held between calls; the new
    // one is made before the old is released, and for that moment both count.
    limits.reserve = [&ticket](uint64_t bytes) { ticket = DecodeBudget::Get().Reserve(bytes); };
    limits.stop = [&watch] { return watch.Stopped(); };
    const int status = platform::movie::FirstImage(path, uint32_t(size), frame, limits);
    ticket.reset();
    // The watch gets the first word on a stop; should Check return, the status still ends as an
    // error below.
    if (status == platform::movie::kStopped)
        watch.Check();
    if (status != 0)
        ThrowNoThumbnail(MovieFailure(status, "the image decoder cannot read the file"), status);
    std::shared_ptr<Pixels> result = DIBToPixels(FrameToDIB(frame));
    if (!result)
        ThrowNoThumbnail("the decoded image has no pixels");
    if (!frame.icc.empty() && !ConvertWithEmbeddedProfile(result, frame.icc, path))
        return result;  // left as decoded
    // Reached when the frame has no profile or ConvertWithEmbeddedProfile returned true; a profile
    // that could not be applied leaves the flag unset.
    result->converted = 1;
    return result;
}

bool IsQuickTimeAvailable()
{
    // Once the state is settled, callers return from here without the lock; the acquire load pairs
    // with the release store below.
    const int32_t state = g_movieState.load(std::memory_order_acquire);
    if (state != -1)
        return state == 1;
    // Threads that saw -1 together queue here, and the second look under the lock leaves the
    // setting to the first of them.
    std::lock_guard<std::mutex> guard(g_movieLock);
    // FFmpeg needs no start of its own, on any thread; the decoder counts as started here.
    if (g_movieState.load(std::memory_order_relaxed) == -1)
        g_movieState.store(1, std::memory_order_release);
    return g_movieState.load(std::memory_order_relaxed) == 1;
}

// Bit 0 of flags asks for a playable movie: opened, with a duration, and for a GIF more than one
// frame. Without it, opening is enough, and a "qt" extension passes even when opening fails. The
// opened movie is handed over just on the bit 0 route, so a caller that wants it has to set that
// bit.
bool CanOpenAsMovie(const std::string& path, const std::string& extension, uint32_t flags,
                    std::unique_ptr<platform::movie::OpenedMovie>* opened, const platform::movie::Limits* limits)
{
    if (extension == "swf" || extension == "flv")
        return false;
    if (!IsQuickTimeAvailable())
        return false;
    std::string lower = extension;
    for (char& c : lower)
        c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    auto movie = std::make_unique<platform::movie::OpenedMovie>();
    const bool isOpen = movie->Open(path, limits ? *limits : platform::movie::Limits()) == 0;
    if (!isOpen && lower != "qt")
        return false;
    if (!(flags & 1))
        return true;
    const platform::movie::MovieInfo& info = movie->Info();
    // Stops the "qt" file that was let through above without opening, and the GIF that is a still
    // picture.
    if (!isOpen || info.durationMicros <= 0 || (lower == "gif" && info.frameCount <= 1))
        return false;
    if (opened)
        *opened = std::move(movie);
    return true;
}

std::shared_ptr<Pixels> CreateMovieThumbnail(ZFileSpec& file, int32_t size)
{
    if (!IsQuickTimeAvailable())
        ThrowNoThumbnail("the movie decoder is not available on this thread");
    const std::string path = file.GetPathUTF8();
    if (path.empty() || size <= 0)
        ThrowNoThumbnail("no path or no size");
    const std::string extension = file.GetExtension().ToUTF8();
    // The movie's reservation lives in the limits' copies, so it ends with the movie.
    auto tickets = std::make_shared<std::vector<std::shared_ptr<DecodeBudget::Ticket>>>();
    DecodeWatch watch;
    platform::movie::Limits limits;
    // Unlike the still-image route, reservations are collected in a list, so repeated calls add up
    // instead of replacing one another.
    limits.reserve = [tickets](uint64_t bytes) { tickets->push_back(DecodeBudget::Get().Reserve(bytes)); };
    // The movie goes on using these limits after it is opened, so the watch, captured by
    // reference, is declared before the movie and outlives it.
    limits.stop = [&watch] { return watch.Stopped(); };
    std::unique_ptr<platform::movie::OpenedMovie> movie;
    const bool opened = CanOpenAsMovie(path, extension, 1, &movie, &limits);
    // Comes before the test of the result, so a stop during opening is not told as a file that
    // does not open.
    watch.Check();
    if (!opened || !movie)
        ThrowNoThumbnail("the file does not open as a movie with a duration");
    platform::movie::Frame frame;
    const int status = movie->RepresentativeFrame(uint32_t(size), frame);
    // The frame is finished, so the decoder is closed before the picture is copied twice more on
    // its way to pixels.
    movie.reset();
    if (status == platform::movie::kStopped)
        watch.Check();
    if (status != 0)
        ThrowNoThumbnail(MovieFailure(status, "the movie has no frame to show"), status);
    // No profile is applied and the converted flag is not set here; a frame without pixels is
    // returned as null rather than thrown.
    return DIBToPixels(FrameToDIB(frame));
}

void InstallShellThumbnailHooks()
{
    ShellThumbnailHooks& hooks = GetShellThumbnailHooks();
    hooks.createShellThumbnail = [](ZFileSpec& file, uint32_t size) {
        // The size narrows to a signed 16-bit value, so larger requests are held at 32767; a bare
        // cast of 40000 would give -25536, which CreateShellThumbnail refuses.
        return CreateShellThumbnail(file, int16_t(size > 0x7fff ? 0x7fff : size));
    };
    hooks.isQuickTimeAvailable = IsQuickTimeAvailable;
}

}  // namespace ThumbMetaLib

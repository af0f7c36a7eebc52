/*
 * Turns a file into a small image by choosing a decoder, running it and settling the colours of
 * the result. CreateThumbnail sends a known format through ThumbnailFromFormat, which scales and
 * converts to sRGB, or through ThumbnailFromFormatWithProfile, which attaches a profile instead;
 * an unknown format goes to the Shell hook or back to the caller for a try on the main thread.
 * Decodes pass through RunFormat and TryDecode, which separate failures of the file from failures
 * of the request. Conversion changes the Pixels object itself, so its block, row size and layout
 * must change together.
 */
#include "thumbmeta/Thumbnail.h"

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "foundation/util/Log.h"
#include "framework/core/CException.h"
#include "pixelprocs/Memo.h"
#include "pixelprocs/Registry.h"
#include "platform/xmp/XMPCore.h"
#include "thumbmeta/ColorState.h"
#include "thumbmeta/ColorTransform.h"
#include "thumbmeta/FormatChoice.h"
#include "thumbmeta/FormatRegistry.h"
#include "thumbmeta/ThumbError.h"

namespace ThumbMetaLib {
namespace {

namespace color = platform::color;

Tarvik::CString LowerFileExtension(ZFileSpec& file)
{
    Tarvik::CString ext = file.GetExtension();
    ext.MakeLowerASCII();
    return ext;
}

uint32_t FourByteRowBytes(uint32_t width)
{
    // This comes to 4 * width: a width of 5 gives 191 bits, 23 whole bytes, then 20. The 64-bit
    // constant keeps 32 * width from wrapping.
    return uint32_t(((32ull * width + 31) >> 3) & ~3ull);
}

// A new four-byte block for the converted pixels, not yet attached.
std::shared_ptr<Tarvik::CMemoryBlock> NewRGBBlock(const Pixels& pixels, uint32_t& rowBytes)
{
    rowBytes = FourByteRowBytes(pixels.width);
    uint64_t size = uint64_t(rowBytes) * pixels.height;
    // The block takes a 32-bit size, so a larger product is refused before the cast would cut it
    // short.
    if (size > 0xFFFFFFFFu)
        ThrowOutOfMemory();
    auto block = std::make_shared<Tarvik::CMemoryBlock>(uint32_t(size));
    // The transform writes three bytes of four; the fourth is set afterwards.
    if (size)
        std::memset(block->GetData(), 0, size_t(size));
    return block;
}

}  // namespace

ShellThumbnailHooks& GetShellThumbnailHooks()
{
    static auto* hooks = new ShellThumbnailHooks;
    return *hooks;
}

void SetXMPProfileName(ThumbnailXMP& xmp, const std::string& utf8)
{
    // The old packet is parsed first so that its other properties survive. The member is replaced
    // only after serialising, so an XMP_Error on the way leaves the packet as it was.
    kvxmp::TXMPMeta meta;
    if (!xmp.packet.empty())
        meta.ParseFromBuffer(xmp.packet.data(), xmp.packet.size());
    meta.SetProperty(kvxmp::kXMP_NS_Photoshop, "ICCProfile", utf8);
    std::string out;
    meta.SerializeToBuffer(&out);
    xmp.packet = std::move(out);
}

// Call this once the converted pixels and their row size are in place: it relabels them and fills
// the fourth byte, but converts nothing.
void MarkConvertedRGB(std::shared_ptr<Pixels> pixels)
{
    pixels->layout = kLayoutInterleaved;
    pixels->converted = 1;
    pixels->mode = ModeValue(ColorMode::kRGB);
    pixels->channels = 4;
    uint8_t* base = pixels->GetAddress();
    if (!base)
        return;
    auto fill = pixelprocs::Routine(pixelprocs::memo::kFillRectStep8Slot);
    // Starts at the fourth byte of the first pixel and steps by 4, putting 255 there and leaving
    // the three colour bytes alone.
    fill(base + 3, int32_t(pixels->height), int32_t(pixels->width), int32_t(pixels->rowBytes), 4, 255);
}

// Planar, three-channel and grey pixels are written to a new four-byte block; four interleaved
// channels already have the right size and are converted in place. A mode or layout without a
// branch returns unchanged and unmarked. The destination comes before the source here, but
// ColorTransform takes the source first.
void ConvertPixelsColor(std::shared_ptr<Pixels> pixels, const HWLProfileRef& destination, const HWLProfileRef& source)
{
    Pixels& p = *pixels;
    uint8_t* base = p.GetAddress();
    if (!base)
        return;
    const int32_t rowBytes = int32_t(p.rowBytes);
    // The new block is attached only after apply returns, because apply still reads the old one
    // through base. The row size follows, since it must describe the attached block; if apply
    // throws, the pixels are unchanged.
    auto intoNewBlock = [&](auto apply) {
        uint32_t newRow = 0;
        std::shared_ptr<Tarvik::CMemoryBlock> block = NewRGBBlock(p, newRow);
        apply(block->GetData(), int32_t(newRow));
        p.SetPixelBlock(block);
        p.rowBytes = newRow;
    };
    switch (ColorMode(p.mode)) {
        case ColorMode::kRGB:
        case ColorMode::kLab: {
            // Equal profiles mean the values are already right, so only the flag is set and no
            // transform is built. Lab does not take this way out, because its pixels must become
            // RGB in any case.
            if (p.mode == ModeValue(ColorMode::kRGB) && ProfilesEqual(destination, source)) {
                p.converted = 1;
                return;
            }
            const uint32_t space = p.mode == ModeValue(ColorMode::kRGB) ? color::space::kRGB : color::space::kLab;
            ColorTransform t(source, destination);
            if (p.layout == kLayoutPlanar && p.channels == 3) {
                intoNewBlock(
                    [&](uint8_t* d, int32_t r) { t.ApplyPlanar3(base, d, p.width, p.height, rowBytes, r, space); });
            } else if (p.layout == kLayoutPlanar && p.channels == 4) {
                intoNewBlock(
                    [&](uint8_t* d, int32_t r) { t.ApplyPlanar4(base, d, p.width, p.height, rowBytes, r, space); });
            } else if (p.layout == kLayoutInterleaved && p.channels == 3) {
                intoNewBlock([&](uint8_t* d, int32_t r) {
                    t.ApplyInterleaved3(base, d, p.width, p.height, rowBytes, r, space);
                });
            } else if (p.layout == kLayoutInterleaved && p.channels == 4) {
                t.ApplyInterleaved4(base, base, p.width, p.height, rowBytes, rowBytes, space);
            } else {
                return;
            }
            MarkConvertedRGB(pixels);
            return;
        }
        case ColorMode::kCMYK: {
            ColorTransform t(source, destination);
            if (p.layout == kLayoutPlanar) {
                intoNewBlock([&](uint8_t* d, int32_t r) {
                    t.ApplyPlanar4(base, d, p.width, p.height, rowBytes, r, color::space::kCMYK);
                });
            } else {
                t.ApplyInterleaved4(base, base, p.width, p.height, rowBytes, rowBytes, color::space::kCMYK);
            }
            MarkConvertedRGB(pixels);
            return;
        }
        case ColorMode::kGray: {
            ColorTransform t(source, destination);
            intoNewBlock([&](uint8_t* d, int32_t r) { t.ApplyGray(base, d, p.width, p.height, rowBytes, r); });
            MarkConvertedRGB(pixels);
            return;
        }
        default: return;
    }
}

void ConvertPixelsToSRGB(std::shared_ptr<Pixels> pixels, const HWLProfileRef& source)
{
    HWLProfileRef destination = MakeSRGBProfile();
    ConvertPixelsColor(std::move(pixels), destination, source);
}

namespace {

// The colour space a profile must have to describe pixels of the mode; 0 for modes
// that no conversion handles.
uint32_t SpaceOfMode(uint32_t mode)
{
    switch (ColorMode(mode)) {
        case ColorMode::kGray: return color::space::kGray;
        case ColorMode::kRGB: return color::space::kRGB;
        case ColorMode::kCMYK: return color::space::kCMYK;
        case ColorMode::kLab: return color::space::kLab;
        default: return 0;
    }
}

// The format's profile for the decoded pixels, or null. A profile of another colour
// space than the pixels' (a grey file tagged sRGB, say) cannot convert them: it counts
// as no profile, and the working space of the mode is used.
HWLProfileRef ProfileForPixels(FBFileFormat* format, const Pixels& pixels)
{
    HWLProfileRef profile;
    if (format->HasColorProfile())
        format->GetColorProfile(profile);
    const uint32_t wanted = SpaceOfMode(pixels.mode);
    if (!profile.IsNull() && wanted != 0 && GetProfileColorSpace(profile) != wanted)
        profile = HWLProfileRef();
    return profile;
}

// What a failure other than a cancellation, exhausted memory or an error of the
// request says, as a short text.
std::string ReasonOfCurrentException()
{
    // The bare throw raises the current exception again so that its type can be sorted out here.
    // It needs an active handler: called outside a catch block, it would end the process. The
    // first matching handler wins, so CException comes after the narrower types.
    try {
        throw;
    } catch (const ThumbError& e) {
        return e.Describe();
    } catch (const Tarvik::CSystemError& e) {
        Tarvik::CString text;
        e.GetErrorText(text);
        return "system error " + std::to_string(e.GetCode()) + ": " + text.ToUTF8();
    } catch (const Tarvik::CException& e) {
        Tarvik::CString text;
        e.GetErrorText(text);
        return text.HasText() ? text.ToUTF8() : std::string("the format failed");
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        // A plug-in or an outside library may throw anything; its reason is unknown.
        return "an unknown failure";
    }
}

std::shared_ptr<Pixels> DecodeWithFormat(FBFileFormat* format, ZFileSpec& file, uint32_t size, ThumbnailInfo* info)
{
    std::string* why = info ? &info->failure : nullptr;
    return RunFormat(
        format->GetKindName().ToUTF8(), file, [&] { return format->CreateThumbnail(file, size, info); }, why);
}

// A conversion that fails would leave pixels that are not what they claim (black, or
// ink values shown as colours): it is an error of the request.
void ConvertOrFail(const std::function<void()>& convert)
{
    try {
        // HWLException and runtime_error become a ThumbError that ends the request, which is that
        // class's default. Other exceptions pass through, so a bad_alloc still reaches the calling
        // method's handler and is reported as exhausted memory.
        convert();
    } catch (const HWLException& e) {
        Tarvik::CString why;
        e.GetErrorText(why);
        throw ThumbError("colour conversion failed: " + why.ToUTF8());
    } catch (const std::runtime_error& e) {
        throw ThumbError(std::string("colour conversion failed: ") + e.what());
    }
}

}  // namespace

void LogNoThumbnail(const std::string& format, const std::string& path, const std::string& reason)
{
    qmfoundation::util::LogDebug("No thumbnail of '%s' by %s: %s", path.c_str(), format.c_str(), reason.c_str());
}

// The order of the handlers decides the outcome. A successful decode and a rethrown error both
// leave why untouched, so a caller that reuses the string must clear it first.
std::shared_ptr<Pixels> TryDecode(const std::function<std::shared_ptr<Pixels>()>& decode, std::string* why)
{
    std::string reason;
    try {
        if (std::shared_ptr<Pixels> pixels = decode(); pixels && pixels->width > 0 && pixels->height > 0)
            return pixels;
        reason = "the format gave no image";
    } catch (const Tarvik::CAbort&) {
        throw;
    } catch (const ThumbError& e) {
        if (e.EndsRequest())
            throw;
        reason = e.Describe();
    } catch (const Tarvik::CSystemError& e) {
        if (IsOutOfMemory(e))
            throw;
        reason = ReasonOfCurrentException();
    } catch (const std::bad_alloc&) {
        // Turned into the system error that IsOutOfMemory recognises. A throw from one handler is
        // not caught by its siblings, so the catch-all below does not swallow it.
        ThrowOutOfMemory();
    } catch (...) {
        // Every other failure of a decode means only that the file has no thumbnail.
        reason = ReasonOfCurrentException();
    }
    if (why)
        *why = std::move(reason);
    return nullptr;
}

std::shared_ptr<Pixels> RunFormat(const std::string& format, ZFileSpec& file,
                                  const std::function<std::shared_ptr<Pixels>()>& decode, std::string* why, bool quiet)
{
    std::string reason;
    std::shared_ptr<Pixels> pixels = TryDecode(decode, &reason);
    if (pixels)
        return pixels;
    if (!quiet)
        LogNoThumbnail(format, file.GetPathUTF8(), reason);
    if (why)
        *why = std::move(reason);
    return nullptr;
}

// Scaling comes first, so the colour work is done on the scaled image. Lab, CMYK and grey are
// converted whatever their converted flag says; RGB only when it is not yet marked and has a valid
// profile, its own or the working space. Other untagged RGB keeps its decoded colours.
std::shared_ptr<Pixels> ThumbnailFromFormat(FBFileFormat* format, ZFileSpec& file, uint32_t size, ThumbnailInfo* info)
{
    if (info)
        info->status = -1;
    std::shared_ptr<Pixels> result = DecodeWithFormat(format, file, size, info);
    if (!result)
        return result;
    try {
        if (std::shared_ptr<Pixels> scaled = result->ScaleToFit(size, ScaleChoice::kTwoPassCubic))
            result = scaled;
        HWLProfileRef profile = ProfileForPixels(format, *result);
        bool valid = IsProfileValid(profile);
        const bool raw = format == CameraRawFormat::GetRawFormat() && format != nullptr;
        if (raw) {
            // The mark keeps an RGB image from the raw format out of the conversion below; its
            // profile name is not recorded either.
            result->converted = 1;
        } else if (valid && info) {
            Tarvik::CString description = GetProfileDescription(profile);
            if (description.HasText()) {
                try {
                    SetXMPProfileName(info->xmp, description.ToUTF8());
                    if (info->filled == 0)
                        info->filled = 1;
                } catch (const kvxmp::XMP_Error&) {
                    // The profile's name is metadata: a packet that cannot take it keeps the pixels.
                }
            }
        }
        const uint32_t mode = result->mode;
        if (!raw && !valid && !result->converted && mode == ModeValue(ColorMode::kRGB) &&
            dynamic_cast<UntaggedRGBIsWorkingSpace*>(format)) {
            // Setting valid as well is what sends the image through the conversion: for RGB the
            // test below looks at valid, not at the profile.
            profile = ColorState::Get().GetRGBProfile();
            valid = true;
        }
        if (mode == ModeValue(ColorMode::kLab) || mode == ModeValue(ColorMode::kCMYK) ||
            mode == ModeValue(ColorMode::kGray) || (!result->converted && valid)) {
            // Reached without a profile by untagged Lab, CMYK and grey images and by those whose
            // profile ProfileForPixels dropped. An untagged CMYK image, for example, is read
            // through the working CMYK profile.
            if (profile.IsNull()) {
                ColorState& state = ColorState::Get();
                if (mode == ModeValue(ColorMode::kLab))
                    profile = state.GetLabProfile();
                else if (mode == ModeValue(ColorMode::kCMYK))
                    profile = state.GetCMYKProfile();
                else if (mode == ModeValue(ColorMode::kGray))
                    profile = state.GetGrayProfile();
            }
            ConvertOrFail([&] { ConvertPixelsToSRGB(result, profile); });
        }
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory();
    }
    return result;
}

// Keeps the decoded values and attaches the profile that gives them meaning. Lab is the exception:
// it is converted to RGB first. The size goes only to the decoder; no scaling step follows.
std::shared_ptr<Pixels> ThumbnailFromFormatWithProfile(FBFileFormat* format, ZFileSpec& file, uint32_t size)
{
    ThumbnailInfo local;
    local.status = -1;
    std::shared_ptr<Pixels> result = DecodeWithFormat(format, file, size, &local);
    if (!result)
        return result;
    try {
        HWLProfileRef profile = ProfileForPixels(format, *result);
        const bool valid = IsProfileValid(profile);
        if (format && format == CameraRawFormat::GetRawFormat())
            result->converted = 1;
        ColorState& state = ColorState::Get();
        if (result->mode == ModeValue(ColorMode::kLab)) {
            if (!valid)
                profile = state.GetLabProfile();
            HWLProfileRef wide = MakeProfileGZ98();
            ConvertOrFail([&] { ConvertPixelsColor(result, wide, profile); });
            // The pixels are now described by the wide profile, so that is the one to attach, not
            // the profile they came from.
            profile = wide;
        } else if (!valid) {
            if (result->mode == ModeValue(ColorMode::kRGB))
                profile = state.GetRGBProfile();
            else if (result->mode == ModeValue(ColorMode::kCMYK))
                profile = state.GetCMYKProfile();
            else if (result->mode == ModeValue(ColorMode::kGray))
                profile = state.GetGrayProfile();
        }
        result->profile = profile;
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory();
    }
    return result;
}

// A null format is looked up from the file, while the null format object returns at once with
// nothing. A known format decides the result alone: if it gives no image, the Shell is not tried.
// Only the unknown format goes on to the extension tests.
void CreateThumbnail(std::shared_ptr<Pixels>& out, FBFileFormat* format, ZFileSpec& file, uint32_t size,
                     ThumbnailInfo* info, bool* retryOnMainThread, bool keepColors)
{
    out.reset();
    if (retryOnMainThread)
        *retryOnMainThread = false;
    // Cleared at the start because a successful decode does not touch the text.
    if (info)
        info->failure.clear();
    if (!format) {
        format = FindFormatForFile(file);
    } else if (format == FBNullFileFormat::Instance().get()) {
        if (info)
            info->status = -1;
        return;
    }
    if (format != FBUnknownFileFormat::Instance().get()) {
        if (info)
            info->status = -1;
        std::shared_ptr<Pixels> pixels = keepColors ? ThumbnailFromFormatWithProfile(format, file, size)
                                                    : ThumbnailFromFormat(format, file, size, info);
        if (pixels && pixels->height > 0 && pixels->width > 0)
            out = pixels;
        return;
    }
    const std::string ext = LowerFileExtension(file).ToUTF8();
    ShellThumbnailHooks& hooks = GetShellThumbnailHooks();
    const bool quickTime = hooks.isQuickTimeAvailable && hooks.isQuickTimeAvailable();
    if ((ext == "mov" || ext == "avi") && quickTime) {
        if (retryOnMainThread)
            *retryOnMainThread = true;
        return;
    }
    // A movie is tried again on the main thread: that try gives the reason, if any.
    const bool movieNext =
        retryOnMainThread &&
        Tarvik::IsOneOf(ext, {"mov", "avi", "vfw", "3gp", "3gpp", "3g2",  "amc",  "swf", "wmv", "mpg",
                              "mpe", "mpa", "mp4", "rm",  "dv",   "mpeg", "h263", "avc", "qt",  "h264"});
    std::string* why = info ? &info->failure : nullptr;
    // TIFF files are not handed to the Shell. For a movie type the Shell's failure is kept out of
    // the log, though why is still filled.
    if (ext != "tif" && ext != "tiff" && hooks.createShellThumbnail) {
        out = RunFormat(
            "Shell", file, [&] { return hooks.createShellThumbnail(file, size); }, why, movieNext);
        if (out)
            return;
    } else if (!movieNext) {
        LogNoThumbnail("no format", file.GetPathUTF8(), "no format reads files of this kind");
        if (why)
            *why = "no format reads files of this kind";
    }
    // Reached only when the Shell gave nothing. An mp4 file with no Shell hook asks for the retry
    // here if the caller passed the flag pointer; without the pointer movieNext is false, and the
    // file was logged above instead.
    if (movieNext)
        *retryOnMainThread = true;
}

}  // namespace ThumbMetaLib

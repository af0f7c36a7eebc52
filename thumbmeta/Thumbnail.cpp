#include "thumbmeta/Thumbnail.h"

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "framework/core/CException.h"
#include "pixelprocs/Memo.h"
#include "pixelprocs/Registry.h"
#include "platform/xmp/XMPCore.h"
#include "thumbmeta/ColorState.h"
#include "thumbmeta/ColorTransform.h"
#include "thumbmeta/FormatChoice.h"
#include "thumbmeta/FormatRegistry.h"
#include "thumbmeta/ThumbError.h"
#include "thumbmeta/formats/JPEGFormat.h"

namespace ThumbMetaLib {
namespace {

namespace color = platform::color;

bool IsOutOfMemory(const Tarvik::CSystemError& e)
{
    return e.GetCode() == uint32_t(Tarvik::kErrorOutOfMemory);
}

Tarvik::CString LowerFileExtension(ZFileSpec& file)
{
    Tarvik::CString ext = file.GetExtension();
    ext.MakeLowerASCII();
    return ext;
}

bool IsOneOf(const std::string& ext, std::initializer_list<const char*> list)
{
    for (const char* item : list)
        if (ext == item)
            return true;
    return false;
}

uint32_t FourByteRowBytes(uint32_t width)
{
    return uint32_t(((32ull * width + 31) >> 3) & ~3ull);
}

// A new four-byte block for the converted pixels, not yet attached.
std::shared_ptr<Tarvik::CMemoryBlock> NewRGBBlock(const Pixels& pixels, uint32_t& rowBytes)
{
    rowBytes = FourByteRowBytes(pixels.width);
    uint64_t size = uint64_t(rowBytes) * pixels.height;
    if (size > 0xFFFFFFFFu)
        throw Tarvik::CSystemError(uint32_t(Tarvik::kErrorOutOfMemory));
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
    kvxmp::TXMPMeta meta;
    if (!xmp.packet.empty())
        meta.ParseFromBuffer(xmp.packet.data(), xmp.packet.size());
    meta.SetProperty(kvxmp::kXMP_NS_Photoshop, "ICCProfile", utf8);
    std::string out;
    meta.SerializeToBuffer(&out);
    xmp.packet = std::move(out);
}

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
    fill(base + 3, int32_t(pixels->height), int32_t(pixels->width), int32_t(pixels->rowBytes), 4, 255);
}

void ConvertPixelsColor(std::shared_ptr<Pixels> pixels, const HWLProfileRef& destination, const HWLProfileRef& source)
{
    Pixels& p = *pixels;
    uint8_t* base = p.GetAddress();
    if (!base)
        return;
    const int32_t rowBytes = int32_t(p.rowBytes);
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

// The decode: a cancellation, exhausted memory and the library's own errors (a decode
// over the memory budget) reach the caller; any other failure is a file without a
// thumbnail.
std::shared_ptr<Pixels> DecodeWithFormat(FBFileFormat* format, ZFileSpec& file, uint32_t size, ThumbnailInfo* info)
{
    try {
        return format->CreateThumbnail(file, size, info);
    } catch (const Tarvik::CAbort& e) {
        throw Tarvik::CAbort(e);
    } catch (const Tarvik::CSystemError& e) {
        if (IsOutOfMemory(e))
            throw Tarvik::CSystemError(e);
    } catch (const ThumbError&) {
        throw;
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory();
    } catch (...) {
        // Unreadable or bad data in a file that the format took: it has no thumbnail.
    }
    return nullptr;
}

// A conversion that fails would leave pixels that are not what they claim (black, or
// ink values shown as colours): it is an error of the request.
void ConvertOrFail(const std::function<void()>& convert)
{
    try {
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
            dynamic_cast<FBJPEGFormat*>(format)) {
            profile = ColorState::Get().GetRGBProfile();
            valid = true;
        }
        if (mode == ModeValue(ColorMode::kLab) || mode == ModeValue(ColorMode::kCMYK) ||
            mode == ModeValue(ColorMode::kGray) || (!result->converted && valid)) {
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
    } catch (const Tarvik::CAbort& e) {
        throw Tarvik::CAbort(e);
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory();
    }
    return result;
}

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
    } catch (const Tarvik::CAbort& e) {
        throw Tarvik::CAbort(e);
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory();
    }
    return result;
}

void CreateThumbnail(std::shared_ptr<Pixels>& out, FBFileFormat* format, ZFileSpec& file, uint32_t size,
                     ThumbnailInfo* info, bool* retryOnMainThread, bool keepColors)
{
    out.reset();
    if (retryOnMainThread)
        *retryOnMainThread = false;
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
    try {
        const std::string ext = LowerFileExtension(file).ToUTF8();
        ShellThumbnailHooks& hooks = GetShellThumbnailHooks();
        const bool quickTime = hooks.isQuickTimeAvailable && hooks.isQuickTimeAvailable();
        if ((ext == "mov" || ext == "avi") && quickTime) {
            if (retryOnMainThread)
                *retryOnMainThread = true;
            return;
        }
        if (ext != "tif" && ext != "tiff" && hooks.createShellThumbnail) {
            if (std::shared_ptr<Pixels> shell = hooks.createShellThumbnail(file, size)) {
                out = shell;
                return;
            }
        }
        if (retryOnMainThread &&
            IsOneOf(ext, {"mov", "avi", "vfw", "3gp", "3gpp", "3g2",  "amc",  "swf", "wmv", "mpg",
                          "mpe", "mpa", "mp4", "rm",  "dv",   "mpeg", "h263", "avc", "qt",  "h264"}))
            *retryOnMainThread = true;
    } catch (const Tarvik::CAbort& e) {
        throw Tarvik::CAbort(e);
    } catch (const Tarvik::CSystemError& e) {
        if (IsOutOfMemory(e))
            throw Tarvik::CSystemError(e);
    } catch (...) {
        // The Shell's and the movie layer's failures mean only that they have no thumbnail.
    }
}

}  // namespace ThumbMetaLib

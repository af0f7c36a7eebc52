/*
 * Chooses which format handlers should try a file, best candidate first. The camera raw handler
 * classifies the file first, then fixed rules on the name and extension apply, and only then are
 * the registered formats asked. The first stage that decides ends the search, and the unknown
 * format is the answer when none does. Results are plain pointers that own nothing; the slots, the
 * registry and the single instances keep the formats alive.
 */
#include "thumbmeta/FormatChoice.h"

#include <algorithm>

#include "thumbmeta/FormatRegistry.h"

namespace ThumbMetaLib {
namespace {

// Files the library never decodes; "idlk" is the page-layout application's lock file.
constexpr const char* kIgnoredExtensions[] = {
    "collection", "vantorcache", "vantorcachet", "vtct", "vtcm",     "vtc",      "vantorsort", "vantorlabelsandratings",
    "txt",        "elmx",        "rtf",          "htm",  "html",     "xml",      "css",        "dtd",
    "exe",        "dll",         "dat",          "app",  "ds_store", "download", "js",         "jsx",
    "apf",        "sit",         "zip",          "dmg",  "log",      "bin",      "hqx",        "thm",
    "tb0",        "md0",         "tb1",          "xmp",  "idlk",     "tmp",      "fff"};

// Appends the slot's format; false while the slot is empty.
bool AppendSlot(BuiltInSlot slot, std::vector<FBFileFormat*>& out)
{
    // The local shared pointer ends with this call, so the pointer put in the list is valid only
    // while the slot keeps its format.
    std::shared_ptr<FBFileFormat> format = BuiltInFormatSlot(slot);
    if (!format)
        return false;
    out.push_back(format.get());
    return true;
}

bool AppendNull(std::vector<FBFileFormat*>& out)
{
    out.push_back(FBNullFileFormat::Instance().get());
    return true;
}

// False means undecided, either because raw does not know the file or because the slot it points
// to is empty; the choice by name then goes on.
bool ClassifiedByRaw(CameraRawFormat* raw, ZFileSpec& file, const Tarvik::CString& ext, std::vector<FBFileFormat*>& out)
{
    switch (raw->ClassifyFile(file, ext)) {
        case 1: out.push_back(raw); return true;
        case 2: return AppendSlot(BuiltInSlot::kJPEG, out);
        case 3: return AppendSlot(BuiltInSlot::kTessariumLib, out);
        default: return false;
    }
}

bool ChosenByName(ZFileSpec& file, const Tarvik::CString& ext, bool hasRaw, std::vector<FBFileFormat*>& out)
{
    if (IsIgnoredExtension(ext))
        return AppendNull(out);
    // Tested before the picture extensions, so "._photo.jpg" gets the null format rather than
    // JPEG.
    if (file.GetName().StartsWith("._", true))
        return AppendNull(out);
    if (Tarvik::IsOneOf(ext, {"jpeg", "jpg", "jpe"}) && AppendSlot(BuiltInSlot::kJPEG, out))
        return true;
    // With a raw handler present, a TIFF that it did not claim falls through to the registered
    // formats instead.
    if (!hasRaw && Tarvik::IsOneOf(ext, {"tiff", "tif"}))
        return AppendNull(out);
    if (Tarvik::IsOneOf(ext, {"psd", "psb", "pdd"}) && AppendSlot(BuiltInSlot::kTessariumLib, out))
        return true;
    if (ext == "pdf" && AppendSlot(BuiltInSlot::kPDF, out))
        return true;
    if (ext.IsEmpty())
        return AppendNull(out);
    return false;
}

// A format that lists the any-type would take every file it is asked about: such a
// format gets a file only when it names the file's extension, so that a PNG or a movie
// still reaches the readers that really decode it.
bool ClaimsByWildcardOnly(const FBFileFormat& format, const Tarvik::CString& ext)
{
    if (format.HasExtension(ext))
        return false;
    for (uint32_t type : format.fileTypes) {
        if (type == kAnyCode)
            return true;
    }
    // Only the type half counts: a pair with a definite creator and any type is still a wildcard
    // here.
    for (const auto& [creator, type] : format.typeCreators) {
        if (type == kAnyCode)
            return true;
    }
    return false;
}

void AskRegisteredFormats(ZFileSpec& file, const Tarvik::CString& ext, CameraRawFormat* raw,
                          std::vector<FBFileFormat*>& out)
{
    std::vector<FBFileFormat*> accepted;
    try {
        for (uint32_t i = 0; i < FormatRegistry::Count(); ++i) {
            FBFileFormat* format = FormatRegistry::At(i);
            // Raw has already declined this file in FindFormatsForFile, so it is not asked again.
            if (format == raw)
                continue;
            // The zeros give no creator or type, so the base Accepts succeeds through an extension
            // or a wildcard entry, barring a registered code of 0. The second test removes those
            // that got in by wildcard.
            if (format->Accepts(file, 0, 0, ext) && !ClaimsByWildcardOnly(*format, ext))
                accepted.push_back(format);
        }
    } catch (...) {
        // A format that fails to answer ends the asking; what accepted before it counts.
    }
    // Higher priority comes first and ties keep registration order: priorities 0, 5, 0 become 5,
    // 0, 0 with the two zeros in their old order. Sorting a separate list leaves entries already
    // in out where they were.
    std::stable_sort(accepted.begin(), accepted.end(),
                     [](const FBFileFormat* a, const FBFileFormat* b) { return a->priority > b->priority; });
    out.insert(out.end(), accepted.begin(), accepted.end());
}

}  // namespace

// Returns a reference so that the slot can be filled by assignment; it is null until then. The
// array is never freed, so slots can still be read during exit. The slot must be below kCount.
std::shared_ptr<FBFileFormat>& BuiltInFormatSlot(BuiltInSlot slot)
{
    static auto* slots = new std::shared_ptr<FBFileFormat>[size_t(BuiltInSlot::kCount)];
    return slots[size_t(slot)];
}

// The comparison is exact, so the caller must lower the extension first.
bool IsIgnoredExtension(const Tarvik::CString& lowerExtension)
{
    for (const char* word : kIgnoredExtensions) {
        if (lowerExtension == word)
            return true;
    }
    return false;
}

void FindFormatsForFile(ZFileSpec& file, std::vector<FBFileFormat*>& out)
{
    // The caller's list may already hold entries, so an empty result is detected by unchanged
    // size.
    size_t before = out.size();
    Tarvik::CString ext = file.GetExtension();
    CameraRawFormat* raw = CameraRawFormat::GetRawFormat();
    if (raw && ClassifiedByRaw(raw, file, ext, out))
        return;
    // Raw sees the extension as the file spells it; every comparison after this point needs lower
    // case.
    ext.MakeLowerASCII();
    if (ChosenByName(file, ext, raw != nullptr, out))
        return;
    AskRegisteredFormats(file, ext, raw, out);
    if (out.size() == before)
        out.push_back(FBUnknownFileFormat::Instance().get());
}

FBFileFormat* FindFormatForFile(ZFileSpec& file)
{
    std::vector<FBFileFormat*> formats;
    FindFormatsForFile(file, formats);
    // FindFormatsForFile adds at least one format whenever it returns, so the null is only a
    // guard.
    return formats.empty() ? nullptr : formats.front();
}

}  // namespace ThumbMetaLib

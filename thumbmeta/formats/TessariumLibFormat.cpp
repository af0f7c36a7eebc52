/*
 * Turns layered documents and TIFF files into planar 8-bit thumbnails, and reads their dimensions,
 * colour profile name and XMP packet. Decoding and metadata requests first make sure the image
 * library has been started, then hold a shared lock for as long as they are inside it. The first
 * bytes of the file, not its extension, choose between the TIFF functions and an
 * imaging::Document, and both thumbnail routes end in CopyPixels. A decode leaves the profile it
 * found in a thread-local slot, so HasColorProfile and GetColorProfile must be called on the
 * decoding thread before its next decode.
 */
#include "thumbmeta/formats/TessariumLibFormat.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/CException.h"
#include "framework/core/Files.h"
#include "platform/color/ColorEngine.h"
#include "platform/imaging/Document.h"
#include "platform/imaging/ImageLibrary.h"
#include "platform/imaging/TileReader.h"
#include "platform/imaging/Tiff.h"
#include "thumbmeta/DecodeBudget.h"
#include "thumbmeta/DecodeWatch.h"
#include "thumbmeta/FormatChoice.h"
#include "thumbmeta/FormatRegistry.h"
#include "thumbmeta/ThumbError.h"
#include "thumbmeta/EmbeddedMetadata.h"
#include "thumbmeta/formats/ImageSink.h"
#include "platform/xmp/XMPCore.h"
#include "thumbmeta/Bringup.h"
#include "thumbmeta/formats/LayerComposite.h"
#include "vantorcommon/Localized.h"
#include "vantorcommon/VantorLog.h"

namespace ThumbMetaLib {
namespace imaging = platform::imaging;
namespace {

// Set and called without a lock, so it must be changed only while no other thread is in
// CreateThumbnail.
std::function<void()> g_tessariumDecodeStartObserver;

// The library's start and stop. Requests hold the lock shared, so that they run side by
// side; the stop takes it alone, so that no request is inside the library when it stops
// and none enters it afterwards.
struct ImageLibraryState {
    std::once_flag once;
    std::shared_mutex lock;
    // Guarded by `lock`: written under the exclusive hold, read under a shared one.
    bool started = false;
};
ImageLibraryState& TheImageLibrary()
{
    // Allocated once and never deleted, so a thread still working while the process exits does not
    // meet a destroyed mutex.
    static auto* state = new ImageLibraryState;
    return *state;
}

// Holds the library for one request; `Running` is false before the start and after the stop.
class LibraryUse {
public:
    // Blocks while a start or stop holds the lock. Keep the object alive for the whole request,
    // because the library may be shut down as soon as it is gone.
    LibraryUse() : lock_(TheImageLibrary().lock) {}
    bool Running() const { return TheImageLibrary().started; }

private:
    std::shared_lock<std::shared_mutex> lock_;
};

// `present` decides whether `profile` counts. A decode may clear only the flag and leave an older
// profile in place, so readers must test the flag first.
struct TessariumFoundProfile {
    HWLProfileRef profile;
    bool present = false;
};
TessariumFoundProfile& ThreadTessariumFoundProfile()
{
    thread_local TessariumFoundProfile state;
    return state;
}

// Reads a framework file container at any offset.
class ContainerSource : public imaging::Source {
public:
    // Keeps a reference only, so the container must outlive the source. Each read moves the
    // container's position, so one source must not be read from two threads at once.
    explicit ContainerSource(Tarvik::CFileContainer& c) : container(c) {}
    uint64_t Size() override { return container.GetLength(); }
    bool ReadAt(uint64_t offset, void* buffer, uint64_t count) override
    {
        const uint64_t length = container.GetLength();
        // Compares by subtraction because offset + count could wrap in 64 bits. With length 100
        // and offset 90, a count of 10 passes and 11 is refused. A refused read leaves the buffer
        // untouched.
        if (offset > length || count > length - offset)
            return false;
        container.SetPosition(offset);
        auto* to = static_cast<uint8_t*>(buffer);
        while (count > 0) {
            // Read is handed a 32-bit count, so long reads go in pieces of at most 1 GiB: 2.5 GiB
            // becomes 1, 1 and 0.5.
            const uint32_t n = uint32_t(std::min<uint64_t>(count, 1u << 30));
            container.Read(to, n);
            to += n;
            count -= n;
        }
        return true;
    }

private:
    Tarvik::CFileContainer& container;
};

std::unique_ptr<Tarvik::CFileContainer> OpenForReading(ZFileSpec& file)
{
    Tarvik::CFile entry;
    if (const int32_t status = file.ToFile(entry); status != 0)
        ThrowNoThumbnail("the file cannot be opened", status);
    return std::make_unique<Tarvik::CFileContainer>(entry, 0);
}

bool IsDocumentExtension(ZFileSpec& file)
{
    // Lowercased first, so that "PSD" and "psd" both match. TIFF extensions, and anything else,
    // give false.
    Tarvik::CString ext = file.GetExtension();
    ext.MakeLowerASCII();
    return ext == "psd" || ext == "psb" || ext == "pdd";
}

// The reduced composite band by band into a sink, as planar 8-bit pixels.
std::shared_ptr<Pixels> CopyPixels(const imaging::Reduced& reduced, uint32_t size, uint32_t sourceMode)
{
    // `mode` describes the pixels handed out, while `sourceMode` is the document's own. They part
    // ways for bitmap, indexed and duotone sources, which come out as mode 3 with three colour
    // planes.
    uint32_t mode = reduced.mode;
    uint8_t converted = 0;
    uint32_t colorPlanes = reduced.colorChannels;
    // Modes without a colour space of their own are shown as RGB.
    const bool toRGB = sourceMode == imaging::kModeBitmap || sourceMode == imaging::kModeIndexed ||
                       sourceMode == imaging::kModeDuotone;
    if (toRGB) {
        mode = 3;
        converted = 1;
        colorPlanes = 3;
    }
    const uint32_t w = reduced.width, h = reduced.height;
    ImageSink sink(SinkRect{0, 0, int32_t(w), int32_t(h)}, size, colorPlanes, mode);
    // The tile is as wide as the picture, so the reader advances by full-width bands. A picture
    // 3000 wide is read in bands of up to 512 rows.
    const uint32_t band = BandHeight(w);
    imaging::TileReader reader(reduced, w, band);
    while (reader.Next()) {
        const SinkRect rect{int32_t(reader.current.left), int32_t(reader.current.top), int32_t(reader.current.right),
                            int32_t(reader.current.bottom)};
        // The reader's planes are taken in order: the first `colorChannels` are colour, and what
        // follows is used as transparency if the picture has it and dropped otherwise.
        for (uint32_t i = 0; i < reader.planes.size(); ++i) {
            std::vector<uint8_t>& buffer = reader.planes[i];
            if (i < reduced.colorChannels) {
                // Changes the reader's buffer in place, so it must run exactly once per plane and
                // band, before the sink gets the rows. A stored 255 becomes 0 and a stored 55
                // becomes 200. The transparency plane is not inverted.
                if (mode == 4) {
                    // Stored as 255 for no ink; the colour engine counts ink.
                    for (uint8_t& v : buffer)
                        v = uint8_t(255 - v);
                }
                // A single channel shown as RGB is written to all three planes, which gives equal
                // red, green and blue. With more channels, each goes to the plane of the same
                // number.
                if (toRGB && reduced.colorChannels == 1) {
                    for (uint32_t p = 0; p < 3; ++p)
                        sink.PutRect(rect, p, buffer.data(), int32_t(reader.rowBytes), 1);
                } else {
                    sink.PutRect(rect, i, buffer.data(), int32_t(reader.rowBytes), 1);
                }
            } else if (reduced.transparency) {
                sink.PutTile(rect, buffer.data(), int32_t(reader.rowBytes), 1);
            }
        }
    }
    // Must wait until the loop has delivered every band, since it works on the sink as a whole.
    if (reduced.transparency)
        sink.ConvertToRGB();
    // Created empty, then given the sink's block. The fields set below replace the creation
    // arguments and must describe that block exactly, which is why plane count and row bytes are
    // read from the sink after any conversion.
    auto out = Pixels::Create(0, 0, false, 3, kLayoutInterleaved, 0, 0, false);
    if (!out)
        return nullptr;
    out->SetPixelBlock(sink.GetPixels());
    out->layout = kLayoutPlanar;
    out->channels = sink.planeCount;
    // Right and bottom serve as width and height, which holds only for bounds that start at 0,0.
    out->width = uint32_t(sink.destinationBounds.right);
    out->height = uint32_t(sink.destinationBounds.bottom);
    out->rowBytes = sink.rowBytes;
    out->mode = mode;
    out->converted = converted;
    return out;
}

std::string PathText(ZFileSpec& file)
{
    return file.GetPathUTF8();
}

// Makes the found profile of this thread from ICC bytes.
void TakeProfile(const std::vector<uint8_t>& icc, const std::string& path)
{
    // Overwrites what this thread found earlier. If the bytes yield no profile, `present` becomes
    // false.
    TessariumFoundProfile& found = ThreadTessariumFoundProfile();
    found.profile = EmbeddedProfileOrNone(icc, path);
    found.present = !found.profile.IsNull();
}

// What one reading of a document holds counts against the budget of all decodes
// until the reading ends; over budget, the reading waits or is refused.
class DocumentTickets {
public:
    // A wait for the budget does not count against the reading's time limit.
    imaging::ReserveBytes Reserver(DecodeWatch& watch)
    {
        // Captures this object and the watch by reference, so both must outlive the decode that
        // calls it. Each ticket is kept in `held_`, so reservations add up and are given back
        // together when the object is destroyed.
        return [this, &watch](uint64_t bytes) {
            const auto start = std::chrono::steady_clock::now();
            held_.push_back(DecodeBudget::Get().Reserve(bytes));
            watch.Exclude(std::chrono::steady_clock::now() - start);
        };
    }

private:
    std::vector<std::shared_ptr<DecodeBudget::Ticket>> held_;
};

// Opens the file's document under the decode budget and time limit and hands it to `use`.
template <class Use>
void UseDocument(ZFileSpec& file, Use use)
{
    // The declaration order matters: the document uses the source, tickets and watch through
    // references, and locals are destroyed in reverse, so the document goes first. `use` must not
    // keep the document, which ends with this call.
    auto container = OpenForReading(file);
    ContainerSource source(*container);
    DocumentTickets tickets;
    DecodeWatch watch(kDecodeTimeLimit);
    imaging::Document document(source, tickets.Reserver(watch), [&watch] { watch.Check(); });
    use(document);
}

// True when the packet is well-formed XMP (an empty packet is no packet, and fine).
bool PacketReadable(const std::vector<uint8_t>& packet)
{
    if (packet.empty())
        return true;
    // Parses only to see whether it succeeds; the result is thrown away. Any exception counts as
    // an unreadable packet and goes no further.
    try {
        kvxmp::TXMPMeta meta;
        meta.ParseFromBuffer(reinterpret_cast<const char*>(packet.data()), packet.size(), 0);
        return true;
    } catch (...) {
        return false;
    }
}

bool SniffsTIFF(ZFileSpec& file)
{
    auto container = OpenForReading(file);
    ContainerSource source(*container);
    uint8_t first[32] = {};
    // Asks for no more than the file holds, because ReadAt refuses a read past the end. A 10-byte
    // file is judged by its 10 bytes.
    const uint64_t head = std::min<uint64_t>(source.Size(), sizeof first);
    return source.ReadAt(0, first, head) && imaging::Sniff(first, head) == "TIFF";
}

std::shared_ptr<Pixels> DecodeTIFF(ZFileSpec& file, uint32_t size, ThumbnailInfo* info)
{
    const std::string path = PathText(file);
    imaging::TIFFInfo tiff;
    // Cleared before the work starts, so that a decode that throws or returns early does not leave
    // the previous file's profile on offer.
    ThreadTessariumFoundProfile().present = false;
    DocumentTickets tickets;
    DecodeWatch watch(kDecodeTimeLimit);
    // Opens the file by path and fills `tiff` as it reduces, so the dimensions, ICC bytes and
    // packet are usable only after this call.
    imaging::Reduced reduced =
        imaging::ReduceTIFF(path, size, tiff, tickets.Reserver(watch), [&watch] { watch.Check(); });
    const bool wantsXMP = info && (info->flags & 1);
    // A malformed packet fails the whole thumbnail, but only for a caller that asked for XMP with
    // bit 0 of the flags.
    if (wantsXMP && !PacketReadable(tiff.xmp))
        return nullptr;
    TakeProfile(tiff.icc, path);
    // Size 0 asks for full size: a 6000 by 4000 image gets 6000, its longer side.
    const uint32_t copySize = size > 0 ? size : std::max(tiff.width, tiff.height);
    // Passing RGB as the source mode keeps CopyPixels from expanding to three planes, so the mode
    // of the reduced picture stands.
    std::shared_ptr<Pixels> out = CopyPixels(reduced, copySize, imaging::kModeRGB);
    if (info) {
        info->colorMode = 3;
        info->width = tiff.width;
        info->height = tiff.height;
        info->bitsPerChannel = tiff.depth;
        info->filled = 1;
        info->orientation = 0;
        // The clamp comes before the cast because converting a negative double to an unsigned
        // integer is undefined. With 0.0 as the first argument, a NaN gives 0 too.
        info->resolution = uint32_t(std::max(0.0, tiff.resolution));
        if (ThreadTessariumFoundProfile().present)
            info->profileName = GetProfileDescription(ThreadTessariumFoundProfile().profile);
        if (wantsXMP && !tiff.xmp.empty())
            info->xmp.packet.assign(tiff.xmp.begin(), tiff.xmp.end());
    }
    return out;
}

// Sub-folder `name` (a localisation key) of `folder`; empty when it is not there.
std::string SubFolder(const std::string& folder, const char* name)
{
    const std::string path = folder + "/" + VantorCommon::Localized(name).ToUTF8();
    Tarvik::CDirectory found;
    return Tarvik::CDirectory::TryGetFromPath(Tarvik::CString(path.c_str()), found, false) ? path : std::string();
}

// A start-parameter folder must exist: the directory operation refuses one that does not.
void RequireFolder(const char* folder)
{
    Tarvik::CDirectory found;
    if (!folder || !Tarvik::CDirectory::TryGetFromPath(Tarvik::CString(folder), found, false))
        throw std::runtime_error("no such folder");
}

}  // namespace

void ImageLibraryLogProc(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 2047 characters and the terminator.
    char line[2048];
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The finished text goes through "%s" so that a percent sign in it is not read as a format.
    VantorCommon::VantorLog::Printf("%s", line);
}

int32_t ImageLibraryPreferencesProc(imaging::Dictionary& preferences)
{
    try {
        imaging::Dictionary p = preferences.GetDict("preferences");
        imaging::Dictionary k = preferences.GetDict("kqvPreferences");
        p.PutInt("memoryUsagePercent", 20);
        k.PutBool("freeUnusedVMOnLastImage", true);
        k.PutBool("delayScratchDiskAllocation", true);
        // Held to the end of the block because the two folder pointers below point into it.
        std::shared_ptr<TMLInitParams> params = GetInitParams();
        const char* second = params ? params->secondFolder : nullptr;
        const char* application = params ? params->applicationFolder : nullptr;
        // Has to come before SubFolder, which builds a std::string from the pointer: a null one
        // throws here instead. The throw ends in the catch below as -1, so no exception passes
        // into the library that makes the call.
        RequireFolder(second);
        bool put = false;
        if (std::string presets = SubFolder(second, "$$$/private/Vantor/Folder/Presets=Presets"); !presets.empty())
            if (std::string books = SubFolder(presets, "$$$/private/Vantor/Folder/ColorBooks=Color Books");
                !books.empty()) {
                k.PutArray("extraPresetsPaths", {books});
                put = true;
            }
        RequireFolder(application);
        if (std::string plugins = SubFolder(application, "$$$/private/Vantor/Folder/PlugIns=Plug-Ins");
            !plugins.empty()) {
            k.PutString("pluginFolder", plugins);
            put = true;
        }
        if (put) {
            preferences.PutDict("preferences", p);
            preferences.PutDict("kqvPreferences", k);
        }
        return 0;
    } catch (...) {
        return -1;
    }
}

void StartImageLibrary()
{
    ImageLibraryState& state = TheImageLibrary();
    // Exclusive, so no request sees the library half started. The calling thread must not hold a
    // LibraryUse, or it would wait for itself.
    std::unique_lock<std::shared_mutex> guard(state.lock);
    imaging::LibraryStart start;
    if (std::shared_ptr<TMLInitParams> params = GetInitParams())
        start.host = params->host;
    start.log = ImageLibraryLogProc;
    start.preferences = ImageLibraryPreferencesProc;
    // The start's answer is not looked at: a library that did not start fails the requests.
    (void)imaging::InitLibrary(start);
    // Asks the library itself whether it runs, so a failed start leaves `started` false and the
    // requests answer their failure.
    state.started = imaging::LibraryRunning();
}

void EnsureImageLibrary()
{
    // Later calls return at once, also after a stop, since the flag stays spent. Only a start that
    // throws leaves the flag unset, and the next call then tries again.
    std::call_once(TheImageLibrary().once, StartImageLibrary);
}

uint32_t BandHeight(uint64_t width)
{
    // The limits are inclusive: 2048 gives 256 rows, 2049 gives 512 and 8193 gives 2048.
    if (width <= 2048)
        return 256;
    if (width <= 4096)
        return 512;
    if (width <= 8192)
        return 1024;
    return 2048;
}

TessariumLibFormat::TessariumLibFormat()
{
    priority = 0;
    AddFileType(platform::color::FourCC('8', 'B', 'I', 'M'));
    AddFileType(platform::color::FourCC('8', 'B', 'P', 'S'));
    AddFileType(platform::color::FourCC('T', 'I', 'F', 'F'));
    AddExtensionList("PSD, PSB, PDD, TIF, TIFF");
}

TessariumLibFormat::~TessariumLibFormat() = default;

std::shared_ptr<FBFileFormat> TessariumLibFormat::Instance()
{
    // One shared object serves all threads, so what belongs to a single request must not be kept
    // in its members.
    static std::shared_ptr<FBFileFormat> instance = std::make_shared<TessariumLibFormat>();
    return instance;
}

Tarvik::CString TessariumLibFormat::GetKindName() const
{
    return VantorCommon::Localized("$$$/Vantor/FileKind/PSD=Tessarium document");
}

std::shared_ptr<Pixels> TessariumLibFormat::GetEmbeddedThumbnail(ZFileSpec& file, ThumbnailInfo* info)
{
    TessariumFoundProfile& found = ThreadTessariumFoundProfile();
    // Chosen by extension, unlike CreateThumbnail, which looks at the content. Any other extension
    // is tried as TIFF. This path neither starts the library nor takes its lock.
    if (IsDocumentExtension(file)) {
        std::shared_ptr<Pixels> pixels = ReadDocumentThumbnail(file, found.profile);
        found.present = !found.profile.IsNull();
        return pixels;
    }
    int32_t size[2] = {0, 0};
    uint16_t orientation = 0;
    std::shared_ptr<Pixels> pixels = ReadTIFFThumbnail(file, size, orientation);
    // Size and orientation are passed on only with a picture; without one, `info` stays as the
    // caller gave it.
    if (pixels && info) {
        info->width = uint32_t(size[0]);
        info->height = uint32_t(size[1]);
        info->orientation = orientation;
    }
    return pixels;
}

std::shared_ptr<Pixels> TessariumLibFormat::CreateThumbnail(ZFileSpec& file, uint32_t size, ThumbnailInfo* info)
{
    if (info)
        info->status = -1;
    // Must come before LibraryUse: the first call takes the lock exclusively, which would deadlock
    // against a shared hold on the same thread.
    EnsureImageLibrary();
    LibraryUse library;
    if (!library.Running())
        return nullptr;
    TessariumFoundProfile& found = ThreadTessariumFoundProfile();
    auto container = OpenForReading(file);
    if (g_tessariumDecodeStartObserver)
        g_tessariumDecodeStartObserver();
    ContainerSource source(*container);
    uint8_t first[32] = {};
    const uint64_t head = std::min<uint64_t>(source.Size(), sizeof first);
    source.ReadAt(0, first, head);
    if (imaging::Sniff(first, head) == "TIFF") {
        // DecodeTIFF opens the file again by its path, so this handle is closed first. `source`
        // refers to the closed container and must not be used from here on.
        container.reset();
        return DecodeTIFF(file, size, info);
    }
    DocumentTickets tickets;
    DecodeWatch watch(kDecodeTimeLimit);
    imaging::Document document(source, tickets.Reserver(watch), [&watch] { watch.Check(); });
    found.present = false;
    if (info && (info->flags & 1) && !PacketReadable(document.XMP()))
        return nullptr;
    if (!document.ICCProfile().empty())
        TakeProfile(document.ICCProfile(), PathText(file));
    const uint32_t copySize = size > 0 ? size : std::max(document.Width(), document.Height());
    // Reserves through the same tickets as the document, so the memory of both stays counted until
    // this method returns, the copying included.
    imaging::Reduced reduced = ReduceDocumentPicture(document, copySize, tickets.Reserver(watch));
    std::shared_ptr<Pixels> out = CopyPixels(reduced, copySize, document.Mode());
    if (info) {
        // Reports the mode of the pixels handed out, so an indexed document gives 3. Without
        // pixels it falls back to the document's own mode.
        info->colorMode = int32_t(out ? out->mode : document.Mode());
        info->width = document.Width();
        info->height = document.Height();
        info->status = -1;
        info->bitsPerChannel = document.Depth();
        info->filled = 1;
        info->orientation = 0;
        info->resolution = uint32_t(std::max(0.0, document.Resolution()));
        if (found.present)
            info->profileName = GetProfileDescription(found.profile);
        if ((info->flags & 1) && !document.XMP().empty())
            info->xmp.packet.assign(document.XMP().begin(), document.XMP().end());
    }
    return out;
}

bool TessariumLibFormat::GetImageInfo(ZFileSpec& file, uint32_t& width, uint32_t& height, Tarvik::CString& profileName,
                                      int32_t& mode, int32_t& bitsPerChannel, int32_t& resolution)
{
    // The outputs are reset first, so an early failure leaves no values from a previous call. The
    // return value, not the outputs, tells whether the reading succeeded.
    width = height = 0;
    profileName = Tarvik::CString();
    mode = -1;
    bitsPerChannel = 0;
    resolution = 0;
    EnsureImageLibrary();
    LibraryUse library;
    if (!library.Running())
        return false;
    try {
        if (SniffsTIFF(file)) {
            imaging::TIFFInfo tiff;
            imaging::ReadTIFFInfo(PathText(file), tiff);
            width = tiff.width;
            height = tiff.height;
            mode = int32_t(tiff.mode);
            bitsPerChannel = int32_t(tiff.depth);
            resolution = int32_t(tiff.resolution);
            if (HWLProfileRef profile = EmbeddedProfileOrNone(tiff.icc, PathText(file)); !profile.IsNull())
                profileName = GetProfileDescription(profile);
            return true;
        }
        UseDocument(file, [&](imaging::Document& document) {
            width = document.Width();
            height = document.Height();
            mode = int32_t(document.Mode());
            bitsPerChannel = int32_t(document.Depth());
            resolution = int32_t(document.Resolution());
            if (HWLProfileRef profile = EmbeddedProfileOrNone(document.ICCProfile(), PathText(file)); !profile.IsNull())
                profileName = GetProfileDescription(profile);
        });
        return true;
    } catch (const imaging::DocumentError&) {
        // A document the library cannot read has no information: false says so.
        return false;
    } catch (const Tarvik::CException&) {
        return false;
    }
}

bool TessariumLibFormat::HasColorProfile() const
{
    return ThreadTessariumFoundProfile().present;
}

void TessariumLibFormat::GetColorProfile(HWLProfileRef& out)
{
    // Leaves `out` as it was when this thread has no profile.
    if (ThreadTessariumFoundProfile().present)
        out = ThreadTessariumFoundProfile().profile;
}

int32_t TessariumLibFormat::ReadXMP(ZFileSpec& file, ThumbnailXMP& packet, bool*)
{
    // Answers 0 on every return, with or without a packet. `packet` is changed only for a
    // non-empty, well-formed one, so a caller has to look there to see whether something was
    // found.
    EnsureImageLibrary();
    LibraryUse library;
    if (!library.Running())
        return 0;
    try {
        if (SniffsTIFF(file)) {
            imaging::TIFFInfo tiff;
            imaging::ReadTIFFInfo(PathText(file), tiff);
            if (!tiff.xmp.empty() && PacketReadable(tiff.xmp))
                packet.packet.assign(tiff.xmp.begin(), tiff.xmp.end());
            return 0;
        }
        UseDocument(file, [&packet](imaging::Document& document) {
            if (!document.XMP().empty() && PacketReadable(document.XMP()))
                packet.packet.assign(document.XMP().begin(), document.XMP().end());
        });
    } catch (const imaging::DocumentError&) {
        // A document the library cannot read has no packet of its own to give.
    } catch (const Tarvik::CException&) {
    }
    return 0;
}

void RegisterTessariumLibFormat()
{
    std::shared_ptr<FBFileFormat> format = TessariumLibFormat::Instance();
    // The slot and the registry share the same instance.
    BuiltInFormatSlot(BuiltInSlot::kTessariumLib) = format;
    FormatRegistry::Add(format);
}

void StopImageLibrary()
{
    ImageLibraryState& state = TheImageLibrary();
    // Waits until all running requests have let go of their shared holds. Requests that come later
    // find `started` false.
    std::unique_lock<std::shared_mutex> guard(state.lock);
    // Makes a second stop, or one before any start, do nothing.
    if (!state.started)
        return;
    imaging::ShutdownLibrary();
    state.started = false;
}

void SetDecodeStartObserverForTesting(std::function<void()> observer)
{
    g_tessariumDecodeStartObserver = std::move(observer);
}

}  // namespace ThumbMetaLib

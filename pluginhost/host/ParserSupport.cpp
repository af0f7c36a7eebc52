// The parser support suite: temporary streams, display-list ports and the render of a
// display list into an image sink, through the graphics manager's procedures found by
// name; the geometry is our own.
#include "pluginhost/host/ParserSupport.h"

#include <cmath>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/binding/Graphics.h"
#include "pluginhost/host/HostErrors.h"
#include "pluginhost/host/SuiteProvider.h"
#include "thumbmeta/Bringup.h"
#include "thumbmeta/ColorState.h"
#include "thumbmeta/FileBackedStream.h"
#include "thumbmeta/HWL.h"
#include "thumbmeta/formats/ImageSink.h"

namespace Honeyvine {

namespace {

// Longest side, in pixels, that FitRenderSize lets through unscaled.
constexpr int32_t kMaxRender = 1024;
namespace bind = platform::binding;

// The glue's error: a non-zero answer of the graphics manager or the binding library.
class CNXOError : public std::runtime_error {
public:
    // Stays inside this file: RenderDisplayList answers -1 for it, and the stream and port makers
    // answer null or 0.
    explicit CNXOError(int32_t code) : std::runtime_error("binding library error"), code_(code) {}
    int32_t Code() const { return code_; }

private:
    int32_t code_;
};

void ThrowIfNXOError(int32_t code)
{
    if (code != 0)
        throw CNXOError(code);
}

// A procedure of the glue by name; a missing one is the glue's error.
template <class F>
F ParserGlue(const char* name)
{
    // The cast below is unchecked, so F must match the named procedure's real signature. Since a
    // failed lookup throws, procedures that a plug-in calls directly need a catch around this.
    void* p = bind::FindProcedure(name);
    if (!p)
        throw CNXOError(-1);
    return reinterpret_cast<F>(p);
}

void ParserAddRef(void* object)
{
    if (object)
        ParserGlue<bind::AddRefProc>("NXOAddRefContainerV2Proc")(object);
}

void ParserRelease(void* object)
{
    if (object)
        ParserGlue<bind::ReleaseProc>("NXOReleaseContainerProc")(object);
}

// One reference held for a scope.
class ParserHeld {
public:
    ParserHeld() = default;
    // Takes over a reference the caller already owns and adds none; for a borrowed object call
    // ParserAddRef first.
    explicit ParserHeld(void* object) : object_(object) {}
    ParserHeld(const ParserHeld&) = delete;
    ParserHeld& operator=(const ParserHeld&) = delete;
    ~ParserHeld()
    {
        // ParserRelease throws when its procedure is not found, and an exception leaving a
        // destructor would end the process.
        try {
            ParserRelease(object_);
        } catch (...) {
        }
    }
    void* Get() const { return object_; }
    // For procedures that hand back a new object. Use it on an empty holder, because an
    // overwritten reference is not released; storing null through it gives the reference up.
    void** Out() { return &object_; }

private:
    void* object_ = nullptr;
};

// Ports that NewDisplayListPort made, by handle; plug-ins may call from any thread.
struct ParserPortTable {
    std::mutex lock;
    std::map<uint32_t, void*> ports;
};
ParserPortTable& DisplayListPorts()
{
    static auto* table = new ParserPortTable;
    return *table;
}

// Wraps a display list in a port and returns the port's handle, or 0 on any failure. The table
// keeps the port's reference until DisposeDisplayListPort is called with that handle.
intptr_t NewDisplayListPort(void* object)
{
    try {
        if (!object)
            return 0;
        ThumbMetaLib::InitTVK();
        ThumbMetaLib::InitGlyphora();
        ParserAddRef(object);
        // Holds the reference added above, so the list stays alive while the port is made, and
        // drops it on every way out.
        ParserHeld list(object);
        ParserHeld port;
        ThrowIfNXOError(
            ParserGlue<bind::DisplayListPortNewPortProc>("TVKDisplayListPortNewPortProcV7")(object, 15, port.Out()));
        const uint32_t handle = ParserGlue<bind::PortGetHandleProc>("TVKPortGetHandleProc")(port.Get());
        if (handle == 0)
            return 0;
        std::lock_guard<std::mutex> guard(DisplayListPorts().lock);
        // The holder lets go only after this insertion. If the map throws for lack of memory, the
        // holder still owns the port and releases it.
        DisplayListPorts().ports[handle] = port.Get();
        *port.Out() = nullptr;  // the table holds the reference now
        return intptr_t(handle);
    } catch (...) {
        return 0;
    }
}

void DisposeDisplayListPort(intptr_t handle)
{
    if (handle == 0)
        return;
    void* port = nullptr;
    {
        std::lock_guard<std::mutex> guard(DisplayListPorts().lock);
        auto it = DisplayListPorts().ports.find(uint32_t(handle));
        // The lookup uses the low 32 bits, so the whole value is compared too. With 64-bit
        // addresses 0x100000005 would find port 5, but 5 differs from the handle and nothing is
        // disposed.
        if (it == DisplayListPorts().ports.end() || intptr_t(it->first) != handle)
            return;
        // The entry leaves the table under the lock and the port is released after it. Of two
        // threads disposing one handle only one finds the entry, so the reference is dropped once.
        port = it->second;
        DisplayListPorts().ports.erase(it);
    }
    try {
        ParserRelease(port);
    } catch (...) {
    }
}

// ---- temporary-file streams ----
uint32_t TempStreamRead(void* ref, void* buffer, uint32_t count)
{
    // These five procedures are called through a table of plain function pointers, so exceptions
    // stop here. A failed read reports 0 bytes.
    try {
        return static_cast<ThumbMetaLib::FileBackedNXOStream*>(ref)->Read(buffer, count);
    } catch (...) {
        return 0;
    }
}
void TempStreamWrite(void* ref, const void* buffer, uint32_t count)
{
    // There is no result to carry a failure, so an exception is dropped.
    try {
        static_cast<ThumbMetaLib::FileBackedNXOStream*>(ref)->Write(buffer, count);
    } catch (...) {
    }
}
void TempStreamSeek(void* ref, int32_t offset, int32_t origin)
{
    try {
        static_cast<ThumbMetaLib::FileBackedNXOStream*>(ref)->Seek(offset, origin);
    } catch (...) {
    }
}
uint32_t TempStreamMark(void* ref)
{
    try {
        return static_cast<ThumbMetaLib::FileBackedNXOStream*>(ref)->Mark();
    } catch (...) {
        return 0;
    }
}
void TempStreamDispose(void* ref)
{
    auto* stream = static_cast<ThumbMetaLib::FileBackedNXOStream*>(ref);
    // The object was built by placement new in memory from NXOMemAllocProc. It is therefore
    // destroyed by hand and its memory returned to the matching NXOMemFreeProc; delete would use
    // the wrong allocator.
    stream->~FileBackedNXOStream();
    try {
        ParserGlue<bind::MemFreeProc>("NXOMemFreeProc")(stream);
    } catch (...) {
    }
}

void* NewTempFileStream()
{
    // Both pointers live outside the try so that the handler can tell how far the work got:
    // neither set, memory without an object, or a finished object whose registration failed.
    void* memory = nullptr;
    ThumbMetaLib::FileBackedNXOStream* stream = nullptr;
    try {
        memory = ParserGlue<bind::MemAllocProc>("NXOMemAllocProc")(sizeof(ThumbMetaLib::FileBackedNXOStream));
        if (!memory)
            throw std::bad_alloc();
        stream = new (memory) ThumbMetaLib::FileBackedNXOStream();
        // Static, so the table's address stays valid after this function returns.
        static const bind::ClientStreamProcs procs = {TempStreamRead, TempStreamWrite, TempStreamSeek, TempStreamMark,
                                                      TempStreamDispose};
        void* out = nullptr;
        ThrowIfNXOError(
            ParserGlue<bind::NewClientStreamProc>("NXONewClientPositionableStreamProc")(&procs, stream, &out));
        return out;
    } catch (...) {
        if (stream)
            stream->~FileBackedNXOStream();
        if (memory)
            bind::MemFreeProc(bind::FindProcedure("NXOMemFreeProc"))(memory);
        return nullptr;
    }
}

// The render's progress: it never asks to stop, so a render runs to its end.
struct EPSProgress : bind::ClientProgress {
    EPSProgress()
    {
        stop = [](bind::ClientProgress*, int32_t, int32_t, int32_t) { return false; };
    }
};

// A graphics-manager colour space of a colour-engine profile.
void* ParserColorSpaceOf(const ThumbMetaLib::HWLProfileRef& profile)
{
    // The caller owns the returned colour space; RenderIntoSink puts it straight into a
    // ParserHeld.
    Tarvik::CMemoryBlock icc = ThumbMetaLib::GetProfileICCData(profile);
    void* space = nullptr;
    ThrowIfNXOError(
        ParserGlue<bind::NewColorSpaceICCProc>("TVKNewColorSpaceICCProcV5")(icc.GetData(), icc.GetSize(), &space));
    return space;
}

// Plays the list into a temporary w by h RGB image and copies that image to the sink plane by
// plane. Colour options, destination profile and matrix are set on the raster port before the
// play, because they govern how the list is drawn. Any failing step throws, and the holders
// release what was made so far.
void RenderIntoSink(ThumbMetaLib::ImageSink& sink, int32_t w, int32_t h, float x1, float y1, float x2, float y2,
                    void* list)
{
    const PageMatrix m = PageMatrixFor(w, h, x1, y1, x2, y2);
    const float matrix[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
    ParserHeld listPort;
    ThrowIfNXOError(
        ParserGlue<bind::DisplayListPortNewPortProc>("TVKDisplayListPortNewPortProcV7")(list, 0, listPort.Out()));
    ParserHeld base;
    ThrowIfNXOError(ParserGlue<bind::NewColorSpaceBaseProc>("TVKNewColorSpaceBaseProcV5")(1, 0x2, base.Out()));
    ParserHeld image;
    const int32_t bounds[4] = {0, 0, w, h};
    ThrowIfNXOError(ParserGlue<bind::NewImageAllocProc>("TVKNewImageAllocProcV5")(base.Get(), bounds, 24, image.Out()));
    ParserHeld raster;
    ThrowIfNXOError(
        ParserGlue<bind::RasterPortNewImagePortProc>("TVKRasterPortNewImagePortV3Proc")(image.Get(), raster.Out()));
    // The list need not paint every pixel, so the image is cleared first.
    ThrowIfNXOError(ParserGlue<bind::RasterPortEraseProc>("TVKRasterPortEraseProc")(raster.Get()));

    ThumbMetaLib::ColorState& colors = ThumbMetaLib::ColorState::Get();
    ParserHeld rgb(ParserColorSpaceOf(colors.GetRGBProfile()));
    ParserHeld cmyk(ParserColorSpaceOf(colors.GetCMYKProfile()));
    ParserHeld options;
    ThrowIfNXOError(ParserGlue<bind::NewDictionaryProc>("TVKNewDictionaryProc")(options.Out()));
    auto set = ParserGlue<bind::DictionarySetProc>("TVKDictionarySetProc");
    // The dictionary receives these callbacks to hold and drop its values itself; the holders here
    // still release their own references.
    auto retain = ParserGlue<bind::ValueCallback>("NXOAddRefContainerV2Proc");
    auto release = ParserGlue<bind::ValueCallback>("NXOReleaseContainerProc");
    ThrowIfNXOError(set(options.Get(), "TVKCCODefaultCMYKProfile", cmyk.Get(), retain, release));
    ThrowIfNXOError(set(options.Get(), "TVKCCODefaultRGBProfile", rgb.Get(), retain, release));
    ThrowIfNXOError(ParserGlue<bind::PortSetColorConvertOptionsProc>("TVKPortSetColorConvertOptionsProc")(
        raster.Get(), options.Get()));
    ThrowIfNXOError(ParserGlue<bind::RasterPortSetDstProfileProc>("TVKRasterPortSetDstProfileProcV3")(raster.Get(),
                                                                                                      rgb.Get(), 0, 0));
    auto portOptions = ParserGlue<bind::PortOptionsProc>("TVKPortOptionsProcV3");
    // The inner call passes zeros to get the current options, and the new bits are ORed in so that
    // those already set remain.
    portOptions(raster.Get(), 2, portOptions(raster.Get(), 0, 0) | 0x1000014);
    ThrowIfNXOError(ParserGlue<bind::GStatePortSetMatrixProc>("TVKGStatePortSetMatrixProc")(raster.Get(), matrix));

    void* progressMemory = ParserGlue<bind::MemAllocProc>("NXOMemAllocProc")(sizeof(EPSProgress));
    if (!progressMemory)
        throw std::bad_alloc();
    auto* progress = new (progressMemory) EPSProgress();
    const int32_t played = ParserGlue<bind::PlayDisplayListProc>("TVKDisplayListPortPlayDisplayListProcV3")(
        list, raster.Get(), progress, 0);
    // The progress object is destroyed and freed before the play's answer is checked, so a failed
    // play does not leak it.
    progress->~EPSProgress();
    ParserGlue<bind::MemFreeProc>("NXOMemFreeProc")(progressMemory);
    ThrowIfNXOError(played);

    const int32_t rowBytes = ParserGlue<bind::ImageGetByteWidthProc>("TVKImageGetByteWidth")(image.Get());
    const uint8_t* pixels = ParserGlue<bind::ImagePeekBaseAddrProc>("TVKImagePeekBaseAddr")(image.Get());
    // Without readable pixels the sink is left unconfigured and no error is raised.
    if (!pixels || rowBytes <= 0)
        return;
    sink.Configure(3, 3, uint32_t(w), uint32_t(h));
    const ThumbMetaLib::SinkRect rect{0, 0, w, h};
    // Samples are interleaved three bytes to a pixel, so a plane starts at its own number and
    // steps by 3: plane 1 of pixel 2 is byte 1 + 2 * 3 = 7 of its row. Rows are rowBytes apart,
    // which may exceed 3 * w.
    for (uint32_t plane = 0; plane < 3; ++plane)
        sink.PutRect(rect, plane, pixels + plane, rowBytes, 3);
}

HVError RenderDisplayList(void* sink, int32_t w, int32_t h, float x1, float y1, float x2, float y2, void* list)
{
    try {
        // A null list is an empty drawing: success, with the sink untouched.
        if (!list)
            return 0;
        ParserAddRef(list);
        ParserHeld held(list);
        Tarvik::ThrowIfNoMemory(sink);
        RenderIntoSink(*static_cast<ThumbMetaLib::ImageSink*>(sink), w, h, x1, y1, x2, y2, list);
        return 0;
    } catch (const CNXOError&) {
        return -1;
    } catch (...) {
        // The bare throw raises the current exception again inside GuardSuiteCall, which maps it
        // to a code, so a cancel still reaches the plug-in as HV_ERR_STOP.
        return GuardSuiteCall([] { throw; });
    }
}

int32_t RoundHalfAway(double v)
{
    // 2.5 gives 3 and -2.5 gives -3; a plain cast would cut both towards zero.
    return int32_t(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

}  // namespace

// Returns the largest rectangle with rect's proportions that fits in box, centred. Only rect's
// size matters, not its position.
FitRect FitRectInto(const FitRect& box, const FitRect& rect)
{
    const int32_t rw = rect.right - rect.left;
    const int32_t rh = rect.bottom - rect.top;
    const int32_t bw = box.right - box.left;
    const int32_t bh = box.bottom - box.top;
    const int32_t cx = box.left + bw / 2;
    const int32_t cy = box.top + bh / 2;
    // An empty rect has no proportions: without width it becomes a vertical line through the box's
    // centre, without height a horizontal one, and without both the centre point.
    if (rw <= 0)
        return rh > 0 ? FitRect{cx, box.top, cx, box.bottom} : FitRect{cx, cy, cx, cy};
    if (rh <= 0)
        return FitRect{box.left, cy, box.right, cy};
    const double aspect = double(rw) / double(rh);
    // Full height is tried first, and full width if that is too wide. In a 1024 square, 2048 by
    // 1024 would need width 2048, so the height becomes 512 and top 256. A 1000 by 3000 rect fits
    // at width 341, with left 341.
    const int32_t w = RoundHalfAway(aspect * bh);
    if (w > bw) {
        const int32_t h = RoundHalfAway(bw / aspect);
        const int32_t top = box.top + (bh - h) / 2;
        return FitRect{box.left, top, box.right, top + h};
    }
    const int32_t left = box.left + (bw - w) / 2;
    return FitRect{left, box.top, left + w, box.bottom};
}

void FitRenderSize(int32_t& width, int32_t& height)
{
    // Sizes within the limit are never enlarged. The unsigned comparison makes a negative side
    // look huge, so it goes on to the fit: -5 by 100 becomes 0 by 1024.
    if (uint32_t(width) <= uint32_t(kMaxRender) && uint32_t(height) <= uint32_t(kMaxRender))
        return;
    const FitRect fitted = FitRectInto({0, 0, kMaxRender, kMaxRender}, {0, 0, width, height});
    width = fitted.right - fitted.left;
    height = fitted.bottom - fitted.top;
}

PageMatrix ConcatMatrix(const PageMatrix& m1, const PageMatrix& m2)
{
    // The product applies m2 first and then m1, so swapping the arguments changes the result.
    return PageMatrix{
        m1.a * m2.a + m1.c * m2.b, m1.b * m2.a + m1.d * m2.b,           m1.a * m2.c + m1.c * m2.d,
        m1.b * m2.c + m1.d * m2.d, m1.a * m2.tx + m1.c * m2.ty + m1.tx, m1.b * m2.tx + m1.d * m2.ty + m1.ty,
    };
}

// Maps page coordinates, where y grows upwards, to image rows that grow downwards. The page's top
// left corner moves to the origin, then comes the scale, then the flip. For a 200 by 100 image of
// the box from (0, 0) to (100, 50) the result is a = 2, d = -2, ty = 100, so y = 50 lands on row 0
// and y = 0 on row 100.
PageMatrix PageMatrixFor(int32_t width, int32_t height, float left, float bottom, float right, float top)
{
    PageMatrix m{1, 0, 0, 1, -left, -top};
    const float w = float(width);
    const float h = float(height);
    // The box's width and height are divisors here, so neither may be zero when a scale is needed.
    if (w != right - left || h != top - bottom)
        m = ConcatMatrix(PageMatrix{w / (right - left), 0, 0, h / (top - bottom), 0, 0}, m);
    return ConcatMatrix(PageMatrix{1, 0, 0, -1, 0, 0}, m);
}

const HVParserSupportSuite* ParserSupportTable()
{
    // Entries are matched to the suite's fields by position, so the procedures that merely answer
    // 0 or do nothing must keep their places.
    static const HVParserSupportSuite table = {
        [] {
            auto params = ThumbMetaLib::GetInitParams();
            return params ? reinterpret_cast<void*>(params->host) : nullptr;
        },
        NewTempFileStream,
        [](void* object) {
            // ParserRelease can throw, and nothing may unwind into the plug-in.
            try {
                ParserRelease(object);
            } catch (...) {
            }
        },
        [] { return intptr_t(0); },
        NewDisplayListPort,
        DisposeDisplayListPort,
        [] { return intptr_t(0); },
        [] {},
        [] { return intptr_t(0); },
        [] {},
        [](void* sink, intptr_t, intptr_t, int32_t w, int32_t h, intptr_t, float left, float bottom, float right,
           float top, intptr_t, intptr_t,
           void* displayList) { return RenderDisplayList(sink, w, h, left, bottom, right, top, displayList); },
        [](intptr_t, int32_t* width, int32_t* height) {
            // The size is changed in place, and only after both pointers have been checked.
            return GuardSuiteCall([&] {
                Tarvik::ThrowIfNoMemory(width);
                Tarvik::ThrowIfNoMemory(height);
                FitRenderSize(*width, *height);
            });
        },
        [] { return intptr_t(0); },
    };
    return &table;
}

}  // namespace Honeyvine

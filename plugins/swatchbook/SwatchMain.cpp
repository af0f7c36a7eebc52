// The swatch-book plug-in's entry: swatch books answer their XMP, other files their
// illustration preview.
#include <cstring>
#include <new>
#include <string>

#include "platform/binding/NXO.h"
#include "platform/xmp/XMPCore.h"
#include "platform/xmp/XMPFiles.h"
#include "plugins/EditorPlugin.h"
#include "plugins/swatchbook/core/Preview.h"
#include "plugins/swatchbook/core/SwatchPacket.h"
#include "plugins/swatchbook/core/SwatchReader.h"

#define SWATCH_EXPORT __attribute__((visibility("default")))

namespace {

using namespace Swatchfolio;  // NOLINT: the plug-in's one unit

constexpr char kRenderingSuite[] = "Kovra KX Rendering method Suite";

struct RenderingSuite {
    int32_t (*Render)(const char* path, int32_t* result);
};

struct SuiteHolder {
    const void* suite = nullptr;
    int32_t version;
    const char* name;
};

// The image editor's standard suites: none is acquired here, but one release routine
// gives back whatever a later version of this code acquires.
SuiteHolder g_holders[16] = {
    {nullptr, 2, "ActionDescriptor"},
    {nullptr, 2, "ActionControl"},
    {nullptr, 3, "ActionReference"},
    {nullptr, 1, "ActionList"},
    {nullptr, 1, "DescriptorRegistry"},
    {nullptr, 1, "Tessarium UIHooks Suite for Plug-ins"},
    {nullptr, 2, "Tessarium Handle Suite for Plug-ins"},
    {nullptr, 1, "GZ ZString Suite"},
    {nullptr, 3, "HV Access Suite"},
    {nullptr, 4, "Tessarium GetFileList Suite for Plug-ins"},
    {nullptr, 1, "Tessarium Buffer Suite for Plug-ins"},
    {nullptr, 3, "Tessarium ChannelPorts Suite for Plug-ins"},
    {nullptr, 5, "HV Runtime Suite"},
    {nullptr, 1, "Tessarium Property Suite for Plug-ins"},
    {nullptr, 1, "Tessarium Alias Utility Suite"},
    {nullptr, 3, "Tessarium Resource Suite for Plug-ins"},
};

int32_t g_calls = 0;
const HVBasicSuite* g_basic = nullptr;
EPFormatRecord* g_record = nullptr;
int16_t* g_result = nullptr;
RenderingSuite* g_rendering = nullptr;

void ReleaseSuites()
{
    for (SuiteHolder& h : g_holders) {
        if (!h.suite)
            continue;
        if (g_basic)
            g_basic->ReleaseSuite(h.name, h.version);
        h.suite = nullptr;
    }
}

bool g_filesStarted = false;

// The library is going away: whatever it still holds goes with it. The rendering table
// is left alone, since a host that took it may still point at it.
struct ReleaseAtUnload {
    ~ReleaseAtUnload()
    {
        ReleaseSuites();
        if (g_filesStarted)
            kvxmp::TXMPFiles::Terminate();
    }
} g_releaseAtUnload;

void AddRenderingSuite()
{
    g_rendering = new (std::nothrow) RenderingSuite{nullptr};
    const void* table = nullptr;
    if (!g_rendering || !g_basic || g_basic->AcquireSuite(HV_SUITES_SUITE, HV_SUITES_SUITE_VERSION, &table) != 0 ||
        !table) {
        // No host list took the table: nobody can reach it.
        delete g_rendering;
        g_rendering = nullptr;
        return;
    }
    const auto* suites = static_cast<const HVSuitesSuite*>(table);
    const HVError added = suites->Add(nullptr, nullptr, kRenderingSuite, 1, 1, g_rendering, nullptr);
    g_basic->ReleaseSuite(HV_SUITES_SUITE, HV_SUITES_SUITE_VERSION);
    if (added != 0) {
        delete g_rendering;
        g_rendering = nullptr;
        return;
    }
    g_rendering->Render = RenderMethod;
}

void FirstCall()
{
    AddRenderingSuite();
    ++g_calls;
    try {
        g_filesStarted = kvxmp::TXMPFiles::Initialize(0);
    } catch (...) {
        // The file handlers are only wanted by the render callback, which copes without.
    }
}

bool HostComplete(const EPFormatRecord* r)
{
    const EPFurtherProcs* f = r->furtherProcs;
    return f && f->count >= 4 && f->procs[0] && f->procs[1] && f->procs[3] && r->advanceState;
}

bool IsBookType(int32_t type)
{
    const uint32_t t = uint32_t(type);
    return t == EP_CODE('c', 's', 'e', ' ') || t == EP_CODE('C', 'S', 'E', ' ') || t == EP_CODE('c', 's', 'e', 'f') ||
           t == EP_CODE('C', 'S', 'E', 'F');
}

bool LooksLikeBook(int fd)
{
    DataFilterStream stream(fd);
    return ValidateSwatchExchange(stream);
}

int16_t ReadXmp(EPFormatRecord* r)
{
    // The colour engine's client side lives as long as the packet is built.
    if (!platform::binding::NXOInitialize(nullptr))
        return EP_NO_ERROR;
    struct EndClient {
        ~EndClient() { platform::binding::NXOTerminate(); }
    } endClient;
    if (!kvxmp::TXMPMeta::Initialize())
        return EP_NO_ERROR;
    struct Terminate {
        ~Terminate() { kvxmp::TXMPMeta::Terminate(); }
    } terminate;
    VantorSwatchBook book;
    DataFilterStream stream(r->fileRef);
    // A book that fails part-way is written as far as it was read.
    (void)ReadSwatchExchange(book, stream, 0);
    // The host's abort procedure carries its time limit and its client's hang-up, as it
    // does for a decode: a large book stops between two swatches.
    const std::string packet = BuildSwatchPacket(book, [r] { return r->abortProc && r->abortProc() != 0; });
    if (packet.size() > size_t(INT32_MAX) || !r->handleProcs || !r->handleProcs->newHandle)
        return EP_NO_MEMORY;
    EPHandle h = r->handleProcs->newHandle(int32_t(packet.size()));
    if (!h || !*reinterpret_cast<void**>(h))
        return EP_NO_MEMORY;
    std::memcpy(*reinterpret_cast<void**>(h), packet.data(), packet.size());
    r->xmpPacket = h;
    return EP_NO_ERROR;
}

void DescribePreview(EPFormatRecord* r, int32_t width, int32_t height)
{
    r->imageMode = EP_MODE_RGB;
    r->rows = int16_t(height);
    r->columns = int16_t(width);
    r->depth = 8;
    r->planes = 3;
    r->loPlane = 0;
    r->hiPlane = 2;
    r->planeBytes = 1;
    // The preview has no transparency: a plane number here, 0 included, would make one of
    // its colour planes the host's alpha. Matting 0 says nothing is matted.
    r->transparencyPlane = -1;
    r->transparencyMatting = 0;
}

int16_t ReadStart(EPFormatRecord* r)
{
    if (!r->canRead)
        return EP_CANNOT_READ;
    DataFilterStream stream(r->fileRef);
    int32_t width = 0, height = 0;
    if (!ReadPreview(stream, width, height, nullptr, 0))
        return EP_CANNOT_READ;
    DescribePreview(r, width, height);
    return EP_NO_ERROR;
}

// The pixels lie in a buffer the host lends when it can, so that the host can check the
// transfer against memory it knows; a host without buffers gets the plug-in's own.
class PreviewBuffer {
public:
    explicit PreviewBuffer(const EPBufferProcs* procs)
    {
        if (!procs || procs->count < 4 || !procs->allocate || !procs->lock || !procs->free)
            return;
        EPBufferID id = 0;
        if (procs->allocate(int32_t(kPreviewBufferBytes), &id) != 0)
            return;
        auto* locked = static_cast<uint8_t*>(procs->lock(id, 0));
        if (!locked) {
            procs->free(id);
            return;
        }
        procs_ = procs;
        id_ = id;
        pixels_ = locked;
    }
    ~PreviewBuffer()
    {
        if (!procs_)
            return;
        if (procs_->unlock)
            procs_->unlock(id_);
        procs_->free(id_);
    }
    PreviewBuffer(const PreviewBuffer&) = delete;
    PreviewBuffer& operator=(const PreviewBuffer&) = delete;
    uint8_t* pixels() const { return pixels_; }

private:
    static uint8_t own_[kPreviewBufferBytes];
    const EPBufferProcs* procs_ = nullptr;
    EPBufferID id_ = 0;
    uint8_t* pixels_ = own_;
};
uint8_t PreviewBuffer::own_[kPreviewBufferBytes];

int16_t ReadContinue(EPFormatRecord* r)
{
    PreviewBuffer buffer(r->bufferProcs);
    uint8_t* pixels = buffer.pixels();
    DataFilterStream stream(r->fileRef);
    int32_t width = 0, height = 0;
    if (!ReadPreview(stream, width, height, pixels, kPreviewBufferBytes))
        return EP_CANNOT_READ;
    DescribePreview(r, width, height);
    r->top = 0;
    r->left = 0;
    r->bottom = int16_t(height);
    r->right = int16_t(width);
    r->colBytes = 3;
    r->rowBytes = width * 3;
    r->data = pixels;
    const int16_t advanced = r->advanceState();
    r->data = nullptr;
    return advanced;
}

int16_t Dispatch(int16_t selector, EPFormatRecord* r, bool book)
{
    if (book) {
        if (selector == EP_SELECTOR_FILTER_FILE) {
            DataFilterStream stream(r->fileRef);
            return ValidateSwatchExchange(stream) ? EP_NO_ERROR : EP_CANNOT_READ;
        }
        return selector == EP_SELECTOR_READ_XMP ? ReadXmp(r) : EP_NO_ERROR;
    }
    if (selector == EP_SELECTOR_READ_START)
        return ReadStart(r);
    if (selector == EP_SELECTOR_READ_CONTINUE)
        return ReadContinue(r);
    return EP_NO_ERROR;
}

void Run(int16_t selector, void* record, int16_t* result)
{
    // The about selector brings its own, smaller record.
    if (selector == EP_SELECTOR_ABOUT) {
        g_basic = record ? static_cast<EPAboutRecord*>(record)->basicSuite : nullptr;
        if (g_calls == 0)
            FirstCall();
        *result = EP_NO_ERROR;
        return;
    }
    auto* r = static_cast<EPFormatRecord*>(record);
    g_basic = r ? r->basicSuite : nullptr;
    if (g_calls == 0)
        FirstCall();
    g_record = r;
    g_result = result;
    if (!r || !HostComplete(r)) {
        *result = EP_HOST_LACKS_SERVICE;
        return;
    }
    bool book = IsBookType(r->fileType);
    if (r->fileType == 0)
        book = LooksLikeBook(r->fileRef);
    *result = EP_NO_ERROR;
    *result = Dispatch(selector, r, book);
}

}  // namespace

extern "C" SWATCH_EXPORT void PluginMain(int16_t selector, void* record, intptr_t* data, int16_t* result)
{
    (void)data;  // nothing of ours lives in the host's slot
    if (!result)
        return;
    auto* r = static_cast<EPFormatRecord*>(record);
    // Nothing may leave the entry: memory trouble is the host's "no memory", and a failing
    // toolkit means the file could not be read; either way no packet is handed over.
    try {
        Run(selector, record, result);
    } catch (const Swatchfolio::SwatchPacketTooLarge&) {
        *result = EP_METADATA_TOO_LARGE;
    } catch (const Swatchfolio::SwatchPacketStopped&) {
        *result = EP_CANCELLED;
    } catch (const std::bad_alloc&) {
        *result = EP_NO_MEMORY;
    } catch (...) {
        *result = EP_CANNOT_READ;
    }
    if (*result != EP_NO_ERROR && r && selector == EP_SELECTOR_READ_XMP)
        r->xmpPacket = nullptr;
    const bool releases =
        selector == 0 || selector == 4 || selector == 8 || selector == 12 || selector == 16 || selector == 17;
    if ((releases || *result != EP_NO_ERROR) && *result != EP_HOST_LACKS_SERVICE)
        ReleaseSuites();
}

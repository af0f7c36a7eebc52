// A test raw-converter plug-in: registers the format "Dusklens" and, unless built with
// RAW_NO_SUITE, offers the converter's library suite. What a request answers depends on
// the file's name: "raw" is a raw file, "dev" one it develops; "nopix" gives no pixels,
// "oom" runs out of memory, "huge" and "badxmp" hand back sizes that must not be used.
#include <atomic>
#include <cstring>
#include <string>

#include "pluginhost/Honeyvine.h"
#include "pluginhost/formats/RawLibrary.h"

using Honeyvine::RawLibraryRequest;

namespace {

// Requests arrive on many threads at once.
std::atomic<const HVBasicSuite*> g_basic;
// Process adds one per call, whatever the request's flags, so eight threads with ten rounds of one
// thumbnail and one classification leave 160 here.
std::atomic<int> g_requests{0};
std::atomic<uint32_t> g_lastFlags{0};
std::atomic<int32_t> g_lastSide{0};
// Starts at -1 so that a request with preview 0 can be told from no request at all.
std::atomic<int32_t> g_lastPreview{-1};
std::atomic<int> g_preloads{0};
std::atomic<int> g_preloadBits{0};

const char kPacket[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/x-raw-test\"/>"
    "</rdf:RDF></x:xmpmeta>";

// Cuts the path at its last slash, so a folder whose name holds "raw" or "dev" can't sway Process.
// Each UTF-16 unit is narrowed to one char, which keeps ASCII names intact. A null path gives an
// empty name.
std::string NameOf(const char16_t* path)
{
    std::string name;
    for (const char16_t* p = path; p && *p; ++p)
        name += char(*p);
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Copies the data into a block from the host's allocator, because the block outlives this call
// inside the request and the plug-in keeps no pointer to it. Returns null when the allocation
// fails, and Process stores that null as it is.
void* Block(const void* data, size_t size)
{
    void* block = nullptr;
    if (g_basic.load()->AllocateBlock(intptr_t(size), &block) != 0 || !block)
        return nullptr;
    std::memcpy(block, data, size);
    return block;
}

// Answers each part of the request that its flags ask for: the classification, the packet under
// 0x02, the image data under 0x04. The last request's flags, side and preview are kept in separate
// atomics, so under concurrent calls they may come from different requests.
int32_t Process(RawLibraryRequest* r)
{
    ++g_requests;
    g_lastFlags = r->flags;
    g_lastSide = r->largestSide;
    g_lastPreview = r->preview;
    const std::string name = NameOf(r->path);
    const auto has = [&name](const char* part) { return name.find(part) != std::string::npos; };
    // "raw" is tested before "dev", so a name holding both is answered with 1. A name with neither
    // gets 0.
    if (r->flags & Honeyvine::kRawRequestClassify)
        r->classification = has("raw") ? 1 : has("dev") ? 2 : 0;
    // The digests are filled whatever the flags are: 0 to 15 in the first, 0xF0 to 0xFF in the
    // second.
    for (int i = 0; i < 16; ++i) {
        r->firstDigest[i] = uint8_t(i);
        r->secondDigest[i] = uint8_t(0xF0 + i);
    }
    if (r->flags & 0x02) {
        r->xmp = Block(kPacket, sizeof kPacket - 1);
        // The length leaves out the terminating zero. For "badxmp" the block is real and complete;
        // just the length is negative.
        r->xmpLength = has("badxmp") ? -5 : int32_t(sizeof kPacket - 1);
    }
    if (r->flags & 0x04) {
        // Sits inside the 0x04 branch, so an "oom" file can still be classified or give its packet
        // alone.
        if (has("oom"))
            return -148;
        r->orientation = 6;
        r->imageWidth = 6000;
        r->imageHeight = 4000;
        r->bitDepth = 14;
        r->flagWord = 0x3;
        std::strcpy(r->description, "Test camera");
        if (!has("nopix")) {
            const int w = 6, h = 4;
            uint8_t pixels[w * h * 4];
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    // Four bytes a pixel, with x and y readable from the first two. Byte 4 * 3 of
                    // the first row belongs to x = 3 and holds 3 * 40 = 120, the value the thread
                    // test looks for.
                    uint8_t* p = pixels + (y * w + x) * 4;
                    p[0] = uint8_t(x * 40);
                    p[1] = uint8_t(y * 60);
                    p[2] = 200;
                    p[3] = 255;
                }
            }
            r->pixels = Block(pixels, sizeof pixels);
            // For "huge" the claimed width is 1048576 while the block still holds 6 * 4 * 4 = 96
            // bytes.
            r->pixelWidth = has("huge") ? (1 << 20) : w;
            r->pixelHeight = h;
        }
    }
    return 0;
}

// Nothing refers to the table when RAW_NO_SUITE is defined, hence the attribute. It has static
// storage because the host is given its address.
[[maybe_unused]] const Honeyvine::RawLibrarySuite kSuite = {Process};

template <typename T>
const T* Acquire(const char* name, int32_t version)
{
    const void* table = nullptr;
    return g_basic.load()->AcquireSuite(name, version, &table) == 0 ? static_cast<const T*>(table) : nullptr;
}

HVError Startup(HVPlugin* plugin)
{
    const auto* formats = Acquire<HVFileFormatSuite>(HV_FILE_FORMAT_SUITE, HV_FILE_FORMAT_SUITE_VERSION);
    if (!formats)
        return HV_ERR_SUITE_NOT_FOUND;
    // The first byte is the length, 8. The literal is split because a hex escape takes in as many
    // hex digits as follow, and the D of the name is one.
    static const uint8_t name[] = "\x08"
                                  "Dusklens";
    HVFormatRegistration2 record{0, 0, nullptr, name, 0, "nef crw dng"};
    void* format = nullptr;
    if (HVError e = formats->Register2(plugin, 0, &record, 0x1, &format))
        return e;
#ifndef RAW_NO_SUITE
    const auto* suites = Acquire<HVSuitesSuite>(HV_SUITES_SUITE, HV_SUITES_SUITE_VERSION);
    if (!suites)
        return HV_ERR_SUITE_NOT_FOUND;
    return suites->Add(nullptr, plugin, KV_RAW_LIBRARY_SUITE, KV_RAW_LIBRARY_SUITE_VERSION, 1, &kSuite, nullptr);
#else
    return 0;
#endif
}

// The call is counted before anything can fail, so a message without a usable block still shows in
// RawPreloads.
HVError Preload(const void* message)
{
    ++g_preloads;
    const auto* info = Acquire<HVMessageInfoSuite>(HV_MESSAGE_INFO_SUITE, 1);
    intptr_t block = 0;
    if (!info || info->GetInfo(message, HV_INFO_PRELOAD, &block) != 0 || !block)
        return HV_ERR_PARM;
    uint16_t bits = 0;
    // memcpy reads the 16 bits at offset 0x18 without asking for any alignment of the block.
    std::memcpy(&bits, reinterpret_cast<const uint8_t*>(block) + 0x18, sizeof bits);
    g_preloadBits = bits;
    return 0;
}

}  // namespace

// C linkage keeps the names unmangled, so they can be looked up by plain name in the loaded
// library.
#define RAW_EXPORT extern "C" __attribute__((visibility("default")))

RAW_EXPORT int RawRequests()
{
    return g_requests;
}
RAW_EXPORT int RawLastFlags()
{
    return int(g_lastFlags);
}
RAW_EXPORT int RawLastSide()
{
    return g_lastSide;
}
RAW_EXPORT int RawLastPreview()
{
    return g_lastPreview;
}
RAW_EXPORT int RawPreloads()
{
    return g_preloads;
}
RAW_EXPORT int RawPreloadBits()
{
    return g_preloadBits;
}

RAW_EXPORT HVError RawPluginMain(HVAtom caller, HVAtom selector, void* message)
{
    const auto* header = static_cast<const HVMessageHeader*>(message);
    // Stored before the dispatch, since Startup and Preload reach the host's suites through it.
    g_basic = header->basicSuite;
    if (std::strcmp(caller, "HV Interface") == 0 && std::strcmp(selector, "Startup") == 0)
        return Startup(header->plugin);
    if (std::strcmp(caller, HV_FORMAT_CALLER) != 0)
        return 0;
    // The message is read as a format message just for the format caller; the check above must
    // come first.
    const auto* record = static_cast<const HVFormatMessage*>(message);
    if (std::strcmp(selector, HV_FORMAT_GO) == 0 && record->option == HV_FORMAT_PRELOAD)
        return Preload(message);
    // Without its suite the converter takes no file through plain messages.
    return std::strcmp(selector, HV_FORMAT_CHECK) == 0 ? 1 : 0;
}

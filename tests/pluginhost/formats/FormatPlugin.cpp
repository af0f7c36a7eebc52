// A test format plug-in: registers the format "tst" at start-up and, asked for pixels,
// writes a known pattern through the Image suite; asked for XMP, answers a packet.
// Files whose names contain "cancel" are cancelled, "refuse" are not its files.
#include <cstring>
#include <string>
#include <vector>

#include "pluginhost/Honeyvine.h"

namespace {

// Set again by FormatPluginMain on every call before anything else runs; Acquire depends on it.
const HVBasicSuite* g_basic;
// Counts kept for the life of the loaded module and read from outside through the exported
// functions below.
int g_begins = 0;
int g_ends = 0;
int g_reads = 0;

const char kPacket[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/x-tst\"/>"
    "</rdf:RDF></x:xmpmeta>";

// Answers null when the host does not have the suite in that version. T must be the table type
// belonging to the name, since the cast checks nothing.
template <typename T>
const T* Acquire(const char* name, int32_t version)
{
    const void* table = nullptr;
    return g_basic->AcquireSuite(name, version, &table) == 0 ? static_cast<const T*>(table) : nullptr;
}

// Values of all kinds travel as intptr_t, so callers cast pointers back. The result stays 0 if the
// host writes nothing for the key.
intptr_t Info(const void* message, uint32_t key)
{
    intptr_t value = 0;
    Acquire<HVMessageInfoSuite>(HV_MESSAGE_INFO_SUITE, 1)->GetInfo(message, key, &value);
    return value;
}

std::string FileName(const void* message)
{
    // The answer is the address of a word that in turn holds the address of the UTF-16 text, hence
    // the second dereference.
    const auto* word = reinterpret_cast<const intptr_t*>(Info(message, HV_INFO_WIDE_PATH));
    std::string name;
    for (const char16_t* p = word ? reinterpret_cast<const char16_t*>(*word) : nullptr; p && *p; ++p)
        name += char(*p);
    return name;
}

HVError Register(HVPlugin* plugin)
{
    const auto* formats = Acquire<HVFileFormatSuite>(HV_FILE_FORMAT_SUITE, HV_FILE_FORMAT_SUITE_VERSION);
    if (!formats)
        return HV_ERR_SUITE_NOT_FOUND;
    // The leading 0x0b is the length, 11 characters.
    static const uint8_t name[] = "\x0bTest Format";
    HVFormatRegistration record{uint32_t(HV_CODE('T', 's', 'T', ' ')), 0, name, 0, "tst"};
    void* format = nullptr;
    return formats->Register(plugin, 0, &record, 0x1, &format);
}

// Sets up the image first, then puts three planes of 64 by 48 samples and attaches the packet. The
// read is counted before the checks, so a failed one counts too.
HVError ReadPixels(const void* message)
{
    ++g_reads;
    const auto* images = Acquire<HVImageSuite>(HV_IMAGE_SUITE, HV_IMAGE_SUITE_VERSION);
    void* image = reinterpret_cast<void*>(Info(message, HV_INFO_IMAGE));
    auto* request = reinterpret_cast<HVFormatReadRequest*>(Info(message, HV_INFO_READ_REQUEST));
    if (!images || !image || !request)
        return HV_ERR_PARM;
    const int32_t w = 64, h = 48;
    // The suite's table holds untyped entries, so each slot number has to be paired with the
    // matching procedure type.
    auto configure = reinterpret_cast<HVImageConfigureProc>(images->procs[20]);
    void* out = nullptr;
    HVError e = configure(image, HV_CODE('r', 'g', 'b', 'l'), 0, 0, 0, 0, w, h, 0, 0, 0, 0, 0, 0, 0, &out);
    if (e)
        return e;
    std::vector<uint8_t> plane(size_t(w * h));
    auto put = reinterpret_cast<HVImagePutRectProc>(images->procs[51]);
    // One buffer is refilled for each plane. The largest samples, 63 * 4 = 252 and 47 * 5 = 235,
    // fit a byte without wrapping; ExpectedSample in FormatFixture.h repeats these formulas and
    // must change with them.
    for (int p = 0; p < 3; ++p) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                plane[size_t(y * w + x)] = uint8_t(p == 0 ? x * 4 : p == 1 ? y * 5 : 128);
        }
        if ((e = put(image, 0, 0, w, h, p, plane.data(), w, 1)) != 0)
            return e;
    }
    auto metadata = reinterpret_cast<HVImageMetadataProc>(images->procs[77]);
    // The size leaves out the terminating zero of the array.
    metadata(image, HV_CODE('x', 'm', 'p', 'd'), kPacket, intptr_t(sizeof kPacket - 1));
    // A read leaves 77 where a query leaves 4242, so the request shows which of the two wrote it.
    request->value = 77;
    request->imageMode = 11;
    return 0;
}

HVError ReadXMP(const void* message)
{
    const auto* formats = Acquire<HVFileFormatSuite>(HV_FILE_FORMAT_SUITE, HV_FILE_FORMAT_SUITE_VERSION);
    void* text = reinterpret_cast<void*>(Info(message, HV_INFO_XMP));
    return formats->SetHostString(text, kPacket, intptr_t(sizeof kPacket - 1));
}

HVError Go(const HVFormatMessage* record)
{
    // Session messages are counted and answered before the file name is looked at, so a "cancel"
    // file does not upset the balance of begins and ends.
    switch (record->option) {
        case HV_FORMAT_BEGIN_SESSION: ++g_begins; return 0;
        case HV_FORMAT_END_SESSION: ++g_ends; return 0;
        default: break;
    }
    // Cancelling comes before the dispatch, so such a file never raises the read count.
    if (FileName(record).find("cancel") != std::string::npos)
        return HV_CODE('s', 't', 'o', 'p');
    if (record->option == HV_FORMAT_READ)
        return ReadPixels(record);
    if (record->option == HV_FORMAT_READ_XMP)
        return ReadXMP(record);
    return 0;
}

}  // namespace

// C linkage keeps the plain name, by which Counter in FormatFixture.h finds this function with
// dlsym.
extern "C" __attribute__((visibility("default"))) int SessionBegins()
{
    return g_begins;
}

extern "C" __attribute__((visibility("default"))) int SessionEnds()
{
    return g_ends;
}

extern "C" __attribute__((visibility("default"))) int PixelReads()
{
    return g_reads;
}

// Start-up registers the format and other callers get 0. Format messages then split into the
// check, which answers 1 for a "refuse" file, and the session or read work done by Go.
extern "C" __attribute__((visibility("default"))) HVError FormatPluginMain(HVAtom caller, HVAtom selector,
                                                                           void* message)
{
    const auto* header = static_cast<const HVMessageHeader*>(message);
    g_basic = header->basicSuite;
    if (std::strcmp(caller, "HV Interface") == 0 && std::strcmp(selector, "Startup") == 0)
        return Register(header->plugin);
    if (std::strcmp(caller, HV_FORMAT_CALLER) != 0)
        return 0;
    // The message is treated as a format record only once the caller has matched; before that only
    // the common header is read.
    const auto* record = static_cast<const HVFormatMessage*>(message);
    if (std::strcmp(selector, HV_FORMAT_CHECK) == 0) {
        // A query is answered before the name check, so it succeeds whatever the file is called.
        if (record->option == HV_FORMAT_QUERY) {
            reinterpret_cast<HVFormatReadRequest*>(Info(record, HV_INFO_READ_REQUEST))->value = 4242;
            return 0;
        }
        return FileName(record).find("refuse") == std::string::npos ? 0 : 1;
    }
    return Go(record);
}

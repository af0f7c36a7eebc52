// A test format plug-in library in the usual style of editor plug-ins: one record of the
// call under way, in a global, whichever of its formats is asked. Built as "fp_pair" with
// two format lists ("Pair A", "Pair B") and, with OTHER_LIBRARY, as "fp_other" with one
// ("Other"). Each message appends its file's name to the file named by KV_TURN_LOG, so the
// log holds the order in which the messages had their turns. A packet of a file whose name
// begins with "slow" holds its turn while SetHold(1) is in force, then offers its turn
// between steps until SetRelease(1); it answers a packet naming the file its record holds.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pluginhost/Honeyvine.h"

namespace {

const HVBasicSuite* g_basic;
std::string g_record;  // the file of the message under way
std::atomic<int> g_reentries{0};
std::atomic<int> g_packets{0};
std::atomic<bool> g_hold{false};
std::atomic<bool> g_release{false};

template <typename T>
const T* Acquire(const char* name, int32_t version)
{
    const void* table = nullptr;
    return g_basic->AcquireSuite(name, version, &table) == 0 ? static_cast<const T*>(table) : nullptr;
}

intptr_t Info(const void* message, uint32_t key)
{
    intptr_t value = 0;
    Acquire<HVMessageInfoSuite>(HV_MESSAGE_INFO_SUITE, 1)->GetInfo(message, key, &value);
    return value;
}

std::string FileName(const void* message)
{
    const auto* word = reinterpret_cast<const intptr_t*>(Info(message, HV_INFO_WIDE_PATH));
    std::string name;
    for (const char16_t* p = word ? reinterpret_cast<const char16_t*>(*word) : nullptr; p && *p; ++p)
        name += char(*p);
    return name.substr(name.rfind('/') + 1);
}

void Log(const std::string& line)
{
    const char* path = std::getenv("KV_TURN_LOG");
    if (!path)
        return;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

HVError Register(HVPlugin* plugin, const uint8_t* name, const char* extension)
{
    const auto* formats = Acquire<HVFileFormatSuite>(HV_FILE_FORMAT_SUITE, HV_FILE_FORMAT_SUITE_VERSION);
    if (!formats)
        return HV_ERR_SUITE_NOT_FOUND;
    HVFormatRegistration record{uint32_t(HV_CODE('P', 'a', 'i', 'r')), 0, name, 0, extension};
    void* format = nullptr;
    return formats->Register(plugin, 0, &record, 0x1, &format);
}

HVError ReadPixels(const void* message)
{
    const auto* images = Acquire<HVImageSuite>(HV_IMAGE_SUITE, HV_IMAGE_SUITE_VERSION);
    void* image = reinterpret_cast<void*>(Info(message, HV_INFO_IMAGE));
    if (!images || !image)
        return HV_ERR_PARM;
    const int32_t w = 8, h = 8;
    auto configure = reinterpret_cast<HVImageConfigureProc>(images->procs[20]);
    void* out = nullptr;
    HVError e = configure(image, HV_CODE('r', 'g', 'b', 'l'), 0, 0, 0, 0, w, h, 0, 0, 0, 0, 0, 0, 0, &out);
    std::vector<uint8_t> plane(size_t(w * h), 200);
    auto put = reinterpret_cast<HVImagePutRectProc>(images->procs[51]);
    for (int p = 0; p < 3 && e == 0; ++p)
        e = put(image, 0, 0, w, h, p, plane.data(), w, 1);
    return e;
}

// A step of a long packet; false past the test's bound.
bool Step(std::chrono::steady_clock::time_point until)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::chrono::steady_clock::now() < until;
}

HVError ReadPacket(const void* message, const std::string& name)
{
    const auto* formats = Acquire<HVFileFormatSuite>(HV_FILE_FORMAT_SUITE, HV_FILE_FORMAT_SUITE_VERSION);
    void* text = reinterpret_cast<void*>(Info(message, HV_INFO_XMP));
    if (!formats || !text)
        return HV_ERR_PARM;
    if (name.rfind("slow", 0) == 0) {
        ++g_packets;
        const auto* yield = reinterpret_cast<const HVYield*>(Info(message, HV_INFO_YIELD));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (g_hold && Step(until)) {}
        while (!g_release && Step(until)) {
            if (yield)
                yield->yield(yield->context);
        }
    }
    const std::string packet =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:source=\"" +
        g_record + "\"/></rdf:RDF></x:xmpmeta>";
    return formats->SetHostString(text, packet.data(), intptr_t(packet.size()));
}

HVError Entry(HVAtom caller, HVAtom selector, void* message, const uint8_t* name, const char* extension)
{
    const auto* header = static_cast<const HVMessageHeader*>(message);
    g_basic = header->basicSuite;
    if (std::strcmp(caller, "HV Interface") == 0 && std::strcmp(selector, "Startup") == 0)
        return Register(header->plugin, name, extension);
    if (std::strcmp(caller, HV_FORMAT_CALLER) != 0 || std::strcmp(selector, HV_FORMAT_GO) != 0)
        return 0;
    const auto* record = static_cast<const HVFormatMessage*>(message);
    if (record->option != HV_FORMAT_READ && record->option != HV_FORMAT_READ_XMP)
        return 0;
    const std::string file = FileName(record);
    if (!g_record.empty())
        ++g_reentries;
    g_record = file;
    Log(file);
    const HVError e = record->option == HV_FORMAT_READ ? ReadPixels(record) : ReadPacket(record, file);
    if (g_record != file)
        ++g_reentries;
    Log("end " + file);
    g_record.clear();
    return e;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int Reentries()
{
    return g_reentries;
}

__attribute__((visibility("default"))) int PacketsStarted()
{
    return g_packets;
}

__attribute__((visibility("default"))) void SetHold(int on)
{
    g_hold = on != 0;
}

__attribute__((visibility("default"))) void SetRelease(int on)
{
    g_release = on != 0;
}

#ifdef OTHER_LIBRARY
__attribute__((visibility("default"))) HVError OtherMain(HVAtom caller, HVAtom selector, void* message)
{
    return Entry(caller, selector, message, reinterpret_cast<const uint8_t*>("\x05Other"), "oth");
}
#else
__attribute__((visibility("default"))) HVError PairAMain(HVAtom caller, HVAtom selector, void* message)
{
    return Entry(caller, selector, message, reinterpret_cast<const uint8_t*>("\x06Pair A"), "pra");
}

__attribute__((visibility("default"))) HVError PairBMain(HVAtom caller, HVAtom selector, void* message)
{
    return Entry(caller, selector, message, reinterpret_cast<const uint8_t*>("\x06Pair B"), "prb");
}
#endif
}

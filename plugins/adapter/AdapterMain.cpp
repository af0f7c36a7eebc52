// The adapter that makes image-editor format plug-ins ("8BIM" / "8BIF") file formats of
// the service. It registers one plug-in of the manager per format list it finds in the
// manager's files, reading the lists from the files without running them; a plug-in's
// library is loaded only when the first format message for it arrives. Format messages
// become selector runs of the host core.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/os/File.h"
#include "platform/resources/ModuleResources.h"
#include "plugins/EditorPlugin.h"
#include "plugins/adapter/core/FormatList.h"
#include "plugins/host/EditorHost.h"

namespace {

constexpr char kAdapterName[] = "Editor Format Adapter";
// The answer to format messages this adapter does not serve: writing, queries, sessions.
constexpr HVError kNotSupported = EP_BAD_PARAMETERS;

struct Served {
    EditorAdapter::FormatList list;
    std::string path;
    std::unique_ptr<EditorHost::Library> library;
    std::unique_ptr<EditorHost::Session> session;
};

// The host sends format messages under its plug-in call lock; this lock also covers the
// manager's own messages, which may come back into the adapter while it calls the manager.
std::recursive_mutex g_lock;
// How deep this thread is in g_lock.
thread_local int tLockDepth = 0;
const HVBasicSuite* g_basic = nullptr;
std::map<HVPlugin*, Served> g_served;

template <typename T>
const T* AdapterSuite(const char* name, int32_t version)
{
    const void* table = nullptr;
    if (!g_basic || g_basic->AcquireSuite(name, version, &table) != 0)
        return nullptr;
    // The manager's and host's suites live as long as the manager; nothing to hold.
    g_basic->ReleaseSuite(name, version);
    return static_cast<const T*>(table);
}

bool IsPiplType(const std::string& type)
{
    return type.size() == 4 && std::toupper(type[0]) == 'P' && std::toupper(type[1]) == 'I' &&
           std::toupper(type[2]) == 'P' && std::toupper(type[3]) == 'L';
}

bool AlreadyServed(const std::string& path, const std::string& name)
{
    for (const auto& [plugin, s] : g_served) {
        if (s.path == path && s.list.name == name)
            return true;
    }
    return false;
}

void RegisterFile(const HVPluginsSuite& plugins, const HVFilesSuite& files, HVFile* file)
{
    char path[HV_PATH_SIZE] = {};
    if (files.GetPath(file, path) != 0)
        return;
    int error = 0;
    auto module = platform::resources::ModuleResources::Open(path, error);
    if (!module)
        return;
    for (const auto& r : module->All()) {
        if (!IsPiplType(r.type) || r.data.size() < 2)
            continue;
        auto list = EditorAdapter::ParseFormatList(r.data.data() + 2, r.data.size() - 2);
        // A second registration (the manager rescanning its folders) adds nothing twice.
        if (!list || AlreadyServed(path, list->name))
            continue;
        HVPlugin* plugin = nullptr;
        if (plugins.Add(nullptr, path, r.data.data() + 2, intptr_t(r.data.size() - 2), kAdapterName, 0, &plugin) != 0 ||
            !plugin)
            continue;
        plugins.SetName(plugin, list->name.c_str());
        files.SetPluginMade(file, 1);
        g_served[plugin] = Served{std::move(*list), path, nullptr, nullptr};
    }
}

HVError RegisterPlugins()
{
    const auto* runtime = AdapterSuite<HVRuntimeSuite>(HV_RUNTIME_SUITE, HV_RUNTIME_SUITE_VERSION);
    const auto* files = AdapterSuite<HVFilesSuite>(HV_FILES_SUITE, HV_FILES_SUITE_VERSION);
    const auto* plugins = AdapterSuite<HVPluginsSuite>(HV_PLUGINS_SUITE, HV_PLUGINS_SUITE_VERSION);
    HVFileList* list = nullptr;
    if (!runtime || !files || !plugins || runtime->GetFileList(&list) != 0)
        return HV_ERR_SUITE_NOT_FOUND;
    HVFileListIterator* it = nullptr;
    if (HVError e = files->NewIterator(list, &it))
        return e;
    HVFile* file = nullptr;
    while (files->Next(it, &file) == 0 && file)
        RegisterFile(*plugins, *files, file);
    files->FreeIterator(it);
    return HV_NO_ERROR;
}

HVError RegisterFormat(HVPlugin* plugin, const Served& s)
{
    const auto* formats = AdapterSuite<HVFileFormatSuite>(HV_FILE_FORMAT_SUITE, HV_FILE_FORMAT_SUITE_VERSION);
    if (!formats)
        return HV_ERR_SUITE_NOT_FOUND;
    std::string name(1, char(s.list.name.size() > 255 ? 255 : s.list.name.size()));
    name += s.list.name.substr(0, 255);
    const std::string extensions = EditorAdapter::JoinExtensions(s.list.readExtensions);
    HVFormatRegistration2 record{int32_t(s.list.fileTypes.size()),
                                 0,
                                 s.list.fileTypes.data(),
                                 reinterpret_cast<const uint8_t*>(name.data()),
                                 0,
                                 extensions.c_str()};
    void* format = nullptr;
    return formats->Register2(plugin, 0, &record, 0x1, &format);
}

EditorHost::Session& SessionOf(Served& s)
{
    if (!s.session) {
        s.library = std::make_unique<EditorHost::Library>(s.path, s.list.entry);
        s.session = std::make_unique<EditorHost::Session>(s.library->entry(), g_basic);
    }
    return *s.session;
}

intptr_t MessageInfo(const void* message, uint32_t key)
{
    const auto* info = AdapterSuite<HVMessageInfoSuite>(HV_MESSAGE_INFO_SUITE, HV_MESSAGE_INFO_SUITE_VERSION);
    intptr_t value = 0;
    if (!info || info->GetInfo(message, key, &value) != 0)
        return 0;
    return value;
}

// The file of a format message, opened for reading for the length of one run.
class OpenedFile {
public:
    explicit OpenedFile(const char* path)
    {
        if (platform::os::OpenFile(path, platform::os::FileAccess::Read, false, fd_) != 0)
            fd_ = -1;
    }
    ~OpenedFile()
    {
        // Only read from: a failed close loses nothing.
        if (fd_ >= 0)
            (void)platform::os::CloseFile(fd_);
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

HVError SendPixels(const HVFormatMessage* message, const EditorHost::Image& image)
{
    const auto* images = AdapterSuite<HVImageSuite>(HV_IMAGE_SUITE, HV_IMAGE_SUITE_VERSION);
    void* sink = reinterpret_cast<void*>(MessageInfo(message, HV_INFO_IMAGE));
    auto* request = reinterpret_cast<HVFormatReadRequest*>(MessageInfo(message, HV_INFO_READ_REQUEST));
    if (!images || !sink)
        return HV_ERR_PARM;
    const EditorHost::RgbPixels rgb = EditorHost::ExpandToRgb(image);
    auto configure = reinterpret_cast<HVImageConfigureProc>(images->procs[20]);
    void* out = nullptr;
    if (HVError e =
            configure(sink, HV_CODE('r', 'g', 'b', 'l'), 0, 0, 0, 0, rgb.columns, rgb.rows, 0, 0, 0, 0, 0, 0, 0, &out))
        return e;
    auto put = reinterpret_cast<HVImagePutRectProc>(images->procs[51]);
    for (int p = 0; p < 3; ++p) {
        if (HVError e = put(sink, 0, 0, rgb.columns, rgb.rows, p, rgb.bytes.data() + p,
                            intptr_t(rgb.columns) * rgb.channels, rgb.channels))
            return e;
    }
    if (request)
        request->imageMode = image.mode;
    return HV_NO_ERROR;
}

// The words of a plug-in's result, for the host's reason and log line.
const char* ResultWords(int16_t result)
{
    switch (result) {
        case EP_CANNOT_READ: return "the file is damaged or of a kind it does not read";
        case EP_METADATA_TOO_LARGE: return "its metadata would pass the 64 MB metadata cap";
        case EP_BAD_PARAMETERS: return "it cannot give the image in a mode the host takes";
        case EP_NO_MEMORY: return "not enough memory";
        case EP_END_OF_FILE: return "the file ends early";
        case EP_READ_ERROR: return "the file could not be read";
        case EP_CANCELLED: return "cancelled";
        case EP_HOST_LACKS_SERVICE: return "the host lacks a service it needs";
        default: return "an error of its own";
    }
}

// Fills the host's error text ('err ', 256 bytes) with the result and why.
void TellWhy(const HVFormatMessage* message, int16_t result, const std::string& detail)
{
    char* text = reinterpret_cast<char*>(MessageInfo(message, HV_INFO_ERROR_TEXT));
    if (!text)
        return;
    std::string why = "result " + std::to_string(result) + ", " + ResultWords(result);
    if (!detail.empty())
        why += " (" + detail + ")";
    const size_t n = std::min(why.size(), size_t(255));
    std::memcpy(text, why.data(), n);
    text[n] = 0;
}

HVError ReadPixels(Served& s, const HVFormatMessage* message)
{
    OpenedFile file(message->fileSpec);
    if (file.fd() < 0) {
        TellWhy(message, EP_CANNOT_READ, "the file cannot be opened");
        return EP_CANNOT_READ;
    }
    EditorHost::Image image;
    EditorHost::Session& session = SessionOf(s);
    const auto* stop = reinterpret_cast<const HVStopTest*>(MessageInfo(message, HV_INFO_STOP_TEST));
    if (stop)
        session.SetStopTest(stop->stopped, stop->context);
    // The host makes a thumbnail no larger than the request's side: the image is kept
    // thinned to what that needs as its bands arrive.
    const auto* request = reinterpret_cast<const HVFormatReadRequest*>(MessageInfo(message, HV_INFO_READ_REQUEST));
    session.SetReadFitSide(request ? std::max(0, std::max(request->maxWidth, request->maxHeight)) : 0);
    const int16_t r = session.Read(file.fd(), 0, image);
    session.SetStopTest(nullptr, nullptr);
    if (r) {
        TellWhy(message, r, session.refusal());
        return r;
    }
    return SendPixels(message, image);
}

// The host's stop test of a packet read, and its yield procedure when it gave one.
struct HostAsk {
    const HVStopTest* stop;
    const HVYield* yield;
};

// Asked between two steps of the packet, where the plug-in holds nothing of another
// format's: the host may let other formats' messages run, and those come in under g_lock.
int AskHost(void* context)
{
    const auto* ask = static_cast<const HostAsk*>(context);
    if (ask->yield && tLockDepth == 1) {
        g_lock.unlock();
        ask->yield->yield(ask->yield->context);
        g_lock.lock();
    }
    return ask->stop ? ask->stop->stopped(ask->stop->context) : 0;
}

HVError ReadXmp(Served& s, const HVFormatMessage* message)
{
    if (!s.list.readsXmp)
        return kNotSupported;
    const auto* formats = AdapterSuite<HVFileFormatSuite>(HV_FILE_FORMAT_SUITE, HV_FILE_FORMAT_SUITE_VERSION);
    void* text = reinterpret_cast<void*>(MessageInfo(message, HV_INFO_XMP));
    OpenedFile file(message->fileSpec);
    if (!formats || !text || file.fd() < 0)
        return EP_CANNOT_READ;
    std::string packet;
    // A packet has the time limit and hang-up stop of a decode, asked the same way.
    EditorHost::Session& session = SessionOf(s);
    HostAsk ask{reinterpret_cast<const HVStopTest*>(MessageInfo(message, HV_INFO_STOP_TEST)),
                reinterpret_cast<const HVYield*>(MessageInfo(message, HV_INFO_YIELD))};
    if (ask.stop || ask.yield)
        session.SetStopTest(AskHost, &ask);
    const int16_t r = session.ReadXmp(file.fd(), 0, packet);
    session.SetStopTest(nullptr, nullptr);
    if (r) {
        TellWhy(message, r, "");
        return r;
    }
    return formats->SetHostString(text, packet.data(), intptr_t(packet.size()));
}

// Selector 17 decides; an answer of "unknown selector" means the plug-in does not filter.
HVError CheckFile(Served& s, const HVFormatMessage* message)
{
    if (message->option != HV_FORMAT_READ)
        return kNotSupported;
    OpenedFile file(message->fileSpec);
    if (file.fd() < 0)
        return 1;
    const int16_t r = SessionOf(s).Filter(file.fd(), 0);
    return r == 0 || r == EP_BAD_PARAMETERS ? 0 : 1;
}

HVError FormatMessage(Served& s, HVAtom selector, const HVFormatMessage* message)
{
    if (std::strcmp(selector, HV_FORMAT_CHECK) == 0)
        return CheckFile(s, message);
    if (std::strcmp(selector, HV_FORMAT_GO) != 0)
        return kNotSupported;
    switch (message->option) {
        case HV_FORMAT_READ: return ReadPixels(s, message);
        case HV_FORMAT_READ_XMP: return ReadXmp(s, message);
        default: return kNotSupported;
    }
}

HVError Forwarded(const HVAdapterMessage* m)
{
    auto it = g_served.find(m->plugin);
    if (it == g_served.end())
        return HV_ERR_PLUGIN_NOT_FOUND;
    if (std::strcmp(m->caller, "HV Interface") == 0 && std::strcmp(m->selector, "Startup") == 0)
        return RegisterFormat(m->plugin, it->second);
    if (std::strcmp(m->caller, HV_FORMAT_CALLER) == 0)
        return FormatMessage(it->second, m->selector, static_cast<const HVFormatMessage*>(m->message));
    return HV_NO_ERROR;
}

HVError AdapterMessage(HVAtom selector, const HVAdapterMessage* m)
{
    if (std::strcmp(selector, "Register plugins") == 0)
        return RegisterPlugins();
    if (std::strcmp(selector, "Send message") == 0)
        return Forwarded(m);
    if (std::strcmp(selector, "Release plugin") == 0) {
        if (auto it = g_served.find(m->plugin); it != g_served.end()) {
            it->second.session.reset();
            it->second.library.reset();
        }
        return HV_NO_ERROR;
    }
    if (std::strcmp(selector, "Shut down") == 0) {
        for (auto& [plugin, s] : g_served) {
            s.session.reset();
            s.library.reset();
        }
    }
    // "Load plugin" loads nothing: the library waits for its first format message.
    return HV_NO_ERROR;
}

HVError AddAdapter(HVPlugin* self)
{
    const auto* adapters = AdapterSuite<HVAdaptersSuite>(HV_ADAPTERS_SUITE, HV_ADAPTERS_SUITE_VERSION);
    if (!adapters)
        return HV_ERR_SUITE_NOT_FOUND;
    HVAdapter* adapter = nullptr;
    const HVError e = adapters->Add(nullptr, self, kAdapterName, 1, &adapter);
    return e == HV_ERR_ADAPTER_EXISTS ? HV_NO_ERROR : e;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HVError AdapterMain(HVAtom caller, HVAtom selector, void* message)
{
    try {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        struct Depth {
            Depth() { ++tLockDepth; }
            ~Depth() { --tLockDepth; }
        } depth;
        const auto* header = static_cast<const HVMessageHeader*>(message);
        if (header && header->basicSuite)
            g_basic = header->basicSuite;
        if (std::strcmp(caller, "HV Interface") == 0 && std::strcmp(selector, "Startup") == 0)
            return AddAdapter(header->plugin);
        if (std::strcmp(caller, "HV Adapters") == 0)
            return AdapterMessage(selector, static_cast<const HVAdapterMessage*>(message));
        return HV_NO_ERROR;
    } catch (const std::bad_alloc&) {
        return EP_NO_MEMORY;
    } catch (...) {
        // No exception may cross into the manager; a plug-in that cannot be loaded
        // or served answers that the file cannot be read.
        return EP_CANNOT_READ;
    }
}

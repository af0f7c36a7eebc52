#include "pluginhost/host/PluginHost.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/core/CString.h"
#include "platform/os/File.h"
#include "vantorcommon/FindFolder.h"
#include "vantorcommon/Localized.h"
#include "pluginhost/host/HostErrors.h"
#include "pluginhost/host/SuiteProvider.h"
#include "pluginhost/manager/Manager.h"
#include "thumbmeta/Bringup.h"
#include "thumbmeta/Library.h"

namespace Honeyvine {

namespace {

const char* const kHostName = "Kovra Vantor";
const char* const kHostPluginName = "Keel Runner Host plug-in";
constexpr uint32_t kSharedFormatsFolder = 42;

struct HostState {
    bool managerOpen = false;
    bool hostReady = false;
    HVPlugin* hostPlugin = nullptr;
    HVHostProcs procs{};
};

HostState& Host()
{
    static auto* state = new HostState;
    return *state;
}

void* ParentWindow()
{
    return nullptr;  // a headless service has no window to be a dialog's parent
}

HVError HostStartupCallback(HVPlugin*)
{
    return HV_NO_ERROR;
}

const HVVantorHostSuite kVantorHostSuite = {[] { return int32_t(0); }, ParentWindow};

const HVTSAdapterHostSuite kTSAdapterHostSuite = {
    [] { return uint32_t(HV_CODE('V', 'n', 't', 'r')); },
    ParentWindow,
    [] { return int32_t(0x30000); },
    kHostName,
    1,
    HostStartupCallback,
};

TSuiteProvider<HVTSAdapterHostSuite>& TSAdapterProvider()
{
    static auto* provider = new TSuiteProvider<HVTSAdapterHostSuite>(
        HV_TSADAPTER_HOST_SUITE, HV_TSADAPTER_HOST_SUITE_VERSION, &kTSAdapterHostSuite);
    return *provider;
}

// The host's 'expt' property: one export, the host's name with version 1.
HVRawProperty* NewExportProperty()
{
    const size_t nameRoom = (std::strlen(kHostName) + 1 + 3) & ~size_t(3);
    const uint32_t entrySize = uint32_t(nameRoom + 4);
    const uint32_t length = 4 + 4 + entrySize;
    auto* raw = static_cast<HVRawProperty*>(std::calloc(1, sizeof(HVRawProperty) + length));
    if (!raw)
        return nullptr;
    *raw = HVRawProperty{uint32_t(HV_VENDOR_KOVR), uint32_t(HV_KEY_EXPORTS), 0, length};
    uint8_t* data = HV_RAW_DATA(raw);
    const uint32_t count = 1;
    const uint32_t version = 1;
    std::memcpy(data, &count, 4);
    std::memcpy(data + 4, &entrySize, 4);
    std::memcpy(data + 8, kHostName, std::strlen(kHostName));
    std::memcpy(data + 8 + nameRoom, &version, 4);
    return raw;
}

HVError HostPluginHandler(HVAtom caller, HVAtom selector, void* message)
{
    if (std::strcmp(caller, "HV Properties") == 0) {
        auto* record = static_cast<HVPropertiesMessage*>(message);
        if (std::strcmp(selector, "Acquire") == 0) {
            if (record->vendor == uint32_t(HV_VENDOR_KOVR) && record->key == uint32_t(HV_KEY_EXPORTS))
                record->property = NewExportProperty();
            record->wordA = record->wordB = 0;
        } else if (std::strcmp(selector, "Release") == 0) {
            std::free(const_cast<HVRawProperty*>(record->property));
            record->property = nullptr;
        }
        return HV_NO_ERROR;
    }
    if (std::strcmp(caller, "HV Interface") == 0 && std::strcmp(selector, "Startup") == 0)
        return kTSAdapterHostSuite.StartupCallback(static_cast<HVMessageHeader*>(message)->plugin);
    return HV_NO_ERROR;
}

bool IsFolder(const std::string& path)
{
    platform::os::FileInfo info;
    return !path.empty() && platform::os::StatPath(path, info) == 0 && info.isDirectory;
}

std::string ServiceFolder()
{
    auto params = ThumbMetaLib::GetInitParams();
    return params && params->applicationFolder ? params->applicationFolder : "";
}

std::string SharedFormatsFolder()
{
    ZFileSpec spec;
    if (FindFolder(kSharedFormatsFolder, spec) != 0)
        return {};
    Tarvik::CString path;
    if (spec.GetFullPath(path) != 0)
        return {};
    std::string text = path.ToUTF8();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// A folder that cannot be added is skipped; bring-up goes on with the next.
void TryAddFolder(const std::string& path)
{
    if (!IsFolder(path))
        return;
    try {
        AddPluginFolder(path.c_str());
    } catch (const Tarvik::CException&) {
    } catch (const std::exception&) {
    }
}

void PublishHostSuites()
{
    HostState& h = Host();
    h.hostReady = true;
    RegisterHostSuiteProviders();
    ThrowIfManagerError(Honeyvine::AddInternalPlugin(kHostPluginName, HostPluginHandler, 0, &h.hostPlugin));
    const HVBasicSuite* basic = Honeyvine::S().basicSuite;
    const void* table = nullptr;
    ThrowIfManagerError(basic->AcquireSuite(HV_BASIC_SUITE, HV_BASIC_SUITE_VERSION, &table));
    basic->ReleaseSuite(HV_BASIC_SUITE, HV_BASIC_SUITE_VERSION);
    ThrowIfManagerError(Honeyvine::AddSuite(nullptr, nullptr, HV_VANTOR_HOST_SUITE, HV_VANTOR_HOST_SUITE_VERSION, 1,
                                            &kVantorHostSuite, nullptr));
    TSAdapterProvider().AddSuite();
}

bool UsesCache(std::string& path, uint32_t check[2])
{
    auto params = ThumbMetaLib::GetInitParams();
    if (!params || !params->usePluginCache || !params->pluginCachePath)
        return false;
    path = params->pluginCachePath;
    check[0] = params->cacheCheck[0];
    check[1] = params->cacheCheck[1];
    return true;
}

}  // namespace

int32_t HostFilter(int32_t selector, const void* argument)
{
    if (selector == HV_FILTER_PLAIN_PLUGINS)
        return 1;
    if (selector != HV_FILTER_PATH || !argument)
        return 0;
    return FilterLeafName(argument)[0] == '~' ? 1 : 0;
}

int32_t HostRefusesPlugin(HVPlugin* plugin)
{
    bool refuse = plugin->name && std::strcmp(plugin->name, "GZHelp Plugin") == 0;
    if (!refuse) {
        const HVRawProperty* kind = nullptr;
        // A plug-in without the property leaves kind null, which the test below reads as no kind.
        (void)Honeyvine::FindPluginProperty(plugin, HV_VENDOR_KOVR, HV_KEY_KIND, 0, &kind);
        uint32_t code = 0;
        if (kind && kind->length >= 4)
            std::memcpy(&code, HV_RAW_DATA(kind), 4);
        refuse = code == uint32_t(HV_CODE('X', 'K', 'N', 'D'));
    }
    if (refuse)
        plugin->flags |= HV_FLAG_BROKEN;
    return refuse ? 1 : 0;
}

void AddPluginFolder(const char* path)
{
    HostState& h = Host();
    if (h.managerOpen) {
        ThrowIfManagerError(Honeyvine::AddFolder(nullptr, path));
        return;
    }
    h.procs = HVHostProcs{};
    h.procs.filter = HostFilter;
    h.procs.refusePlugin = HostRefusesPlugin;
    ThrowIfManagerError(Honeyvine::OpenManager(&h.procs, path, 0));
    h.managerOpen = true;
}

void BringUpPluginHost()
{
    // Only the required plug-ins would be wanted with option and shift held down; a
    // service has no keyboard of its own, so the keys count as not pressed.
    TryAddFolder(SharedFormatsFolder());
    const std::string service = ServiceFolder();
    if (!service.empty()) {
        TryAddFolder(service + "/" +
                     VantorCommon::Localized("$$$/private/Vantor/Folder/Plugins/Win=Plug-Ins").ToUTF8());
        TryAddFolder(service + "/" +
                     VantorCommon::Localized("$$$/private/Vantor/Folder/Required/Win=Required").ToUTF8());
    }
    HostState& h = Host();
    if (h.managerOpen)
        PublishHostSuites();
    if (!h.hostReady)
        return;
    std::string cachePath;
    uint32_t check[2] = {0, 0};
    // A cache that does not read back is ignored whole: discovery then scans the folders.
    if (UsesCache(cachePath, check) && Honeyvine::CheckCache(cachePath.c_str(), check[0], check[1]))
        (void)Honeyvine::ReadCache(cachePath.c_str());
    ThrowIfManagerError(Honeyvine::StartUpEverything());
}

void ShutDownPluginHost(uint32_t* word1, uint32_t* word2)
{
    HostState& h = Host();
    if (!h.hostReady)
        return;
    // Shutting down goes on past a plug-in that fails to stop, a cache that cannot be
    // written (the next start scans the folders) and a manager that fails to close: the
    // host is stopped either way.
    (void)Honeyvine::ShutDownEverything();
    std::string cachePath;
    uint32_t check[2] = {0, 0};
    if (UsesCache(cachePath, check) && word1 && word2)
        (void)Honeyvine::WriteCache(cachePath.c_str(), word1, word2);
    (void)Honeyvine::CloseManager();
    // Cleared, unlike a host that starts once per process, so that a stopped host never
    // reaches into a closed manager and tests can bring it up again.
    h.hostReady = false;
    h.managerOpen = false;
    h.hostPlugin = nullptr;
}

bool PluginHostReady()
{
    return Host().hostReady;
}

HVPlugin* HostPlugin()
{
    return Host().hostPlugin;
}

void InstallPluginHost()
{
    ThumbMetaLib::LibraryHooks& hooks = ThumbMetaLib::GetLibraryHooks();
    hooks.startPluginHost = BringUpPluginHost;
    hooks.stopPluginHost = ShutDownPluginHost;
}

}  // namespace Honeyvine

#include "platform/binding/ClosedLibraries.h"

#include <array>
#include <cstring>
#include <map>
#include <mutex>

namespace platform::binding {
namespace {

constexpr uint32_t kModuleNotFound = 126;

struct State {
    std::mutex lock;
    std::array<bool, size_t(Failure::kCount)> failing{};
    std::vector<std::string> log;
    std::string registeredApplication;
    AppRegistration nextRegistration = 0x100;
};

State& GetState()
{
    static State* state = new State;  // outlives every static destructor that may still call in
    return *state;
}

thread_local uint32_t t_lastModuleError = 0;

struct GraphicsProfileRecord {
    void* engineProfile;
    EngineProfileRelease release;
    int32_t references;
};

struct GraphicsState {
    std::mutex lock;
    std::map<int32_t, GraphicsProfileRecord*> uncalibrated;
};

GraphicsState& GetGraphics()
{
    static GraphicsState* state = new GraphicsState;
    return *state;
}

void DropReference(GraphicsProfileRecord* record)
{
    if (!record || --record->references > 0)
        return;
    if (record->release && record->engineProfile)
        record->release(record->engineProfile);
    delete record;
}

int32_t TVKInitialize(HostHandle, int32_t, int32_t, int32_t)
{
    RecordCall("TVKInitialize");
    return 0;
}

void TVKTerminate()
{
    RecordCall("TVKTerminate");
    GraphicsState& g = GetGraphics();
    std::map<int32_t, GraphicsProfileRecord*> held;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        held.swap(g.uncalibrated);
    }
    for (auto& [kind, record] : held)
        DropReference(record);
}

int32_t GYInit(HostHandle, int32_t, int32_t, int32_t)
{
    RecordCall("GYInit");
    return 0;
}

void GYCleanup()
{
    RecordCall("GYCleanup");
}

struct EntryRecord {
    const char* name;
    void* address;
};

}  // namespace

struct Module {
    const char16_t* name;
    Failure missing;
    EntryRecord entries[2];
};

namespace {

Module g_modules[] = {
    {u"TVK.dll",
     Failure::kGraphicsModuleMissing,
     {{"TVKInitialize", reinterpret_cast<void*>(&TVKInitialize)},
      {"TVKTerminate", reinterpret_cast<void*>(&TVKTerminate)}}},
    {u"Glyphora.dll",
     Failure::kFontModuleMissing,
     {{"GYInit", reinterpret_cast<void*>(&GYInit)}, {"GYCleanup", reinterpret_cast<void*>(&GYCleanup)}}},
};

bool SameName(const char16_t* a, const char16_t* b)
{
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

void ThrowIfFailing(Failure failure, const char* what)
{
    if (IsFailing(failure))
        throw ClosedLibraryError{what};
}

}  // namespace

HostHandle GetHost()
{
    return 0x4E584F;
}

void SetFailure(Failure failure, bool fail)
{
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.failing[size_t(failure)] = fail;
}

bool IsFailing(Failure failure)
{
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.failing[size_t(failure)];
}

void ResetForTesting()
{
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.failing.fill(false);
    s.log.clear();
}

void RecordCall(const std::string& entry)
{
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.log.push_back(entry);
}

std::vector<std::string> GetCallLog()
{
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.log;
}

void ClearCallLog()
{
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.log.clear();
}

int32_t ColorEngineStart(HostHandle, int32_t)
{
    RecordCall("HWL#3");
    return IsFailing(Failure::kColorEngineAnswersZero) ? 0 : 1;
}

void ColorEngineStop()
{
    RecordCall("HWL#4");
}

bool BindColorInterface()
{
    return !IsFailing(Failure::kColorInterfaceUnbound);
}

int32_t RegisterApplication(AppRegistration* out, const char* applicationName, int32_t)
{
    RecordCall("HWL_RegisterApplicationProc");
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.registeredApplication = applicationName ? applicationName : "";
    *out = s.nextRegistration++;
    return 0;
}

int32_t UnRegisterApplication(AppRegistration)
{
    RecordCall("HWL_UnRegisterApplicationProc");
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.registeredApplication.clear();
    return 0;
}

std::string GetRegisteredApplication()
{
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.registeredApplication;
}

int32_t XMLEngineStart(HostHandle, uint32_t, uint32_t* out)
{
    RecordCall("Zolt8SharedExpat#1");
    if (out)
        *out = 0;
    return 0;
}

void XMLEngineStop()
{
    RecordCall("Zolt8SharedExpat#2");
}

bool XMPInitialize()
{
    RecordCall("TXMPMeta::Initialize");
    ThrowIfFailing(Failure::kXMPInitializeThrows, "XMP toolkit initialisation failed");
    return !IsFailing(Failure::kXMPInitializeFails);
}

void XMPTerminate()
{
    RecordCall("TXMPMeta::Terminate");
}

void XMPSetClientGlue(XMPCallbackWrapper wrapper, XMPClientProc proc)
{
    RecordCall(wrapper ? "XMPClientGlue(wrapper)" : "XMPClientGlue(none)");
    if (wrapper)
        ThrowIfFailing(Failure::kXMPRegisterThrows, "XMP client glue failed");
    // The toolkit calls the client through the wrapper once, as it does when it
    // first reports to the client.
    if (wrapper && proc)
        wrapper(proc, 0, 0);
}

Module* LoadModuleByName(const char16_t* name)
{
    for (Module& m : g_modules) {
        if (!SameName(m.name, name))
            continue;
        if (IsFailing(m.missing))
            break;
        t_lastModuleError = 0;
        return &m;
    }
    t_lastModuleError = kModuleNotFound;
    return nullptr;
}

void* FindEntry(Module* module, const char* name)
{
    if (!module)
        return nullptr;
    for (const EntryRecord& e : module->entries) {
        if (std::strcmp(e.name, name) == 0)
            return e.address;
    }
    t_lastModuleError = kModuleNotFound;
    return nullptr;
}

uint32_t GetLastModuleError()
{
    return t_lastModuleError;
}

GraphicsProfile NewColorProfileFromICC(void* colorEngineProfile, EngineProfileRelease release)
{
    RecordCall("TVKNewColorProfileICCProfileProcV7");
    if (IsFailing(Failure::kGraphicsProfileThrows)) {
        if (release && colorEngineProfile)
            release(colorEngineProfile);
        throw ClosedLibraryError{"graphics manager cannot make the colour profile"};
    }
    if (!colorEngineProfile)
        return 0;
    return reinterpret_cast<GraphicsProfile>(new GraphicsProfileRecord{colorEngineProfile, release, 1});
}

const void* GraphicsProfileInterface()
{
    static const char table[] = "TVKColorProfileInterface";
    return table;
}

void ReleaseGraphicsProfile(GraphicsProfile profile)
{
    DropReference(reinterpret_cast<GraphicsProfileRecord*>(profile));
}

void SetUncalibratedProfile(int32_t kind, GraphicsProfile profile)
{
    RecordCall("TVKUtilsSetUncalProfile(" + std::to_string(kind) + ")");
    auto* record = reinterpret_cast<GraphicsProfileRecord*>(profile);
    if (record)
        ++record->references;
    GraphicsState& g = GetGraphics();
    GraphicsProfileRecord* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        GraphicsProfileRecord*& slot = g.uncalibrated[kind];
        old = slot;
        slot = record;
    }
    DropReference(old);
}

GraphicsProfile GetUncalibratedProfile(int32_t kind)
{
    GraphicsState& g = GetGraphics();
    std::lock_guard<std::mutex> guard(g.lock);
    auto it = g.uncalibrated.find(kind);
    return it == g.uncalibrated.end() ? 0 : reinterpret_cast<GraphicsProfile>(it->second);
}

void* GraphicsProfileEngineHandle(GraphicsProfile profile)
{
    auto* record = reinterpret_cast<GraphicsProfileRecord*>(profile);
    return record ? record->engineProfile : nullptr;
}

void BindingUtilitiesStart(HostHandle)
{
    RecordCall("NXOUtils#3");
    ThrowIfFailing(Failure::kBindingUtilitiesThrow, "binding utilities failed to start");
}

void BindingUtilitiesStop()
{
    RecordCall("NXOUtils#4");
}

}  // namespace platform::binding

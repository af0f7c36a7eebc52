/*
 * Forwards each start, stop and load call to one table of function pointers, reached through an
 * atomic pointer that begins at a built-in set. The built-in set mostly answers success without
 * work; its real state is reference-counted profile records, a locked map from kind to profile,
 * and two static modules searched by name. Releasing a profile, reading its engine handle and
 * reading the map skip the table and work on the records directly, so a handle passed to them must
 * be such a record.
 */
#include "platform/binding/ClosedLibraries.h"

#include "platform/binding/Graphics.h"
#include "platform/binding/NXO.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace platform::binding {
namespace {

constexpr uint32_t kModuleNotFound = 126;

// Kept per thread, so a failed load on one thread does not change what another reads.
thread_local uint32_t t_lastModuleError = 0;

// A GraphicsProfile handle is the address of one of these. The creator holds the first reference
// and the map of uncalibrated profiles adds its own.
struct GraphicsProfileRecord {
    void* engineProfile;
    EngineProfileRelease release;
    std::atomic<int32_t> references;
};

// The lock guards the map alone; the reference counts are atomic. Each non-null entry owns one
// reference.
struct GraphicsState {
    std::mutex lock;
    std::map<int32_t, GraphicsProfileRecord*> uncalibrated;
};

GraphicsState& GetGraphics()
{
    static GraphicsState* state = new GraphicsState;  // outlives every static destructor that may still call in
    return *state;
}

void DropReference(GraphicsProfileRecord* record)
{
    // fetch_sub answers the count before the subtraction: 2 means another holder remains, 1 means
    // this was the last and the record goes.
    if (!record || record->references.fetch_sub(1) > 1)
        return;
    if (record->release && record->engineProfile)
        record->release(record->engineProfile);
    delete record;
}

int32_t TVKInitialize(HostHandle, int32_t, int32_t, int32_t)
{
    return 0;
}

// The graphics manager lets go of the profiles it kept.
void TVKTerminate()
{
    GraphicsState& g = GetGraphics();
    std::map<int32_t, GraphicsProfileRecord*> held;
    {
        // The map is emptied under the lock and the references are dropped after it. A release
        // callback may then call back into the map's functions without deadlocking on this
        // non-recursive mutex.
        std::lock_guard<std::mutex> guard(g.lock);
        held.swap(g.uncalibrated);
    }
    for (auto& [kind, record] : held)
        DropReference(record);
}

int32_t GYInit(HostHandle, int32_t, int32_t, int32_t)
{
    return 0;
}

void GYCleanup() {}

// Each module fills both of its entries: FindEntry hands every entry name to strcmp, which must
// not get a null.
Module g_modules[] = {
    {u"TVK.dll",
     {{"TVKInitialize", reinterpret_cast<void*>(&TVKInitialize)},
      {"TVKTerminate", reinterpret_cast<void*>(&TVKTerminate)}}},
    {u"Glyphora.dll",
     {{"GYInit", reinterpret_cast<void*>(&GYInit)}, {"GYCleanup", reinterpret_cast<void*>(&GYCleanup)}}},
};

bool SameName(const char16_t* a, const char16_t* b)
{
    while (*a && *a == *b)
        ++a, ++b;
    // Equal only if both strings ended together: "TVK" against "TVK.dll" stops at the terminator
    // and the dot, and differs. Case counts.
    return *a == *b;
}

int32_t StartColorEngine(HostHandle, int32_t)
{
    return 1;
}

void DoNothing() {}

bool Bound()
{
    return true;
}

int32_t RegisterApplicationHere(AppRegistration* out, const char*, int32_t)
{
    // The atomic increment gives concurrent callers different numbers, the first being 256.
    static std::atomic<AppRegistration> next{0x100};
    *out = next++;
    return 0;
}

int32_t UnRegisterApplicationHere(AppRegistration)
{
    return 0;
}

int32_t StartXMLEngine(HostHandle, uint32_t, uint32_t* out)
{
    if (out)
        *out = 0;
    return 0;
}

bool InitializeXMP()
{
    return true;
}

void SetClientGlue(XMPCallbackWrapper, XMPClientProc) {}

Module* LoadModule(const char16_t* name)
{
    for (Module& m : g_modules) {
        if (SameName(m.name, name))
            return &m;
    }
    return nullptr;
}

GraphicsProfile NewGraphicsProfile(void* colorEngineProfile, EngineProfileRelease release)
{
    if (!colorEngineProfile)
        return 0;
    return reinterpret_cast<GraphicsProfile>(new GraphicsProfileRecord{colorEngineProfile, release, 1});
}

void SetUncalibrated(int32_t kind, GraphicsProfile profile)
{
    auto* record = reinterpret_cast<GraphicsProfileRecord*>(profile);
    // The new reference is taken before the old one is dropped, so setting the profile already in
    // the slot cannot free it: its count goes from 1 to 2 and back.
    if (record)
        record->references.fetch_add(1);
    GraphicsState& g = GetGraphics();
    GraphicsProfileRecord* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(g.lock);
        // A kind not seen before gets a null slot here, and DropReference ignores the null taken
        // from it.
        GraphicsProfileRecord*& slot = g.uncalibrated[kind];
        old = slot;
        slot = record;
    }
    DropReference(old);
}

void StartBindingUtilities(HostHandle) {}

uint32_t BindingLibraryVersion()
{
    return kNXOVersion;
}

HostHandle StartBindingLibrary(NXOErrorCallback)
{
    return GetHost();
}

// The initialisers are positional and must follow the field order of ClosedLibraryEntries. Two
// swapped entries of one type, such as two stops, would still compile.
constexpr ClosedLibraryEntries kDefaults = {
    StartColorEngine,
    DoNothing,
    Bound,
    RegisterApplicationHere,
    UnRegisterApplicationHere,
    StartXMLEngine,
    DoNothing,
    InitializeXMP,
    DoNothing,
    SetClientGlue,
    LoadModule,
    NewGraphicsProfile,
    SetUncalibrated,
    StartBindingUtilities,
    DoNothing,
    BindingLibraryVersion,
    StartBindingLibrary,
};

std::atomic<const ClosedLibraryEntries*> g_entries{&kDefaults};

const ClosedLibraryEntries& Entries()
{
    return *g_entries.load();
}

}  // namespace

// The handle is the address of a static record that carries FindProcedure, so whoever holds the
// handle can look up the graphics procedures.
HostHandle GetHost()
{
    static const HostRecord record{0x4E584F68, FindProcedure};  // 'NXOh'
    return reinterpret_cast<HostHandle>(&record);
}

const ClosedLibraryEntries& DefaultEntries()
{
    return kDefaults;
}

const ClosedLibraryEntries& CurrentEntries()
{
    return Entries();
}

// Only the pointer is stored. A call that has already loaded the previous table finishes through
// that one.
void BindClosedLibraries(const ClosedLibraryEntries* entries)
{
    g_entries.store(entries ? entries : &kDefaults);
}

int32_t ColorEngineStart(HostHandle host, int32_t flags)
{
    return Entries().colorEngineStart(host, flags);
}

void ColorEngineStop()
{
    Entries().colorEngineStop();
}

bool BindColorInterface()
{
    return Entries().bindColorInterface();
}

int32_t RegisterApplication(AppRegistration* out, const char* applicationName, int32_t flags)
{
    return Entries().registerApplication(out, applicationName, flags);
}

int32_t UnRegisterApplication(AppRegistration registration)
{
    return Entries().unRegisterApplication(registration);
}

int32_t XMLEngineStart(HostHandle host, uint32_t version, uint32_t* out)
{
    return Entries().xmlEngineStart(host, version, out);
}

void XMLEngineStop()
{
    Entries().xmlEngineStop();
}

bool XMPInitialize()
{
    return Entries().xmpInitialize();
}

void XMPTerminate()
{
    Entries().xmpTerminate();
}

void XMPSetClientGlue(XMPCallbackWrapper wrapper, XMPClientProc proc)
{
    Entries().xmpSetClientGlue(wrapper, proc);
}

Module* LoadModuleByName(const char16_t* name)
{
    Module* module = Entries().loadModuleByName(name);
    // A successful load clears the error, whereas a successful FindEntry leaves it as it was.
    t_lastModuleError = module ? 0 : kModuleNotFound;
    return module;
}

void* FindEntry(Module* module, const char* name)
{
    // The error is left alone for a null module, so the 126 from the failed load stays readable.
    if (!module)
        return nullptr;
    for (const ModuleEntry& e : module->entries) {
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
    return Entries().newColorProfileFromICC(colorEngineProfile, release);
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
    Entries().setUncalibratedProfile(kind, profile);
}

// The answer is borrowed: no reference is added, so it lasts only while the map or another holder
// keeps the profile. An unset kind answers 0 and adds no slot.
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

void BindingUtilitiesStart(HostHandle host)
{
    Entries().bindingUtilitiesStart(host);
}

void BindingUtilitiesStop()
{
    Entries().bindingUtilitiesStop();
}

}  // namespace platform::binding

#include "thumbmeta/Bringup.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "framework/core/CCriticalSection.h"
#include "framework/core/CException.h"
#include "thumbmeta/ColorState.h"
#include "thumbmeta/Library.h"
#include "thumbmeta/ThumbError.h"

namespace ThumbMetaLib {
namespace bind = platform::binding;
namespace {

constexpr uint32_t kXMLEngineVersion = 0x03040191;

// The two closed libraries loaded by name: the module, its start and stop entries and
// the version its start is given.
struct NamedModule {
    const char16_t* file;
    const char* start;
    const char* stop;
    int32_t version;
};
constexpr NamedModule kGraphicsManager = {u"TVK.dll", "TVKInitialize", "TVKTerminate", 267030};
constexpr NamedModule kFontEngine = {u"Glyphora.dll", "GYInit", "GYCleanup", 194};

// Made by static initialisation and never deleted before exit.
Tarvik::CCriticalSection g_bringupLock;

struct Flags {
    bool colorEngine = false;
    uintptr_t registration = 0;
    bool xmp = false;
    bool graphicsManager = false;
    bind::TerminateEntry graphicsTerminate = nullptr;
    bool fontEngine = false;
    bind::TerminateEntry fontCleanup = nullptr;
    bool bindingUtilities = false;
} g_flags;

std::shared_ptr<TMLInitParams>& KeptParams()
{
    static auto* params = new std::shared_ptr<TMLInitParams>;
    return *params;
}

void NothingToDo(uintptr_t, uintptr_t) {}

bind::HostHandle Host()
{
    std::shared_ptr<TMLInitParams> params = GetInitParams();
    return params ? params->host : bind::GetHost();
}

const char* ApplicationName()
{
    static const char kNone[] = "";
    std::shared_ptr<TMLInitParams> params = GetInitParams();
    return params && params->applicationName ? params->applicationName : kNone;
}

void ReleaseEngineProfile(void* profile)
{
    hwl::CurrentProcs().UnReferenceProfile(static_cast<hwl::Profile*>(profile));
}

// Loads the module and runs its start, keeping its stop entry; a missing module or
// start entry raises the system error of the load (nothing when that is 0).
void StartNamedModule(const NamedModule& named, bind::TerminateEntry& stopEntry)
{
    bind::Module* module = bind::LoadModuleByName(named.file);
    bind::InitEntry start = nullptr;
    if (module) {
        start = reinterpret_cast<bind::InitEntry>(bind::FindEntry(module, named.start));
        stopEntry = reinterpret_cast<bind::TerminateEntry>(bind::FindEntry(module, named.stop));
    }
    if (!start)
        Tarvik::ThrowSystemError(bind::GetLastModuleError());
    if (start)
        start(Host(), named.version, 0, 0);
}

void StopXMPToolkit()
{
    bind::XMPSetClientGlue(nullptr, NothingToDo);
    bind::XMPTerminate();
    bind::XMLEngineStop();
}

void StopGraphicsManager()
{
    if (g_flags.graphicsTerminate)
        g_flags.graphicsTerminate();
}

void StopFontEngine()
{
    if (g_flags.fontCleanup)
        g_flags.fontCleanup();
}

void StopColorEngine()
{
    hwl::GetProcs();
    (void)bind::UnRegisterApplication(g_flags.registration);  // the engine stops next either way
    bind::ColorEngineStop();
    hwl::UnbindEngine();
    ForgetProfileDatabase();
    g_flags.registration = 0;
}

void StopBindingUtilities()
{
    bind::BindingUtilitiesStop();
}

// The closed libraries in the order they stop; each is stopped only if it started.
struct ClosedLibrary {
    bool Flags::*started;
    void (*stop)();
};
constexpr ClosedLibrary kStopOrder[] = {
    {&Flags::xmp, StopXMPToolkit},
    {&Flags::graphicsManager, StopGraphicsManager},
    {&Flags::fontEngine, StopFontEngine},
    {&Flags::colorEngine, StopColorEngine},
    {&Flags::bindingUtilities, StopBindingUtilities},
};

void HandProfilesToGraphicsManager()
{
    ColorState& state = ColorState::Get();
    TVKColorSpaceRef rgb(state.GetRGBProfile());
    TVKColorSpaceRef cmyk(state.GetCMYKProfile());
    bind::SetUncalibratedProfile(1, rgb.profile);
    bind::SetUncalibratedProfile(2, cmyk.profile);
}

}  // namespace

TMLInitParams::~TMLInitParams()
{
    delete[] applicationFolder;
    delete[] secondFolder;
    delete[] pluginCachePath;
    delete[] applicationName;
}

char* TMLInitParams::NewString(const char* text)
{
    if (!text)
        return nullptr;
    size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

std::shared_ptr<TMLInitParams> GetInitParams()
{
    return KeptParams();
}
void SetInitParams(std::shared_ptr<TMLInitParams> params)
{
    KeptParams() = std::move(params);
}

void StartColorEngine()
{
    Tarvik::CCriticalSectionLock guard(g_bringupLock);
    // The fallback decoders hand embedded profiles to the engine: they come up with it.
    StartFormatModules();
    if (g_flags.colorEngine)
        return;
    try {
        if (bind::ColorEngineStart(Host(), 0) != 1)
            return;
        hwl::GetProcs();  // the engine's procedure table must be bound before registering
        bind::AppRegistration registration = 0;
        // The engine works unregistered too; a failed registration leaves the handle 0.
        (void)bind::RegisterApplication(&registration, ApplicationName(), 1);
        g_flags.registration = registration;
        g_flags.colorEngine = true;
    } catch (...) {
        // Tried again by the next caller.
    }
}

void StartXMPToolkit()
{
    Tarvik::CCriticalSectionLock guard(g_bringupLock);
    if (g_flags.xmp)
        return;
    try {
        uint32_t word = 0;
        // The toolkit's own start below tells whether XMP is there; the engine's answer adds nothing.
        (void)bind::XMLEngineStart(Host(), kXMLEngineVersion, &word);
        g_flags.xmp = bind::XMPInitialize();
        bind::XMPSetClientGlue(XMPClientCallbackWrapper, NothingToDo);
    } catch (...) {
        // The flag keeps the initialisation's success when only the registration threw.
    }
}

void InitTVK()
{
    Tarvik::CCriticalSectionLock guard(g_bringupLock);
    if (g_flags.graphicsManager)
        return;
    try {
        StartNamedModule(kGraphicsManager, g_flags.graphicsTerminate);
        HandProfilesToGraphicsManager();
        g_flags.graphicsManager = true;
    } catch (const std::exception& e) {
        throw ThumbError(std::string("the graphics manager could not be started: ") + e.what());
    } catch (...) {
        // Whatever the module threw, the library cannot start without it.
        throw ThumbError("the graphics manager could not be started");
    }
}

void InitGlyphora()
{
    Tarvik::CCriticalSectionLock guard(g_bringupLock);
    if (g_flags.fontEngine)
        return;
    try {
        StartNamedModule(kFontEngine, g_flags.fontCleanup);
        g_flags.fontEngine = true;
    } catch (...) {
        // Tried again by the next caller.
    }
}

void StartBindingUtilities()
{
    Tarvik::CCriticalSectionLock guard(g_bringupLock);
    if (g_flags.bindingUtilities)
        return;
    bind::BindingUtilitiesStart(Host());
    g_flags.bindingUtilities = true;
}

void StopClosedLibraries()
{
    Tarvik::CCriticalSectionLock guard(g_bringupLock);
    for (const ClosedLibrary& library : kStopOrder) {
        if (!(g_flags.*library.started))
            continue;
        library.stop();
        g_flags.*library.started = false;
    }
}

uintptr_t GetApplicationRegistration()
{
    Tarvik::CCriticalSectionLock guard(g_bringupLock);
    return g_flags.registration;
}

BringupState GetBringupState()
{
    Tarvik::CCriticalSectionLock guard(g_bringupLock);
    return {g_flags.colorEngine, g_flags.xmp, g_flags.graphicsManager, g_flags.fontEngine, g_flags.bindingUtilities};
}

TVKColorSpaceRef::TVKColorSpaceRef(const HWLProfileRef& engineProfile)
{
    profile = bind::NewColorProfileFromICC(engineProfile.Retain(), ReleaseEngineProfile);
    interface = profile ? bind::GraphicsProfileInterface() : nullptr;
}

TVKColorSpaceRef::~TVKColorSpaceRef()
{
    bind::ReleaseGraphicsProfile(profile);
}

void XMPClientCallbackWrapper(bind::XMPClientProc proc, uintptr_t a, uintptr_t b)
{
    try {
        proc(a, b);
    } catch (...) {
        // Nothing may cross back into the toolkit; a callback that fails has done nothing.
    }
}

}  // namespace ThumbMetaLib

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
constexpr int32_t kGraphicsManagerVersion = 267030;
constexpr int32_t kFontEngineVersion = 194;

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

// Loads a module by name and takes its start and stop entries; a missing module or
// start entry raises the system error of the load (nothing when that is 0).
bind::InitEntry LoadClosedModule(const char16_t* name, const char* init, const char* stop,
                                 bind::TerminateEntry& stopEntry)
{
    bind::Module* module = bind::LoadModuleByName(name);
    bind::InitEntry start = nullptr;
    if (module) {
        start = reinterpret_cast<bind::InitEntry>(bind::FindEntry(module, init));
        stopEntry = reinterpret_cast<bind::TerminateEntry>(bind::FindEntry(module, stop));
    }
    if (!start)
        Tarvik::ThrowSystemError(bind::GetLastModuleError());
    return start;
}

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
        bind::InitEntry start =
            LoadClosedModule(u"TVK.dll", "TVKInitialize", "TVKTerminate", g_flags.graphicsTerminate);
        if (start)
            start(Host(), kGraphicsManagerVersion, 0, 0);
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
        bind::InitEntry start = LoadClosedModule(u"Glyphora.dll", "GYInit", "GYCleanup", g_flags.fontCleanup);
        if (start)
            start(Host(), kFontEngineVersion, 0, 0);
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
    if (g_flags.xmp) {
        bind::XMPSetClientGlue(nullptr, NothingToDo);
        bind::XMPTerminate();
        g_flags.xmp = false;
        bind::XMLEngineStop();
    }
    if (g_flags.graphicsManager) {
        if (g_flags.graphicsTerminate)
            g_flags.graphicsTerminate();
        g_flags.graphicsManager = false;
    }
    if (g_flags.fontEngine) {
        if (g_flags.fontCleanup)
            g_flags.fontCleanup();
        g_flags.fontEngine = false;
    }
    if (g_flags.colorEngine) {
        hwl::GetProcs();
        (void)bind::UnRegisterApplication(g_flags.registration);  // the engine stops next either way
        bind::ColorEngineStop();
        g_flags.registration = 0;
        g_flags.colorEngine = false;
    }
    if (g_flags.bindingUtilities) {
        bind::BindingUtilitiesStop();
        g_flags.bindingUtilities = false;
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

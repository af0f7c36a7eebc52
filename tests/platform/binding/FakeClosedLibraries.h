#pragma once
// A recording stand-in for the closed libraries: every call goes into one log (so
// that the order of a start or a stop can be checked) and each start can be told to
// fail. Reset() or SetFailure() puts it in place of the library's own stand-ins,
// which still do the work behind it.
//
// Threading: the log and the failure switches are guarded by one lock.

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/binding/ClosedLibraries.h"

namespace platform::binding::fake {

enum class Failure : uint32_t {
    kColorEngineAnswersZero,  // the colour engine's start answers 0 instead of 1
    kColorInterfaceUnbound,   // the colour engine's procedure table cannot be bound
    kXMPInitializeThrows,     // the XMP toolkit's initialisation throws
    kXMPInitializeFails,      // the XMP toolkit's initialisation answers false
    kXMPRegisterThrows,       // the client-glue registration throws
    kGraphicsModuleMissing,   // "TVK.dll" cannot be loaded (last error 126)
    kGraphicsProfileThrows,   // "TVKNewColorProfileICCProfileProcV7" throws
    kFontModuleMissing,       // "Glyphora.dll" cannot be loaded (last error 126)
    kBindingUtilitiesThrow,   // the binding utilities' start throws
    kCount
};

// What a start throws when it is told to fail.
struct ClosedLibraryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace detail {

struct State {
    std::mutex lock;
    std::array<bool, size_t(Failure::kCount)> failing{};
    std::vector<std::string> log;
    std::string registeredApplication;
};

inline State& GetState()
{
    static State* state = new State;  // outlives every static destructor that may still call in
    return *state;
}

inline void Install();

}  // namespace detail

inline void RecordCall(const std::string& entry)
{
    detail::State& s = detail::GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.log.push_back(entry);
}

inline std::vector<std::string> GetCallLog()
{
    detail::State& s = detail::GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.log;
}

inline void ClearCallLog()
{
    detail::State& s = detail::GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.log.clear();
}

inline bool IsFailing(Failure failure)
{
    detail::State& s = detail::GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.failing[size_t(failure)];
}

inline void SetFailure(Failure failure, bool fail)
{
    detail::Install();
    detail::State& s = detail::GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.failing[size_t(failure)] = fail;
}

// The name of the application registered last (empty when none is registered).
inline std::string GetRegisteredApplication()
{
    detail::State& s = detail::GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.registeredApplication;
}

// Clears every switch and the log, and puts the recording stand-in in place.
inline void Reset()
{
    detail::Install();
    detail::State& s = detail::GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    s.failing.fill(false);
    s.log.clear();
}

namespace detail {

inline void ThrowIfFailing(Failure failure, const char* what)
{
    if (IsFailing(failure))
        throw ClosedLibraryError{what};
}

inline const ClosedLibraryEntries& Own()
{
    return DefaultEntries();
}

// The library's own entry of one of its modules.
template <typename Entry>
Entry OwnModuleEntry(const char16_t* module, const char* name)
{
    for (const ModuleEntry& e : Own().loadModuleByName(module)->entries) {
        if (std::strcmp(e.name, name) == 0)
            return reinterpret_cast<Entry>(e.address);
    }
    return nullptr;
}

inline int32_t TVKInitialize(HostHandle host, int32_t a, int32_t b, int32_t c)
{
    RecordCall("TVKInitialize");
    return OwnModuleEntry<InitEntry>(u"TVK.dll", "TVKInitialize")(host, a, b, c);
}

inline void TVKTerminate()
{
    RecordCall("TVKTerminate");
    OwnModuleEntry<TerminateEntry>(u"TVK.dll", "TVKTerminate")();
}

inline int32_t GYInit(HostHandle host, int32_t a, int32_t b, int32_t c)
{
    RecordCall("GYInit");
    return OwnModuleEntry<InitEntry>(u"Glyphora.dll", "GYInit")(host, a, b, c);
}

inline void GYCleanup()
{
    RecordCall("GYCleanup");
    OwnModuleEntry<TerminateEntry>(u"Glyphora.dll", "GYCleanup")();
}

inline Module g_graphicsModule = {u"TVK.dll",
                                  {{"TVKInitialize", reinterpret_cast<void*>(&TVKInitialize)},
                                   {"TVKTerminate", reinterpret_cast<void*>(&TVKTerminate)}}};
inline Module g_fontModule = {
    u"Glyphora.dll",
    {{"GYInit", reinterpret_cast<void*>(&GYInit)}, {"GYCleanup", reinterpret_cast<void*>(&GYCleanup)}}};

inline Module* LoadModule(const char16_t* name)
{
    Module* own = Own().loadModuleByName(name);
    if (!own)
        return nullptr;
    if (own->name == std::u16string_view(u"TVK.dll"))
        return IsFailing(Failure::kGraphicsModuleMissing) ? nullptr : &g_graphicsModule;
    if (own->name == std::u16string_view(u"Glyphora.dll"))
        return IsFailing(Failure::kFontModuleMissing) ? nullptr : &g_fontModule;
    return own;
}

inline constexpr ClosedLibraryEntries kEntries = {
    [](HostHandle host, int32_t flags) {
        RecordCall("HWL#3");
        const int32_t answer = Own().colorEngineStart(host, flags);
        return IsFailing(Failure::kColorEngineAnswersZero) ? 0 : answer;
    },
    [] {
        RecordCall("HWL#4");
        Own().colorEngineStop();
    },
    [] { return !IsFailing(Failure::kColorInterfaceUnbound) && Own().bindColorInterface(); },
    [](AppRegistration* out, const char* applicationName, int32_t flags) {
        RecordCall("HWL_RegisterApplicationProc");
        {
            State& s = GetState();
            std::lock_guard<std::mutex> guard(s.lock);
            s.registeredApplication = applicationName ? applicationName : "";
        }
        return Own().registerApplication(out, applicationName, flags);
    },
    [](AppRegistration registration) {
        RecordCall("HWL_UnRegisterApplicationProc");
        {
            State& s = GetState();
            std::lock_guard<std::mutex> guard(s.lock);
            s.registeredApplication.clear();
        }
        return Own().unRegisterApplication(registration);
    },
    [](HostHandle host, uint32_t version, uint32_t* out) {
        RecordCall("Zolt8SharedExpat#1");
        return Own().xmlEngineStart(host, version, out);
    },
    [] {
        RecordCall("Zolt8SharedExpat#2");
        Own().xmlEngineStop();
    },
    [] {
        RecordCall("TXMPMeta::Initialize");
        ThrowIfFailing(Failure::kXMPInitializeThrows, "XMP toolkit initialisation failed");
        return !IsFailing(Failure::kXMPInitializeFails) && Own().xmpInitialize();
    },
    [] {
        RecordCall("TXMPMeta::Terminate");
        Own().xmpTerminate();
    },
    [](XMPCallbackWrapper wrapper, XMPClientProc proc) {
        RecordCall(wrapper ? "XMPClientGlue(wrapper)" : "XMPClientGlue(none)");
        if (wrapper)
            ThrowIfFailing(Failure::kXMPRegisterThrows, "XMP client glue failed");
        Own().xmpSetClientGlue(wrapper, proc);
        // The toolkit calls the client through the wrapper once, as it does when it
        // first reports to the client.
        if (wrapper && proc)
            wrapper(proc, 0, 0);
    },
    LoadModule,
    [](void* colorEngineProfile, EngineProfileRelease release) {
        RecordCall("TVKNewColorProfileICCProfileProcV7");
        if (IsFailing(Failure::kGraphicsProfileThrows)) {
            if (release && colorEngineProfile)
                release(colorEngineProfile);
            throw ClosedLibraryError{"graphics manager cannot make the colour profile"};
        }
        return Own().newColorProfileFromICC(colorEngineProfile, release);
    },
    [](int32_t kind, GraphicsProfile profile) {
        RecordCall("TVKUtilsSetUncalProfile(" + std::to_string(kind) + ")");
        Own().setUncalibratedProfile(kind, profile);
    },
    [](HostHandle host) {
        RecordCall("NXOUtils#3");
        ThrowIfFailing(Failure::kBindingUtilitiesThrow, "binding utilities failed to start");
        Own().bindingUtilitiesStart(host);
    },
    [] {
        RecordCall("NXOUtils#4");
        Own().bindingUtilitiesStop();
    },
    // The binding library's version and start stay the library's own.
    nullptr,
    nullptr,
};

inline void Install()
{
    BindClosedLibraries(&kEntries);
}

}  // namespace detail
}  // namespace platform::binding::fake

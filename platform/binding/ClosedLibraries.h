#pragma once
// Stand-ins for the closed libraries that the thumbnail library brings up: the
// colour engine's start and application registration, the XML engine, the XMP
// toolkit, the graphics manager, the font engine and the binding utilities.
//
// Each stand-in accepts the start and stop calls with the arguments its callers
// pass, records every call in one process-wide log (so that the order of a start
// or a stop can be checked), and can be told to fail its start. The graphics
// manager and the font engine are reached as modules loaded by name with entries
// looked up by name, as their callers expect.
//
// Threading: every operation may be called from any thread; the log and the
// failure switches are guarded by one lock.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::binding {

// The binding library's host handle, handed to every closed library's start.
using HostHandle = uintptr_t;
HostHandle GetHost();

// Failure switches for tests.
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
void SetFailure(Failure failure, bool fail);
bool IsFailing(Failure failure);
// Clears every switch and the log.
void ResetForTesting();

// The call log: one entry per call, named after the entry or the ordinal called.
void RecordCall(const std::string& entry);
std::vector<std::string> GetCallLog();
void ClearCallLog();

// What a stand-in throws when it is told to fail.
struct ClosedLibraryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Colour engine (`HWL`): start (ordinal 3) answers 1 when started; stop is ordinal 4.
[[nodiscard]] int32_t ColorEngineStart(HostHandle host, int32_t flags);
void ColorEngineStop();
// Binds the colour engine's procedure table; false when it cannot be bound.
bool BindColorInterface();
using AppRegistration = uintptr_t;
[[nodiscard]] int32_t RegisterApplication(AppRegistration* out, const char* applicationName, int32_t flags);
[[nodiscard]] int32_t UnRegisterApplication(AppRegistration registration);
// The name of the application registered last (empty when none is registered).
std::string GetRegisteredApplication();

// XML engine: start (ordinal 1) and stop (ordinal 2).
[[nodiscard]] int32_t XMLEngineStart(HostHandle host, uint32_t version, uint32_t* out);
void XMLEngineStop();

// XMP toolkit: initialisation and termination, and the client glue that hands the
// toolkit the client's callback wrapper.
using XMPClientProc = void (*)(uintptr_t, uintptr_t);
using XMPCallbackWrapper = void (*)(XMPClientProc, uintptr_t, uintptr_t);
bool XMPInitialize();
void XMPTerminate();
void XMPSetClientGlue(XMPCallbackWrapper wrapper, XMPClientProc proc);

// Modules loaded by name, entries looked up by name.
struct Module;
// Null when the module is not there; the thread's last error is then 126.
Module* LoadModuleByName(const char16_t* name);
void* FindEntry(Module* module, const char* name);
uint32_t GetLastModuleError();
using InitEntry = int32_t (*)(HostHandle, int32_t, int32_t, int32_t);
using TerminateEntry = void (*)();

// The graphics manager's colour profiles, made from colour-engine profile handles.
// The graphics manager takes over one reference of the colour-engine profile and
// gives it back through `release` when its own profile goes.
using GraphicsProfile = uintptr_t;
using EngineProfileRelease = void (*)(void*);
GraphicsProfile NewColorProfileFromICC(void* colorEngineProfile, EngineProfileRelease release);
const void* GraphicsProfileInterface();
void ReleaseGraphicsProfile(GraphicsProfile profile);
// Kind 1 RGB, kind 2 CMYK; the graphics manager keeps its own reference until it
// terminates.
void SetUncalibratedProfile(int32_t kind, GraphicsProfile profile);
GraphicsProfile GetUncalibratedProfile(int32_t kind);
void* GraphicsProfileEngineHandle(GraphicsProfile profile);

// Binding utilities: start (ordinal 3) and stop (ordinal 4).
void BindingUtilitiesStart(HostHandle host);
void BindingUtilitiesStop();

}  // namespace platform::binding

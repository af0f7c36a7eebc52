#pragma once
// The starts and stops of the libraries that the thumbnail library brings up, as this
// platform has them: the colour engine (LittleCMS, which needs no start: the start
// answers 1, registrations are numbered), the XML engine and the XMP toolkit (our own,
// ready without a start), the graphics manager (cairo: display lists and raster ports,
// Graphics.h; it keeps the profiles it is handed), the font engine (nothing to start)
// and the binding utilities. The graphics manager and the font engine are reached as
// modules loaded by name with entries looked up by name, as their callers expect.
// Which libraries stand behind these calls is chosen once per process, as a loader's
// search path chooses a module (BindClosedLibraries); the service keeps the built-in
// set.
//
// Threading: every operation may be called from any thread.

#include <cstdint>

namespace platform::binding {

// The binding library's host handle, handed to every closed library's start.
using HostHandle = uintptr_t;
HostHandle GetHost();

using AppRegistration = uintptr_t;
using XMPClientProc = void (*)(uintptr_t, uintptr_t);
using XMPCallbackWrapper = void (*)(XMPClientProc, uintptr_t, uintptr_t);
using InitEntry = int32_t (*)(HostHandle, int32_t, int32_t, int32_t);
using TerminateEntry = void (*)();
using GraphicsProfile = uintptr_t;
using NXOErrorCallback = void (*)(const char* message);
using EngineProfileRelease = void (*)(void*);

// A module loaded by name and its entries by name.
struct ModuleEntry {
    const char* name;
    void* address;
};
struct Module {
    const char16_t* name;
    ModuleEntry entries[2];
};

// Colour engine (`HWL`): start (ordinal 3) answers 1 when started; stop is ordinal 4.
[[nodiscard]] int32_t ColorEngineStart(HostHandle host, int32_t flags);
void ColorEngineStop();
// Binds the colour engine's procedure table; false when it cannot be bound.
[[nodiscard]] bool BindColorInterface();
[[nodiscard]] int32_t RegisterApplication(AppRegistration* out, const char* applicationName, int32_t flags);
[[nodiscard]] int32_t UnRegisterApplication(AppRegistration registration);

// XML engine: start (ordinal 1) and stop (ordinal 2).
[[nodiscard]] int32_t XMLEngineStart(HostHandle host, uint32_t version, uint32_t* out);
void XMLEngineStop();

// XMP toolkit: initialisation and termination, and the client glue that hands the
// toolkit the client's callback wrapper.
[[nodiscard]] bool XMPInitialize();
void XMPTerminate();
void XMPSetClientGlue(XMPCallbackWrapper wrapper, XMPClientProc proc);

// Null when the module is not there; the thread's last error is then 126.
Module* LoadModuleByName(const char16_t* name);
void* FindEntry(Module* module, const char* name);
uint32_t GetLastModuleError();

// The graphics manager's colour profiles, made from colour-engine profile handles.
// The graphics manager takes over one reference of the colour-engine profile and
// gives it back through `release` when its own profile goes.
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

// The entries behind the calls above: one set of closed libraries.
struct ClosedLibraryEntries {
    int32_t (*colorEngineStart)(HostHandle, int32_t);
    void (*colorEngineStop)();
    bool (*bindColorInterface)();
    int32_t (*registerApplication)(AppRegistration*, const char*, int32_t);
    int32_t (*unRegisterApplication)(AppRegistration);
    int32_t (*xmlEngineStart)(HostHandle, uint32_t, uint32_t*);
    void (*xmlEngineStop)();
    bool (*xmpInitialize)();
    void (*xmpTerminate)();
    void (*xmpSetClientGlue)(XMPCallbackWrapper, XMPClientProc);
    Module* (*loadModuleByName)(const char16_t*);
    GraphicsProfile (*newColorProfileFromICC)(void*, EngineProfileRelease);
    void (*setUncalibratedProfile)(int32_t, GraphicsProfile);
    void (*bindingUtilitiesStart)(HostHandle);
    void (*bindingUtilitiesStop)();
    // The binding library's version and start (the host handle, 0 when it fails); a
    // replacement table may leave them null to keep the library's own.
    uint32_t (*nxoGetVersion)();
    HostHandle (*nxoInitialize)(NXOErrorCallback);
};
// The built-in set, which another set may call on to.
const ClosedLibraryEntries& DefaultEntries();
// Binds the calls above to another set, before anything starts a closed library; null
// binds the built-in set again. The set must outlive its use.
void BindClosedLibraries(const ClosedLibraryEntries* entries);
// The set bound.
const ClosedLibraryEntries& CurrentEntries();

}  // namespace platform::binding

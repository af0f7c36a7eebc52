#pragma once
// The initialisation record that the server hands to the library start, and the
// bring-up of the closed libraries: the colour engine with the registration of the
// application, the XML engine and the XMP toolkit, the graphics manager, the font
// engine and the binding utilities.
//
// Each closed library is started at most once per process, by the first caller that
// needs it, under one lock, and stopped only if it was started. A start that failed
// in a way that leaves its flag clear is tried again by the next caller.

#include <cstdint>
#include <memory>

#include "platform/binding/ClosedLibraries.h"
#include "thumbmeta/HWL.h"

namespace ThumbMetaLib {

// The strings are owned by the record and freed with it.
struct TMLInitParams {
    TMLInitParams() = default;
    ~TMLInitParams();
    TMLInitParams(const TMLInitParams&) = delete;
    TMLInitParams& operator=(const TMLInitParams&) = delete;
    // Copies a text into a new owned string (null stays null).
    static char* NewString(const char* text);

    platform::binding::HostHandle host = 0;
    char* applicationFolder = nullptr;
    char* secondFolder = nullptr;
    int32_t usePluginCache = 0;
    char* pluginCachePath = nullptr;
    char* applicationName = nullptr;
    uint32_t cacheCheck[2] = {0, 0};
};

// The record kept by TMLInit (empty before).
std::shared_ptr<TMLInitParams> GetInitParams();
void SetInitParams(std::shared_ptr<TMLInitParams> params);

void StartColorEngine();
void StartXMPToolkit();
// Raises ThumbError, naming the cause, when the graphics manager cannot be started or
// given its profiles.
void InitTVK();
void InitGlyphora();
// Lets the binding utilities' errors pass as they were thrown.
void StartBindingUtilities();
void StopClosedLibraries();

// The colour engine's registration handle, 0 when the application is not registered.
uintptr_t GetApplicationRegistration();

// What the bring-up has started (tests and the library stop).
struct BringupState {
    bool colorEngine;
    bool xmp;
    bool graphicsManager;
    bool fontEngine;
    bool bindingUtilities;
};
BringupState GetBringupState();

// A graphics-manager colour profile made from a colour-engine profile, with the
// graphics manager's colour-profile interface when the profile is not null. The
// graphics manager takes over one engine reference.
class TVKColorSpaceRef {
public:
    explicit TVKColorSpaceRef(const HWLProfileRef& profile);
    ~TVKColorSpaceRef();
    TVKColorSpaceRef(const TVKColorSpaceRef&) = delete;
    TVKColorSpaceRef& operator=(const TVKColorSpaceRef&) = delete;

    platform::binding::GraphicsProfile profile = 0;
    const void* interface = nullptr;
};

// Calls proc(a, b) and swallows whatever it throws, so that no exception crosses
// into the XMP toolkit.
void XMPClientCallbackWrapper(platform::binding::XMPClientProc proc, uintptr_t a, uintptr_t b);

}  // namespace ThumbMetaLib

#pragma once
// The library's start and stop, as the server calls them on its main thread: once
// TMLInit and RegisterBuiltInFormats before it serves requests, once TMLTerminate
// after it has stopped serving.
//
// Every step of the start and stop has a built-in form; a hook set in LibraryHooks
// takes its place (tests record the order through them).

#include <cstdint>
#include <functional>

#include "thumbmeta/Bringup.h"

namespace ThumbMetaLib {

struct LibraryHooks {
    // Start.
    std::function<void()> selectProcessorLevel;  // the resizer's choice when empty
    std::function<void()> buildDisplayTransforms;
    std::function<void()> registerJPEGFormat;
    std::function<void()> registerTessariumLibFormat;
    std::function<void()> registerPdfFormat;
    std::function<void()> registerScitexFormat;
    std::function<void()> registerFB3DFormat;
    std::function<void()> startPluginHost;  // set by the plug-in host, which sits above the library
    // Stop.
    std::function<void()> closeAllStreams;
    std::function<void()> stopImageLibrary;
    std::function<void()> termPdfEngineForThread;
    std::function<void()> stopRendering;
    std::function<bool()> displayTransformsExist;
    std::function<void()> clearDisplayTransforms;
    std::function<void(uint32_t*, uint32_t*)> stopPluginHost;
};
LibraryHooks& GetLibraryHooks();

// Takes over the record's strings (they are null in the caller's record afterwards);
// answers 1. Errors of the graphics manager's, the binding utilities' and the
// plug-in host's starts pass to the caller.
[[nodiscard]] int32_t TMLInit(TMLInitParams& params);
void StartLibraries();
void StartPluginsAndSessions();
void RegisterBuiltInFormats();
void TMLTerminate(uint32_t* word1, uint32_t* word2);

}  // namespace ThumbMetaLib

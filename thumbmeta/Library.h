#pragma once
// The library's start and stop, as the server calls them on its main thread: once
// TMLInit and RegisterBuiltInFormats before it serves requests, once TMLTerminate
// after it has stopped serving.
//
// The formats are not part of the library: whoever starts it hands over their modules
// first (SetFormatModules), in the order the formats register. Every other step of the
// start and stop has a built-in form; a step set in LibraryHooks takes its place (the
// plug-in host, which sits above the library, sets its own start and stop there).

#include <cstdint>
#include <functional>
#include <vector>

#include "thumbmeta/Bringup.h"

namespace ThumbMetaLib {

struct LibraryHooks {
    // Start.
    std::function<void()> selectProcessorLevel;  // the resizer's choice when empty
    std::function<void()> buildDisplayTransforms;
    std::function<void()> startPluginHost;  // set by the plug-in host, which sits above the library
    // Stop.
    std::function<void()> closeAllStreams;
    std::function<bool()> displayTransformsExist;
    std::function<void()> clearDisplayTransforms;
    std::function<void(uint32_t*, uint32_t*)> stopPluginHost;
};
LibraryHooks& GetLibraryHooks();

// What the library calls of one format at its start and stop; any step may be empty.
struct FormatModule {
    const char* name = "";
    // With the colour engine's start, before any format registers.
    std::function<void()> start;
    // From RegisterBuiltInFormats, in the table's order.
    std::function<void()> registerFormat;
    // From TMLTerminate, in the table's order: before the formats' sessions end, and after.
    std::function<void()> stop;
    std::function<void()> stopAfterSessions;
};
// Set once on the main thread before TMLInit; read without a lock afterwards.
void SetFormatModules(std::vector<FormatModule> modules);
const std::vector<FormatModule>& GetFormatModules();
// The start step of every module (StartColorEngine calls it).
void StartFormatModules();

// Takes over the record's strings (they are null in the caller's record afterwards);
// answers 1. Errors of the graphics manager's, the binding utilities' and the
// plug-in host's starts pass to the caller.
[[nodiscard]] int32_t TMLInit(TMLInitParams& params);
void StartLibraries();
void StartPluginsAndSessions();
void RegisterBuiltInFormats();
void TMLTerminate(uint32_t* word1, uint32_t* word2);

}  // namespace ThumbMetaLib

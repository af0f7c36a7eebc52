/*
 * Runs the library's start and stop as fixed sequences of steps. TMLInit moves the caller's
 * settings into a record of its own and then starts the engines; RegisterBuiltInFormats follows,
 * and TMLTerminate takes things down again. Two process-wide tables, the hooks and the format
 * modules, steer these sequences: a hook replaces a built-in step, and each module is called at
 * set points in the order of its table. Both tables are read without a lock, so they must be
 * filled before the step that reads them.
 */
#include "thumbmeta/Library.h"

#include "framework/core/CException.h"
#include "pixelprocs/PathGeometry.h"
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "resize/Resize.h"
#include "thumbmeta/ColorState.h"
#include "thumbmeta/ColorTransform.h"
#include "thumbmeta/FileBackedStream.h"
#include "thumbmeta/FileFormat.h"
#include "thumbmeta/FormatRegistry.h"
#include "thumbmeta/PluginHostCalls.h"

namespace ThumbMetaLib {
namespace {

// A step with a built-in default: the caller's hook takes its place when set.
void RunOr(const std::function<void()>& hook, const std::function<void()>& builtIn)
{
    if (hook) {
        hook();
        return;
    }
    builtIn();
}

// The pixel routines raise their system errors as the framework's own.
[[noreturn]] void ThrowFrameworkSystemError(int32_t code)
{
    throw Tarvik::CSystemError(code);
}

// The routines' division table and dither noise, their error hook and the 1:1 point
// mapping: nothing may run a pixel routine before this.
void PreparePixelRoutines()
{
    pixelprocs::SetSystemErrorThrower(ThrowFrameworkSystemError);
    pixelprocs::path::InitIdentityPointMapping(pixelprocs::path::Point{1, 1}, pixelprocs::path::Point{1, 1});
    pixelprocs::InitBottleneckTables();
}

// Moves ownership: the source is nulled, so two records never hold the same string. A null string
// stays null.
char* TakeString(char*& text)
{
    char* taken = text;
    text = nullptr;
    return taken;
}

std::vector<FormatModule>& Modules()
{
    // Never deleted, so code that runs while statics are destroyed at exit can still read the
    // table.
    static auto* modules = new std::vector<FormatModule>;  // kept until exit
    return *modules;
}

// The member pointer selects which step to run, and modules that left it empty are skipped. A step
// must not call SetFormatModules, which would replace the vector under this loop.
void RunEach(std::function<void()> FormatModule::*step)
{
    for (const FormatModule& module : Modules()) {
        if (module.*step)
            (module.*step)();
    }
}

}  // namespace

LibraryHooks& GetLibraryHooks()
{
    static auto* hooks = new LibraryHooks;
    return *hooks;
}

void SetFormatModules(std::vector<FormatModule> modules)
{
    Modules() = std::move(modules);
}

const std::vector<FormatModule>& GetFormatModules()
{
    return Modules();
}

void StartFormatModules()
{
    RunEach(&FormatModule::start);
}

int32_t TMLInit(TMLInitParams& params)
{
    // Allocated before any string is taken: if this throws, the caller's record is still whole.
    auto kept = std::make_shared<TMLInitParams>();
    kept->host = params.host;
    kept->usePluginCache = params.usePluginCache;
    kept->cacheCheck[0] = params.cacheCheck[0];
    kept->cacheCheck[1] = params.cacheCheck[1];
    kept->applicationFolder = TakeString(params.applicationFolder);
    kept->secondFolder = TakeString(params.secondFolder);
    kept->pluginCachePath = TakeString(params.pluginCachePath);
    kept->applicationName = TakeString(params.applicationName);
    // Published before StartLibraries, so that the steps started below can already find the
    // parameters.
    SetInitParams(std::move(kept));
    // Made now, so that no two threads make them at once later.
    FBNullFileFormat::Instance();
    FBUnknownFileFormat::Instance();
    StartLibraries();
    return 1;
}

void StartLibraries()
{
    LibraryHooks& hooks = GetLibraryHooks();
    StartColorEngine();
    StartXMPToolkit();
    PreparePixelRoutines();
    InitTVK();
    InitGlyphora();
    RunOr(hooks.selectProcessorLevel, [] { resize::SelectProcessorLevel(); });
    StartPluginsAndSessions();
}

void StartPluginsAndSessions()
{
    StartPluginHost();
    StartBindingUtilities();
    StartRawFormatSession();
    // Without a raw format there is nothing to preload, and the start goes on.
    if (CameraRawFormat* raw = CameraRawFormat::GetRawFormat())
        raw->PreloadPlugin();
}

void RegisterBuiltInFormats()
{
    LibraryHooks& hooks = GetLibraryHooks();
    // The transforms and the colour state come before the modules' registerFormat steps, which may
    // then rely on them.
    RunOr(hooks.buildDisplayTransforms, [] { DisplayTransforms::Get(); });
    ColorState::Get();
    RunEach(&FormatModule::registerFormat);
}

// The two words are only passed on to the plug-in host's stop; with no such hook set they keep the
// caller's values.
void TMLTerminate(uint32_t* word1, uint32_t* word2)
{
    LibraryHooks& hooks = GetLibraryHooks();
    RunOr(hooks.closeAllStreams, [] { FileBackedNXOStream::CloseAllStreams(); });
    RunEach(&FormatModule::stop);
    EndFormatSessions();
    RunEach(&FormatModule::stopAfterSessions);
    ColorState::Release();
    StopPluginHost(word1, word2);
    // Asked first, so that a stop with no transforms never reaches Get just to clear them.
    const bool displayTransforms =
        hooks.displayTransformsExist ? hooks.displayTransformsExist() : DisplayTransforms::Exists();
    if (displayTransforms)
        RunOr(hooks.clearDisplayTransforms, [] { DisplayTransforms::Get().Clear(); });
    StopClosedLibraries();
}

}  // namespace ThumbMetaLib

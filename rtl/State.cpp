#include "rtl/State.h"

#include <atomic>
#include <string>

#include "platform/os/Module.h"
#include "platform/os/SysLog.h"
#include "platform/resources/ModuleResources.h"
#include "rtl/Dextrel.h"

namespace dextrel {
namespace {

// Made when the library is loaded and kept until it is unloaded, so that no wrapper ever
// finds it half made.
std::recursive_mutex* g_lock = nullptr;
// Atomic: RTL_SetHandle stores it without the lock while wrappers read it under the lock.
std::atomic<void*> g_module{nullptr};
uint8_t g_flag = 0;
int32_t g_script = 0;

// Our own module handle: the loader's handle of the file that holds this code. Opening an
// object that is already loaded only counts it once more, so the count is given back at
// once; the handle stays good while the library stays loaded.
void* OwnModule()
{
    std::string path = platform::resources::ModuleResources::ModulePathOf(reinterpret_cast<const void*>(&OwnModule));
    if (path.empty())
        return nullptr;
    std::string error;
    void* module = platform::os::ModuleOpen(path, &error);
    if (module != nullptr && platform::os::ModuleClose(module, &error) != 0)
        return nullptr;
    return module;
}

__attribute__((constructor)) void LibraryLoaded()
{
    if (g_module.load() == nullptr)
        g_module = OwnModule();
    g_lock = new std::recursive_mutex;
}

__attribute__((destructor)) void LibraryUnloaded()
{
    delete g_lock;
    g_lock = nullptr;
}

}  // namespace

LibraryLock::LibraryLock() : held_(g_lock)
{
    if (held_ != nullptr)
        held_->lock();
}

LibraryLock::~LibraryLock()
{
    if (held_ != nullptr)
        held_->unlock();
}

void LogEscaped(const char* call, const char* what) noexcept
{
    try {
        platform::os::SysLogWrite(platform::os::SysLogSeverity::kError,
                                  std::string("Dextrel: ") + call + " failed: " + what);
    } catch (...) {
        // Without memory for the line the failure value alone tells the caller.
    }
}

bool FlagOn()
{
    return g_flag != 0;
}

int32_t ScriptCode()
{
    return g_script;
}

void* StoredModule()
{
    return g_module.load();
}

}  // namespace dextrel

extern "C" {

void RTL_SetHandle(void* module)
{
    dextrel::GuardedVoid("RTL_SetHandle", [&] {
        // A library that was never told of its loading has no lock yet.
        if (dextrel::g_module.load() == nullptr && dextrel::g_lock == nullptr)
            dextrel::g_lock = new std::recursive_mutex;
        dextrel::g_module = module;
    });
}

void RTL_Init(int flag)
{
    dextrel::GuardedVoid("RTL_Init", [&] {
        dextrel::LibraryLock lock;
        dextrel::g_flag = static_cast<uint8_t>(flag & 0xFF);
        if (dextrel::g_module.load() == nullptr)
            dextrel::g_module = platform::os::ProgramModule();
    });
}

uint8_t RTL_IsRTL()
{
    return dextrel::Guarded("RTL_IsRTL", uint8_t{0}, [] {
        dextrel::LibraryLock lock;
        return dextrel::g_flag;
    });
}

void RTL_UIScript_Init(int32_t script)
{
    dextrel::GuardedVoid("RTL_UIScript_Init", [&] {
        dextrel::LibraryLock lock;
        dextrel::g_script = script;
    });
}

int32_t RTL_UIScript()
{
    return dextrel::Guarded("RTL_UIScript", int32_t{0}, [] {
        dextrel::LibraryLock lock;
        return dextrel::g_script;
    });
}
}

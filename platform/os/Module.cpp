/*
 * Wraps the dynamic loader: opening, symbol lookup and closing share one lock and one error path.
 * Each of the three first calls dlerror to drop a message left by an earlier failure, so the text
 * TakeError fetches belongs to the call that just failed.
 */
#include "platform/os/Module.h"

#include <dlfcn.h>
#include <link.h>

#include <mutex>

namespace platform::os {
namespace {

// dlerror's text is per thread, but the lock keeps a call and its message together
// when a loader callback on this thread loads another module.
std::mutex& LoaderMutex()
{
    static std::mutex mutex;
    return mutex;
}

void TakeError(std::string* error)
{
    // dlerror hands out its message once and then clears it, so it is read even when the caller
    // passes no string.
    const char* text = dlerror();
    if (error)
        *error = text ? text : "unknown loader error";
}

}  // namespace

void* ModuleOpen(const std::string& path, std::string* error)
{
    std::lock_guard<std::mutex> lock(LoaderMutex());
    dlerror();
    // RTLD_NOW resolves function references here, so a missing one fails the open rather than a
    // later call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        TakeError(error);
    return module;
}

void* ModuleSymbol(void* module, const std::string& name, std::string* error)
{
    std::lock_guard<std::mutex> lock(LoaderMutex());
    dlerror();
    void* address = dlsym(module, name.c_str());
    if (!address)
        TakeError(error);
    return address;
}

int ModuleClose(void* module, std::string* error)
{
    std::lock_guard<std::mutex> lock(LoaderMutex());
    dlerror();
    if (dlclose(module) == 0)
        return 0;
    TakeError(error);
    return -1;
}

void* ProgramModule()
{
    // Opened once, on the first call; later calls get the same handle.
    static void* const program = dlopen(nullptr, RTLD_LAZY);
    return program;
}

std::string ModuleFilePath(void* module)
{
    link_map* map = nullptr;
    // The loader gives the executable an empty l_name, which is why the program itself yields an
    // empty path.
    if (module == nullptr || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
        return {};
    return map->l_name;
}

}  // namespace platform::os

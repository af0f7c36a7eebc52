// Which thread ran the framework's start-up; the constant predicates used as defaults.
#include "framework/core/SystemHelpers.h"

#include <atomic>
#include <thread>

namespace Tarvik {

namespace {
std::atomic<std::thread::id> g_mainThread{std::this_thread::get_id()};
}

bool IsMainThread()
{
    return g_mainThread.load() == std::this_thread::get_id();
}
void SetMainThread()
{
    g_mainThread.store(std::this_thread::get_id());
}
bool DefaultTrue()
{
    return true;
}
bool DefaultFalse()
{
    return false;
}

}  // namespace Tarvik

/*
 * Passes version and start calls to the entries currently bound, falling back to the default entry
 * where a bound one is null, and keeps the started flag and callback in atomics.
 */
#include "platform/binding/NXO.h"

#include <atomic>

namespace platform::binding {
namespace {

std::atomic<bool> started{false};
std::atomic<NXOErrorCallback> errorCallback{nullptr};

}  // namespace

uint32_t NXOGetVersion()
{
    auto version = CurrentEntries().nxoGetVersion;
    return (version ? version : DefaultEntries().nxoGetVersion)();
}

HostHandle NXOInitialize(NXOErrorCallback onError)
{
    auto start = CurrentEntries().nxoInitialize;
    const HostHandle host = (start ? start : DefaultEntries().nxoInitialize)(onError);
    if (host == 0)
        return 0;
    errorCallback.store(onError);
    started.store(true);
    return host;
}

void NXOTerminate()
{
    // The exchange lets one of several concurrent calls clear the callback; without a start it
    // does nothing.
    if (!started.exchange(false))
        return;
    errorCallback.store(nullptr);
}

bool NXOIsStarted()
{
    return started.load();
}

}  // namespace platform::binding

#include "platform/binding/NXO.h"

#include <atomic>

namespace platform::binding {
namespace {

std::atomic<uint32_t> reportedVersion{0};
std::atomic<bool> startFails{false};
std::atomic<bool> started{false};
std::atomic<NXOErrorCallback> errorCallback{nullptr};

}  // namespace

uint32_t NXOGetVersion()
{
    uint32_t version = reportedVersion.load();
    return version ? version : kNXOVersion;
}

HostHandle NXOInitialize(NXOErrorCallback onError)
{
    if (startFails.load())
        return 0;
    errorCallback.store(onError);
    started.store(true);
    return GetHost();
}

void NXOTerminate()
{
    if (!started.exchange(false))
        return;
    errorCallback.store(nullptr);
}

bool NXOIsStarted()
{
    return started.load();
}

void NXOSetVersionForTesting(uint32_t version)
{
    reportedVersion.store(version);
}
void NXOSetStartFailsForTesting(bool fails)
{
    startFails.store(fails);
}

}  // namespace platform::binding

#include "foundation/base/SharedInstance.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace qmfoundation::base {
namespace {

// The registry lock is recursive: a factory may ask for another shared instance.
std::recursive_mutex& RegistryLock()
{
    static auto* lock = new std::recursive_mutex();
    return *lock;
}

// Every instance made. The registry keeps its references for the life of the
// process: static destructors and threads still ending during exit may use them.
std::vector<IQMType*>& Instances()
{
    static auto* instances = new std::vector<IQMType*>();
    return *instances;
}

}  // namespace

IQMType* SharedInstance(SharedFactory factory, IQMType** slot)
{
    // The slot is written once, under the lock, before any caller can see it.
    std::atomic_ref<IQMType*> published(*slot);
    if (IQMType* instance = published.load(std::memory_order_acquire))
        return instance;
    std::lock_guard<std::recursive_mutex> guard(RegistryLock());
    if (IQMType* instance = published.load(std::memory_order_relaxed))
        return instance;
    Instances().reserve(Instances().size() + 1);
    IQMType* instance = factory();
    Instances().push_back(instance);
    published.store(instance, std::memory_order_release);
    return instance;
}

}  // namespace qmfoundation::base

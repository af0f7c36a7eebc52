/*
 * Keeps the shared format objects in one vector sorted by priority, and the raw converter in a
 * separate atomic pointer that owns nothing. Session start takes a raw converter whose library is
 * unavailable out of the vector, so session end reaches only the formats still listed.
 */
#include "thumbmeta/FormatRegistry.h"

#include <algorithm>
#include <atomic>

namespace ThumbMetaLib {
namespace {

std::atomic<CameraRawFormat*> g_rawFormat{nullptr};

}  // namespace

std::vector<std::shared_ptr<FBFileFormat>>& FormatRegistry::Instance()
{
    static auto* registry = new std::vector<std::shared_ptr<FBFileFormat>>;  // kept until exit
    return *registry;
}

void FormatRegistry::Add(const std::shared_ptr<FBFileFormat>& format)
{
    auto& registry = Instance();
    for (const auto& entry : registry) {
        if (entry.get() == format.get())
            return;
    }
    // The search lands after entries of equal priority: a new 20 put into 10, 20, 20, 30 goes to
    // index 3.
    auto at = std::upper_bound(registry.begin(), registry.end(), format->priority,
                               [](int32_t priority, const auto& entry) { return priority < entry->priority; });
    registry.insert(at, format);
}

void FormatRegistry::Remove(FBFileFormat* format)
{
    auto& registry = Instance();
    auto it = std::find_if(registry.begin(), registry.end(), [&](const auto& e) { return e.get() == format; });
    if (it != registry.end())
        registry.erase(it);
}

uint32_t FormatRegistry::Count()
{
    return uint32_t(Instance().size());
}

FBFileFormat* FormatRegistry::At(uint32_t index)
{
    return Instance().at(index).get();
}

void FormatRegistry::ClearForTesting()
{
    Instance().clear();
}

CameraRawFormat::~CameraRawFormat()
{
    CameraRawFormat* self = this;
    // Empties the slot only while it still holds this object; a converter set later stays.
    g_rawFormat.compare_exchange_strong(self, nullptr);
}

CameraRawFormat* CameraRawFormat::GetRawFormat()
{
    return g_rawFormat.load();
}
void CameraRawFormat::SetRawFormat(CameraRawFormat* format)
{
    g_rawFormat.store(format);
}

void StartRawFormatSession()
{
    CameraRawFormat* raw = CameraRawFormat::GetRawFormat();
    if (!raw)
        return;
    raw->BeginSession();
    if (raw->IsLibraryAvailable())
        return;
    // Remove may drop the last owner and destroy the object, so EndSession has to come first.
    raw->EndSession();
    FormatRegistry::Remove(raw);
}

void EndFormatSessions()
{
    for (uint32_t i = 0; i < FormatRegistry::Count(); ++i)
        FormatRegistry::At(i)->EndSession();
}

}  // namespace ThumbMetaLib

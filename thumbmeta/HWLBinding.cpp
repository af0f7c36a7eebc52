/*
 * Holds the table of procedures through which the library reaches the colour engine. Most entries
 * point straight at the platform's engine; the local functions fill the places for the database,
 * workflow, presets and settings. GetProcs binds the engine on first use and then hands out the
 * current table, which is the engine's own unless BindProcs has set another. The two atomics are
 * independent: one records the binding, the other the replacement table.
 */
#include "thumbmeta/HWLBinding.h"

#include <atomic>
#include <stdexcept>

#include "platform/binding/ClosedLibraries.h"

namespace ThumbMetaLib::hwl {
namespace color = platform::color;
namespace {

// This platform keeps no profile database, colour-settings files or presets: the
// database builds at once, there is no current workflow and every preset list is
// empty, so the colour state always reaches its built-in working spaces.
Status BuildDatabase()
{
    return 0;
}

Status GetColorWorkflow(uintptr_t, _t_HWL_FileSpec* spec, uint32_t* a, uint32_t* b, uint32_t* c)
{
    std::string path;
    Status s = color::GetColorWorkflow(&path);
    if (s != 0)
        return s;
    // The terminator needs a byte too: 259 characters fit the 260-byte record, and 260 are refused
    // rather than cut short.
    if (path.size() >= sizeof(spec->path))
        return color::status::kBadParam;
    path.copy(spec->path, path.size());
    spec->path[path.size()] = 0;
    *a = *b = *c = 0;
    return 0;
}

Status SetColorWorkflow(uintptr_t, const _t_HWL_FileSpec*, uint32_t, uint32_t)
{
    return color::status::kUnsupported;
}

Status MakePresetList(PresetList** out, uint32_t kind)
{
    uint32_t count = 0;
    Status s = color::PresetListCount(kind, &count);
    *out = nullptr;
    // No list object is ever made. An empty kind succeeds with a null list, which PresetListCount
    // then counts as zero; a kind with entries is refused.
    return s != 0 ? s : (count == 0 ? 0 : color::status::kUnsupported);
}

Status PresetListCount(PresetList*, uint32_t* count)
{
    *count = 0;
    return 0;
}

Status PresetListItemFile(PresetList*, uint32_t, _t_HWL_FileSpec*)
{
    return color::status::kNotFound;
}
void UnReferencePresetList(PresetList*) {}
Status MakeSettings(Settings** out, uint32_t)
{
    *out = nullptr;
    return color::status::kNotFound;
}
Status LoadSettings(Settings*, const _t_HWL_FileSpec*)
{
    return color::status::kNotFound;
}
Status GetSettingsProfile(Settings*, uint32_t, Profile** out)
{
    *out = nullptr;
    return color::status::kMissingKey;
}
Status GetSettingsUnsigned32(Settings*, uint32_t, uint32_t*)
{
    return color::status::kMissingKey;
}
void UnReferenceSettings(Settings*) {}

// The entries are matched to Procs by position. Neighbours of the same type, such as
// ReferenceProfile and UnReferenceProfile, would compile even if swapped, so keep the order of the
// struct.
const Procs kEngine = {
    color::MakeBufferProfile,
    color::ProfileFromCode,
    color::MonitorProfile,
    color::ProfileFromDescription,
    color::ReferenceProfile,
    color::UnReferenceProfile,
    color::ProfileSize,
    color::ProfileData,
    color::ProfilesEqual,
    color::QueryProfile,
    color::ProfileDescription,
    color::MakeCalCMYK,
    BuildDatabase,
    color::MakeProfileList,
    color::ProfileListCount,
    color::ProfileListItemDescription,
    color::UnReferenceProfileList,
    GetColorWorkflow,
    SetColorWorkflow,
    MakePresetList,
    PresetListCount,
    PresetListItemFile,
    UnReferencePresetList,
    MakeSettings,
    LoadSettings,
    GetSettingsProfile,
    GetSettingsUnsigned32,
    UnReferenceSettings,
    color::MakeColorTransform,
    color::UnReferenceTransform,
    color::ApplyGeneral,
};

std::atomic<const Procs*> g_override{nullptr};
std::atomic<bool> g_bound{false};

}  // namespace

const Procs& EngineProcs()
{
    return kEngine;
}

const Procs& GetProcs()
{
    if (!g_bound.load(std::memory_order_acquire)) {
        // Runs even when a replacement table is set, since that table may call on to the engine's
        // own.
        if (!platform::binding::BindColorInterface())
            throw std::runtime_error("couldn't init CHWL");
        g_bound.store(true, std::memory_order_release);
    }
    return CurrentProcs();
}

const Procs& CurrentProcs()
{
    // Read anew on each call, so a new table takes effect at the next call, while a reference
    // fetched earlier still points to the old one.
    const Procs* procs = g_override.load(std::memory_order_acquire);
    return procs ? *procs : kEngine;
}

void BindProcs(const Procs* procs)
{
    g_override.store(procs, std::memory_order_release);
}

void UnbindEngine()
{
    // The replacement table, if one is set, stays in force across a rebind.
    g_bound.store(false, std::memory_order_release);
}

}  // namespace ThumbMetaLib::hwl

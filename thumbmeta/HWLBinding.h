#pragma once
// The colour engine's procedures as the library calls them, in one table bound on
// first use. The table answers the engine's statuses unchanged; the wrappers of
// HWL.h turn them into exceptions. The library may be bound to another table of the
// same procedures (BindProcs), which answers what any engine may answer ('memF',
// 'strO', missing keys...).

#include <cstdint>
#include <string>

#include "platform/color/ColorEngine.h"

namespace ThumbMetaLib {

// The engine's file record of a colour-settings file: a zero-terminated
// path in a record of fixed size, copied whole.
struct _t_HWL_FileSpec {
    char path[260];
};

namespace hwl {

using platform::color::FourCC;
using platform::color::Profile;
using platform::color::ProfileList;
using platform::color::Status;
using platform::color::Transform;
struct PresetList;
struct Settings;

struct Procs {
    Status (*MakeBufferProfile)(Profile** out, const void* bytes, size_t count);
    Status (*ProfileFromCode)(Profile** out, uint32_t code);
    Status (*MonitorProfile)(Profile** out, const char* deviceName);
    Status (*ProfileFromDescription)(Profile** out, const std::string& description);
    void (*ReferenceProfile)(Profile* profile);
    void (*UnReferenceProfile)(Profile* profile);
    Status (*ProfileSize)(Profile* profile, uint32_t* size);
    Status (*ProfileData)(Profile* profile, void* bytes);
    Status (*ProfilesEqual)(Profile* a, Profile* b, bool* equal);
    Status (*QueryProfile)(Profile* profile, uint32_t selector, uint32_t* value);
    Status (*ProfileDescription)(Profile* profile, char16_t* buffer, uint32_t capacity, uint32_t* units);
    Status (*MakeCalCMYK)(Profile** out, const platform::color::CalCMYKRecord& record);
    Status (*BuildDatabase)();
    Status (*MakeProfileList)(ProfileList** out, uint32_t kind);
    Status (*ProfileListCount)(ProfileList* list, uint32_t* count);
    Status (*ProfileListItemDescription)(ProfileList* list, uint32_t index, char16_t* buffer, uint32_t capacity,
                                         uint32_t* units);
    void (*UnReferenceProfileList)(ProfileList* list);
    Status (*GetColorWorkflow)(uintptr_t registration, _t_HWL_FileSpec* spec, uint32_t* a, uint32_t* b, uint32_t* c);
    Status (*SetColorWorkflow)(uintptr_t registration, const _t_HWL_FileSpec* spec, uint32_t, uint32_t);
    Status (*MakePresetList)(PresetList** out, uint32_t kind);
    Status (*PresetListCount)(PresetList* list, uint32_t* count);
    Status (*PresetListItemFile)(PresetList* list, uint32_t index, _t_HWL_FileSpec* spec);
    void (*UnReferencePresetList)(PresetList* list);
    Status (*MakeSettings)(Settings** out, uint32_t kind);
    Status (*LoadSettings)(Settings* settings, const _t_HWL_FileSpec* spec);
    Status (*GetSettingsProfile)(Settings* settings, uint32_t key, Profile** out);
    Status (*GetSettingsUnsigned32)(Settings* settings, uint32_t key, uint32_t* value);
    void (*UnReferenceSettings)(Settings* settings);
    Status (*MakeColorTransform)(Transform** out, Profile* source, Profile* destination, uint32_t intent,
                                 const platform::color::TransformOption* options, uint32_t optionCount);
    void (*UnReferenceTransform)(Transform* transform);
    Status (*ApplyGeneral)(Transform* transform, const platform::color::GeneralBuffer& source,
                           const platform::color::GeneralBuffer& destination, uint32_t rows, uint32_t cols);
};

// The bound table. Throws std::runtime_error("couldn't init CHWL") when the engine
// cannot be bound; a later call tries again.
const Procs& GetProcs();
// The table without the binding check, for releasing what exists only once the
// engine was bound (destructors must not raise).
const Procs& CurrentProcs();
// The engine's own table, which another table may call on to.
const Procs& EngineProcs();
// Binds the library to another table of procedures (null: the engine's own again),
// before other threads call the engine. The table must outlive its use.
void BindProcs(const Procs* procs);
// Forgets the binding, so that the next call binds the engine again: the colour
// engine's stop calls it, since a stopped engine's table is no longer valid.
void UnbindEngine();

constexpr Status kMissingKey = platform::color::status::kMissingKey;
constexpr Status kMemFull = platform::color::status::kMemFull;
constexpr Status kNoUnicode = platform::color::status::kNoUnicode;
constexpr Status kStringOverflow = platform::color::status::kStringOverflow;

}  // namespace hwl
}  // namespace ThumbMetaLib

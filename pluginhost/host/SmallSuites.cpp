// The small host suites: the pixel routine registry, the abort query, purge control,
// the palette answer, and the placeholder suites whose procedures answer 0.
#include "framework/core/SystemHelpers.h"
#include "pixelprocs/Registry.h"
#include "pluginhost/host/SuiteProvider.h"

namespace Honeyvine {

namespace {

intptr_t Zero()
{
    return 0;
}

template <typename Table>
Table ZeroTable()
{
    Table t{};
    for (auto& p : t.procs)
        p = Zero;
    return t;
}

const HVProcSetEntry* AsEntry(const pixelprocs::ProcSetEntry* e)
{
    return reinterpret_cast<const HVProcSetEntry*>(e);
}

static_assert(sizeof(HVProcSetEntry) == sizeof(pixelprocs::ProcSetEntry));

}  // namespace

const HVActionSpecSuite* ActionSpecTable()
{
    static const HVActionSpecSuite table = ZeroTable<HVActionSpecSuite>();
    return &table;
}

const HVColorPickerSuite* ColorPickerTable()
{
    static const HVColorPickerSuite table = ZeroTable<HVColorPickerSuite>();
    return &table;
}

const HVFilterSuite* FilterTable()
{
    static const HVFilterSuite table = [] {
        auto t = ZeroTable<HVFilterSuite>();
        t.procs[6] = nullptr;
        return t;
    }();
    return &table;
}

const HVProgressSuite* ProgressTable()
{
    static const HVProgressSuite table = ZeroTable<HVProgressSuite>();
    return &table;
}

const HVPropertySuite* PropertyTable()
{
    static const HVPropertySuite table = ZeroTable<HVPropertySuite>();
    return &table;
}

const HVImageExtrasSuite* ImageExtrasTable()
{
    static const HVImageExtrasSuite table = [] {
        auto t = ZeroTable<HVImageExtrasSuite>();
        t.procs[10] = nullptr;
        return t;
    }();
    return &table;
}

const HVAbortSuite* AbortTable()
{
    static const HVAbortSuite table = {
        [] { return int32_t(0); },
        [] { return int32_t(Tarvik::IsMainThread() ? 1 : 0); },
    };
    return &table;
}

const HVBottleneckSuite* BottleneckTable()
{
    static const HVBottleneckSuite table = {
        [] { return pixelprocs::ProcSetCount(); },
        [](int32_t index) { return AsEntry(pixelprocs::ProcSetAt(index)); },
        [](uint32_t code) { return AsEntry(pixelprocs::FindProcSet(code)); },
        [](uint32_t code, int32_t version) {
            // The registry's versions are 16-bit: a wider version matches none.
            if (version != int16_t(version))
                return static_cast<HVProc*>(nullptr);
            return reinterpret_cast<HVProc*>(pixelprocs::FindProcTable(code, int16_t(version)));
        },
    };
    return &table;
}

const HVPurgeControlSuite* PurgeControlTable()
{
    static const HVPurgeControlSuite table = {
        [](int32_t amount) { return amount > 0 ? amount : int32_t(0x40000000); },
        [](int32_t value) { return value; },
    };
    return &table;
}

const HVPaletteSuite* PaletteTable()
{
    static const HVPaletteSuite table = {[] { return int32_t(1); }};
    return &table;
}

const HVDusklensSuite* DusklensTable()
{
    // Without a colour engine that can draw to a device, the procedure draws nothing.
    static const HVDusklensSuite table = {
        [](const void*, const int32_t*, int32_t, int32_t, void*) { return HVError(0); },
        nullptr,
    };
    return &table;
}

const HVSwiftpaneSuite* SwiftpaneTable()
{
    static const HVSwiftpaneSuite table{};
    return &table;
}

}  // namespace Honeyvine

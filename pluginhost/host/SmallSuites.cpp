// The small host suites: the pixel routine registry, the abort query, purge control,
// the palette answer, and the placeholder suites whose procedures answer 0.
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/core/SystemHelpers.h"
#include "pixelprocs/Registry.h"
#include "pluginhost/host/DisplayDevice.h"
#include "pluginhost/host/SuiteProvider.h"
#include "thumbmeta/ColorTransform.h"
#include "thumbmeta/HWLBinding.h"

namespace Honeyvine {

namespace {

intptr_t Zero()
{
    return 0;
}

// Each slot of the table's procs array gets Zero, so a plug-in that calls a placeholder receives 0
// instead of jumping through a null pointer.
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

// Only the size is checked, while AsEntry reinterprets the registry's entries in place. The assert
// still passes if fields merely change order, so both structs must be edited together.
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
    // Slot 6 is the one entry left null, so a caller has to test it before calling. The lambda
    // patches the table before it becomes const.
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
            // Without the width test above, version 65537 would narrow to 1 here and fetch the
            // table of version 1.
            return reinterpret_cast<HVProc*>(pixelprocs::FindProcTable(code, int16_t(version)));
        },
    };
    return &table;
}

const HVPurgeControlSuite* PurgeControlTable()
{
    // An amount above 0 comes back unchanged; 0 and negative amounts become 0x40000000, so the
    // first answer is always positive.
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

namespace {

// Most pixels one call converts (a 8192 x 8192 preview).
constexpr int64_t kMaxDisplayPixels = int64_t(1) << 26;

// Borrowed, not owned: a draw loads the pointer once and keeps using it, so the device must
// outlive draws already under way, even after null is stored here.
std::atomic<DisplayDevice*> g_displayDevice{nullptr};

// Converts the chosen part of a 16-bit XYZ map to 8-bit RGB with the display's transform, then
// hands it to the device. Each failing step leaves before DrawPixels, so a failed conversion is
// never shown.
void DrawDisplayPixels(const HVDusklensPixelMap& map, const int32_t* rect, int32_t row, int32_t column,
                       void* deviceContext)
{
    DisplayDevice* device = g_displayDevice.load();
    const int32_t top = rect[0], left = rect[1], bottom = rect[2], right = rect[3];
    const int64_t width = int64_t(right) - left;
    const int64_t height = int64_t(bottom) - top;
    if (width <= 0 || height <= 0 || width * height > kMaxDisplayPixels || map.data == nullptr || top < 0 || left < 0 ||
        width * 4 > INT32_MAX)
        return;
    int32_t x = 0, y = 0;
    if (device == nullptr || !device->Origin(deviceContext, x, y))
        return;
    ThumbMetaLib::ColorTransform* transform =
        ThumbMetaLib::DisplayTransforms::Get().FindForRect(x, y, int32_t(x + width), int32_t(y + height));
    if (transform == nullptr || transform->transform == nullptr)
        return;
    // Four bytes per pixel, at most 256 MiB under kMaxDisplayPixels. The vector starts zeroed and
    // the channels below cover bytes 1 to 3 of a pixel, which leaves byte 0 at 0.
    std::vector<uint8_t> buffer(size_t(width * 4 * height));
    const ThumbMetaLib::hwl::Procs& procs = ThumbMetaLib::hwl::GetProcs();  // raises when there is no engine

    // With rowBytes 600 and columnStep 6, top 2 and left 3 start 1218 bytes into the map. The
    // products are 64-bit so that large maps do not overflow.
    auto* first = static_cast<uint8_t*>(const_cast<void*>(map.data)) + int64_t(map.rowBytes) * top +
                  int64_t(map.columnStep) * left;
    platform::color::GeneralBuffer source{};
    source.space = platform::color::FourCC('X', 'Y', 'Z', ' ');
    source.channels = 3;
    source.sampleSize = 2;
    platform::color::GeneralBuffer destination{};
    destination.space = platform::color::FourCC('R', 'G', 'B', ' ');
    destination.channels = 3;
    destination.sampleSize = 1;
    for (int c = 0; c < 3; ++c) {
        // Samples are interleaved: source channel c begins 2 * c bytes into its pixel, destination
        // channel c at byte 1 + c.
        source.channel[c] = {first + 2 * c, map.rowBytes, map.columnStep, 0};
        destination.channel[c] = {buffer.data() + 1 + c, int32_t(width * 4), 4, 0};
    }
    if (procs.ApplyGeneral(transform->transform, source, destination, uint32_t(height), uint32_t(width)) != 0)
        return;

    device->DrawPixels(deviceContext, column, row, uint32_t(width), uint32_t(height), buffer.data());
}

}  // namespace

void SetDisplayDevice(DisplayDevice* device)
{
    g_displayDevice.store(device);
}

DisplayDevice* GetDisplayDevice()
{
    return g_displayDevice.load();
}

const HVDusklensSuite* DusklensTable()
{
    static const HVDusklensSuite table = {
        [](const void* pixelMap, const int32_t* rect, int32_t row, int32_t column, void* dc) {
            // Whatever fails draws nothing; the answer is always 0.
            try {
                // A failed allocation or a missing engine raises inside this call, and neither may
                // cross into the plug-in's code.
                if (pixelMap && rect && dc)
                    DrawDisplayPixels(*static_cast<const HVDusklensPixelMap*>(pixelMap), rect, row, column, dc);
            } catch (...) {
            }
            return HVError(0);
        },
        nullptr,
    };
    return &table;
}

const HVSwiftpaneSuite* SwiftpaneTable()
{
    // No member is set here, yet the suite is registered under three versions: acquiring it
    // succeeds without offering a usable procedure.
    static const HVSwiftpaneSuite table{};
    return &table;
}

}  // namespace Honeyvine

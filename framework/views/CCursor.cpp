#include "framework/views/CCursor.h"

#include "framework/core/CException.h"
#include "framework/process/Framework.h"

namespace Tarvik {

namespace {

struct StockCursorID {
    uint32_t id;
    uintptr_t stock;
};

constexpr StockCursorID kStockCursorIDs[] = {
    {25000, platform::ui::kIdcArrow},   {25002, platform::ui::kIdcIBeam},       {25004, platform::ui::kIdcCross},
    {25012, platform::ui::kIdcWait},    {25013, platform::ui::kIdcAppStarting}, {25014, platform::ui::kIdcNo},
    {25015, platform::ui::kIdcUpArrow}, {25016, platform::ui::kIdcSizeAll},     {25017, platform::ui::kIdcSizeNs},
    {25018, platform::ui::kIdcSizeWe},  {25019, platform::ui::kIdcSizeNwse},    {25020, platform::ui::kIdcSizeNesw},
};

// Stand-ins for framework cursor resources a program does not carry; every id not listed
// falls back to the arrow.
constexpr StockCursorID kFallbackCursorIDs[] = {
    {25066, platform::ui::kIdcSizeWe},
    // The size bars' cursors: upright bars move sideways, lying bars up and down.
    {25021, platform::ui::kIdcSizeWe},
    {25022, platform::ui::kIdcSizeNs},
};

platform::ui::HCURSOR LoadFrameworkCursor(uint32_t id)
{
    if (uintptr_t stock = CSystemCursor::StockIDOf(id); stock != 0)
        return platform::ui::LoadCursorW(nullptr, stock);
    // A null resource module is the executable, which the window system names by
    // its own handle (null there means the stock set).
    ModuleHandle module = GetResourceModule();
    if (module == nullptr)
        module = GetAppInstance();
    return platform::ui::LoadCursorW(module, id);
}

}  // namespace

CCursor::~CCursor() = default;

void CCursor::Unused() {}

uintptr_t CSystemCursor::StockIDOf(uint32_t id)
{
    for (const StockCursorID& entry : kStockCursorIDs)
        if (entry.id == id)
            return entry.stock;
    return 0;
}

uintptr_t CSystemCursor::FallbackStockIDOf(uint32_t id)
{
    for (const StockCursorID& entry : kFallbackCursorIDs)
        if (entry.id == id)
            return entry.stock;
    return platform::ui::kIdcArrow;
}

CSystemCursor::CSystemCursor(uint32_t id) : handle_(LoadFrameworkCursor(id)), id_(id)
{
    ThrowIfNull(handle_);
}

CSystemCursor::CSystemCursor(uint32_t id, EFallBack) : handle_(LoadFrameworkCursor(id)), id_(id)
{
    if (handle_ == nullptr)
        handle_ = platform::ui::LoadCursorW(nullptr, FallbackStockIDOf(id));
    ThrowIfNull(handle_);
}

CSystemCursor::~CSystemCursor()
{
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    if (handle_ != nullptr)
        (void)platform::ui::DestroyCursor(handle_);
}

void CSystemCursor::SetCurrent()
{
    platform::ui::SetCursor(handle_);
}

namespace {

// A missing resource gives its stock stand-in. Should even that fail, the static is not
// made and the next call constructs it again, so no caller sees a cursor without a handle.
template <uint32_t ID>
CSystemCursor& SharedCursor()
{
    static CSystemCursor cursor(ID, CSystemCursor::kFallBack);
    return cursor;
}

}  // namespace

CSystemCursor& GetArrowCursor()
{
    return SharedCursor<25000>();
}
CSystemCursor& GetIBeamCursor()
{
    return SharedCursor<25002>();
}
CSystemCursor& GetCrossCursor()
{
    return SharedCursor<25004>();
}
CSystemCursor& GetCursor25005()
{
    return SharedCursor<25005>();
}
CSystemCursor& GetCursor25006()
{
    return SharedCursor<25006>();
}
CSystemCursor& GetCursor25008()
{
    return SharedCursor<25008>();
}
CSystemCursor& GetCursor25009()
{
    return SharedCursor<25009>();
}
CSystemCursor& GetSizeNWSECursor()
{
    return SharedCursor<25019>();
}
CSystemCursor& GetSizeNESWCursor()
{
    return SharedCursor<25020>();
}
CSystemCursor& GetCursor25021()
{
    return SharedCursor<25021>();
}
CSystemCursor& GetCursor25022()
{
    return SharedCursor<25022>();
}
CSystemCursor& GetCursor25046()
{
    return SharedCursor<25046>();
}
CSystemCursor& GetCursor25066()
{
    return SharedCursor<25066>();
}
CSystemCursor& GetScrubCursor()
{
    return SharedCursor<25066>();
}

void SetArrowCursor()
{
    GetArrowCursor().SetCurrent();
}

}  // namespace Tarvik

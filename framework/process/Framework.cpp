/*
 * Starts and stops the framework, and answers its questions about modules, resources and modal
 * state. InitFramework installs the local key, cursor, display and string-table functions as
 * sources, which the core then calls instead of reaching the window system itself. Resource reads
 * go through CResourceModule to ResourcesOf, which picks the executable's set, the in-memory set
 * or a shared object's file. g_resourceModule holds either null or the in-memory tag, and
 * g_resourcesLock guards the sets behind them.
 */
#include "framework/process/Framework.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "framework/core/CDisplayInfo.h"
#include "framework/core/CService.h"
#include "framework/core/CStringTable.h"
#include "framework/core/Memory.h"
#include "framework/core/SystemHelpers.h"
#include "framework/process/ViewLayer.h"
#include "platform/os/Environment.h"
#include "platform/os/Module.h"
#include "platform/resources/ModuleResources.h"
#include "platform/ui/Ui.h"

namespace Tarvik {

namespace ui = platform::ui;

namespace {

std::atomic<ModuleHandle> g_resourceModule{nullptr};

// ---- sources the window system gives the core ----

uint16_t WindowKeyState(uint32_t virtualKey, bool asOfMessage)
{
    uint16_t state = asOfMessage ? ui::GetKeyState(virtualKey) : ui::GetAsyncKeyState(virtualKey);
    return state;
}
void CursorPosition(int32_t& x, int32_t& y)
{
    ui::Point p = ui::GetCursorPos();
    x = p.x;
    y = p.y;
}
const CInputSource kInput{&WindowKeyState, &ui::AreMouseButtonsSwapped, &CursorPosition};

// A null monitor asks for the primary one. When the query fails, the answer is false and info
// keeps its former contents.
bool DisplaySource(const void* monitor, CDisplayInfo& info)
{
    ui::Handle handle =
        monitor != nullptr ? static_cast<ui::Handle>(const_cast<void*>(monitor)) : ui::GetPrimaryMonitor();
    ui::MonitorInfo m;
    if (!ui::GetMonitorInfo(handle, m))
        return false;
    info.monitorRect = CDisplayRect{m.monitor.left, m.monitor.top, m.monitor.right, m.monitor.bottom};
    info.workArea = CDisplayRect{m.work.left, m.work.top, m.work.right, m.work.bottom};
    info.workArea2 = info.workArea;
    info.bitsPerPixel = m.bitsPerPixel;
    info.resolutionX = m.dpiX;
    info.resolutionY = m.dpiY;
    // A primary display with 32 bits per pixel gets both flags; one with exactly 8 bits gets only
    // kPrimary, since the colour test is strictly greater.
    info.flags = (m.primary ? uint32_t{CDisplayInfo::kPrimary} : 0u) |
                 (m.bitsPerPixel > 8 ? uint32_t{CDisplayInfo::kColor} : 0u);
    return true;
}

void LoadStringResources(CStringTable& table)
{
    // GetResourceModule answers null or the in-memory tag, so the calls below share one kept set
    // and do not reopen a file for each string table.
    CResourceModule module{GetResourceModule(), false};
    CMemoryBlock block;
    for (uint32_t i = 0, n = module.Count("ZStr"); i < n; ++i)
        if (module.LoadByIndex(block, "ZStr", i, false))
            table.LoadResource(block.GetData(), block.GetSize());
}

// Resources of each module file, read once; a module's file does not change while
// it is loaded.
std::mutex g_resourcesLock;
std::unique_ptr<platform::resources::ModuleResources> g_memoryResources;
// The handle under which the in-memory set answers; never a real module.
int g_memoryModuleTag;

// Answers null when the resources cannot be opened. For a shared object the pointer lasts only
// until the same thread asks for another one, because the thread's single holder is then replaced.
const platform::resources::ModuleResources* ResourcesOf(ModuleHandle module)
{
    static std::unique_ptr<platform::resources::ModuleResources> self;
    static bool selfRead = false;
    std::lock_guard<std::mutex> hold(g_resourcesLock);
    int error = 0;
    // The tag is only an address to compare with, so it must be caught before the paths that treat
    // the handle as a loaded module.
    if (module == &g_memoryModuleTag)
        return g_memoryResources.get();
    if (module == nullptr) {
        if (!selfRead)
            self = platform::resources::ModuleResources::OpenSelf(error);
        // Set even when opening failed, so a failure is remembered as null and the file is not
        // tried again.
        selfRead = true;
        return self.get();
    }
    // Shared objects are rare here: read them each time.
    static thread_local std::unique_ptr<platform::resources::ModuleResources> other;
    other = platform::resources::ModuleResources::Open(GetModuleFileName(module), error);
    return other.get();
}

}  // namespace

void InitFramework()
{
    SetMainThread();
    PrepareObjectHeap();
    SetInputSource(&kInput);
    CDisplayInfo::SetSource(&DisplaySource);
    CStringTable::SetResourceSource(&LoadStringResources);
    InstallAlertHooks();
    // Also makes the process statics, through MakeProcessStatics, before the builder registry.
    ForceLinkBuilders();
}

void TerminateFramework()
{
    CService::ShutdownAll();
}

ModuleHandle GetAppInstance()
{
    static ModuleHandle instance = platform::os::ProgramModule();
    return instance;
}

ModuleHandle GetResourceModule()
{
    return g_resourceModule.load();
}

bool UseResourcesFromMemory(const uint8_t* bytes, size_t size)
{
    // Parsed into a local first, so damaged bytes leave the set in use and the current handle as
    // they were.
    std::unique_ptr<platform::resources::ModuleResources> resources =
        platform::resources::ModuleResources::FromContainers(bytes, size);
    if (!resources)
        return false;
    {
        std::lock_guard<std::mutex> hold(g_resourcesLock);
        g_memoryResources = std::move(resources);
    }
    // Published after the set is stored, so whoever reads the tag finds a set behind it.
    // UseModuleResources goes the other way: handle first, then the set.
    g_resourceModule.store(&g_memoryModuleTag);
    return true;
}

void UseModuleResources()
{
    g_resourceModule.store(nullptr);
    std::lock_guard<std::mutex> hold(g_resourcesLock);
    g_memoryResources.reset();
}

// The process heap is the C library's; there is no separate handle.
void* GetProcessHeapHandle()
{
    static int heap;
    return &heap;
}

std::string GetModuleFileName(ModuleHandle module)
{
    // The in-memory set has no file, and its tag must not reach the loader's path lookup.
    if (module == &g_memoryModuleTag)
        return {};
    if (module != nullptr && module != GetAppInstance())
        return platform::os::ModuleFilePath(module);
    return platform::os::ProgramPath();
}

void GetStartupInfo(CStartupInfo& info)
{
    info = CStartupInfo{};
    info.size = 68;
}

bool IsModal()
{
    return GetDesktopState().modalCount != 0;
}

uint32_t CResourceModule::Count(const char* type) const
{
    const platform::resources::ModuleResources* resources = ResourcesOf(module);
    return resources != nullptr && type != nullptr ? static_cast<uint32_t>(resources->Count(type)) : 0;
}

namespace {

// The size goes to the block as 32 bits, so anything larger is refused like a missing resource:
// the block is emptied and the answer is false.
bool CopyResourceInto(CBlock& block, const platform::resources::Resource* found)
{
    if (found == nullptr || found->data.size() > UINT32_MAX) {
        block.SetSize(0, false);
        return false;
    }
    uint32_t size = static_cast<uint32_t>(found->data.size());
    block.SetSize(size, false);
    // An empty resource still answers true; only the copy is skipped.
    if (size != 0)
        block.SetData(found->data.data(), 0, size);
    return true;
}

}  // namespace

bool CResourceModule::LoadByIndex(CBlock& block, const char* type, uint32_t index, bool /*free*/) const
{
    const platform::resources::ModuleResources* resources = ResourcesOf(module);
    return CopyResourceInto(block, resources != nullptr && type != nullptr ? resources->ByIndex(type, index) : nullptr);
}

bool CResourceModule::LoadByID(CBlock& block, const char* type, uint16_t id, bool /*free*/) const
{
    const platform::resources::ModuleResources* resources = ResourcesOf(module);
    return CopyResourceInto(block, resources != nullptr && type != nullptr ? resources->ById(type, id) : nullptr);
}

bool CResourceModule::LoadByName(CBlock& block, const char* type, const char* name, bool /*free*/) const
{
    const platform::resources::ModuleResources* resources = ResourcesOf(module);
    return CopyResourceInto(
        block, resources != nullptr && type != nullptr && name != nullptr ? resources->ByName(type, name) : nullptr);
}

}  // namespace Tarvik

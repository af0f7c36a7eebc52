// Cursors: the stock set, cursors read from a module's "CURS" resources, and the
// current cursor. Headless, a cursor is only its identity.
#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "platform/os/Environment.h"
#include "platform/os/Module.h"
#include "platform/resources/ModuleResources.h"
#include "platform/ui/HandleTable.h"
#include "platform/ui/State.h"

namespace platform::ui {
namespace {

// Hands out cursor handles from two sources and tracks the current one. LoadCursorW picks the
// source: a null module leads to the stock table, where a cursor gets its handle on first request
// and keeps it; any other module has its resource file checked before a new heap record is made.
// SetCursor and DestroyCursor turn a handle back into its record under StateLock(), and the stock
// flag there decides whether destroying frees anything.
struct Cursor {
    uintptr_t id = 0;
    bool stock = false;
};

constexpr std::array<uintptr_t, 12> kStockIds = {kIdcArrow,   kIdcIBeam,    kIdcWait,     kIdcCross,
                                                 kIdcUpArrow, kIdcSizeNwse, kIdcSizeNesw, kIdcSizeWe,
                                                 kIdcSizeNs,  kIdcSizeAll,  kIdcNo,       kIdcAppStarting};

// The stock cursors live as long as the program; their records need no heap, so
// nothing of them is freed at exit while the handle table may still name them.
Cursor g_stockCursors[kStockIds.size()];
Handle g_stockHandles[kStockIds.size()];  // under StateLock()

Handle g_currentCursor = nullptr;  // under StateLock()

Cursor* CursorOfLocked(Handle handle)
{
    return static_cast<Cursor*>(detail::LookupHandle(handle, detail::HandleKind::kCursor));
}

Handle StockCursor(uintptr_t id)
{
    for (size_t i = 0; i < kStockIds.size(); ++i) {
        if (kStockIds[i] != id)
            continue;
        std::lock_guard<std::mutex> hold(detail::StateLock());
        Handle& slot = g_stockHandles[i];
        // The slot is filled on the first request and reused afterwards, which keeps a stock
        // handle the same on every call.
        if (slot == nullptr) {
            g_stockCursors[i] = Cursor{id, true};
            slot = detail::AllocateHandle(detail::HandleKind::kCursor, &g_stockCursors[i]);
        }
        return slot;
    }
    return nullptr;
}

std::string ModuleFile(void* module)
{
    if (module == platform::os::ProgramModule())
        return platform::os::ProgramPath();
    return platform::os::ModuleFilePath(module);
}

bool ModuleHasCursor(void* module, uintptr_t id)
{
    std::string path = ModuleFile(module);
    if (path.empty())
        return false;
    int error = 0;
    auto resources = platform::resources::ModuleResources::Open(path, error);
    const platform::resources::Resource* found =
        resources != nullptr ? resources->ById("CURS", static_cast<uint32_t>(id)) : nullptr;
    // A resource with no data counts as missing, as does a file that would not open.
    return found != nullptr && !found->data.empty();
}

}  // namespace

HCURSOR LoadCursorW(void* module, uintptr_t id)
{
    if (module == nullptr)
        return StockCursor(id);
    // The range test comes first, so an id of 0 or 0x10000 is refused without opening the file.
    // The file is read before the lock is taken.
    if (id == 0 || id > 0xFFFF || !ModuleHasCursor(module, id))
        return nullptr;
    std::lock_guard<std::mutex> hold(detail::StateLock());
    return detail::AllocateHandle(detail::HandleKind::kCursor, new Cursor{id, false});
}

HCURSOR LoadCursorA(void* module, uintptr_t id)
{
    return LoadCursorW(module, id);
}

HCURSOR SetCursor(HCURSOR cursor)
{
    std::lock_guard<std::mutex> hold(detail::StateLock());
    // Null passes as a request for no cursor; an unknown handle leaves the current one in place.
    if (cursor != nullptr && CursorOfLocked(cursor) == nullptr)
        return nullptr;
    Handle previous = g_currentCursor;
    g_currentCursor = cursor;
    return previous;
}

HCURSOR GetCursor()
{
    std::lock_guard<std::mutex> hold(detail::StateLock());
    return g_currentCursor;
}

bool DestroyCursor(HCURSOR cursor)
{
    std::lock_guard<std::mutex> hold(detail::StateLock());
    Cursor* c = CursorOfLocked(cursor);
    if (c == nullptr)
        return false;
    // Stock records are static array elements, so they must never reach the delete below.
    if (c->stock)
        return true;
    // Cleared before the handle is freed, so GetCursor cannot answer a dead handle.
    if (g_currentCursor == cursor)
        g_currentCursor = nullptr;
    detail::FreeHandle(cursor);
    delete c;
    return true;
}

}  // namespace platform::ui

// Mouse cursors: the abstract cursor, the system and resource cursors behind it, and
// the process's shared cursors, each made on first use and kept until exit.
#pragma once

#include <cstdint>

#include "platform/ui/Cursors.h"

namespace Tarvik {

class CCursor {
public:
    CCursor() = default;
    CCursor(const CCursor&) = delete;
    CCursor& operator=(const CCursor&) = delete;
    virtual ~CCursor();

    virtual void SetCurrent() = 0;
    virtual void Unused();
};

// Ids 25000-25020 that name a stock cursor load it from the window system; every
// other id is a cursor resource of the framework's resource module.
class CSystemCursor : public CCursor {
public:
    // Throws the system error when the cursor cannot be loaded.
    explicit CSystemCursor(uint32_t id);
    // A resource id that is missing loads its stand-in stock cursor instead
    // (FallbackStockIDOf); throws only when that fails too.
    enum EFallBack { kFallBack };
    CSystemCursor(uint32_t id, EFallBack);
    ~CSystemCursor() override;

    void SetCurrent() override;

    platform::ui::HCURSOR GetHandle() const { return handle_; }
    uint32_t GetID() const { return id_; }

    // The stock cursor of a framework id, or 0 when the id is a resource.
    static uintptr_t StockIDOf(uint32_t id);
    // The stock cursor that stands in for a missing resource: the arrow unless listed.
    static uintptr_t FallbackStockIDOf(uint32_t id);

private:
    platform::ui::HCURSOR handle_ = nullptr;
    uint32_t id_;
};

// The shared cursors, made on first use. A framework cursor missing from the resources is
// its stock stand-in, so that setting a cursor (a mouse move) never throws.
CSystemCursor& GetArrowCursor();
CSystemCursor& GetIBeamCursor();
CSystemCursor& GetCrossCursor();
CSystemCursor& GetCursor25005();
CSystemCursor& GetCursor25006();
CSystemCursor& GetCursor25008();
CSystemCursor& GetCursor25009();
CSystemCursor& GetSizeNWSECursor();
CSystemCursor& GetSizeNESWCursor();
CSystemCursor& GetCursor25021();
CSystemCursor& GetCursor25022();
CSystemCursor& GetCursor25046();
CSystemCursor& GetCursor25066();
// The scrub cursor of labels that drag a value: framework cursor 25066.
CSystemCursor& GetScrubCursor();

// Makes the shared arrow current; the window layer installs it as the view layer's
// setArrowCursor hook.
void SetArrowCursor();

}  // namespace Tarvik

// Cursors: framework ids to stock cursors or resources, the system error of a
// missing cursor, and the shared cursors made once, a missing resource standing in as a
// stock cursor.
#include <gtest/gtest.h>

#include <cstdint>

#include "framework/core/CException.h"
#include "framework/views/CCursor.h"
#include "platform/os/Module.h"
#include "platform/ui/Ui.h"

namespace {

using Tarvik::CSystemCursor;
using Tarvik::CSystemError;
namespace ui = platform::ui;

struct StockCase {
    uint32_t id;
    uintptr_t stock;  // the window system's documented number
};

// Framework id to stock cursor, as the window system numbers them.
constexpr StockCase kStockCases[] = {
    {25000, 32512}, {25002, 32513}, {25004, 32515}, {25012, 32514}, {25013, 32650}, {25014, 32648},
    {25015, 32516}, {25016, 32646}, {25017, 32645}, {25018, 32644}, {25019, 32642}, {25020, 32643},
};

TEST(CursorTest, SystemIdsLoadTheirStockCursor)
{
    for (const StockCase& c : kStockCases) {
        CSystemCursor cursor(c.id);
        EXPECT_EQ(cursor.GetHandle(), ui::LoadCursorW(nullptr, c.stock)) << c.id;
        EXPECT_EQ(cursor.GetID(), c.id);
    }
    // The stock set survives its cursors' destruction.
    EXPECT_NE(ui::LoadCursorW(nullptr, 32512), nullptr);
}

TEST(CursorTest, OtherIdsAreResourcesAndMissingOnesThrow)
{
    // 25001 and 25003 sit among the stock ids but are resources; the test program
    // carries only cursor 25046.
    for (uint32_t id : {25001u, 25003u, 25005u, 25011u, 25021u, 25066u}) {
        EXPECT_THROW(CSystemCursor cursor(id), CSystemError) << id;
    }
    CSystemCursor found(25046);
    ASSERT_NE(found.GetHandle(), nullptr);
    // Each load of a resource is a new cursor, distinct from the stock set.
    ui::HCURSOR again = ui::LoadCursorW(platform::os::ProgramModule(), 25046);
    EXPECT_NE(again, nullptr);
    EXPECT_NE(again, found.GetHandle());
    EXPECT_TRUE(ui::DestroyCursor(again));
}

TEST(CursorTest, SetCurrentAndDestruction)
{
    ui::HCURSOR handle = nullptr;
    {
        CSystemCursor cursor(25046);
        handle = cursor.GetHandle();
        cursor.SetCurrent();
        EXPECT_EQ(ui::GetCursor(), handle);
    }
    // The resource cursor went with its object, and with it the current cursor.
    EXPECT_EQ(ui::GetCursor(), nullptr);
    EXPECT_FALSE(ui::DestroyCursor(handle));

    CSystemCursor cross(25004);
    cross.SetCurrent();
    EXPECT_EQ(ui::GetCursor(), ui::LoadCursorW(nullptr, 32515));
    ui::SetCursor(nullptr);
}

struct SharedCase {
    const char* name;
    CSystemCursor& (*accessor)();
    uint32_t id;
    uintptr_t stock;  // 0: a resource of the application
};

const SharedCase kSharedCases[] = {
    {"arrow", &Tarvik::GetArrowCursor, 25000, 32512},         {"I-beam", &Tarvik::GetIBeamCursor, 25002, 32513},
    {"cross", &Tarvik::GetCrossCursor, 25004, 32515},         {"size NW-SE", &Tarvik::GetSizeNWSECursor, 25019, 32642},
    {"size NE-SW", &Tarvik::GetSizeNESWCursor, 25020, 32643}, {"25046", &Tarvik::GetCursor25046, 25046, 0},
};

TEST(SharedCursorTest, MadeOnceAndKept)
{
    for (const SharedCase& c : kSharedCases) {
        CSystemCursor& first = c.accessor();
        CSystemCursor& second = c.accessor();
        EXPECT_EQ(&first, &second) << c.name;
        EXPECT_EQ(first.GetID(), c.id) << c.name;
        ui::HCURSOR handle = first.GetHandle();
        EXPECT_EQ(second.GetHandle(), handle) << c.name;
        if (c.stock != 0) {
            EXPECT_EQ(handle, ui::LoadCursorW(nullptr, c.stock)) << c.name;
        } else {
            EXPECT_NE(handle, nullptr) << c.name;
        }
    }
    Tarvik::SetArrowCursor();
    EXPECT_EQ(ui::GetCursor(), ui::LoadCursorW(nullptr, 32512));
    ui::SetCursor(nullptr);
}

TEST(SharedCursorTest, MissingResourceFallsBackToAStockCursor)
{
    // None of these resources is in the test program: each shared cursor is the stock
    // cursor that stands in for it (the horizontal sizing arrows for the scrub cursor, the
    // arrow otherwise), keeps its framework id and never throws.
    struct Missing {
        CSystemCursor& (*accessor)();
        uint32_t id;
        uintptr_t stock;
    };
    const Missing missing[] = {
        {&Tarvik::GetCursor25005, 25005, 32512},
        {&Tarvik::GetCursor25006, 25006, 32512},
        {&Tarvik::GetCursor25008, 25008, 32512},
        {&Tarvik::GetCursor25009, 25009, 32512},
        {&Tarvik::GetCursor25066, 25066, 32644},
        {&Tarvik::GetScrubCursor, 25066, 32644},
        // The size bars': sideways for upright bars, up and down for lying ones.
        {&Tarvik::GetCursor25021, 25021, 32644},
        {&Tarvik::GetCursor25022, 25022, 32645},
    };
    for (const Missing& m : missing) {
        CSystemCursor* cursor = nullptr;
        EXPECT_NO_THROW(cursor = &m.accessor()) << m.id;
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(cursor->GetID(), m.id);
        EXPECT_EQ(cursor->GetHandle(), ui::LoadCursorW(nullptr, m.stock)) << m.id;
        cursor->SetCurrent();
        EXPECT_EQ(ui::GetCursor(), ui::LoadCursorW(nullptr, m.stock)) << m.id;
    }
    EXPECT_EQ(&Tarvik::GetScrubCursor(), &Tarvik::GetCursor25066());
    ui::SetCursor(nullptr);
    // The plain constructor still reports the missing resource.
    EXPECT_THROW(CSystemCursor cursor(25066), CSystemError);
}

}  // namespace

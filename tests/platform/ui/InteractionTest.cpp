// Cursors, keyboard cues and message boxes.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "MessageLog.h"
#include "platform/os/Module.h"
#include "platform/ui/Ui.h"

namespace platform::ui {
namespace {

using testing_log::Logged;
using testing_log::MessageLog;

TEST(CursorTest, StockCursorsAreSharedAndStay)
{
    // The twelve stock ids, by their documented numbers.
    const uintptr_t kIds[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643, 32644, 32645, 32646, 32648, 32650};
    std::set<HCURSOR> seen;
    for (uintptr_t id : kIds) {
        HCURSOR c = LoadCursorW(nullptr, id);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_EQ(LoadCursorA(nullptr, id), c) << id;
        EXPECT_TRUE(DestroyCursor(c));
        EXPECT_EQ(LoadCursorW(nullptr, id), c) << id;  // still there
        seen.insert(c);
    }
    EXPECT_EQ(seen.size(), std::size(kIds));
    EXPECT_EQ(LoadCursorW(nullptr, 32517), nullptr);
    EXPECT_EQ(LoadCursorW(nullptr, 25005), nullptr);  // a resource id needs its module

    HCURSOR arrow = LoadCursorW(nullptr, kIdcArrow), beam = LoadCursorW(nullptr, kIdcIBeam);
    SetCursor(nullptr);
    EXPECT_EQ(SetCursor(arrow), nullptr);
    EXPECT_EQ(SetCursor(beam), arrow);
    EXPECT_EQ(GetCursor(), beam);
    EXPECT_EQ(SetCursor(reinterpret_cast<HCURSOR>(0x7777)), nullptr);  // not a cursor
    EXPECT_EQ(GetCursor(), beam);
    EXPECT_EQ(SetCursor(nullptr), beam);
}

TEST(CursorTest, ModuleCursorsComeFromItsCursorResources)
{
    void* self = platform::os::ProgramModule();
    HCURSOR a = LoadCursorW(self, 25005);
    ASSERT_NE(a, nullptr);
    HCURSOR b = LoadCursorA(self, 25005);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(LoadCursorW(self, 25006), nullptr);      // empty
    EXPECT_EQ(LoadCursorW(self, 25007), nullptr);      // another type
    EXPECT_EQ(LoadCursorW(self, 25008), nullptr);      // missing
    EXPECT_EQ(LoadCursorW(self, kIdcArrow), nullptr);  // stock ids only without a module
    EXPECT_EQ(LoadCursorW(self, 0x10000 + 25005), nullptr);

    SetCursor(a);
    EXPECT_TRUE(DestroyCursor(a));
    EXPECT_EQ(GetCursor(), nullptr);  // the current cursor went with it
    EXPECT_FALSE(DestroyCursor(a));
    EXPECT_EQ(SetCursor(a), nullptr);
    EXPECT_EQ(GetCursor(), nullptr);
    EXPECT_TRUE(DestroyCursor(b));
}

}  // namespace
}  // namespace platform::ui

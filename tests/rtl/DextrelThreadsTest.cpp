// The library lock across threads: a call from another thread waits while a message box shown
// through the library is up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "rtl/Dextrel.h"

namespace {

namespace ui = platform::ui;

TEST(DextrelThreads, SecondThreadWaitsWhileAMessageBoxIsUp)
{
    std::atomic<bool> boxUp{false}, asking{false}, answeredWhileUp{true};
    std::thread other;
    ui::test::SetMessageBoxScript([&](const ui::LoggedBox&) {
        boxUp = true;
        other = std::thread([&] {
            asking = true;
            (void)RTL_IsRTL();
            answeredWhileUp = boxUp.load();
        });
        while (!asking)
            std::this_thread::yield();
        // Room for a wrong answer to come early; a right one cannot come before the box closes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        boxUp = false;
        return ui::kIdOk;
    });
    EXPECT_EQ(RTL_MessageBoxW(nullptr, u"text", u"caption", 0), ui::kIdOk);
    other.join();
    ui::test::ResetMessageBoxes();
    EXPECT_FALSE(answeredWhileUp);
}

}  // namespace

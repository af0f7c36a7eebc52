// Test programs of the window system alone (no drawing layer linked) say so at start-up:
// their windows are validated and erased by nothing.
#include <gtest/gtest.h>

#include "platform/ui/State.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    platform::ui::detail::RunWithoutDrawingLayer();
    return RUN_ALL_TESTS();
}

// Test programs of windows and the drawing layer without the framework install the
// drawing layer at start-up, as such a program does.
#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    platform::gdi::InstallDrawing();
    return RUN_ALL_TESTS();
}

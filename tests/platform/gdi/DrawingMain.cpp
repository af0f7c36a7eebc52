// Test programs of windows and the drawing layer without the framework install the
// drawing layer and the native controls at start-up, as such a program does.
#include <gtest/gtest.h>

#include "platform/controls/NativeControls.h"
#include "platform/gdi/Gdi.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    platform::gdi::InstallDrawing();
    platform::controls::InstallNativeControls();
    return RUN_ALL_TESTS();
}

// The framework's test programs start as a program that uses the framework does: the
// composition root first, then the tests.
#include <gtest/gtest.h>

#include "framework/containers/InstallFramework.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    Tarvik::InstallFramework();
    return RUN_ALL_TESTS();
}

// The plug-in interface header must also compile as C; this unit checks it as C++ and
// the test plug-ins include it too. What runtime checks remain: suite slot positions.
#include <gtest/gtest.h>

#include <cstddef>

#include "pluginhost/Honeyvine.h"

namespace {

TEST(InterfaceLayoutTest, CodesPackBigEndianCharacters)
{
    EXPECT_EQ(HV_ERR_PARM, 0x5061726D);
    EXPECT_EQ(HV_HEADER_CHECK, 0x4856436B);
    EXPECT_EQ(HV_ERR_MEMORY, -148);
}

TEST(InterfaceLayoutTest, SuiteSlotsSitAtTheirPositions)
{
    EXPECT_EQ(offsetof(HVBasicSuite, Undefined), 6 * sizeof(void*));
    EXPECT_EQ(offsetof(HVAccessSuite, SetCurrentPlugin), 11 * sizeof(void*));
    EXPECT_EQ(offsetof(HVPluginsSuite, TakeFileLists), 25 * sizeof(void*));
    EXPECT_EQ(offsetof(HVPropertiesSuite, FindInList), 14 * sizeof(void*));
    EXPECT_EQ(offsetof(HVRuntimeSuite, GetExecutablePath), 7 * sizeof(void*));
    EXPECT_EQ(offsetof(HVFilesSuite, AddPropertyList), 11 * sizeof(void*));
    EXPECT_EQ(offsetof(HVInterfaceSuite, StartExporters), 3 * sizeof(void*));
}

}  // namespace

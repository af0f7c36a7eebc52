// Module resources of the running executable: counting, loading and the string
// table that the framework fills from its "ZStr" resources.
#include <gtest/gtest.h>

#include "framework/core/CBlock.h"
#include "framework/core/CString.h"
#include "framework/core/CStringTable.h"
#include "framework/process/Framework.h"

namespace Tarvik {
namespace {

class ResourcesTest : public testing::Test {
protected:
    static void SetUpTestSuite() { InitFramework(); }
};

TEST_F(ResourcesTest, CountsAndLoadsInEnumerationOrder)
{
    CResourceModule module{GetResourceModule(), false};
    EXPECT_EQ(module.Count("ZStr"), 2u);
    EXPECT_EQ(module.Count("PNG "), 1u);
    EXPECT_EQ(module.Count("none"), 0u);
    CMemoryBlock block;
    ASSERT_TRUE(module.LoadByIndex(block, "ZStr", 0, true));
    // Named entries come by upper-cased name: "MORE" before "STRINGS".
    EXPECT_EQ(block.GetData()[0], 0xFF);
    EXPECT_EQ(block.GetSize(), 2u + 2u * 30u);
    EXPECT_FALSE(module.LoadByIndex(block, "ZStr", 2, false));
    EXPECT_EQ(block.GetSize(), 0u);
}

TEST_F(ResourcesTest, StringTableReadsTheExecutablesTexts)
{
    CString text("$$$/Test/Greeting=Hello");
    text.Localize();
    EXPECT_EQ(text.ToUTF8(), "Hallo Welt");
    CString missing("$$$/Test/Missing=Default text");
    missing.Localize();
    EXPECT_EQ(missing.ToUTF8(), "Default text");
}

// The table is made by the first text localised, and keeps that text's default. When that
// comes before the resources' source is installed, installing it still brings them in.
TEST_F(ResourcesTest, SourceInstalledLateFillsTheTableThatExists)
{
    CStringTable::ResourceSource source = CStringTable::SetResourceSource(nullptr);
    ASSERT_NE(source, nullptr);
    CStringTable* table = GetStringTable(true);
    table->Clear();
    CString before("$$$/Test/Greeting=Hello");
    before.Localize();
    EXPECT_EQ(before.ToUTF8(), "Hello");

    EXPECT_EQ(CStringTable::SetResourceSource(source), nullptr);
    CString greeting("$$$/Test/Greeting=Hello");
    greeting.Localize();
    EXPECT_EQ(greeting.ToUTF8(), "Hallo Welt");
}

}  // namespace
}  // namespace Tarvik

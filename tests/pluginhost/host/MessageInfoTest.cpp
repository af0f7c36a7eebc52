// The message information store and its suite.
#include <gtest/gtest.h>

#include "pluginhost/host/MessageInfo.h"
#include "pluginhost/host/SuiteProvider.h"

namespace {

using namespace Honeyvine;

constexpr uint32_t kErr = HV_CODE('e', 'r', 'r', ' ');
constexpr uint32_t kProg = HV_CODE('p', 'r', 'o', 'g');

TEST(MessageInfoTest, SetGetRemove)
{
    const HVMessageInfoSuite* s = MessageInfoTable();
    int a = 0, b = 0;
    intptr_t v = 0;
    ASSERT_EQ(s->SetInfo(&a, kErr, 1), HV_NO_ERROR);
    // Same address and code as before: the new value replaces the old, and the later lookup finds
    // 2.
    ASSERT_EQ(s->SetInfo(&a, kErr, 2), HV_NO_ERROR);
    ASSERT_EQ(s->SetInfo(&b, kErr, 3), HV_NO_ERROR);
    ASSERT_EQ(s->GetInfo(&a, kErr, &v), HV_NO_ERROR);
    EXPECT_EQ(v, 2);
    ASSERT_EQ(s->GetInfo(&b, kErr, &v), HV_NO_ERROR);
    EXPECT_EQ(v, 3);
    // A marker that shows a failed lookup leaves the output as it was.
    v = 99;
    EXPECT_EQ(s->GetInfo(&a, kProg, &v), HV_ERR_NO_INFO);
    EXPECT_EQ(v, 99);
    EXPECT_FALSE(s->HasInfo(&v, kErr));
    EXPECT_EQ(s->RemoveInfo(&a, kErr), HV_NO_ERROR);
    EXPECT_FALSE(s->HasInfo(&a, kErr));
    // Removing what is already gone still succeeds, so callers needn't ask HasInfo first.
    EXPECT_EQ(s->RemoveInfo(&a, kErr), HV_NO_ERROR);
    EXPECT_EQ(s->RemoveAllInfo(&b), HV_NO_ERROR);
    EXPECT_EQ(s->GetInfo(&b, kErr, &v), HV_ERR_NO_INFO);
    EXPECT_EQ(s->RemoveAllInfo(&a), HV_NO_ERROR);
    // The count covers the whole store, so a record left behind by another test in this process
    // would fail it too.
    EXPECT_EQ(MessageInfoRecordCount(), 0u);
}

TEST(MessageInfoTest, NullAddressesAnswerMinusOne)
{
    const HVMessageInfoSuite* s = MessageInfoTable();
    int a = 0;
    EXPECT_EQ(s->SetInfo(nullptr, kErr, 1), -1);
    EXPECT_EQ(s->GetInfo(nullptr, kErr, nullptr), -1);
    EXPECT_EQ(s->GetInfo(&a, kErr, nullptr), -1);
    EXPECT_EQ(s->RemoveInfo(nullptr, kErr), -1);
    EXPECT_EQ(s->RemoveAllInfo(nullptr), -1);
    EXPECT_FALSE(s->HasInfo(nullptr, kErr));
}

TEST(MessageInfoTest, OnlyTheOutermostScopeRemoves)
{
    int record = 0;
    {
        MessageInfoScope outer(&record);
        outer.Set(kErr, 1);
        {
            MessageInfoScope inner(&record);
            inner.Set(kProg, 2);
        }
        // The inner scope has closed, but the outer one still holds the same address, so `kProg`
        // survives. When the outer scope closes, both codes go, which the record count of zero
        // confirms.
        EXPECT_TRUE(HasMessageInfo(&record, kProg));
    }
    EXPECT_FALSE(HasMessageInfo(&record, kErr));
    EXPECT_EQ(MessageInfoRecordCount(), 0u);
}

}  // namespace

// The build's promises that the rest of the code relies on.
#include <gtest/gtest.h>

#include <cassert>
#include <climits>
#include <cstdint>

TEST(BuildConfig, AssertionsStayOnInEveryBuild)
{
#ifdef NDEBUG
    FAIL() << "NDEBUG is defined: release builds must keep assertions";
#endif
    EXPECT_DEATH(assert(false && "checked"), "checked");
}

TEST(BuildConfig, TargetIsLp64WithSixteenBitUtf16Units)
{
    EXPECT_EQ(sizeof(void*), 8u);
    EXPECT_EQ(sizeof(long), 8u);
    EXPECT_EQ(sizeof(char16_t), 2u);
    EXPECT_EQ(CHAR_BIT, 8);
}

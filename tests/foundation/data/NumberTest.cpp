/*
 * Checks the number, boolean and null value objects: which of them are shared, how they convert,
 * compare, hash and print. Numbers are made from integers or doubles, and the two kinds have to
 * agree on Equals and, in the tested range, on Hash, since a map may look up one by the other.
 * Many cases are tables of values run through a single loop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/data/Number.h"
#include "foundation/data/String.h"
#include "tests/foundation/ValueTestSupport.h"

namespace {

using namespace qmfoundation;
using data::Double;
using data::Int;
using data::IQMNumber;
using kvtest::Utf8;

class NumberTest : public kvtest::PoolTest {};

TEST_F(NumberTest, SmallIntegersAreSharedAndImmortal)
{
    // Integers from -1 to 9 are single shared objects. Their retain count stays at 2147483647, so
    // releasing them does not destroy them and the value can be read afterwards.
    for (int64_t v = -1; v <= 9; ++v) {
        IQMNumber* a = Int::Create(v);
        EXPECT_EQ(a, Int::Create(v));
        EXPECT_EQ(a->RetainCount(), 2147483647u);
        a->Release();
        a->Release();
        EXPECT_EQ(a->AutoRelease(), a);
        EXPECT_EQ(a->Int64Value(), v);
    }
    // 10 is the first integer above the shared range: each Create gives a new object with count 1
    // that has to be released.
    IQMNumber* ten = Int::Create(10);
    IQMNumber* other = Int::Create(10);
    EXPECT_NE(ten, other);
    EXPECT_EQ(ten->RetainCount(), 1u);
    EXPECT_TRUE(ten->Equals(other));
    ten->Release();
    other->Release();
    EXPECT_EQ(IQMNumber::Zero(), Int::Create(0));
}

TEST_F(NumberTest, DoubleZeroIsTheIntegerZero)
{
    // Both zeros collapse into the shared integer zero. The sign of -0.0 is lost, IsFloat answers
    // false and the text is "0", not the exponent form of a double.
    for (double zero : {0.0, -0.0}) {
        IQMNumber* n = Double::Create(zero);
        EXPECT_EQ(n, IQMNumber::Zero());
        EXPECT_FALSE(n->IsFloat());
        EXPECT_FALSE(n->IsLong());
        EXPECT_EQ(Utf8(n->Description()), "0");
    }
}

TEST_F(NumberTest, Answers)
{
    IQMNumber* big = IQMNumber::MakeInt64(4294967296LL);
    EXPECT_TRUE(big->IsLong());
    EXPECT_EQ(big->IntValue(), 0);  // the low 32 bits of 2^32
    // IsLong marks integers that do not fit 32 bits: 2147483647 still fits, while -2147483649 is
    // one below the smallest that does.
    EXPECT_FALSE(IQMNumber::MakeInt64(2147483647)->IsLong());
    EXPECT_TRUE(IQMNumber::MakeInt64(-2147483649LL)->IsLong());
    EXPECT_EQ(IQMNumber::MakeInt32(-7)->Int64Value(), -7);

    struct Case {
        double value;
        int32_t intValue;
        int64_t int64Value;
    };
    // Truncation toward zero, as a C cast; a value outside 32 bits gives the x86 "integer
    // indefinite" 0x80000000 (what cvttsd2si answers) instead of undefined behaviour.
    const Case cases[] = {{3.9, 3, 3}, {-3.9, -3, -3}, {0.5, 0, 0}, {1e12, INT32_MIN, 1000000000000LL}};
    for (const Case& c : cases) {
        IQMNumber* d = IQMNumber::MakeDouble(c.value);
        EXPECT_TRUE(d->IsFloat());
        // A double answers true to IsLong whatever its size, even for 0.5, so the answer says
        // nothing about its range.
        EXPECT_TRUE(d->IsLong());
        EXPECT_EQ(d->IntValue(), c.intValue) << c.value;
        EXPECT_EQ(d->Int64Value(), c.int64Value) << c.value;
        EXPECT_EQ(d->DoubleValue(), c.value);
    }
}

TEST_F(NumberTest, EqualityAndHashing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        IQMNumber* a;
        IQMNumber* b;
        bool equal;
    };
    // Integers and doubles compare by value. NaN equals NaN here, unlike the C++ operator, so a
    // NaN key can be found again. 123456789012 lies below 2^53 and is therefore exact as a double.
    const Case cases[] = {
        {IQMNumber::MakeInt32(1), IQMNumber::MakeDouble(1.0), true},
        {IQMNumber::MakeInt64(123456789012LL), IQMNumber::MakeInt64(123456789012LL), true},
        {IQMNumber::MakeInt64(123456789012LL), IQMNumber::MakeDouble(123456789012.0), true},
        {IQMNumber::MakeInt32(1), IQMNumber::MakeDouble(1.5), false},
        {IQMNumber::MakeDouble(nan), IQMNumber::MakeDouble(nan), true},
        {IQMNumber::MakeDouble(nan), IQMNumber::MakeDouble(1.0), false},
        {IQMNumber::MakeInt32(2), IQMNumber::MakeInt32(3), false},
        // Beyond 2^53 integers compare exactly, a double only by its value.
        {IQMNumber::MakeInt64(9007199254740993LL), IQMNumber::MakeInt64(9007199254740992LL), false},
    };
    // Each pair is asked both ways, because the receiver may be an integer in one direction and a
    // double in the other.
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].a->Equals(cases[i].b), cases[i].equal) << i;
        EXPECT_EQ(cases[i].b->Equals(cases[i].a), cases[i].equal) << i;
    }
    EXPECT_FALSE(IQMNumber::MakeInt32(1)->Equals(nullptr));
    // Another kind of object is simply unequal, even a string that spells the same number.
    EXPECT_FALSE(IQMNumber::MakeInt32(1)->Equals(kvtest::Str("1")));
}

// An integer hashes to the low 32 bits of its magnitude. A double x hashes to
//   (floor(|x|) mod (2^32 - 1)) - trunc(frac(|x|) * -(2^32 - 1))   in 32 bits,
// so 0.5 gives 0 - trunc(-2147483647.5) = 2147483647, and infinity and NaN (no integer part) 0.
TEST_F(NumberTest, HashValues)
{
    struct Case {
        IQMNumber* number;
        uint32_t hash;
    };
    // The magnitude of INT64_MIN is 2^63, whose low 32 bits are 0, and 4294967297 is 2^32 + 1,
    // which leaves 1. 4294967294 is the last value before the double's modulus wraps: 4294967295.0
    // would give 0 where the integer gives 4294967295.
    const Case cases[] = {
        {IQMNumber::MakeInt32(1), 1},
        {IQMNumber::MakeDouble(1.0), 1},
        {IQMNumber::MakeDouble(0.5), 2147483647u},
        {IQMNumber::MakeInt32(-5), 5},
        {IQMNumber::MakeDouble(-5.0), 5},
        {IQMNumber::MakeInt64(INT64_MIN), 0},
        {IQMNumber::MakeInt64(4294967297LL), 1},
        {IQMNumber::MakeDouble(4294967294.0), 4294967294u},
        {IQMNumber::MakeDouble(std::numeric_limits<double>::infinity()), 0},
        {IQMNumber::MakeDouble(std::numeric_limits<double>::quiet_NaN()), 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].number->Hash(), cases[i].hash) << i;
    // Equal integers and doubles below 4294967295 hash alike.
    for (int64_t v : {2LL, 1000LL, 65537LL, 4294967294LL})
        EXPECT_EQ(IQMNumber::MakeInt64(v)->Hash(), IQMNumber::MakeDouble(static_cast<double>(v))->Hash()) << v;
}

TEST_F(NumberTest, Descriptions)
{
    // "%lld" and "%e" of printf.
    EXPECT_EQ(Utf8(IQMNumber::MakeInt64(-9000000000LL)->Description()), "-9000000000");
    // A double prints with six decimals and an exponent even when a shorter form would do.
    EXPECT_EQ(Utf8(IQMNumber::MakeDouble(1.5)->Description()), "1.500000e+00");
}

TEST_F(NumberTest, BooleansAndNil)
{
    data::IQMBool* yes = data::IQMBool::Get(true);
    // There is one object for each truth value and one for null, so comparing pointers is enough.
    EXPECT_EQ(yes, data::IQMBool::Get(true));
    EXPECT_TRUE(yes->Equals(yes));
    EXPECT_FALSE(yes->Equals(data::IQMBool::False()));
    EXPECT_TRUE(yes->BoolValue());
    EXPECT_FALSE(data::IQMBool::False()->BoolValue());
    EXPECT_EQ(Utf8(yes->Description()), "true");
    EXPECT_EQ(Utf8(data::IQMBool::False()->Description()), "false");
    EXPECT_EQ(data::IQMNull::Get(), data::IQMNull::Get());
    EXPECT_EQ(Utf8(data::IQMNull::Get()->Description()), "null");
}

}  // namespace

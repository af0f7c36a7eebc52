/*
 * Implements the integer, floating, boolean and null value objects. Numbers are made by
 * Int::Create and Double::Create: small integers come from a static table, and a floating zero
 * becomes the integer 0. A count of 0 marks a table entry, and Int's Retain, Release and
 * AutoRelease test for it first, so that such an entry is never counted or deleted. Equality
 * crosses the number classes, which is why the hash of a Double starts from its whole part.
 */
#include "foundation/data/Number.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "foundation/data/String.h"

namespace qmfoundation::data {

namespace {

constexpr int64_t kFirstPreset = -1;
constexpr int64_t kLastPreset = 9;

// Truncation toward zero the way the processor converts: out of range or not a
// number gives the most negative value, never undefined behaviour.
int64_t TruncateToInt64(double value)
{
    // Written as a negated range test so that not-a-number, for which both comparisons are false,
    // lands here too. The upper bound is 2^63 and is itself excluded.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
        return INT64_MIN;
    return static_cast<int64_t>(value);
}

int32_t TruncateToInt32(double value)
{
    // The bounds apply before truncation: -2147483648.5 is accepted and becomes -2147483648.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

IQMString* DescribeAs(const char* format, ...)
{
    char text[32];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        n = 0;
    // vsnprintf answers the length it wanted, not what it stored, so the count is cut to the 31
    // characters that fit.
    return IQMString::Make(text, n < static_cast<int>(sizeof text) ? n : static_cast<int>(sizeof text) - 1,
                           util::ASCII::Shared());
}

}  // namespace

// Static storage for the immortal integers; never destroyed, so they outlive every
// other static user.
struct PresetIntegers {
    static Int* Table()
    {
        alignas(Int) static unsigned char storage[sizeof(Int) * (kLastPreset - kFirstPreset + 1)];
        static Int* table = [] {
            auto* first = reinterpret_cast<Int*>(storage);
            for (int64_t v = kFirstPreset; v <= kLastPreset; ++v)
                new (first + (v - kFirstPreset)) Int(v, 0);
            return first;
        }();
        return table;
    }
};

// ---- number equality ----

bool IQMNumber::Equals(const IQMType* other) const
{
    if (other == this)
        return true;
    auto number = dynamic_cast<const IQMNumber*>(other);
    if (!number)
        return false;
    // Integers are compared as integers because doubles cannot tell all of them apart above 2^53:
    // 9007199254740993 would equal 9007199254740992.
    if (!IsFloat() && !number->IsFloat())
        return Int64Value() == number->Int64Value();
    double a = DoubleValue();
    double b = number->DoubleValue();
    // Two not-a-number values count as equal, unlike with ==, and Double::Hash gives 0 for both.
    if (std::isnan(a) && std::isnan(b))
        return true;
    return a == b;
}

IQMNumber* IQMNumber::MakeInt32(int32_t value)
{
    return QMAutoRelease(Int::Create32(value));
}

IQMNumber* IQMNumber::MakeInt64(int64_t value)
{
    return QMAutoRelease(Int::Create(value));
}

IQMNumber* IQMNumber::MakeDouble(double value)
{
    return QMAutoRelease(Double::Create(value));
}

IQMNumber* IQMNumber::Zero()
{
    return Int::Create(0);
}

// ---- Int ----

IQMNumber* Int::Create(int64_t value)
{
    // The table starts at -1, so the value 5 is entry 6.
    if (value >= kFirstPreset && value <= kLastPreset)
        return PresetIntegers::Table() + (value - kFirstPreset);
    return new Int(value, 1);
}

IQMNumber* Int::Create32(int32_t value)
{
    return Create(value);
}

uint32_t Int::RetainCount() const
{
    uint32_t count = count_.load(std::memory_order_relaxed);
    return count == 0 ? kImmortalRetainCount : count;
}

IQMType* Int::Retain()
{
    if (count_.load(std::memory_order_relaxed) != 0)
        count_.fetch_add(1, std::memory_order_relaxed);
    return this;
}

void Int::Release()
{
    if (count_.load(std::memory_order_relaxed) == 0)
        return;
    // The acquire half lets the last owner see the other owners' writes before it deletes the
    // object.
    uint32_t now = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (static_cast<int32_t>(now) <= 0)
        delete this;
}

IQMType* Int::AutoRelease()
{
    if (count_.load(std::memory_order_relaxed) == 0)
        return this;
    return impl::AutoReleaseDefault(this);
}

uint32_t Int::Hash() const
{
    // Negating in unsigned arithmetic keeps INT64_MIN defined; 3 and -3 share a hash.
    uint64_t magnitude = value_ < 0 ? 0 - static_cast<uint64_t>(value_) : static_cast<uint64_t>(value_);
    return static_cast<uint32_t>(magnitude);
}

IQMString* Int::Description() const
{
    return DescribeAs("%lld", static_cast<long long>(value_));
}

// ---- Double ----

IQMNumber* Double::Create(double value)
{
    if (value == 0.0)
        return Int::Create(0);
    return new Double(value);
}

int32_t Double::IntValue() const
{
    return TruncateToInt32(value_);
}

int64_t Double::Int64Value() const
{
    return TruncateToInt64(value_);
}

// Adds the scaled fraction to the whole part modulo 4294967295, with the sign dropped. For 2.5, h1
// is 2 and h2 is -2147483647 modulo 2^32, so the result is 2147483649; 2.0 has no fraction and
// gives 2, the hash of the integer 2.
uint32_t Double::Hash() const
{
    double x = std::fabs(value_);
    double r = std::floor(x);
    uint32_t h1 = static_cast<uint32_t>(TruncateToInt64(std::fmod(r, 4294967295.0)));
    uint32_t h2 = static_cast<uint32_t>(TruncateToInt64((x - r) * -4294967295.0));
    return h1 - h2;
}

IQMString* Double::Description() const
{
    return DescribeAs("%e", value_);
}

// ---- booleans and nil ----

IQMBool* IQMBool::Get(bool value)
{
    return value ? True() : False();
}

IQMBool* IQMBool::True()
{
    // Made on first use and kept by the static pointer, so repeated calls answer the same object
    // and pointers can be compared.
    static Bool* shared = new Bool(true);
    return shared;
}

IQMBool* IQMBool::False()
{
    static Bool* shared = new Bool(false);
    return shared;
}

IQMString* Bool::Description() const
{
    return impl::QMLiteral::Intern(value_ ? "true" : "false");
}

IQMNull* IQMNull::Get()
{
    static Nil* shared = new Nil();
    return shared;
}

IQMString* Nil::Description() const
{
    return impl::QMLiteral::Intern("null");
}

}  // namespace qmfoundation::data

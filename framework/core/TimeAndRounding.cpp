// The rounding conversions that keep out-of-range values defined.
#include "framework/core/SystemHelpers.h"

#include <cmath>
#include <cstdint>

namespace Tarvik {

namespace {

// Values outside the target range (and NaN) give the processor's "integer
// indefinite" value, the lowest number, instead of undefined behaviour.
int64_t ToInt64(double x)
{
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
        return INT64_MIN;
    return static_cast<int64_t>(x);
}

int32_t ToInt32(double x)
{
    if (!(x >= -2147483648.0 && x < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(x);
}

}  // namespace

double Round(double x)
{
    return x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5);
}
uint32_t SecondsToMilliseconds(double seconds)
{
    return static_cast<uint32_t>(ToInt64(Round(seconds * 1000.0)));
}
int64_t SecondsToMilliseconds64(double seconds)
{
    return ToInt64(Round(seconds * 1000.0));
}
int32_t RoundToInt(double x)
{
    return ToInt32(Round(x));
}
int32_t RoundToInteger(double x)
{
    return RoundToInt(x);
}
int64_t RoundToInt64(double x)
{
    return ToInt64(Round(x));
}
double Floor(double x)
{
    return std::floor(x);
}
double Ceiling(double x)
{
    return std::ceil(x);
}
double PassThroughRound(double x)
{
    return x;
}

namespace {
const double kPi = std::acos(-1.0);
}

double RadiansToDegrees(double x)
{
    return x * 180.0 / kPi;
}
double DegreesToRadians(double x)
{
    return x / 180.0 * kPi;
}

}  // namespace Tarvik

// Arithmetic of layout numbers. Every operation wraps through 32 unsigned bits, so no text can
// make a signed overflow; the language's operators also carry the unset number through.
#pragma once

#include <cstdint>
#include <limits>

namespace Tarvik {

// The number that means "no value given".
inline constexpr int32_t kUnsetNumber = std::numeric_limits<int32_t>::min();

inline bool IsUnset(int32_t number)
{
    return number == kUnsetNumber;
}

namespace Wrap {

inline int32_t Add(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t Sub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

inline int32_t Mul(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

inline int32_t Neg(int32_t a)
{
    return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
}

// Truncating division whose one overflowing case (minimum / -1) wraps, and whose divisor is
// checked by the caller.
inline int32_t Div(int32_t a, int32_t b)
{
    return b == -1 ? Neg(a) : a / b;
}

}  // namespace Wrap

namespace Layout {

inline int32_t Add(int32_t a, int32_t b)
{
    return IsUnset(a) || IsUnset(b) ? kUnsetNumber : Wrap::Add(a, b);
}

inline int32_t Sub(int32_t a, int32_t b)
{
    return IsUnset(a) || IsUnset(b) ? kUnsetNumber : Wrap::Sub(a, b);
}

inline int32_t Mul(int32_t a, int32_t b)
{
    return IsUnset(a) || IsUnset(b) ? kUnsetNumber : Wrap::Mul(a, b);
}

// Division and remainder by zero have no value: they give unset, as does an unset operand.
inline int32_t Div(int32_t a, int32_t b)
{
    if (IsUnset(a) || IsUnset(b) || b == 0)
        return kUnsetNumber;
    return Wrap::Div(a, b);
}

inline int32_t Mod(int32_t a, int32_t b)
{
    if (IsUnset(a) || IsUnset(b) || b == 0)
        return kUnsetNumber;
    return b == -1 ? 0 : a % b;
}

inline int32_t Neg(int32_t a)
{
    return IsUnset(a) ? kUnsetNumber : Wrap::Neg(a);
}

}  // namespace Layout

}  // namespace Tarvik

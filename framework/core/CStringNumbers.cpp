// Number and text conversion of the framework's strings.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <vector>

#include "framework/core/CString.h"
#include "framework/core/SystemHelpers.h"

namespace Tarvik {

namespace {

// The fixed form of a huge value can run to hundreds of digits: the buffer is sized
// from the formatter's own count instead of a fixed 248 bytes.
template <typename... Args>
CString Format(const char* format, Args... args)
{
    // Most numbers fit here, so the heap is used only for long results.
    char small[64];
    int n = std::snprintf(small, sizeof small, format, args...);
    if (n < 0)
        return CString();
    // The count excludes the terminator, so 63 characters fit and 64 do not. A longer text is
    // formatted again into a buffer of exactly n + 1 bytes.
    if (static_cast<size_t>(n) < sizeof small)
        return CString(small, static_cast<uint32_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::snprintf(big.data(), big.size(), format, args...);
    return CString(big.data(), static_cast<uint32_t>(n));
}

double RoundToPlaces(double value, int32_t decimals)
{
    double p = std::pow(10.0, decimals);
    double v = value * p;
    v = value >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
    return v / p;
}

// Created once and kept for the whole process. It makes parsing expect '.' whatever locale the
// program has set.
locale_t CLocale()
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

}  // namespace

CString CString::FromLong(int32_t value)
{
    return Format("%" PRId32, value);
}

CString CString::FromULong(uint32_t value)
{
    return Format("%" PRIu32, value);
}

CString CString::FromDouble(double value)
{
    // Thirteen significant digits hide binary residue: 0.1 + 0.2 prints as 0.3. Very large or
    // small values come out in exponent form.
    return Format("%.13Lg", static_cast<long double>(value));
}

CString CString::FromNumber(double value, int32_t decimals, bool fixed)
{
    // Rounding comes first in both forms. For 2.5 with two decimals, fixed gives "2.50" and the
    // other form "2.5". Negative decimals still round, but print no decimal places.
    double v = RoundToPlaces(value, decimals);
    if (fixed)
        return Format("%.*Lf", static_cast<int>(decimals < 0 ? 0 : decimals), static_cast<long double>(v));
    return Format("%.13Lg", static_cast<long double>(v));
}

CString CString::FromLocalizedDouble(double value)
{
    CString s = FromDouble(value);
    LocalizeDecimalPoint(s);
    return s;
}

CString CString::FromLocalizedNumber(double value, int32_t decimals, bool fixed)
{
    CString s = FromNumber(value, decimals, fixed);
    LocalizeDecimalPoint(s);
    return s;
}

void CString::LocalizeDecimalPoint(CString& text)
{
    uint32_t separator = GetDecimalSeparator();
    if (separator == '.')
        return;
    // Searches from the end and changes one character at most; a text without a point is left as
    // it is.
    Iterator it = text.End();
    if (it.FindBackward('.'))
        text.ReplaceChars(it, 1, separator, 1);
}

// The reverse step before parsing: where the separator is ',', "3,5" becomes "3.5".
void CString::DelocalizeDecimalPoint(CString& text)
{
    uint32_t separator = GetDecimalSeparator();
    if (separator == '.')
        return;
    Iterator it = text.End();
    if (it.FindBackward(separator))
        text.ReplaceChars(it, 1, '.', 1);
}

int32_t CString::ToLong(const CString& text)
{
    uint32_t n = text.GetByteLength();
    if (n == 0)
        return 0;
    const char* p = text.GetBytes();
    uint32_t i = 0;
    bool negative = p[0] == '-';
    if (p[0] == '-' || p[0] == '+')
        ++i;
    // Unsigned, so overflow wraps instead of being undefined. It also lets "-2147483648" through:
    // 2147483648 does not fit int32_t, but its unsigned negation has the right bits.
    uint32_t value = 0;
    for (; i < n; ++i) {
        uint32_t digit = (p[i] >= '0' && p[i] <= '9') ? static_cast<uint32_t>(p[i] - '0') : 0;
        value = value * 10 + digit;
    }
    return static_cast<int32_t>(negative ? 0u - value : value);
}

int32_t ParseInteger(const CString& text)
{
    return CString::ToLong(text);
}

double CString::ToDouble(const CString& text)
{
    // The copy supplies the terminator that strtod_l needs and the record's bytes lack. Text that
    // does not start with a number gives 0.
    std::string s = text.ToUTF8();
    return strtod_l(s.c_str(), nullptr, CLocale());
}

double CString::ParseLocalizedDouble(const CString& text)
{
    CString copy(text);
    DelocalizeDecimalPoint(copy);
    return ToDouble(copy);
}

}  // namespace Tarvik

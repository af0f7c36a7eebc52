#pragma once

// The foundation's printf-style engine. Conversions: "%%", "%@" (an IQMType's
// Description), "%s" (8-bit C string, each byte one unit), "%S" (zero-terminated
// UTF-16), "%c" (low 8 bits of an int), "%C" (low 16 bits), "%d %i %o %u %x %X"
// (one 32-bit int each, whatever "h"/"l" modifiers precede them; "ll" takes a 64-bit
// long long), "%p" (pointer), "%e %E %f %g %G" (double). Null for "%@ %s %S %p"
// prints "(null)". "*" width or precision, "%n" and unknown conversions throw
// QMIllegalArgument. A conversion directive is at most 14 characters.
//
// On LP64, PRId64 and friends expand to "l" forms: never use them here; use "%lld".

#include <cstdarg>

namespace qmfoundation::data {
class IQMString;
class IQMMutableString;
}  // namespace qmfoundation::data

namespace qmfoundation::base {

// Appends the formatted text to `out`. What was appended before a failure stays.
void FormatInto(data::IQMMutableString* out, const data::IQMString* format, va_list args);

}  // namespace qmfoundation::base

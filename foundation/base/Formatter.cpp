/*
 * Expands a printf-style UTF-16 format into a mutable string, reading one variadic argument for
 * each directive other than "%%". FormatInto copies literal runs and hands each directive to
 * SpecParser, which checks it and fills a FormatSpec; Perform then takes the argument and appends
 * its text. Objects, strings and characters are appended directly, without regard to width or
 * precision, while numbers and pointers go through snprintf with a directive rebuilt by CFormatOf.
 * The argument list is passed on by reference, so each step continues where the last one stopped.
 */
#include "foundation/base/Formatter.h"

#include <cstdio>
#include <cstring>

#include "foundation/base/Exceptions.h"
#include "foundation/data/String.h"

namespace qmfoundation::base {

namespace {

// Counts the percent sign and the conversion letter too. Buffers for a directive add one place for
// the terminator.
constexpr int32_t kMaxSpecText = 14;
constexpr int kNumberBuffer = 256;

enum class ArgKind { kInteger, kPointer, kDouble, kObject, kCString, kWString, kChar8, kChar16 };

[[noreturn]] void ThrowInvalidSpec()
{
    QMIllegalArgument::Throw("Invalid format spec");
}

// One conversion directive. `text` is what the format said; the C library sees
// a rewritten copy whose length modifiers match the argument actually passed.
struct FormatSpec {
    char text[kMaxSpecText + 1];
    int32_t length = 0;
    bool leftAdjust = false;
    int64_t width = -1;
    int64_t precision = -1;
    char16_t conversion = u'd';
    ArgKind kind = ArgKind::kInteger;
    int longs = 0;
    int shorts = 0;
    // Everything between "%" and the length modifiers (flags, width, precision).
    int32_t bodyEnd = 0;

    void Append(char16_t unit)
    {
        if (length >= kMaxSpecText)
            ThrowInvalidSpec();
        // The narrowing loses nothing, because callers append only characters already matched
        // against ASCII ones.
        text[length++] = static_cast<char>(unit);
    }
};

// Zero is not listed, as it is read as the first digit of the width. In "%08.3f" the width is 8
// and the kept text still says "08", so the C library pads with zeros. A flag behind a zero, as in
// "%0-5d", is refused.
bool IsFlag(char16_t u)
{
    return u == u'-' || u == u'+' || u == u'#' || u == u' ';
}

bool IsDigit(char16_t u)
{
    return u >= u'0' && u <= u'9';
}

bool KindOf(char16_t u, ArgKind* kind)
{
    switch (u) {
        case u'@': *kind = ArgKind::kObject; return true;
        case u's': *kind = ArgKind::kCString; return true;
        case u'S': *kind = ArgKind::kWString; return true;
        case u'c': *kind = ArgKind::kChar8; return true;
        case u'C': *kind = ArgKind::kChar16; return true;
        case u'd':
        case u'i':
        case u'o':
        case u'u':
        case u'x':
        case u'X': *kind = ArgKind::kInteger; return true;
        case u'p': *kind = ArgKind::kPointer; return true;
        case u'e':
        case u'E':
        case u'f':
        case u'g':
        case u'G': *kind = ArgKind::kDouble; return true;
        default: return false;  // "%n" is refused like any unknown conversion.
    }
}

class SpecParser {
public:
    SpecParser(const data::IQMString* format, int32_t position)
        : format_(format), position_(position), length_(format->Length())
    {
    }

    // Parses behind a "%"; answers the position behind the directive.
    int32_t Parse(FormatSpec& spec)
    {
        spec.Append(u'%');
        while (More() && IsFlag(Peek())) {
            spec.leftAdjust |= Peek() == u'-';
            spec.Append(Take());
        }
        if (More() && Peek() == u'*')
            QMIllegalArgument::Throw("'*' not supported as field width");
        spec.width = Digits(spec, -1);
        if (More() && Peek() == u'.') {
            spec.Append(Take());
            if (More() && Peek() == u'*')
                QMIllegalArgument::Throw("'*' not supported as field precision");
            spec.precision = Digits(spec, 0);
        }
        // Marks where the modifiers begin, so that CFormatOf can drop or replace them. For
        // "%-5lld" it is 3, covering "%-5".
        spec.bodyEnd = spec.length;
        while (More() && (Peek() == u'h' || Peek() == u'l')) {
            (Peek() == u'l' ? spec.longs : spec.shorts)++;
            spec.Append(Take());
        }
        // A format that ends inside a directive, such as one closing with a lone "%", is refused
        // here, before an argument is read.
        if (!More() || !KindOf(Peek(), &spec.kind))
            ThrowInvalidSpec();
        spec.conversion = Take();
        spec.Append(spec.conversion);
        spec.text[spec.length] = '\0';
        return position_;
    }

private:
    bool More() const { return position_ < length_; }
    char16_t Peek() const { return format_->CharAt(position_); }
    char16_t Take() { return format_->CharAt(position_++); }

    // `none` is the answer when no digit follows: a missing width stays -1, while "%.f" gets
    // precision 0, as in C.
    int64_t Digits(FormatSpec& spec, int64_t none)
    {
        int64_t value = none;
        while (More() && IsDigit(Peek())) {
            char16_t digit = Take();
            // Appending first lets the length limit stop a long run of digits before the value
            // could overflow.
            spec.Append(digit);
            value = (value < 0 ? 0 : value) * 10 + (digit - u'0');
        }
        return value;
    }

    const data::IQMString* format_;
    int32_t position_;
    int32_t length_;
};

// The directive as the C library must see it: "ll" for 64-bit integers, the
// "h" forms (which take an int), and no modifier at all for 32-bit integers,
// pointers and doubles.
void CFormatOf(const FormatSpec& spec, char* out)
{
    std::memcpy(out, spec.text, static_cast<size_t>(spec.bodyEnd));
    int32_t n = spec.bodyEnd;
    // The modifiers must agree with the type Perform reads. "%ld" becomes "%d" and takes an int,
    // "%lld" keeps its "ll", and "%hhhd" is cut to "%hhd". A single "l" next to an "h" drops both.
    if (spec.kind == ArgKind::kInteger) {
        if (spec.longs >= 2) {
            out[n++] = 'l';
            out[n++] = 'l';
        } else if (spec.longs == 0) {
            for (int i = 0; i < spec.shorts && i < 2; ++i)
                out[n++] = 'h';
        }
    }
    out[n++] = static_cast<char>(spec.conversion);
    out[n] = '\0';
}

void AppendASCII(data::IQMMutableString* out, const char* text, int length)
{
    if (length > 0)
        out->AppendBytes(text, length, util::ASCII::Shared());
}

void AppendNull(data::IQMMutableString* out)
{
    AppendASCII(out, "(null)", 6);
}

void AppendPrinted(data::IQMMutableString* out, int printed, const char* buffer)
{
    // A C library failure (for instance a width beyond INT_MAX) appends nothing.
    if (printed < 0)
        return;
    // snprintf returns the length the full text would need, not what it stored. For "%300d" that
    // is 300, while the buffer holds 255 characters and the terminator, so 255 are appended.
    AppendASCII(out, buffer, printed < kNumberBuffer ? printed : kNumberBuffer - 1);
}

// Takes the directive's argument from `ap` and appends its text.
void Perform(const FormatSpec& spec, data::IQMMutableString* out, va_list& ap)
{
    // The rebuilt directive is never longer than the original text, so the same size is enough.
    char cformat[kMaxSpecText + 1];
    char buffer[kNumberBuffer];
    // Each case takes exactly one argument, even when it prints "(null)". Leaving one unread would
    // shift the later directives to the wrong arguments.
    switch (spec.kind) {
        case ArgKind::kObject: {
            IQMType* object = va_arg(ap, IQMType*);
            data::IQMString* text = object ? object->Description() : nullptr;
            if (text)
                out->AppendString(text);
            else
                AppendNull(out);
            return;
        }
        case ArgKind::kCString: {
            const char* text = va_arg(ap, const char*);
            if (text)
                out->AppendCString(text, util::ASCII::Shared());
            else
                AppendNull(out);
            return;
        }
        case ArgKind::kWString: {
            const char16_t* text = va_arg(ap, const char16_t*);
            if (text)
                out->AppendWCString(text);
            else
                AppendNull(out);
            return;
        }
        // Small character types are promoted to int in a variadic call, so int is what va_arg must
        // read. The mask keeps the low byte: 0x141 becomes 0x41, an "A".
        case ArgKind::kChar8: out->AppendCharacter(static_cast<char16_t>(va_arg(ap, int) & 0xFF)); return;
        case ArgKind::kChar16: out->AppendCharacter(static_cast<char16_t>(va_arg(ap, int) & 0xFFFF)); return;
        case ArgKind::kInteger:
            CFormatOf(spec, cformat);
            if (spec.longs >= 2)
                AppendPrinted(out, std::snprintf(buffer, sizeof buffer, cformat, va_arg(ap, long long)), buffer);
            else
                AppendPrinted(out, std::snprintf(buffer, sizeof buffer, cformat, va_arg(ap, int)), buffer);
            return;
        case ArgKind::kPointer: {
            void* pointer = va_arg(ap, void*);
            // Handled before snprintf because C leaves the printed form of a pointer to the
            // library.
            if (!pointer)
                return AppendNull(out);
            CFormatOf(spec, cformat);
            AppendPrinted(out, std::snprintf(buffer, sizeof buffer, cformat, pointer), buffer);
            return;
        }
        case ArgKind::kDouble:
            CFormatOf(spec, cformat);
            AppendPrinted(out, std::snprintf(buffer, sizeof buffer, cformat, va_arg(ap, double)), buffer);
            return;
    }
}

}  // namespace

void FormatInto(data::IQMMutableString* out, const data::IQMString* format, va_list args)
{
    if (!out || !format)
        QMNullPtr::Throw();
    // Reading from a copy leaves the caller's list where it was and still the caller's to end. The
    // null check comes first, so it cannot leave a copy open.
    va_list ap;
    va_copy(ap, args);
    // Ends the copied list on every way out, since a refused directive or a failing append leaves
    // by exception.
    struct EndArgs {
        va_list& ap;
        ~EndArgs() { va_end(ap); }
    } endArgs{ap};

    int32_t length = format->Length();
    // Start of the literal text not yet appended. For "a%d%%" the "a" is flushed at index 1, the
    // directive moves both positions to 3, and the escaped percent sign moves them to 5, the end.
    int32_t runStart = 0;
    int32_t i = 0;
    while (i < length) {
        if (format->CharAt(i) != u'%') {
            ++i;
            continue;
        }
        if (i > runStart)
            out->AppendSubstring(format, runStart, i - runStart);
        // Only two adjacent percent signs form the escape. "% %" goes to the parser, which takes
        // the space as a flag and refuses the second sign.
        if (i + 1 < length && format->CharAt(i + 1) == u'%') {
            out->AppendCharacter(u'%');
            i += 2;
            runStart = i;
            continue;
        }
        FormatSpec spec;
        i = SpecParser(format, i + 1).Parse(spec);
        runStart = i;
        Perform(spec, out, ap);
    }
    // Flushes the text behind the last directive, or the whole format when it has none.
    if (length > runStart)
        out->AppendSubstring(format, runStart, length - runStart);
}

}  // namespace qmfoundation::base

/*
 * Presents char text as a string object without converting it up front, and interns literals so
 * that equal bytes share one object. A plain wrapper borrows its text, which must outlive it, and
 * refuses reference counting; Copy turns it into an independent UTF-16 string. Interning looks up
 * a temporary wrapper in one process-wide ordered table and adds a literal with its own bytes if
 * none matches. Each byte reads as one character from 0 to 255.
 */
#include <cstring>
#include <mutex>
#include <set>

#include "foundation/base/Exceptions.h"
#include "foundation/data/String.h"

namespace qmfoundation::impl {

using base::QMNullPtr;
using base::QMOutOfRange;
using base::QMUnsupportedOperation;

namespace {

bool IsPureASCII(const char* text, int32_t length)
{
    for (int32_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) > 127)
            return false;
    }
    return true;
}

int32_t CountedLength(const char* text)
{
    if (!text)
        QMNullPtr::Throw();
    size_t length = std::strlen(text);
    if (length > static_cast<size_t>(INT32_MAX))
        base::QMIllegalArgument::Throw("length < 0");
    return static_cast<int32_t>(length);
}

}  // namespace

// ---- QMASCIIWrapper ----

QMASCIIWrapper::QMASCIIWrapper(const char* text)
    : text_(text), length_(CountedLength(text)), terminated_(true), ascii_(IsPureASCII(text, length_))
{
}

// The text is neither scanned nor assumed to end in a zero. With both flags false, OwnTextServes
// refuses it and the C string calls take the general route in IQMString.
QMASCIIWrapper::QMASCIIWrapper(const char* text, int32_t length)
    : text_(text), length_(length), terminated_(false), ascii_(false)
{
    if (length < 0)
        base::QMIllegalArgument::Throw("length < 0");
    if (length > 0 && !text)
        QMNullPtr::Throw();
}

IQMType* QMASCIIWrapper::Retain()
{
    QMUnsupportedOperation::Throw("qmfoundation::impl::QMASCIIWrapper::Retain");
}

void QMASCIIWrapper::Release()
{
    QMUnsupportedOperation::Throw("qmfoundation::impl::QMASCIIWrapper::Release");
}

IQMType* QMASCIIWrapper::AutoRelease()
{
    QMUnsupportedOperation::Throw("qmfoundation::impl::QMASCIIWrapper::AutoRelease");
}

data::IQMString* QMASCIIWrapper::Copy()
{
    std::u16string units(static_cast<size_t>(length_), u'\0');
    // The cast stops sign extension where char is signed: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    for (int32_t i = 0; i < length_; ++i)
        units[i] = static_cast<unsigned char>(text_[i]);
    return data::UTF16String::Create(units.data(), length_);
}

// The raw pointer may be handed out only if it ends in a zero and its bytes mean the same in the
// wanted encoding, which pure ASCII text does in an ASCII-compatible one. A null encoding gives
// false.
bool QMASCIIWrapper::OwnTextServes(util::IQMEncoding* encoding) const
{
    return terminated_ && ascii_ && encoding && encoding->IsASCIICompatible();
}

const char* QMASCIIWrapper::UTF8String()
{
    if (OwnTextServes(util::UTF8::Shared()))
        return text_;
    return IQMString::UTF8String();
}

const char* QMASCIIWrapper::CString(util::IQMEncoding* encoding)
{
    if (OwnTextServes(encoding))
        return text_;
    return IQMString::CString(encoding);
}

void QMASCIIWrapper::GetCharacters(char16_t* buffer, int32_t start, int32_t count) const
{
    CheckRange(start, count);
    if (count > 0 && !buffer)
        QMNullPtr::Throw();
    for (int32_t i = 0; i < count; ++i)
        buffer[i] = static_cast<unsigned char>(text_[start + i]);
}

char16_t QMASCIIWrapper::CharAt(int32_t index) const
{
    if (index < 0 || index >= length_)
        QMOutOfRange::ThrowIndex(index, 0, length_);
    return static_cast<unsigned char>(text_[index]);
}

bool QMASCIIWrapper::Equals(const IQMType* other) const
{
    if (other == this)
        return true;
    if (auto wrapper = dynamic_cast<const QMASCIIWrapper*>(other))
        return wrapper->length_ == length_ && std::memcmp(wrapper->text_, text_, static_cast<size_t>(length_)) == 0;
    return IQMString::Equals(other);
}

// ---- QMLiteral and the literal table ----

QMLiteral::QMLiteral(const char* text, int32_t length) : QMASCIIWrapper(text, length)
{
    terminated_ = true;
    ascii_ = IsPureASCII(text, length);
}

struct LiteralTable {
    // Shorter first, then bytes compared as unsigned values.
    struct Less {
        using is_transparent = void;
        // Comparing lengths first means memcmp never reads past either text, and puts "b" before
        // "aa". Two texts tie only if all their bytes match, zeros included.
        bool operator()(const QMASCIIWrapper* a, const QMASCIIWrapper* b) const
        {
            if (a->Length() != b->Length())
                return a->Length() < b->Length();
            return std::memcmp(a->Text(), b->Text(), static_cast<size_t>(a->Length())) < 0;
        }
    };

    std::mutex lock;
    std::set<const QMASCIIWrapper*, Less> literals;

    static LiteralTable& Shared()
    {
        // Never destroyed: literals are immortal and may be used during exit.
        static LiteralTable* table = new LiteralTable();
        return *table;
    }

    // Each literal keeps its own zero-terminated copy of the text, so callers may
    // intern text that does not outlive them and the text always ends in a zero.
    static QMLiteral* NewLiteral(const char* text, int32_t length)
    {
        char* copy = new char[static_cast<size_t>(length) + 1];
        std::memcpy(copy, text, static_cast<size_t>(length));
        copy[length] = '\0';
        return new QMLiteral(copy, length);
    }
};

// A length of zero returns before text is looked at, so text may then be null; otherwise the key's
// constructor rejects a null text or a negative length.
data::IQMString* QMLiteral::Intern(const char* text, int32_t length)
{
    if (length == 0)
        return data::IQMString::Empty();
    QMASCIIWrapper key(text, length);
    LiteralTable& table = LiteralTable::Shared();
    // The lock covers both the search and the insertion, so two threads interning the same new
    // text cannot each add a literal.
    std::lock_guard<std::mutex> hold(table.lock);
    auto found = table.literals.find(&key);
    if (found != table.literals.end())
        return const_cast<QMASCIIWrapper*>(*found);
    QMLiteral* literal = LiteralTable::NewLiteral(text, length);
    table.literals.insert(literal);
    return literal;
}

data::IQMString* QMLiteral::Intern(const char* text)
{
    return Intern(text, CountedLength(text));
}

}  // namespace qmfoundation::impl

namespace qmfoundation::data {

IQMString* IQMString::Empty()
{
    // Built directly and kept outside the table, because Intern calls this method for a zero
    // length and would otherwise recurse. The static is initialised once, even with several
    // threads.
    static impl::QMLiteral* empty = impl::LiteralTable::NewLiteral("", 0);
    return empty;
}

}  // namespace qmfoundation::data

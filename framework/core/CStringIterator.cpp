/*
 * Walks UTF-8 text by characters, keeping a byte offset and a character index in step. Next and
 * Previous move by one character, and MoveTo and the searches are built on them, so their cost
 * grows with the distance covered. Lengths and bytes are fetched from the string on each call.
 */
#include <cstring>

#include "framework/core/CString.h"
#include "framework/core/Utf8.h"

namespace Tarvik {

namespace {

const uint8_t* Bytes(const CString& s)
{
    return reinterpret_cast<const uint8_t*>(s.GetBytes());
}

}  // namespace

CString::Iterator::Iterator(const CString& string, uint32_t index) : string_(&string)
{
    MoveTo(index);
}

CString::Iterator::Iterator(const Iterator& other, int32_t delta) : string_(other.string_)
{
    offset_ = other.offset_;
    index_ = other.index_;
    // Added in 64 bits so that a negative result is seen and clamped to 0 instead of wrapping to a
    // huge index.
    int64_t target = static_cast<int64_t>(other.index_) + delta;
    MoveTo(target < 0 ? 0 : static_cast<uint32_t>(target > UINT32_MAX ? UINT32_MAX : target));
}

void CString::Iterator::MoveTo(uint32_t index)
{
    uint32_t count = string_->GetLength();
    // A position beyond the string's present end is useless as a starting point, so the walk
    // begins again at the front.
    if (index == 0 || index_ > count || offset_ > string_->GetByteLength()) {
        offset_ = 0;
        index_ = 0;
        if (index == 0)
            return;
    }
    if (index >= count) {
        MoveToEnd();
        return;
    }
    while (index_ < index)
        Next();
    while (index_ > index)
        Previous();
}

void CString::Iterator::Next()
{
    if (IsAtEnd())
        return;
    // A byte that starts no character is stepped over alone, so the walk always advances.
    uint32_t n = utf8::LeadLength(Bytes(*string_)[offset_]);
    offset_ += n ? n : 1;
    ++index_;
}

void CString::Iterator::Previous()
{
    if (index_ == 0)
        return;
    const uint8_t* p = Bytes(*string_);
    // Backs over continuation bytes: in "a©b" from offset 3 it passes 2 and stops at 1, where '©'
    // starts.
    do {
        --offset_;
    } while (offset_ > 0 && utf8::LeadLength(p[offset_]) == 0);
    --index_;
}

uint32_t CString::Iterator::Current() const
{
    if (IsAtEnd())
        return 0;
    uint32_t n;
    return utf8::Decode(Bytes(*string_) + offset_, n);
}

uint32_t CString::Iterator::NextThenCurrent()
{
    Next();
    return Current();
}

uint32_t CString::Iterator::CurrentThenNext()
{
    uint32_t ch = Current();
    Next();
    return ch;
}

bool CString::Iterator::IsNotLast() const
{
    uint32_t count = string_->GetLength();
    // Also true for an empty string and at the end position.
    return !(count > 0 && index_ == count - 1);
}

void CString::Iterator::MoveToEnd()
{
    offset_ = string_->GetByteLength();
    index_ = string_->GetLength();
}

bool CString::Iterator::FindForward(uint32_t ch)
{
    for (; NotAtEnd(); Next())
        if (Current() == ch)
            return true;
    return false;
}

// Steps back before comparing, so a search may start at End and the starting character itself is
// not tested.
bool CString::Iterator::FindBackward(uint32_t ch)
{
    while (HasPrevious()) {
        Previous();
        if (Current() == ch)
            return true;
    }
    return false;
}

bool CString::Iterator::FindString(const CString& other)
{
    uint32_t n = other.GetByteLength();
    uint32_t length = string_->GetByteLength();
    if (n > 0) {
        // The remaining length is checked first, or memcmp would read past the text. An empty
        // search text is never found; a miss leaves the position at the end.
        for (; NotAtEnd(); Next())
            if (length - offset_ >= n && std::memcmp(string_->GetBytes() + offset_, other.GetBytes(), n) == 0)
                return true;
    }
    MoveToEnd();
    return false;
}

}  // namespace Tarvik

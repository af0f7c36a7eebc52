// Tokens of layout texts. White space is the C locale's set, tested byte by byte so that the
// process locale never changes how a text reads; fixed tokens are plain byte prefixes.
#pragma once

#include <cstddef>
#include <cstring>

namespace Tarvik::LayoutLexer {

inline bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool IsIdentifierStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

inline bool IsIdentifierByte(char c)
{
    return IsIdentifierStart(c) || IsDigit(c);
}

inline void SkipSpace(const char*& cursor)
{
    while (IsSpace(*cursor))
        ++cursor;
}

// Skips white space and the token; the cursor moves only when the token is there.
inline bool Match(const char*& cursor, const char* token)
{
    const char* p = cursor;
    SkipSpace(p);
    size_t length = std::strlen(token);
    if (std::strncmp(p, token, length) != 0)
        return false;
    cursor = p + length;
    return true;
}

// True when, after white space, the next byte is one of the given ones (the end never is).
inline bool PeekAny(const char* cursor, const char* bytes)
{
    SkipSpace(cursor);
    return *cursor != 0 && std::strchr(bytes, *cursor) != nullptr;
}

inline bool ReadIdentifier(const char*& cursor, const char** name, size_t* length)
{
    const char* p = cursor;
    SkipSpace(p);
    if (!IsIdentifierStart(*p))
        return false;
    const char* start = p;
    while (IsIdentifierByte(*p))
        ++p;
    *name = start;
    *length = static_cast<size_t>(p - start);
    cursor = p;
    return true;
}

}  // namespace Tarvik::LayoutLexer

// Localisation of "$$$/<key>=<default>" texts, '^' escapes and '^n' parameters.
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/core/CString.h"
#include "framework/core/CStringTable.h"
#include "framework/core/Utf8.h"

namespace Tarvik {

namespace {

// Atomic because localisation runs on several threads while a translator may be installed. Null
// means none, and default texts are used.
std::atomic<StringTranslator> g_translator{nullptr};

// Any other character counts as 0.
int HexDigit(uint32_t ch)
{
    if (ch >= '0' && ch <= '9')
        return static_cast<int>(ch - '0');
    if (ch >= 'a' && ch <= 'f')
        return static_cast<int>(ch - 'a' + 10);
    if (ch >= 'A' && ch <= 'F')
        return static_cast<int>(ch - 'A' + 10);
    return 0;
}

// The text of an escape '^c', or null when c is no escape.
const char* EscapeText(uint32_t c)
{
    // Letter case can matter: 'O' gives "Control", 'o' gives "control". Results outside ASCII are
    // spelled as UTF-8 bytes, so DecodeEscapes can append them to its output unchanged.
    switch (c) {
        case '!': return "\xC2\xAC";
        case '"':
        case 'U': return "\"";
        case '#': return "\xE2\x8C\x98";
        case '*': return "*";
        case 'A': return "'";
        case 'B': return "\xE2\x80\xA2";
        case 'C': return "\xC2\xA9";
        case 'D': return "\xC2\xB0";
        case 'E': return "\xC3\xAA";
        case 'F': return "/";
        case 'I': return "\xE2\x88\x86";
        case 'L':
        case 'l': return "\\";
        case 'N': return "\r\n";
        case 'O': return "Control";
        case 'o': return "control";
        case 'P': return "Alt";
        case 'p': return "alt";
        case 'Q': return "?";
        case 'R': return "\xC2\xAE";
        case 'S': return "\xE2\x88\x91";
        case 'T': return "\xE2\x84\xA2";
        case 'V': return "|";
        case '[': return "\xE2\x80\x9C";
        case ']': return "\xE2\x80\x9D";
        case '^': return "^";
        case '`': return "`";
        case 'b': return "\b";
        case 'e': return "\xC3\xA9";
        case 'n': return "\n";
        case 'r': return "\r";
        case 't': return "\t";
        case '{': return "\xE2\x80\x98";
        case '}': return "\xE2\x80\x99";
        default: return nullptr;
    }
}

// The largest n gives '^' and ten digits, 12 bytes with the terminator, so 16 are enough.
CString Placeholder(uint32_t n)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "^%" PRIu32, n);
    return CString(buffer);
}

}  // namespace

void SetStringTranslator(StringTranslator translator)
{
    g_translator.store(translator);
}

// Tries the string table, then the translator, then the default after '='. "$$$/A/B=Text" is
// looked up as "/A/B" and falls back to "Text". A text without the "$$$" prefix is left alone, so
// a second call on a resolved text normally changes nothing.
void CString::Localize()
{
    uint32_t n = GetByteLength();
    // The length test comes first because the empty string has null bytes and a shorter one would
    // be read past its end.
    if (n < 3 || std::memcmp(GetBytes(), "$$$", 3) != 0)
        return;
    const char* bytes = GetBytes();
    const char* equals = static_cast<const char*>(std::memchr(bytes + 3, '=', n - 3));
    uint32_t keyEnd = equals ? static_cast<uint32_t>(equals - bytes) : n;
    std::string key(bytes + 3, keyEnd - 3);
    // With no key there is nothing to look up or record, so "$$$=Text" becomes the empty string.
    if (key.empty()) {
        Clear();
        return;
    }
    CStringTable* table = GetStringTable(true);
    CString value;
    if (table && table->Get(key.data(), static_cast<uint32_t>(key.size()), value)) {
        *this = value;
        return;
    }
    StringTranslator translator = g_translator.load();
    // The translator receives the whole "$$$" text, key included. The default is built in a
    // separate string because equals points into this string's own bytes.
    if (translator == nullptr || !translator(*this)) {
        CString text;
        if (equals)
            text.SetUTF8(equals + 1, n - keyEnd - 1);
        text.DecodeEscapes();
        *this = text;
    }
    // Recorded without replace: if another thread or a resource has stored the key since the
    // lookup, that entry stays. Later calls with the key then find the table's text.
    if (table)
        table->Set(key.data(), static_cast<uint32_t>(key.size()), *this, false);
}

void CString::DecodeEscapes()
{
    // Most work is avoided for plain text, and the shared record stays shared.
    if (!Contains("^"))
        return;
    std::string out;
    char unit[6];
    // The string must stay unchanged while the iterator reads it, so the result grows in out and
    // is assigned at the end.
    Iterator it(*this);
    while (it.NotAtEnd()) {
        uint32_t ch = it.CurrentThenNext();
        // A '^' at the very end has nothing to escape and is copied as it is.
        if (ch != '^' || it.IsAtEnd()) {
            out.append(unit, utf8::Encode(ch, unit));
            continue;
        }
        uint32_t c = it.CurrentThenNext();
        if (c == '+') {
            uint32_t value = 0;
            int digits = 0;
            for (; digits < 4 && it.NotAtEnd(); ++digits)
                value = value * 16 + static_cast<uint32_t>(HexDigit(it.CurrentThenNext()));
            if (digits > 0 && digits < 4)
                value *= 16;
            // "^+0041" yields 'A'; a value of zero adds nothing, though its digits are consumed.
            if (value != 0)
                out.append(unit, utf8::Encode(value, unit));
            continue;
        }
        if (const char* text = EscapeText(c)) {
            out += text;
            continue;
        }
        // Unknown escapes keep their '^'. This is what lets parameters such as "^1" survive
        // decoding, so that ReplaceParam can find them afterwards.
        out += '^';
        out.append(unit, utf8::Encode(c, unit));
    }
    SetUTF8(out.data(), static_cast<uint32_t>(out.size()));
}

// The string itself is localised first as well: a "$$$/" template whose parameter
// were filled in before localisation would record the filled-in text under its key.
void CString::ReplaceParam(uint32_t n, const CString& value)
{
    Localize();
    CString localizedValue(value);
    // Localised in a copy because the caller's value is const. Only the first placeholder found is
    // replaced; without one the string stays localised but otherwise unchanged.
    localizedValue.Localize();
    Iterator it(*this);
    CString placeholder = Placeholder(n);
    if (!it.FindString(placeholder))
        return;
    Replace(it, placeholder.GetLength(), localizedValue);
}

bool CString::HasParam(uint32_t n) const
{
    // Searches the text as it stands, without localising it first as ReplaceParam does.
    std::string p = Placeholder(n).ToUTF8();
    return Contains(p.c_str());
}

}  // namespace Tarvik

// The ZString suite and its dictionary suite: reference-counted strings for plug-ins.
// Not meant for concurrent use of one string (plain count, in-place edits).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "framework/core/CString.h"
#include "pluginhost/host/HostErrors.h"
#include "pluginhost/host/SuiteProvider.h"

// What a plug-in's string handle points to. Copying a handle does not count it; each holder pairs
// its own AddRef with a Release.
struct HVZString {
    int32_t count = -1;  // -1 until first counted
    Tarvik::CString text;
};

namespace Honeyvine {

namespace {

// Procedures pass a handle through here before using it, inside GuardSuiteCall so that a throw
// does not reach the plug-in. A handle whose string was already deleted cannot be recognised.
HVZString* Live(HVZStringRef z)
{
    Tarvik::ThrowIfNoMemory(z);
    return z;
}

// A new string goes from -1 to 1, not to 0; after that each call adds one.
void AddRef(HVZString* z)
{
    z->count = z->count < 0 ? 1 : z->count + 1;
}

// From 2 the count drops to 1 and the string lives on; from 1 it drops to 0 and the string is
// deleted, leaving any remaining handle dangling.
void Release(HVZString* z)
{
    if (--z->count <= 0)
        delete z;
}

// Common end of the procedures that create strings. The out pointer is checked before anything is
// allocated, and the caller receives the single reference, which it must release.
HVError Make(HVZStringRef* out, const Tarvik::CString& text)
{
    return GuardSuiteCall([&] {
        Tarvik::ThrowIfNoMemory(out);
        auto* z = new HVZString;
        z->text = text;
        *out = z;
        AddRef(z);
    });
}

// Bools and lengths answer 0 when anything goes wrong.
template <typename Body>
int32_t GuardedValue(Body&& body) noexcept
{
    int32_t answer = 0;
    // The body's exceptions become an error code here. For the procedures that answer a length
    // plus 1, an empty string gives 1, so 0 means failure.
    if (GuardSuiteCall([&] { answer = body(); }) != HV_NO_ERROR)
        return 0;
    return answer;
}

std::string Bytes(const HVZString* z)
{
    return z->text.ToUTF8();
}

void SetBytes(HVZString* z, const std::string& bytes)
{
    z->text.SetUTF8(bytes.c_str(), uint32_t(bytes.size()));
}

Tarvik::CString Ascii(const char* text, size_t length)
{
    return Tarvik::CString(text, uint32_t(length));
}

// value rounded to `places` decimals, half away from zero, then "%.13Lg".
Tarvik::CString FormatNumber(float value, int places)
{
    // For places 2 the scale is 100: 0.125 becomes floor(13.0) / 100 = 0.13, and -0.125 becomes
    // -0.13. The format drops trailing zeros, so 1.5 prints as "1.5", not "1.50".
    const long double scale = std::pow(10.0L, places);
    long double v = value;
    v = v >= 0 ? std::floor(v * scale + 0.5L) / scale : std::ceil(v * scale - 0.5L) / scale;
    char text[64];
    std::snprintf(text, sizeof text, "%.13Lg", v);
    return Tarvik::CString(text);
}

void TrimEllipsis(std::string& s)
{
    // At most one tail goes, because of the return: "Open......" keeps three of its six dots.
    for (const char* tail : {"\xE2\x80\xA6", "..."}) {
        const size_t n = std::strlen(tail);
        if (s.size() >= n && s.compare(s.size() - n, n, tail) == 0) {
            s.erase(s.size() - n);
            return;
        }
    }
}

void TrimSpaces(std::string& s)
{
    // Only the space character counts; tabs stay. Empty or all-space text must leave early, since
    // substr would throw on npos. For "  ab " first is 2 and the last non-space 3, giving length
    // 2.
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) {
        s.clear();
        return;
    }
    s = s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// "&&" stands for "&"; the first single "&" marks the accelerator, and "(&X)" goes whole.
void RemoveAccelerators(std::string& s)
{
    std::string out;
    bool removed = false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        // The pair is tested first so that an escaped "&" does not use up the accelerator: "Save
        // && E&xit" becomes "Save & Exit". Later single ones are kept, so "&A&B" becomes "A&B".
        if (i + 1 < s.size() && s[i + 1] == '&') {
            out += '&';
            ++i;
            continue;
        }
        if (removed) {
            out += '&';
            continue;
        }
        removed = true;
        // In "File(&F)" the "(" is already in out, so it is taken back, and i skips the letter and
        // the ")", leaving "File".
        if (!out.empty() && out.back() == '(' && i + 2 < s.size() && s[i + 2] == ')') {
            out.pop_back();
            i += 2;
        }
    }
    s = out;
}

template <typename Edit>
HVError EditBytes(HVZStringRef z, Edit&& edit)
{
    // The edit works on a UTF-8 copy that is written back last, so an edit that throws leaves the
    // string as it was. Searching bytes for ASCII characters is sound because UTF-8 never uses
    // them inside a longer sequence. Everyone holding the handle sees the result.
    return GuardSuiteCall([&] {
        HVZString* live = Live(z);
        std::string s = Bytes(live);
        edit(s);
        SetBytes(live, s);
    });
}

std::u16string Units(const HVZString* z)
{
    std::u16string units;
    z->text.GetWString(units);
    return units;
}

std::string SystemBytes(const HVZString* z)
{
    return z->text.ToStdString(Tarvik::kCodePageSystem);
}

}  // namespace

const HVZStringSuite* ZStringTable()
{
    // Entries are bound by position, so their order must follow the fields of HVZStringSuite.
    static const HVZStringSuite table = {
        [](const uint16_t* text, intptr_t byteLength, HVZStringRef* out) {
            if (!text || byteLength < 0)
                return HVError(-1);
            // The length is in bytes and a unit takes two: 7 bytes give 3 units, and the odd byte
            // is ignored.
            return Make(out, Tarvik::CString(reinterpret_cast<const char16_t*>(text), uint32_t(byteLength / 2)));
        },
        [](const char* text, intptr_t byteLength, HVZStringRef* out) {
            if (!text || byteLength < 0)
                return HVError(-1);
            return Make(out, Ascii(text, size_t(byteLength)));
        },
        [](const uint8_t* counted, intptr_t, HVZStringRef* out) {
            if (!counted)
                return HVError(-1);
            // The first byte holds the length, so the text starts at the second and has at most
            // 255 bytes.
            return Make(out, Ascii(reinterpret_cast<const char*>(counted + 1), counted[0]));
        },
        [](int32_t value, HVZStringRef* out) { return Make(out, Tarvik::CString::FromLong(value)); },
        [](int32_t value, int16_t places, intptr_t, intptr_t, HVZStringRef* out) {
            // The factor is 1/65536, making the value 16.16 fixed point: 98304 is 1.5.
            const float v = float(value * 1.52587890625e-05);
            return Make(out, FormatNumber(v, places));
        },
        [](double value, HVZStringRef* out) {
            char text[64];
            // Narrowing to float comes first and shows in the 13 digits: 0.1 is written as
            // 0.1000000014901.
            std::snprintf(text, sizeof text, "%.13Lg", static_cast<long double>(float(value)));
            return Make(out, Tarvik::CString(text));
        },
        [] {
            HVZStringRef z = nullptr;
            // With no error code to return, a failure is reported as a null handle.
            return Make(&z, Tarvik::CString()) == HV_NO_ERROR ? z : nullptr;
        },
        [](HVZStringRef source, HVZStringRef* out) {
            // The source is checked on its own first, because the next line reads source->text
            // outside any guard.
            HVError e = GuardSuiteCall([&] { Live(source); });
            return e ? e : Make(out, source->text);
        },
        [](HVZStringRef z, int32_t index, HVZStringRef value) {
            return GuardSuiteCall([&] {
                HVZString* live = Live(z);
                // Both handles are checked before the first edit. Localize then comes before
                // ReplaceParam, so the value goes into the localized text.
                Live(value);
                live->text.Localize();
                live->text.ReplaceParam(uint32_t(index), value->text);
            });
        },
        [](HVZStringRef z) { return EditBytes(z, TrimEllipsis); },
        [](HVZStringRef z) { return EditBytes(z, TrimSpaces); },
        [](HVZStringRef z) { return EditBytes(z, RemoveAccelerators); },
        [](HVZStringRef z) { return GuardSuiteCall([&] { AddRef(Live(z)); }); },
        [](HVZStringRef z) { return GuardSuiteCall([&] { Release(Live(z)); }); },
        [](HVZStringRef z) {
            return GuardedValue([&] {
                const std::string s = Bytes(Live(z));
                // Empty text counts as blank too, since the search also finds nothing there.
                return int32_t(s.find_first_not_of(' ') == std::string::npos);
            });
        },
        [](HVZStringRef z) { return GuardedValue([&] { return int32_t(Live(z)->text.IsEmpty()); }); },
        [](HVZStringRef z, int32_t index) {
            return GuardedValue([&] {
                const std::string param = "^" + std::to_string(index);
                return int32_t(Bytes(Live(z)).find(param) != std::string::npos);
            });
        },
        // Counted in UTF-16 units, which is what AsUnicode writes.
        [](HVZStringRef z) { return GuardedValue([&] { return int32_t(Units(Live(z)).size() + 1); }); },
        [](HVZStringRef z, uint16_t* buffer, int32_t largest) {
            return GuardSuiteCall([&] {
                const std::u16string units = Units(Live(z));
                Tarvik::ThrowIfNoMemory(buffer);
                // The limit leaves out the terminator, so the buffer needs room for largest + 1
                // units: "abcd" with 2 writes a, b and 0. A negative limit counts as 0.
                const size_t n = std::min(units.size(), size_t(std::max(largest, 0)));
                std::memcpy(buffer, units.data(), n * 2);
                buffer[n] = 0;
            });
        },
        [](HVZStringRef z) { return GuardedValue([&] { return int32_t(Live(z)->text.GetByteLength() + 1); }); },
        [](HVZStringRef z, char* buffer, int32_t size) {
            return GuardSuiteCall([&] {
                const std::string bytes = SystemBytes(Live(z));
                Tarvik::ThrowIfNoMemory(buffer);
                if (size < 1)
                    throw std::invalid_argument("buffer without room for its terminator");
                // Here the size includes the terminator: "abcdef" with size 4 writes "abc" and 0.
                // The test above keeps size - 1 from turning into a huge size_t.
                const size_t n = std::min(bytes.size(), size_t(size - 1));
                std::memcpy(buffer, bytes.data(), n);
                buffer[n] = 0;
            });
        },
        [](HVZStringRef z) { return GuardedValue([&] { return int32_t(Live(z)->text.GetByteLength()); }); },
        [](HVZStringRef z, uint8_t* buffer, int32_t largest) {
            return GuardSuiteCall([&] {
                const std::string bytes = SystemBytes(Live(z));
                Tarvik::ThrowIfNoMemory(buffer);
                // The count must fit the leading byte, hence 255. No terminator is written, and
                // the buffer needs one byte beyond the text.
                const size_t n = std::min({bytes.size(), size_t(std::max(largest, 0)), size_t(255)});
                buffer[0] = uint8_t(n);
                std::memcpy(buffer + 1, bytes.data(), n);
            });
        },
    };
    return &table;
}

const HVZStringDictionarySuite* ZStringDictionaryTable()
{
    // The dictionary argument is ignored, so the first two procedures have nothing to do and a
    // lookup depends on the key alone.
    static const HVZStringDictionarySuite table = {
        [](void*) { return HVError(0); },
        [](void*) { return HVError(0); },
        [](void*, const char* key, HVZStringRef* out) {
            if (!key)
                return HVError(-1);
            Tarvik::CString text(key);
            // A key that fails to localize returns its error before Make, so no string is created
            // and out is not written.
            HVError e = GuardSuiteCall([&] { text.Localize(); });
            return e ? e : Make(out, text);
        },
    };
    return &table;
}

}  // namespace Honeyvine

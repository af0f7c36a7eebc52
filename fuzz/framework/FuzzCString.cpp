// UTF-8 text from outside (file names, metadata) through the framework string, and
// string-table resources through their parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/core/CBlock.h"
#include "framework/core/CString.h"
#include "framework/core/CStringTable.h"

// Puts one input through the string's conversions and edits, then gives the same raw bytes to the
// string-table parser. Only the character count is checked; the other calls just have to return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The shift binds first: inputs up to and including 65536 bytes run.
    if (size > 1 << 16)
        return 0;
    Tarvik::CString s;
    s.SetUTF8(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
    uint32_t count = 0;
    for (Tarvik::CString::Iterator it(s); it.NotAtEnd(); it.Next()) {
        it.Current();
        ++count;
    }
    if (count != s.GetLength())
        __builtin_trap();
    std::u16string units;
    s.GetWString(units);
    Tarvik::CString back(units.data(), static_cast<uint32_t>(units.size()));
    Tarvik::CString copy(s);
    // Each edit works on what the one before it left.
    copy.MakeUpper();
    copy.StripMnemonic();
    copy.DecodeEscapes();
    copy.RemoveLastPathComponent();
    Tarvik::CObjectBlock block;
    copy.GetCodePage(block, 1252);
    Tarvik::CStringTable table;
    table.LoadResource(data, size);
    return 0;
}

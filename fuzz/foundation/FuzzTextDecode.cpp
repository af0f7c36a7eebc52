// Text from peers arrives as UTF-8 bytes: decoding must accept or refuse any byte
// sequence without reading past it, and what decodes must encode back within the
// bounds that the encoding promises.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "foundation/data/String.h"

using namespace qmfoundation;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    base::AutoReleaseScope pool;
    util::IQMEncoding* encoding = (data[0] & 1) ? util::ASCII::Shared() : util::UTF8::Shared();
    const uint8_t* bytes = data + 1;
    int32_t count = static_cast<int32_t>(size - 1);

    data::IQMString* text = nullptr;
    try {
        text = data::IQMString::Make(bytes, count, encoding);
    } catch (const base::QMIllegalArgument&) {
    }

    data::IQMMutableString* appended = data::IQMMutableString::Make(0);
    try {
        appended->AppendBytes(bytes, count, encoding);
    } catch (const base::QMIllegalArgument&) {
    }
    if (appended->Length() > count)
        std::abort();
    if (!text)
        return 0;
    if (!text->Equals(appended) || text->Hash() != appended->Hash())
        std::abort();

    // Encode back: every unit converts and fits in MaxBytes.
    int64_t max = util::UTF8::Shared()->MaxBytes(text->Length());
    std::vector<uint8_t> out(static_cast<size_t>(max) + 1);
    int32_t written = 0;
    int32_t converted =
        text->GetBytes(0, text->Length(), util::UTF8::Shared(), 0, out.data(), static_cast<int32_t>(max), &written);
    if (converted != text->Length() || written > max)
        std::abort();
    // A tight maximum cuts on a character boundary and never overruns.
    int32_t half = written / 2;
    int32_t cut = 0;
    text->GetBytes(0, text->Length(), util::UTF8::Shared(), 0, out.data(), half, &cut);
    if (cut > half)
        std::abort();
    return 0;
}

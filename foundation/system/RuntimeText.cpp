#include "foundation/system/RuntimeText.h"

#include <vector>

#include "foundation/data/String.h"
#include "foundation/util/Encoding.h"

namespace qmfoundation::impl {

data::IQMString* CreateStringUTF8(const std::string& text)
{
    return data::IQMString::Create(text.data(), static_cast<int32_t>(text.size()), util::UTF8::Shared());
}

data::IQMString* MakeStringUTF8(const std::string& text)
{
    return QMAutoRelease(CreateStringUTF8(text));
}

std::string StringToUTF8(const data::IQMString* text)
{
    if (!text)
        return {};
    int32_t length = text->Length();
    util::IQMEncoding* utf8 = util::UTF8::Shared();
    std::vector<char> bytes(static_cast<size_t>(utf8->MaxBytes(length)) + 1);
    int32_t written = 0;
    text->GetBytes(0, length, utf8, '?', bytes.data(), static_cast<int32_t>(bytes.size()), &written);
    return std::string(bytes.data(), static_cast<size_t>(written));
}

}  // namespace qmfoundation::impl

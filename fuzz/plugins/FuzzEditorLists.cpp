// Reads outside bytes as an image-editor format plug-in's property list. The list is an
// exact-size heap block, so any read past it is caught.
#include <cstdint>
#include <cstring>
#include <memory>

#include "plugins/adapter/core/FormatList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto copy = std::make_unique<uint8_t[]>(size ? size : 1);
    if (size)
        std::memcpy(copy.get(), data, size);
    if (auto list = EditorAdapter::ParseFormatList(copy.get(), size)) {
        if (list->name.empty() || list->entry.empty())
            __builtin_trap();
        (void)EditorAdapter::JoinExtensions(list->readExtensions);
    }
    return 0;
}

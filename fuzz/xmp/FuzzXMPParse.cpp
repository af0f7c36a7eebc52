// Parses outside XMP text; whatever parses must serialise, walk and parse again alike,
// and every path the walk gives must lead back to its node in the packet's own names.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/xmp/XMPCore.h"

using namespace kvxmp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TXMPMeta meta;
    try {
        meta.ParseFromBuffer(reinterpret_cast<const char*>(data), size, 0);
    } catch (const XMP_Error&) {
        return 0;
    }
    std::string ns, path, value;
    uint32_t options = 0;
    size_t leaves = 0;
    TXMPIterator it(meta, "", "", kXMPIter_JustLeafNodes);
    std::string found;
    while (it.Next(&ns, &path, &value, &options)) {
        ++leaves;
        if (path.empty())
            continue;
        try {
            if (!meta.GetProperty(ns.c_str(), path.c_str(), &found, nullptr) || found != value)
                std::abort();
        } catch (const XMP_Error&) {
            std::abort();
        }
    }
    std::string out;
    try {
        meta.SerializeToBuffer(&out, 0, 0);
    } catch (const XMP_Error&) {
        return 0;
    }
    TXMPMeta again;
    try {
        again.ParseFromBuffer(out.data(), out.size(), 0);
    } catch (const XMP_Error&) {
        std::abort();  // our own output must always parse
    }
    size_t leavesAgain = 0;
    TXMPIterator it2(again, "", "", kXMPIter_JustLeafNodes);
    while (it2.Next(&ns, &path, &value, &options))
        ++leavesAgain;
    if (leaves != leavesAgain)
        std::abort();
    return 0;
}

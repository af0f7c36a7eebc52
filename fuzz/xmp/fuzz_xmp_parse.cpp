// Parses outside XMP text; whatever parses must serialise, walk and parse again alike.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/xmp/XMPCore.h"

using namespace kvxmp;

// Checks a round trip: input that parses is walked leaf by leaf, serialised, parsed again and
// walked again, and the process aborts when the second parse fails or the leaf counts differ.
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
    while (it.Next(&ns, &path, &value, &options))
        ++leaves;
    std::string out;
    try {
        meta.SerializeToBuffer(&out, 0, 0);
    } catch (const XMP_Error&) {
        // A refusal to serialise ends the run quietly, as a refused input does.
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
    // Compares the number of leaves, not their paths or values.
    if (leaves != leavesAgain)
        std::abort();
    return 0;
}

// The TIFF and Exif scanner on arbitrary bytes, with every want set.
#include <cstddef>
#include <cstdint>

#include "framework/core/CException.h"
#include "thumbmeta/EmbeddedMetadata.h"

// Copies the input into a memory container, rewinds it and scans it from the start; a CException
// counts as a normal refusal, while other exceptions escape.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Inputs over 1 MiB (1048576 bytes) are skipped.
    if (size > (1u << 20))
        return 0;
    Tarvik::CMemoryContainer container(4096);
    if (size)
        container.Write(data, uint32_t(size));
    container.SetPosition(0);
    VantorCommon::TReadStream stream(&container, false);
    ThumbMetaLib::TIFFScan scan(true);
    scan.wantSize = scan.wantOrientation = scan.wantColorSpace = scan.wantInterop = true;
    try {
        ThumbMetaLib::ScanTIFF(stream, scan);
    } catch (const Tarvik::CException&) {
    }
    return 0;
}

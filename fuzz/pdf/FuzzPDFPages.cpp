// Mutated PDF documents through the page count and the first-page drawing of the PDF
// format. The library reads files by name, so each input goes through a scratch file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/ScratchFile.h"
#include "platform/pdf/PdfEngine.h"
#include "thumbmeta/formats/PDFFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        platform::pdf::SetDrawTimeLimit(2.0);
        return ThumbMetaLib::InitPdfEngineForThread();
    }();
    if (!ready)
        return 0;
    if (!kvfuzz::WriteScratch(data, size))
        return 0;
    const std::string& path = kvfuzz::ScratchPath();

    ThumbMetaLib::FBPDFFormat format;
    ZFileSpec spec(Tarvik::CString(path.c_str(), uint32_t(path.size())));
    int32_t pages = format.GetPageCount(spec);
    if (pages >= 1) {
        if (auto pixels = format.CreatePageThumbnail(spec, 1, 64)) {
            if (pixels->width > 64 || pixels->height > 64)
                std::abort();
        }
    }
    return 0;
}

// Mutated PDF documents through what the page worker does with them: the page count, the
// first page's size and its drawing, here in the fuzzer's own process so that its
// sanitizers watch the library. The library reads files by name, so each input goes
// through a scratch file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/ScratchFile.h"
#include "platform/pdf/drawing/PdfEngine.h"
#include "thumbmeta/formats/PDFFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace pdf = platform::pdf;
    static bool ready = [] {
        pdf::SetDrawTimeLimit(2.0);
        return ThumbMetaLib::InitPdfEngineForThread();
    }();
    if (!ready)
        return 0;
    if (!kvfuzz::WriteScratch(data, size))
        return 0;
    try {
        pdf::Document document(kvfuzz::ScratchPath());
        if (document.PageCount() < 1)
            return 0;
        pdf::PageRef page(document, 0);
        const pdf::FixedRect device = pdf::TransformRect(page.Matrix(), page.Box());
        uint32_t width = 0, height = 0;
        ThumbMetaLib::PdfDrawSize(pdf::PagePixelExtent(int64_t(device.right) - device.left),
                                  pdf::PagePixelExtent(int64_t(device.top) - device.bottom), 64, &width, &height);
        if (width > 64 || height > 64)
            std::abort();
        if (width == 0 || height == 0)
            return 0;
        std::vector<uint8_t> pixels(size_t(width) * height * 4);
        page.DrawBGRA({0, pdf::Fixed(height << 16), pdf::Fixed(width << 16), 0}, pixels.data(), size_t(width) * 4);
    } catch (const pdf::PdfError&) {
    }
    return 0;
}

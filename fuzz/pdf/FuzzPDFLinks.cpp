// Mutated PDF documents through the link enumeration: open, look at the permissions and
// the catalog, list the links replacing some of them, then save into the scratch file
// and list the links of what was written.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz/ScratchFile.h"
#include "platform/pdf/structure/PdfLinks.h"

namespace {

// Replaces every other link by its reverse, tagged, so that saves move bytes around.
int ListAndReplace(const std::string& path)
{
    platform::pdf::LinkDocument document(path);
    for (int32_t op : {platform::pdf::kOpRead, platform::pdf::kOpAnnotate, platform::pdf::kOpModify})
        (void)document.QueryPermission(op);
    (void)document.CatalogObjectType({"/Perms", "/DocMDP"});
    (void)document.CatalogObjectType({"/AcroForm", "/SigFlags"});
    (void)document.HasAppendOnlySignatures();
    uint16_t major = 0, minor = 0;
    document.Version(&major, &minor);
    int index = 0, replaced = 0;
    document.EnumerateLinks([&](std::string_view link, std::string* replacement) {
        if (index++ % 2 != 0)
            return false;
        replacement->assign(link.rbegin(), link.rend());
        replacement->append("#kv");
        ++replaced;
        return true;
    });
    if (replaced > 0 && document.QueryPermission(platform::pdf::kOpModify) == 0)
        document.Save(1, 4);
    return replaced;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        // A rewrite may grow a little beyond its input; never without bound.
        platform::pdf::LinkDocument::SetWriteLimitForTesting(uint64_t(64) << 20);
        return true;
    }();
    if (!ready || size > (size_t(1) << 20))
        return 0;
    if (!kvfuzz::WriteScratch(data, size))
        return 0;
    const std::string& path = kvfuzz::ScratchPath();
    try {
        if (ListAndReplace(path) > 0)
            ListAndReplace(path);
    } catch (const platform::pdf::PdfError&) {
    }
    return 0;
}

/*
 * Fills a table with the start, register and stop functions of each built-in format, leaving unset
 * the hooks a format does not need. Nothing is called while the table is built.
 */
#include "thumbmeta/formats/FormatModules.h"

#include "thumbmeta/formats/FB3DFormat.h"
#include "thumbmeta/formats/JPEGFileFormat.h"
#include "thumbmeta/formats/PDFFormat.h"
#include "thumbmeta/formats/ScitexFormat.h"
#include "thumbmeta/formats/ShellThumbnail.h"
#include "thumbmeta/formats/TessariumLibFormat.h"

namespace ThumbMetaLib {

std::vector<FormatModule> BuiltInFormatModules()
{
    // The index fixes the order, and the size must cover the highest index used below.
    std::vector<FormatModule> modules(6);
    modules[0].name = "fallback";
    modules[0].start = InstallShellThumbnailHooks;
    modules[1].name = "JPEG";
    modules[1].registerFormat = RegisterJPEGFormat;
    modules[2].name = "image-editor document";
    modules[2].registerFormat = RegisterTessariumLibFormat;
    modules[2].stop = StopImageLibrary;
    modules[3].name = "PDF";
    modules[3].registerFormat = RegisterPdfFormat;
    modules[3].stop = TermPdfEngineForThread;
    modules[4].name = "Scitex";
    modules[4].registerFormat = RegisterScitexFormat;
    modules[5].name = "3D";
    modules[5].registerFormat = RegisterFB3DFormat;
    // The render queue stops after the sessions end, on the instance it made.
    modules[5].stopAfterSessions = [] {
        // Instance returns the base type; the cast holds because it always makes an FB3DFormat,
        // the class that declares StopRendering.
        std::shared_ptr<FBFileFormat> format = FB3DFormat::Instance();
        static_cast<FB3DFormat*>(format.get())->StopRendering();
    };
    return modules;
}

}  // namespace ThumbMetaLib

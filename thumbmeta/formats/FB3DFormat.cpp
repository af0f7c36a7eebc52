/*
 * Registers one shared object that claims the 3D scene extensions and passes a stop request on to
 * the process's render queue.
 */
#include "thumbmeta/formats/FB3DFormat.h"

#include "thumbmeta/FormatRegistry.h"
#include "thumbmeta/Render3D.h"
#include "vantorcommon/Localized.h"

namespace ThumbMetaLib {

FB3DFormat::FB3DFormat()
{
    priority = 0;
    for (const char* extension : {"OBJ", "KMZ", "DAE", "3DS", "U3D"})
        AddExtension(Tarvik::CString(extension));
}

FB3DFormat::~FB3DFormat() = default;

std::shared_ptr<FBFileFormat> FB3DFormat::Instance()
{
    // Built on the first call and shared afterwards, so later callers reach the same object that
    // was registered.
    static std::shared_ptr<FBFileFormat> instance = std::make_shared<FB3DFormat>();
    return instance;
}

Tarvik::CString FB3DFormat::GetKindName() const
{
    return VantorCommon::Localized("$$$/Vantor/FileKind/3D=3D CT image");
}

void FB3DFormat::StopRendering()
{
    Render3DJobQueue::Process().Stop();
}

void RegisterFB3DFormat()
{
    FormatRegistry::Add(FB3DFormat::Instance());
}

}  // namespace ThumbMetaLib

/*
 * Lets callers end their own thread's PDF engine without including PDFFormat.h.
 */
#include "server/PdfThreadState.h"

#include "thumbmeta/formats/PDFFormat.h"

namespace qmvantor {

void EndThreadPdfState()
{
    ThumbMetaLib::TermPdfEngineForThread();
}

}  // namespace qmvantor

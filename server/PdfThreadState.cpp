#include "server/PdfThreadState.h"

namespace qmvantor {

void EndThreadPdfState() {}

}  // namespace qmvantor

#pragma once

// The PDF library's per-thread state, ended by each worker thread before it exits.

namespace qmvantor {

// Ends the calling worker thread's PDF-library state. Nothing is kept per thread
// until the PDF layer is built; workers call it at their end already so that the
// place is there when it is.
void EndThreadPdfState();

}  // namespace qmvantor

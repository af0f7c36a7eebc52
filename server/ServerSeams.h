#pragma once

// Places where the server calls parts that are not in this build yet. Each function
// has the behaviour that the server relies on until the real call replaces it.

namespace qmvantor {

// Ends the calling worker thread's PDF-library state (the PDF library's per-thread
// end; nothing to end until the PDF library exists).
void EndThreadPdfState();

}  // namespace qmvantor

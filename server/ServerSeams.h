#pragma once

// Places where the server calls parts that are not in this build yet. Each function
// has the behaviour that the server relies on until the real call replaces it.

namespace qmvantor {

// Ends the calling worker thread's PDF-library state.
void EndThreadPdfState();

}  // namespace qmvantor

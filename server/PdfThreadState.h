#pragma once

// The PDF library's per-thread state, ended by each worker thread before it exits.

namespace qmvantor {

// Ends the calling worker thread's PDF-library state.
void EndThreadPdfState();

}  // namespace qmvantor

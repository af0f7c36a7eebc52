// Which processor paths the encoder's inner routines take. The plain path is
// the reference that every faster one must match byte for byte; tests cap the
// choice to compare them in one run.
#pragma once

namespace PVJPEG {

enum class EncoderPath { kPlain = 0, kSSE2 = 1, kSSSE3 = 2, kAVX2 = 3, kBest = 4 };

// Caps the path for every encoder in the process; kBest lifts the cap.
void SetEncoderPathLimit(EncoderPath limit);
// The best path this processor runs within the cap.
EncoderPath ActiveEncoderPath();

}  // namespace PVJPEG

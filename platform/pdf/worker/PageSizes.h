#pragma once
// The sizes the service and its page workers agree on: what a thumbnail's page is drawn at
// and what a worker is asked to draw at all. Both sides compute them, so that what a worker
// answers can be checked against what was asked.

#include <cstdint>

namespace platform::pdf {

// The size a page of natural width x height is drawn at for a thumbnail of limit pixels
// (0: no limit): fitted to the limit as Pixels::ScaleToFit rounds, so that a direct drawing
// has the size a scaled one would, then halved until it has at most mostPixels pixels.
// 0 x 0 for an empty page.
void FitPageSize(int64_t width, int64_t height, uint32_t limit, uint64_t mostPixels, uint32_t* outWidth,
                 uint32_t* outHeight);

// Whether a drawing of width x height is one the service asks of a worker at all: each
// side below 2^15, and its BGRA and padded RGB rows within kMaxDrawBytes.
bool DrawableSize(uint64_t width, uint64_t height);

}  // namespace platform::pdf

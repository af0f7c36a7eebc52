#pragma once
// The picture of a layered-image document: its stored composite, or, when the file
// keeps none worth showing, its visible layers composited in order (opacity, fill
// opacity, blend mode, layer masks, clipping groups, folders and pass-through),
// then its spot channels and duotone inks applied.
//
// When the layers stand in for the stored composite: it is missing (the file ends
// where it would begin; a composite that is cut or damaged is an error), the
// document's version record says it was not kept, or it is blank: its transparency
// is zero everywhere, or every one of its planes holds one value throughout. A stored composite with no visible layer to
// replace it, or with layer records that cannot be read, is shown as it is.
//
// For a thumbnail much smaller than the canvas, the layers are reduced by a whole
// factor as they are read and composited at that size (CompositeLayersOnGrid).
//
// Layers are composited at the document's depth: 8-bit documents in 0..255, deeper
// ones in 0..32768, with straight (not premultiplied) colour; the result keeps its
// transparency plane when any pixel is not opaque, for the sink to put over white.

#include <cstdint>
#include <vector>

#include "platform/imaging/Document.h"

namespace ThumbMetaLib {

platform::imaging::Reduced ReduceDocumentPicture(platform::imaging::Document& document, uint32_t size,
                                                 const platform::imaging::ReserveBytes& reserve);

// The stored composite's test above, on its reduction.
bool StoredCompositeIsBlank(const platform::imaging::Reduced& reduced);

// The layers composited at full size as 8-bit planes: the document's colour
// channels, then a transparency plane when some pixel is not opaque. Empty when no
// layer is visible. Raises platform::imaging::DocumentError for records that lie.
std::vector<std::vector<uint8_t>> CompositeLayers(platform::imaging::Document& document,
                                                  const platform::imaging::ReserveBytes& reserve);

// The whole factor by which the layers of a width x height canvas are reduced as they
// are read for a thumbnail that fits size x size: the largest that keeps the reduced
// canvas at least twice the thumbnail's size (1 for size 0). What it costs: blending
// averaged colours differs from averaging blended ones where content changes within
// a grid pixel (fine detail under a non-linear mode), and an edge inside a grid pixel
// is spread over the output pixels that grid pixel touches. What it gains: the
// canvas, folders and blends take the grid's memory and time, not the canvas'.
uint32_t LayerGridFactor(uint32_t width, uint32_t height, uint32_t size);

// The layers composited on the canvas reduced by `factor` (each channel and mask
// averaged as it is read, colour weighted by the layer's transparency), then averaged
// to fit size x size by how much of the canvas each grid pixel shares with each
// output pixel. No plane is ever held at the canvas' full size when factor > 1.
// Planes empty when no layer is visible.
platform::imaging::Reduced CompositeLayersOnGrid(platform::imaging::Document& document, uint32_t size, uint32_t factor,
                                                 const platform::imaging::ReserveBytes& reserve);

}  // namespace ThumbMetaLib

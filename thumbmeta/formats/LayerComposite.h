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

}  // namespace ThumbMetaLib

#pragma once
// Inks of a layered-image document shown on its reduced picture.
//
// Spot channels: a channel value v (255: no ink) covers k = (255 - v) / 255 of the
// pixel with the ink; an ink of solidity s (0..1) over what lies below, o, gives
//     o (1 - k) + k ((1 - s) o i + s i)
// per channel, i being the ink's value in the document's terms (0..1, 1 white; CMYK
// as stored, 1 for no ink): a transparent ink multiplies, a solid one covers.
//
// Duotone, tritone and quadtone: a gray value g (0..255) puts t = 1 - g / 255 of
// every ink on white paper, each ink multiplying what the others left:
//     RGB = product over the inks of (1 - t + t i)
// with linear ink curves. A document whose inks cannot be read stays gray.

#include "platform/imaging/Document.h"

namespace ThumbMetaLib {

void ApplyDocumentInks(const platform::imaging::Document& document, platform::imaging::Reduced& picture);

// An ink colour (colour space and components as the format stores them) as RGB 0..1.
void InkToRGB(const platform::imaging::ChannelInk& ink, double rgb[3]);

}  // namespace ThumbMetaLib

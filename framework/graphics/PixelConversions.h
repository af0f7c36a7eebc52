// Conversions of planar 8-bit samples into the drawing ports' pixels, and the fade of
// 8-bit samples. Destinations of 32 bits hold blue, green, red, alpha in memory order.
// Both pixmaps are basic ones; the conversion runs over the part that both clipped
// rectangles share, and a pixmap of another depth or with too few planes is left alone.
#pragma once

#include <cstdint>

#include "framework/core/CMemoryPixmap.h"

namespace Tarvik {

// Every sample s of every plane becomes table[(factor << 8) | s].
void ScaleSamples8(const CPixelLayout& layout, const uint8_t* table, uint8_t factor);

// Grey becomes 255 - grey: the grey palette runs from white at 0 to black at 255.
void ConvertGreyToIndexed8(const CBasicPixmap& source, CBasicPixmap& destination, const platform::ui::Rect& sourceRect,
                           const platform::ui::Rect& destinationRect);
// The alpha byte keeps what it held.
void ConvertRGBToBGRX32(const CBasicPixmap& source, CBasicPixmap& destination, const platform::ui::Rect& sourceRect,
                        const platform::ui::Rect& destinationRect);
void ConvertGreyAlphaToPremultiplied32(const CBasicPixmap& source, CBasicPixmap& destination,
                                       const platform::ui::Rect& sourceRect, const platform::ui::Rect& destinationRect);
void ConvertRGBAToPremultiplied32(const CBasicPixmap& source, CBasicPixmap& destination,
                                  const platform::ui::Rect& sourceRect, const platform::ui::Rect& destinationRect);
// Each image pixel's colours are scaled by the mask sample, which becomes its alpha.
void PremultiplyByMask32(const CBasicPixmap& mask, CBasicPixmap& image, const platform::ui::Rect& maskRect,
                         const platform::ui::Rect& imageRect);

}  // namespace Tarvik

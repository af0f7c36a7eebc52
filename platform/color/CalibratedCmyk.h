#pragma once
// A CMYK output profile computed from a small printing model, for systems without
// an installed CMYK profile.

#include <lcms2.h>

#include "platform/color/ColorEngine.h"

namespace platform::color {

// The model: Demichel-weighted overprint colours of the record (cyan, magenta,
// yellow and their overprints over the paper white), dot gain as
// coverage = 1 - (1 - v)^exponent, black ink darkening the result in proportion to
// its coverage. Returns null when the record holds no usable paper white.
cmsHPROFILE BuildCalibratedCmyk(const CalCMYKRecord& record);

// The model's colour of one ink combination (each 0 to 1), as Lab relative to D50.
cmsCIELab CalibratedCmykToLab(const CalCMYKRecord& record, double c, double m, double y, double k);

}  // namespace platform::color

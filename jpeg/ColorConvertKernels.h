// The arithmetic of the vector colour conversion, written once over lane operations L and
// instantiated by the SSE2 and AVX2 units, each with a lane type of its own so that every unit
// compiles its own copy with its own code generation. L::V holds L::kLanes 16-bit samples; the
// units keep their stores, which depend on the vector width.
#pragma once

#include <cstdint>

namespace PVJPEG::impl {

template <class L>
struct ColorKernels {
    using V = typename L::V;

    // Per channel, two vectors of samples packed into bytes in L::PackUnsigned16's order; the
    // fourth channel is the fill (255).
    struct Pixels {
        V c[4];
    };

    // max(v, 0), (v + 4) >> 3, saturated to 255; two vectors of samples give one of bytes.
    static V Finish(V a, V b)
    {
        const V zero = L::Set16(0), four = L::Set16(4);
        a = L::ShiftRight16By3(L::AddsUnsigned16(L::Max16(a, zero), four));
        b = L::ShiftRight16By3(L::AddsUnsigned16(L::Max16(b, zero), four));
        return L::PackUnsigned16(a, b);
    }

    static void YCC(V y, V cb, V cr, V& r, V& g, V& b)
    {
        const V yy = L::Adds16(y, L::Set16(1024));
        // 1.402 = 1 + 0x66E9/65536; 1.772 = 2 + (int16)0xC5A2/65536;
        // 0.71414 = 1 + (int16)0xB6D2/65536; 0.34414 = 0x581A/65536.
        r = L::Adds16(L::Adds16(yy, cr), L::MulHi16(cr, L::Set16(0x66E9)));
        const V crG = L::Adds16(cr, L::MulHi16(cr, L::Set16(static_cast<int16_t>(0xB6D2))));
        g = L::Subs16(L::Subs16(yy, L::MulHi16(cb, L::Set16(0x581A))), crG);
        b = L::Adds16(L::Adds16(yy, L::Adds16(cb, cb)), L::MulHi16(cb, L::Set16(static_cast<int16_t>(0xC5A2))));
    }

    static Pixels Convert(V y0, V cb0, V cr0, V y1, V cb1, V cr1)
    {
        V r0, g0, b0, r1, g1, b1;
        YCC(y0, cb0, cr0, r0, g0, b0);
        YCC(y1, cb1, cr1, r1, g1, b1);
        return Pixels{{Finish(r0, r1), Finish(g0, g1), Finish(b0, b1), L::Set8(-1)}};
    }

    // 2 x kLanes pixels with chroma at full width.
    static Pixels YCCFull(const int16_t* y, const int16_t* cb, const int16_t* cr)
    {
        return Convert(L::Load(y), L::Load(cb), L::Load(cr), L::Load(y + L::kLanes), L::Load(cb + L::kLanes),
                       L::Load(cr + L::kLanes));
    }

    // Chroma at half width (4:2:0, 4:2:2): kLanes chroma samples serve 2 x kLanes pixels.
    static Pixels YCCHalf(const int16_t* y, const int16_t* cb, const int16_t* cr)
    {
        V cbLow, cbHigh, crLow, crHigh;
        L::Double(cb, cbLow, cbHigh);
        L::Double(cr, crLow, crHigh);
        return Convert(L::Load(y), cbLow, crLow, L::Load(y + L::kLanes), cbHigh, crHigh);
    }
};

}  // namespace PVJPEG::impl

// The arithmetic of the forward transform, written once over lane operations L and instantiated
// by the plain and SSE2 builds, each with a lane type of its own. L provides V, Add, Sub,
// Scale<c>(x) = x * c (the low 32 bits) and Descale(x) = (x + 127) >> 8, the rounding the
// coefficients expect.
#pragma once

#include <cstdint>

namespace PVJPEG {

// One 1-D pass over x[0..7] (one value or vector per input index) into out[0..7].
template <class L>
[[gnu::always_inline]] inline void FDCTButterfly(const typename L::V* x, typename L::V* out)
{
    using V = typename L::V;
    const V t0 = L::Add(x[0], x[7]), t7 = L::Sub(x[0], x[7]);
    const V t1 = L::Add(x[1], x[6]), t6 = L::Sub(x[1], x[6]);
    const V t2 = L::Add(x[2], x[5]), t5 = L::Sub(x[2], x[5]);
    const V t3 = L::Add(x[3], x[4]), t4 = L::Sub(x[3], x[4]);

    const V a = L::Add(t0, t3), d = L::Sub(t0, t3);
    const V b = L::Add(t1, t2), c = L::Sub(t1, t2);
    out[0] = L::Add(a, b);
    out[4] = L::Sub(a, b);
    // 8-bit fixed-point constants: 181 = sqrt(2)/2, 98 = 0.382683433, 139 = 0.541196100,
    // 334 = 1.306562965.
    const V z1 = L::Descale(L::template Scale<181>(L::Add(c, d)));
    out[2] = L::Add(d, z1);
    out[6] = L::Sub(d, z1);

    const V p = L::Add(t4, t5), q = L::Add(t5, t6), r = L::Add(t6, t7);
    const V z5 = L::template Scale<98>(L::Sub(p, r));
    const V z2 = L::Add(L::template Scale<139>(p), z5);
    const V z4 = L::Add(L::template Scale<334>(r), z5);
    const V z3 = L::template Scale<181>(q);
    out[1] = L::Add(t7, L::Descale(L::Add(z3, z4)));
    out[7] = L::Add(t7, L::Descale(L::Sub(z3, z4)));
    out[5] = L::Add(t7, L::Descale(L::Sub(z2, z3)));
    out[3] = L::Sub(t7, L::Descale(L::Add(z2, z3)));
}

}  // namespace PVJPEG

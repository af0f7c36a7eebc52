#pragma once

// The blend request: one record that describes a whole compositing job, taken
// by the record-driven blnd routines as their only argument. This header holds
// what every record-driven family shares: the record, the checks that refuse a
// request, the shortcut tests, the weights and the general loop.

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pixelprocs::blnd {

constexpr uint32_t kIntegerRequestVersion = 2;
constexpr uint32_t kFloatRequestVersion = 3;

// Integer form (samples of 8 or 16 bits). Fields keep their order; pointers are
// native width. A 16-bit request has these 18 fields, an 8-bit one a 19th
// (BlendRequest8) that no routine reads.
struct BlendRequest {
    uint32_t version;
    int32_t rows;
    int32_t cols;
    const void* src;  // null: every source sample is the constant
    int32_t srcRowStep;
    int32_t srcColStep;
    uint32_t constant;  // low byte (8-bit routines) or low 16 bits
    void* dst;
    int32_t dstRowStep;
    int32_t dstColStep;
    const void* mask;  // null: every mask sample is full
    int32_t maskRowStep;
    int32_t maskColStep;
    uint32_t opacity;  // low byte
    const void* extension;
    const void* table16;
    const void* table17;
    const void* table18;
};

struct BlendRequest8 {
    BlendRequest request;
    uint32_t spare;
};

// Float form: no table fields; the extension sits before the mask.
struct BlendRequest32f {
    uint32_t version;
    int32_t rows;
    int32_t cols;
    const void* src;
    int32_t srcRowStep;
    int32_t srcColStep;
    float constant;
    void* dst;
    int32_t dstRowStep;
    int32_t dstColStep;
    const void* extension;
    const void* mask;
    int32_t maskRowStep;
    int32_t maskColStep;
    uint32_t opacity;
};

static_assert(offsetof(BlendRequest, src) == 16 && offsetof(BlendRequest, dst) == 40 &&
              offsetof(BlendRequest, mask) == 56 && offsetof(BlendRequest, extension) == 80 &&
              sizeof(BlendRequest) == 112 && offsetof(BlendRequest8, spare) == 112);
static_assert(offsetof(BlendRequest32f, extension) == 56 && offsetof(BlendRequest32f, opacity) == 80);

using RequestFn = void (*)(const BlendRequest* request);
using Request32fFn = void (*)(const BlendRequest32f* request);

// ---- what every record-driven routine tests first

inline uint32_t OpacityOf(const BlendRequest& r)
{
    return r.opacity & 255;
}
inline uint32_t OpacityOf(const BlendRequest32f& r)
{
    return r.opacity & 255;
}

inline bool Runs(const BlendRequest& r)
{
    return r.version == kIntegerRequestVersion && r.dst && r.rows != 0 && r.cols != 0 && OpacityOf(r) != 0;
}
inline bool Runs(const BlendRequest32f& r)
{
    return r.version == kFloatRequestVersion && r.dst && r.rows != 0 && r.cols != 0 && OpacityOf(r) != 0;
}

inline uint8_t Constant8(const BlendRequest& r)
{
    return uint8_t(r.constant);
}
inline uint16_t Constant16(const BlendRequest& r)
{
    return uint16_t(r.constant);
}

// Source present: 4; mask present: 2; opacity below full: 1.
template <class Req>
int CaseOf(const Req& r)
{
    return (r.src ? 4 : 0) + (r.mask ? 2 : 0) + (OpacityOf(r) < 255 ? 1 : 0);
}

// Every plane present steps one sample along its rows and does not walk upwards.
template <class T, class M, class Req>
bool Contiguous(const Req& r)
{
    auto plain = [](int32_t col, int32_t row, size_t size) { return col == int32_t(size) && row >= 0; };
    return (!r.src || plain(r.srcColStep, r.srcRowStep, sizeof(T))) && plain(r.dstColStep, r.dstRowStep, sizeof(T)) &&
           (!r.mask || plain(r.maskColStep, r.maskRowStep, sizeof(M)));
}

// ---- weights and the request-wide rounding rules

inline uint32_t OpacityWeight16(uint32_t m, uint32_t o)
{
    return (m * o + 127) / 255;
}

// The float nearest to 1/255.
constexpr float kInv255 = 1.0f / 255.0f;

inline float FloatWeight(float m, uint32_t o)
{
    return float(double(o) * double(m) * double(kInv255));
}

// A 16-bit sample moved towards s by an 8-bit weight, rounded on the magnitude.
inline int32_t Lerp16W8(int32_t d, int32_t s, int32_t w)
{
    if (s > d)
        return d + ((s - d) * w + 127) / 255;
    return d - ((d - s) * w + 127) / 255;
}

inline int32_t Lerp16Symmetric(int32_t d, int32_t s, int32_t w)
{
    if (s >= d)
        return d + int32_t(Mul16(uint32_t(w), uint32_t(s - d)));
    return d - int32_t(Mul16(uint32_t(w), uint32_t(d - s)));
}

// ---- the general loop

template <class T>
T LoadAt(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void StoreAt(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// Enters the host, then visits the rectangle. A null source reads the constant
// and a null mask the full value, both with steps 0. Weight(mask sample) gives
// the sample's weight; a zero weight leaves the sample unwritten. Op(s, d, w)
// gives the new destination sample.
template <class T, class M, class Req, class Weight, class Op>
void RunGeneralLoop(const Req& r, T constant, M full, Weight weight, Op op)
{
    CallCoreEnterRoutine();
    const T k = constant;
    const M f = full;
    const auto* s0 = r.src ? static_cast<const uint8_t*>(r.src) : reinterpret_cast<const uint8_t*>(&k);
    const auto* m0 = r.mask ? static_cast<const uint8_t*>(r.mask) : reinterpret_cast<const uint8_t*>(&f);
    auto* d0 = static_cast<uint8_t*>(r.dst);
    const int64_t sr = r.src ? r.srcRowStep : 0, sc = r.src ? r.srcColStep : 0;
    const int64_t mr = r.mask ? r.maskRowStep : 0, mc = r.mask ? r.maskColStep : 0;
    const int64_t dr = r.dstRowStep, dc = r.dstColStep;
    for (int64_t y = 0; y < r.rows; ++y) {
        for (int64_t x = 0; x < r.cols; ++x) {
            const auto w = weight(LoadAt<M>(m0 + y * mr + x * mc));
            if (w == 0)
                continue;
            uint8_t* d = d0 + y * dr + x * dc;
            StoreAt<T>(d, op(LoadAt<T>(s0 + y * sr + x * sc), LoadAt<T>(d), w));
        }
    }
}

// The three integer loops by their mask type, and the float loop.
template <class Op>
void Loop8(const BlendRequest& r, Op op)
{
    const uint32_t o = OpacityOf(r);
    RunGeneralLoop<uint8_t, uint8_t>(
        r, Constant8(r), uint8_t(255), [o](uint8_t m) { return int32_t(Mul8(m, o)); },
        [&op](uint8_t s, uint8_t d, int32_t w) { return uint8_t(op(int32_t(s), int32_t(d), w)); });
}

template <class Op>
void Loop16Mask8(const BlendRequest& r, Op op)
{
    const uint32_t o = OpacityOf(r);
    RunGeneralLoop<uint16_t, uint8_t>(
        r, Constant16(r), uint8_t(255), [o](uint8_t m) { return int32_t(Mul8(m, o)); },
        [&op](uint16_t s, uint16_t d, int32_t w) { return uint16_t(op(int32_t(s), int32_t(d), w)); });
}

template <class Op>
void Loop16(const BlendRequest& r, Op op)
{
    const uint32_t o = OpacityOf(r);
    RunGeneralLoop<uint16_t, uint16_t>(
        r, Constant16(r), uint16_t(32768), [o](uint16_t m) { return int32_t(OpacityWeight16(m, o)); },
        [&op](uint16_t s, uint16_t d, int32_t w) { return uint16_t(op(int32_t(s), int32_t(d), w)); });
}

template <class Op>
void Loop32f(const BlendRequest32f& r, Op op)
{
    const uint32_t o = OpacityOf(r);
    RunGeneralLoop<float, float>(
        r, r.constant, 1.0f, [o](float m) { return FloatWeight(m, o); }, op);
}

// ---- calls through the tables

inline void CallRequest(TypedSlot<RequestFn> slot, const BlendRequest& r)
{
    Routine(slot)(&r);
}

// A private copy of an 8-bit caller's request: all 19 fields.
inline BlendRequest8 CopyRequest8(const BlendRequest* r)
{
    BlendRequest8 copy;
    std::memcpy(&copy, r, sizeof copy);
    return copy;
}

// A private copy of a 16-bit caller's request: its 18 fields.
inline BlendRequest CopyRequest16(const BlendRequest* r)
{
    BlendRequest copy;
    std::memcpy(&copy, r, sizeof copy);
    return copy;
}

}  // namespace pixelprocs::blnd

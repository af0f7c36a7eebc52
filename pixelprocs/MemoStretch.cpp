// The memo set's nearest-neighbour scaling with exact rational steps.

#include "pixelprocs/Memo.h"

#include "pixelprocs/Registry.h"

#include <cmath>
#include <cstring>

namespace pixelprocs::memo {

namespace {

// Source index of destination index i: floor((i * (whole * den + num) + init) / den).
int64_t SourceIndex(int64_t i, int32_t whole, int32_t num, int32_t init, int32_t den)
{
    const int64_t d = den < 1 ? 1 : den;
    return (i * (int64_t(whole) * d + num) + init) / d;
}

// Unit distances: Scale 1 takes byte distances, wider scales whole samples.
template <class In, class Out, int SrcScale, int DstScale, class Map>
void Stretch(const PlaneDesc* src, const PlaneDesc* dst, const StretchSteps* s, Map map)
{
    const auto* in = static_cast<const uint8_t*>(src->data);
    auto* out = static_cast<uint8_t*>(dst->data);
    const int64_t srcRow = int64_t(src->rowBytes / SrcScale) * SrcScale;
    const int64_t srcCol = int64_t(src->colBytes / SrcScale) * SrcScale;
    const int64_t dstRow = int64_t(dst->rowBytes / DstScale) * DstScale;
    const int64_t dstCol = int64_t(dst->colBytes / DstScale) * DstScale;
    for (int32_t r = 0; r < dst->rows; ++r) {
        const int64_t sr = SourceIndex(r, s->rowWhole, s->rowNum, s->rowInit, s->rowDen);
        for (int32_t c = 0; c < dst->cols; ++c) {
            const int64_t sc = SourceIndex(c, s->colWhole, s->colNum, s->colInit, s->colDen);
            In v;
            std::memcpy(&v, in + sr * srcRow + sc * srcCol, sizeof(In));
            const Out o = map(v);
            std::memcpy(out + r * dstRow + c * dstCol, &o, sizeof(Out));
        }
    }
}

struct Unit64 {
    uint8_t b[8];
};

template <class T>
T Same(T v)
{
    return v;
}

void Stretch8(const PlaneDesc* src, const PlaneDesc* dst, const StretchSteps* s)
{
    if (s->colWhole == 1 && s->rowWhole == 1 && s->colNum == 0 && s->rowNum == 0 && s->colInit == s->colDen - 1 &&
        s->rowInit == s->rowDen - 1) {
        SlotAs<CopyRectStep8Fn>(TableOf(kMemo), kCopyRectStep8)(
            static_cast<const uint8_t*>(src->data), static_cast<uint8_t*>(dst->data), dst->rows, dst->cols,
            src->rowBytes, dst->rowBytes, src->colBytes, dst->colBytes);
        return;
    }
    Stretch<uint8_t, uint8_t, 1, 1>(src, dst, s, Same<uint8_t>);
}

void Stretch16(const PlaneDesc* src, const PlaneDesc* dst, const StretchSteps* s)
{
    Stretch<uint16_t, uint16_t, 2, 2>(src, dst, s, Same<uint16_t>);
}

void Stretch32(const PlaneDesc* src, const PlaneDesc* dst, const StretchSteps* s)
{
    Stretch<uint32_t, uint32_t, 1, 1>(src, dst, s, Same<uint32_t>);
}

void Stretch32f(const PlaneDesc* src, const PlaneDesc* dst, const StretchSteps* s)
{
    Stretch<uint32_t, uint32_t, 4, 4>(src, dst, s, Same<uint32_t>);
}

void Stretch64(const PlaneDesc* src, const PlaneDesc* dst, const StretchSteps* s)
{
    Stretch<Unit64, Unit64, 1, 1>(src, dst, s, Same<Unit64>);
}

void Stretch16To8(const PlaneDesc* src, const PlaneDesc* dst, const StretchSteps* s)
{
    Stretch<uint16_t, uint8_t, 2, 1>(src, dst, s,
                                     [](uint16_t v) { return uint8_t((uint32_t(v) * 255 + 16384) >> 15); });
}

// A NaN becomes 0 before any integer conversion.
float Clamp01(float v)
{
    if (std::isnan(v))
        return 0.0f;
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

void Stretch32fTo8(const PlaneDesc* src, const PlaneDesc* dst, const StretchSteps* s)
{
    Stretch<float, uint8_t, 4, 1>(src, dst, s, [](float v) { return uint8_t(Clamp01(v) * 255.0f + 0.5f); });
}

void Stretch32fTo16(const PlaneDesc* src, const PlaneDesc* dst, const StretchSteps* s)
{
    Stretch<float, uint16_t, 4, 2>(src, dst, s, [](float v) { return uint16_t(Clamp01(v) * 32768.0f + 0.5f); });
}

const SlotRegistrar gMemoStretch(kMemo, {
                                            {kStretch8, AsProc(&Stretch8)},
                                            {kStretch32, AsProc(&Stretch32)},
                                            {kStretch16To8, AsProc(&Stretch16To8)},
                                            {kStretch64, AsProc(&Stretch64)},
                                            {kStretch32fTo8, AsProc(&Stretch32fTo8)},
                                            {kStretch16, AsProc(&Stretch16)},
                                            {kStretch32f, AsProc(&Stretch32f)},
                                            {kStretch32fTo16, AsProc(&Stretch32fTo16)},
                                        });

}  // namespace

}  // namespace pixelprocs::memo

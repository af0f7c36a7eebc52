// The parser support suite. The graphics manager, its font engine and the binding
// library's streams are closed libraries that this system does not have: the procedures
// that need them answer their failure values; the geometry is our own.
#include "pluginhost/host/ParserSupport.h"

#include <cmath>

#include "pluginhost/host/HostErrors.h"
#include "pluginhost/host/SuiteProvider.h"
#include "thumbmeta/Bringup.h"

namespace Honeyvine {

namespace {

constexpr int32_t kMaxRender = 1024;

int32_t RoundHalfAway(double v)
{
    return int32_t(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

}  // namespace

FitRect FitRectInto(const FitRect& box, const FitRect& rect)
{
    const int32_t rw = rect.right - rect.left;
    const int32_t rh = rect.bottom - rect.top;
    const int32_t bw = box.right - box.left;
    const int32_t bh = box.bottom - box.top;
    const int32_t cx = box.left + bw / 2;
    const int32_t cy = box.top + bh / 2;
    if (rw <= 0)
        return rh > 0 ? FitRect{cx, box.top, cx, box.bottom} : FitRect{cx, cy, cx, cy};
    if (rh <= 0)
        return FitRect{box.left, cy, box.right, cy};
    const double aspect = double(rw) / double(rh);
    const int32_t w = RoundHalfAway(aspect * bh);
    if (w > bw) {
        const int32_t h = RoundHalfAway(bw / aspect);
        const int32_t top = box.top + (bh - h) / 2;
        return FitRect{box.left, top, box.right, top + h};
    }
    const int32_t left = box.left + (bw - w) / 2;
    return FitRect{left, box.top, left + w, box.bottom};
}

void FitRenderSize(int32_t& width, int32_t& height)
{
    if (uint32_t(width) <= uint32_t(kMaxRender) && uint32_t(height) <= uint32_t(kMaxRender))
        return;
    const FitRect fitted = FitRectInto({0, 0, kMaxRender, kMaxRender}, {0, 0, width, height});
    width = fitted.right - fitted.left;
    height = fitted.bottom - fitted.top;
}

PageMatrix ConcatMatrix(const PageMatrix& m1, const PageMatrix& m2)
{
    return PageMatrix{
        m1.a * m2.a + m1.c * m2.b, m1.b * m2.a + m1.d * m2.b,           m1.a * m2.c + m1.c * m2.d,
        m1.b * m2.c + m1.d * m2.d, m1.a * m2.tx + m1.c * m2.ty + m1.tx, m1.b * m2.tx + m1.d * m2.ty + m1.ty,
    };
}

PageMatrix PageMatrixFor(int32_t width, int32_t height, float left, float bottom, float right, float top)
{
    PageMatrix m{1, 0, 0, 1, -left, -top};
    const float w = float(width);
    const float h = float(height);
    if (w != right - left || h != top - bottom)
        m = ConcatMatrix(PageMatrix{w / (right - left), 0, 0, h / (top - bottom), 0, 0}, m);
    return ConcatMatrix(PageMatrix{1, 0, 0, -1, 0, 0}, m);
}

const HVParserSupportSuite* ParserSupportTable()
{
    static const HVParserSupportSuite table = {
        [] {
            auto params = ThumbMetaLib::GetInitParams();
            return params ? reinterpret_cast<void*>(params->host) : nullptr;
        },
        [] { return static_cast<void*>(nullptr); },  // no binding-library streams here
        [](void*) {},
        [] { return intptr_t(0); },
        [](void*) { return intptr_t(0); },  // no graphics manager to make a port
        [](intptr_t) {},
        [] { return intptr_t(0); },
        [] {},
        [] { return intptr_t(0); },
        [] {},
        [](void*, intptr_t, intptr_t, int32_t, int32_t, intptr_t, float, float, float, float, intptr_t, intptr_t,
           void* displayList) {
            // A display list can only be played by the graphics manager, which is absent:
            // its failure answers as the glue's error does.
            return displayList ? HVError(-1) : HVError(0);
        },
        [](intptr_t, int32_t* width, int32_t* height) {
            return GuardSuiteCall([&] {
                Tarvik::ThrowIfNoMemory(width);
                Tarvik::ThrowIfNoMemory(height);
                FitRenderSize(*width, *height);
            });
        },
        [] { return intptr_t(0); },
    };
    return &table;
}

}  // namespace Honeyvine

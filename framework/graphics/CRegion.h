// An area owned as one drawing-system region. Every region, even an empty one, holds
// its own handle; copies never share one.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"

namespace Tarvik {

using platform::gdi::HRGN;
using platform::ui::Point;
using platform::ui::Rect;

class CRegion {
public:
    using Combiner = bool (*)(const CRegion& a, const CRegion& b, CRegion& destination);

    CRegion();
    CRegion(const CRegion& other);
    explicit CRegion(const Rect& rect);
    CRegion(int32_t left, int32_t top, int32_t right, int32_t bottom);
    CRegion(const CRegion& a, const CRegion& b, Combiner combine);
    ~CRegion();

    CRegion& operator=(const CRegion& other);

    void MakeEmpty();
    void SetBounds(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetToRect(const Rect& rect);
    void SetToFrame(const Rect& outer, const Rect& inner);
    // Corners 0 to 3: top left, top right, bottom left, bottom right half of rect.
    void SetToCornerTriangle(const Rect& rect, int32_t corner);
    // Kinds 0 to 3: arrow heads pointing left, up, right, down; 4 to 7: corner triangles.
    void SetToShape(const Point& point, int32_t size, int32_t kind);

    bool IsEmpty() const;
    void GetBounds(Rect& out) const;
    bool Contains(const Point& point) const;

    void Offset(int32_t dx, int32_t dy);
    // Moves the region so that the point at (fx, fy) of its bounds lands on point.
    void MoveAnchorTo(const Point& point, double fx, double fy, double (*rounding)(double));

    // Each answers true unless the result is empty (an error answers true as well; the
    // raised error is what tells it).
    static bool Union(const CRegion& a, const CRegion& b, CRegion& destination);
    static bool Intersect(const CRegion& a, const CRegion& b, CRegion& destination);
    static bool Subtract(const CRegion& a, const CRegion& b, CRegion& destination);
    static bool Xor(const CRegion& a, const CRegion& b, CRegion& destination);

    HRGN GetHandle() const { return handle_; }

    // Diagnostics over every region of the process.
    static int64_t LiveHandleCount();
    static uint32_t LastHandleError();

private:
    void SetToPolygon(const Point* points, int count);

    HRGN handle_ = nullptr;
};

}  // namespace Tarvik

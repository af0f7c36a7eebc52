// A slow region of pixels on a fixed grid, the yardstick for the region engine:
// rectangles, set operations pixel by pixel, and polygons by testing each pixel's
// centre with an exact crossing count.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace kvtest {

class PixelRegion {
public:
    // The grid spans [origin, origin + size) on both axes.
    static constexpr int32_t kOrigin = -16;
    static constexpr int32_t kSize = 96;

    bool At(int32_t x, int32_t y) const
    {
        if (x < kOrigin || y < kOrigin || x >= kOrigin + kSize || y >= kOrigin + kSize)
            return false;
        return bits_[Index(x, y)];
    }
    void Set(int32_t x, int32_t y, bool v)
    {
        if (x >= kOrigin && y >= kOrigin && x < kOrigin + kSize && y < kOrigin + kSize)
            bits_[Index(x, y)] = v;
    }

    // Either corner order, as the drawing layer accepts.
    static PixelRegion FromRect(int32_t l, int32_t t, int32_t r, int32_t b)
    {
        PixelRegion out;
        for (int32_t y = std::min(t, b); y < std::max(t, b); ++y)
            for (int32_t x = std::min(l, r); x < std::max(l, r); ++x)
                out.Set(x, y, true);
        return out;
    }

    // Pixel (x, y) is in when (x + 0.5, y + 0.5) is: count the edges that cross that
    // row (min y <= y + 0.5 < max y) at or left of the centre; odd (alternate) or a
    // non-zero signed sum (winding) means inside. Compared in whole numbers scaled by 2.
    static PixelRegion FromPolygon(const std::vector<platform::gdi::Point>& points, bool winding)
    {
        PixelRegion out;
        size_t n = points.size();
        for (int32_t y = kOrigin; y < kOrigin + kSize; ++y)
            for (int32_t x = kOrigin; x < kOrigin + kSize; ++x) {
                int64_t cx2 = 2 * int64_t{x} + 1, cy2 = 2 * int64_t{y} + 1;
                int count = 0, sum = 0;
                for (size_t i = 0; i < n; ++i) {
                    const auto& a = points[i];
                    const auto& b = points[(i + 1) % n];
                    int64_t ay2 = 2 * int64_t{a.y}, by2 = 2 * int64_t{b.y};
                    if ((ay2 <= cy2) == (by2 <= cy2))
                        continue;
                    // crossing x = a.x + (cy - a.y) * (b.x - a.x) / (b.y - a.y); is it <= cx?
                    int64_t dy2 = by2 - ay2;
                    int64_t lhs = 2 * int64_t{a.x} * dy2 + (cy2 - ay2) * 2 * (int64_t{b.x} - a.x);
                    int64_t rhs = cx2 * dy2;
                    bool left = dy2 > 0 ? lhs <= rhs : lhs >= rhs;
                    if (left) {
                        ++count;
                        sum += b.y > a.y ? 1 : -1;
                    }
                }
                out.Set(x, y, winding ? sum != 0 : (count & 1) != 0);
            }
        return out;
    }

    PixelRegion Combine(const PixelRegion& other, int mode) const
    {
        PixelRegion out;
        for (size_t i = 0; i < bits_.size(); ++i) {
            bool a = bits_[i], b = other.bits_[i];
            switch (mode) {
                case platform::gdi::kRgnAnd: out.bits_[i] = a && b; break;
                case platform::gdi::kRgnOr: out.bits_[i] = a || b; break;
                case platform::gdi::kRgnXor: out.bits_[i] = a != b; break;
                case platform::gdi::kRgnDiff: out.bits_[i] = a && !b; break;
                default: out.bits_[i] = a;
            }
        }
        return out;
    }

    PixelRegion Offset(int32_t dx, int32_t dy) const
    {
        PixelRegion out;
        for (int32_t y = kOrigin; y < kOrigin + kSize; ++y)
            for (int32_t x = kOrigin; x < kOrigin + kSize; ++x)
                out.Set(x, y, At(x - dx, y - dy));
        return out;
    }

    // Left, top, right, bottom of the set pixels; all 0 when none.
    platform::gdi::Rect Box() const
    {
        platform::gdi::Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int32_t y = kOrigin; y < kOrigin + kSize; ++y)
            for (int32_t x = kOrigin; x < kOrigin + kSize; ++x)
                if (At(x, y))
                    box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                           std::max(box.bottom, y + 1)};
        return box.left == INT32_MAX ? platform::gdi::Rect{} : box;
    }

    // The region result code the set calls for: empty, one rectangle, or more.
    int Type() const
    {
        platform::gdi::Rect box = Box();
        if (box.left == box.right)
            return platform::gdi::kNullRegion;
        for (int32_t y = box.top; y < box.bottom; ++y)
            for (int32_t x = box.left; x < box.right; ++x)
                if (!At(x, y))
                    return platform::gdi::kComplexRegion;
        return platform::gdi::kSimpleRegion;
    }

    // The first pixel of the grid where a region handle differs, or false when none.
    bool Differs(platform::gdi::HRGN region, platform::gdi::Point* where = nullptr) const
    {
        for (int32_t y = kOrigin - 2; y < kOrigin + kSize + 2; ++y)
            for (int32_t x = kOrigin - 2; x < kOrigin + kSize + 2; ++x)
                if (platform::gdi::PtInRegion(region, x, y) != At(x, y)) {
                    if (where != nullptr)
                        *where = {x, y};
                    return true;
                }
        return false;
    }

private:
    static size_t Index(int32_t x, int32_t y)
    {
        return static_cast<size_t>(y - kOrigin) * kSize + static_cast<size_t>(x - kOrigin);
    }
    std::vector<bool> bits_ = std::vector<bool>(static_cast<size_t>(kSize) * kSize, false);
};

}  // namespace kvtest

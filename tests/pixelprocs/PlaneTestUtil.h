#pragma once

// Planes with guard samples around every row, for comparing a routine with a
// slow reference over awkward geometries (odd and negative strides, one row,
// one column) and proving that nothing outside the rectangle is written.

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace pixelprocs::test {

struct Geometry {
    int32_t rows;
    int32_t cols;
    int32_t extra;  // samples between the end of one row and the start of the next
    bool upward;    // negative stride: the plane pointer is on the last row in memory
};

inline std::ostream& operator<<(std::ostream& os, const Geometry& g)
{
    return os << g.rows << "x" << g.cols << "+" << g.extra << (g.upward ? "up" : "down");
}

inline std::vector<Geometry> AwkwardGeometries()
{
    return {
        {1, 1, 1, false},  {1, 37, 3, false},  {5, 1, 2, true},     {7, 19, 5, true},
        {4, 16, 0, false}, {3, 33, 1, false},  {6, 15, 0, true},    {2, 70, 9, true},
        {9, 8, 1, false},  {1, 2000, 1, true}, {3, 1030, 3, false},
    };
}

inline constexpr int32_t kGuard = 5;

// n random bytes, the same for the same seed.
inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& x : v)
        x = uint8_t(rng());
    return v;
}

template <class T>
class Plane {
public:
    Plane(const Geometry& g, uint32_t seed) : rows_(g.rows), cols_(g.cols), pitch_(g.cols + g.extra), upward_(g.upward)
    {
        size_t total = size_t(kGuard) * 2 + size_t(pitch_) * size_t(rows_ > 0 ? rows_ : 1);
        mem_.resize(total);
        std::mt19937 rng(seed);
        for (T& v : mem_)
            v = RandomSample(rng);
        snapshot_ = mem_;
    }

    // Sample (r, c) of the rectangle; row 0 is the row the routine starts on.
    T& at(int32_t r, int32_t c) { return mem_[Index(r, c)]; }
    T* data() { return &mem_[Index(0, 0)]; }
    // The byte stride the routine walks by.
    int32_t stride() const { return (upward_ ? -1 : 1) * pitch_ * int32_t(sizeof(T)); }
    // A stride with one stray byte that a routine rounding by arithmetic shift ignores.
    int32_t oddStrideShift() const { return sizeof(T) == 1 ? stride() : stride() + 1; }
    // The same for routines that divide strides toward zero.
    int32_t oddStrideTrunc() const
    {
        if (sizeof(T) == 1)
            return stride();
        return stride() + (upward_ ? -1 : 1);
    }
    int32_t rows() const { return rows_; }
    int32_t cols() const { return cols_; }

    void Set(const std::vector<T>& values)
    {
        size_t k = 0;
        for (int32_t r = 0; r < rows_; ++r)
            for (int32_t c = 0; c < cols_; ++c)
                at(r, c) = values[k++ % values.size()];
        snapshot_ = mem_;
    }
    void Resnapshot() { snapshot_ = mem_; }

    // Every sample outside the rectangle still holds what it held.
    ::testing::AssertionResult GuardsIntact() const
    {
        std::vector<bool> inside(mem_.size(), false);
        for (int32_t r = 0; r < rows_; ++r)
            for (int32_t c = 0; c < cols_; ++c)
                inside[Index(r, c)] = true;
        for (size_t i = 0; i < mem_.size(); ++i) {
            if (!inside[i] && std::memcmp(&mem_[i], &snapshot_[i], sizeof(T)) != 0)
                return ::testing::AssertionFailure() << "guard sample " << i << " written";
        }
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult Unchanged() const
    {
        if (std::memcmp(mem_.data(), snapshot_.data(), mem_.size() * sizeof(T)) != 0)
            return ::testing::AssertionFailure() << "plane written";
        return ::testing::AssertionSuccess();
    }

private:
    static T RandomSample(std::mt19937& rng)
    {
        if constexpr (sizeof(T) == 1)
            return T(rng() & 255);
        else if constexpr (std::is_floating_point_v<T>)
            return T(double(rng() % 1000001) / 1000000.0);
        else
            return T(rng() % 32769);
    }
    size_t Index(int32_t r, int32_t c) const
    {
        int32_t memRow = upward_ ? rows_ - 1 - r : r;
        return size_t(kGuard) + size_t(memRow) * size_t(pitch_) + size_t(c);
    }

    int32_t rows_, cols_, pitch_;
    bool upward_;
    std::vector<T> mem_, snapshot_;
};

}  // namespace pixelprocs::test

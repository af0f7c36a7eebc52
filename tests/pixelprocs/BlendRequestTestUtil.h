#pragma once

// Requests over guarded planes for the record-driven blnd tests, a slow
// per-sample walk to compare them with, and spies that stand in for table slots
// so a test sees which routine a dispatcher chose.

#include "BlendTestUtil.h"

#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendRequest.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace pixelprocs::test {

using blnd::BlendRequest;
using blnd::BlendRequest32f;
using blnd::BlendRequest8;

// One job: destination, source and mask planes, and the request over them. A
// column step of k samples uses every k-th sample of wider planes; the others
// are guards.
template <class T, class M, class Req = BlendRequest8>
struct Job {
    Geometry geometry;
    int step;
    Plane<T> src, dst;
    Plane<M> mask;
    Req request{};

    Job(const Geometry& g, uint32_t seed, bool withSrc, bool withMask, uint32_t opacity, int colStep = 1)
        : geometry(g), step(colStep), src(Wide(g, colStep), seed), dst(Wide(g, colStep), seed + 1),
          mask(Wide(g, colStep), seed + 2)
    {
        auto& r = Fields();
        r.version = std::is_same_v<Req, BlendRequest32f> ? blnd::kFloatRequestVersion : blnd::kIntegerRequestVersion;
        r.rows = g.rows;
        r.cols = g.cols;
        r.dst = dst.data();
        r.dstRowStep = dst.stride();
        r.dstColStep = colStep * int32_t(sizeof(T));
        if (withSrc) {
            r.src = src.data();
            r.srcRowStep = src.stride();
            r.srcColStep = colStep * int32_t(sizeof(T));
        }
        if (withMask) {
            r.mask = mask.data();
            r.maskRowStep = mask.stride();
            r.maskColStep = colStep * int32_t(sizeof(M));
        }
        r.opacity = opacity;
    }

    static Geometry Wide(Geometry g, int colStep)
    {
        g.cols = g.cols * colStep;
        return g;
    }

    auto& Fields()
    {
        if constexpr (std::is_same_v<Req, BlendRequest8>)
            return request.request;
        else
            return request;
    }
    const void* Pointer() { return &request; }

    // Expected destination after the request: ref(s, d, w) for every sample
    // whose weight is not 0.
    template <class Weight, class Ref>
    std::vector<T> Expected(T constant, M full, Weight weight, Ref ref)
    {
        Remember();
        auto& r = Fields();
        std::vector<T> out;
        for (int32_t y = 0; y < geometry.rows; ++y) {
            for (int32_t x = 0; x < geometry.cols; ++x) {
                const int32_t c = x * step;
                const T s = r.src ? src.at(y, c) : constant;
                const M m = r.mask ? mask.at(y, c) : full;
                const auto w = weight(m);
                const T d = dst.at(y, c);
                out.push_back(w == 0 ? d : T(ref(s, d, w)));
            }
        }
        return out;
    }

    ::testing::AssertionResult Matches(const std::vector<T>& want)
    {
        size_t k = 0;
        for (int32_t y = 0; y < geometry.rows; ++y) {
            for (int32_t x = 0; x < geometry.cols; ++x, ++k) {
                const T got = dst.at(y, x * step);
                if (!Equal(got, want[k]))
                    return ::testing::AssertionFailure()
                           << "sample " << y << "," << x << ": got " << +got << ", want " << +want[k];
            }
        }
        // Samples between the stepped ones are guards too.
        for (int32_t y = 0; y < geometry.rows; ++y)
            for (int32_t c = 0; c < geometry.cols * step; ++c)
                if (c % step != 0 && !Equal(dst.at(y, c), Snapshot(y, c)))
                    return ::testing::AssertionFailure() << "skipped sample " << y << "," << c << " written";
        return dst.GuardsIntact();
    }

    // The destination as it was before the call, sample by sample.
    T Snapshot(int32_t y, int32_t c)
    {
        return before_.empty() ? dst.at(y, c) : before_[size_t(y * geometry.cols * step + c)];
    }
    void Remember()
    {
        before_.clear();
        for (int32_t y = 0; y < geometry.rows; ++y)
            for (int32_t c = 0; c < geometry.cols * step; ++c)
                before_.push_back(dst.at(y, c));
    }

private:
    std::vector<T> before_;
};

inline int RefWeight8(int m, int o)
{
    return RefMul8(m, o);
}
inline int RefWeight16(int64_t m, int64_t o)
{
    return int((m * o + 127) / 255);
}

// Stands in for table slots while it lives: each spied slot records its number
// and does nothing else. Routines ignore the arguments they are called with.
class SlotSpy {
public:
    // Memo slots record 1000 + their number and core slots 2000 + theirs, so
    // they never meet blnd's.
    SlotSpy(uint32_t code, std::vector<int> slots) : table_(TableOf(code))
    {
        const auto& spies = code == kMemo ? Spies<1000>() : code == kCore ? Spies<2000>() : Spies<0>();
        for (int s : slots) {
            saved_[s] = table_[s];
            table_[s] = spies.at(s);
        }
    }
    ~SlotSpy()
    {
        for (auto& [s, p] : saved_)
            table_[s] = p;
    }
    SlotSpy(const SlotSpy&) = delete;
    SlotSpy& operator=(const SlotSpy&) = delete;

    static std::vector<int>& hits()
    {
        static std::vector<int> h;
        return h;
    }

private:
    template <int N>
    static void Spy()
    {
        hits().push_back(N);
    }
    template <int kOffset, int... N>
    static std::map<int, ProcPtr> Make(std::integer_sequence<int, N...>)
    {
        return {{N, AsProc(&Spy<N + kOffset>)}...};
    }
    template <int kOffset>
    static const std::map<int, ProcPtr>& Spies()
    {
        static const std::map<int, ProcPtr> spies = Make<kOffset>(std::make_integer_sequence<int, 368>{});
        return spies;
    }

    ProcPtr* table_;
    std::map<int, ProcPtr> saved_;
};

}  // namespace pixelprocs::test

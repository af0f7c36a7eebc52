// Random sequences of region operations, checked pixel by pixel against a slow
// reference, with fills of the regions and blits of random geometry between them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "tests/platform/gdi/RegionReference.h"

namespace gdi = platform::gdi;

namespace {

// Reads the input as a stream that yields zeros once spent, so a step that starts near the end
// still gets all its operands. It borrows the bytes and does not copy them.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
    // A coordinate that keeps every shape, moved or not, inside the reference grid.
    int32_t Coordinate() { return static_cast<int32_t>(Next() % 72) - 8; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Being a power of two, it lets RegionStep take the slot from bits 0-1 of a byte and the operation
// from bits 2-3. Eight slots would make both choices share bit 2.
constexpr int kSlots = 4;

// Slot i of both arrays must describe the same pixels, so a step that changes one has to change
// the other. The struct frees nothing: the entry point creates the handles and deletes them.
struct State {
    gdi::HRGN regions[kSlots] = {};
    kvtest::PixelRegion reference[kSlots];
};

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// Tells whether a moved box stays two pixels inside the reference grid. Without this, repeated
// moves could carry a region to where the reference has no pixels to compare. An empty box has
// none to lose, so it passes.
bool FitsGrid(const gdi::Rect& box, int32_t dx, int32_t dy)
{
    if (box.left == box.right)
        return true;
    constexpr int32_t lo = kvtest::PixelRegion::kOrigin + 2,
                      hi = kvtest::PixelRegion::kOrigin + kvtest::PixelRegion::kSize - 2;
    return box.left + dx >= lo && box.top + dy >= lo && box.right + dx <= hi && box.bottom + dy <= hi;
}

// Applies one operation to a slot and its reference. For example, op 6 gives target 2 and (6 >> 2)
// % 4 = 1, a combine.
void RegionStep(State& s, Bytes& in)
{
    uint8_t op = in.Next();
    int target = op % kSlots;
    switch ((op >> 2) % 4) {
        case 0: {
            // Separate declarators fix the order of the reads, which function arguments would not.
            // The corners are not sorted, so r may lie left of l, and both sides must agree on
            // that too.
            int32_t l = in.Coordinate(), t = in.Coordinate(), r = in.Coordinate(), b = in.Coordinate();
            Check(gdi::SetRectRgn(s.regions[target], l, t, r, b));
            s.reference[target] = kvtest::PixelRegion::FromRect(l, t, r, b);
            break;
        }
        case 1: {
            int a = in.Next() % kSlots, b = in.Next() % kSlots, mode = 1 + in.Next() % 5;
            // The target may also be a or b, so the result is built apart and stored only after
            // the region call has been checked against its type.
            kvtest::PixelRegion expected = s.reference[a].Combine(s.reference[b], mode);
            Check(gdi::CombineRgn(s.regions[target], s.regions[a], s.regions[b], mode) == expected.Type());
            s.reference[target] = expected;
            break;
        }
        case 2: {
            // Shifts run from -8 to 8: byte 20 gives 20 % 17 - 8 = -5.
            int32_t dx = static_cast<int32_t>(in.Next() % 17) - 8, dy = static_cast<int32_t>(in.Next() % 17) - 8;
            if (!FitsGrid(s.reference[target].Box(), dx, dy))
                break;
            // Hostile input may make it fail; the fuzzer looks for crashes only.
            (void)gdi::OffsetRgn(s.regions[target], dx, dy);
            s.reference[target] = s.reference[target].Offset(dx, dy);
            break;
        }
        default: {
            // Two to eight points; even a two-point polygon, which encloses no area, must yield a
            // region handle.
            std::vector<gdi::Point> points(2 + in.Next() % 7);
            for (auto& p : points)
                p = gdi::Point{in.Coordinate(), in.Coordinate()};
            bool winding = (in.Next() & 1) != 0;
            gdi::HRGN polygon = gdi::CreatePolygonRgn(points.data(), static_cast<int>(points.size()),
                                                      winding ? gdi::kWinding : gdi::kAlternate);
            Check(polygon != nullptr);
            // Hostile input may make it fail; the fuzzer looks for crashes only.
            (void)gdi::DeleteObject(s.regions[target]);
            // The slot now owns the new handle; the old one had to be deleted first or it would
            // leak.
            s.regions[target] = polygon;
            s.reference[target] = kvtest::PixelRegion::FromPolygon(points, winding);
        }
    }
    Check(!s.reference[target].Differs(s.regions[target]));
}

// Paints a region into an 8-bit canvas and checks every pixel.
void FillStep(State& s, Bytes& in, gdi::HDC dc, const gdi::SurfaceView& view)
{
    int slot = in.Next() % kSlots;
    uint8_t value = in.Next();
    // Earlier fills and blits leave pixels behind, and the check below expects 0 outside the
    // region.
    for (int32_t y = 0; y < view.height; ++y)
        for (int32_t x = 0; x < view.width; ++x)
            view.Row(y)[x] = 0;
    // The canvas palette is a grey ramp, so this colour must be stored as the index value itself.
    gdi::HBRUSH brush = gdi::CreateSolidBrush(gdi::Rgb(value, value, value));
    gdi::SetROP2(dc, gdi::kR2CopyPen);
    Check(gdi::FillRgn(dc, s.regions[slot], brush));
    // Cleanup; the fuzzer looks for crashes and leaks, not statuses.
    (void)gdi::DeleteObject(brush);
    for (int32_t y = 0; y < view.height; ++y)
        for (int32_t x = 0; x < view.width; ++x)
            Check(view.Row(y)[x] == (s.reference[slot].At(x, y) ? value : 0));
}

// Blits, blends and scrolls of random geometry: nothing to compare, only to survive.
void GeometryStep(Bytes& in, gdi::HDC dc, gdi::HDC other)
{
    // Signed bytes, -128 to 127, give negative and zero sizes as well as positions outside both
    // bitmaps.
    auto v = [&] { return static_cast<int32_t>(static_cast<int8_t>(in.Next())); };
    int32_t x = v(), y = v(), w = v(), h = v(), sx = v(), sy = v(), sw = v(), sh = v();
    gdi::SetStretchBltMode(dc, 1 + in.Next() % 4);
    switch (in.Next() % 3) {
        case 0: (void)gdi::StretchBlt(dc, x, y, w, h, other, sx, sy, sw, sh, gdi::kSrcCopy); break;
        case 1:
            (void)gdi::AlphaBlend(
                dc, x, y, w, h, other, sx, sy, sw, sh,
                gdi::BlendFunction{gdi::kAcSrcOver, 0, in.Next(), static_cast<uint8_t>(in.Next() & 1)});
            break;
        default: {
            // A negative w or h yields an inverted rectangle. sw and sh serve twice, as the clip's
            // size and as the scroll distance.
            gdi::Rect scroll{x, y, x + w, y + h}, clip{sx, sy, sx + sw, sy + sh};
            gdi::Rect box;
            (void)gdi::ScrollDC(dc, sw, sh, &scroll, &clip, nullptr, &box);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024)
        return 0;
    Bytes in(data, size);
    State s;
    // The slots need real, empty regions before the first step, to match the fresh references and
    // to serve as destinations.
    for (auto& r : s.regions)
        r = gdi::CreateRectRgn(0, 0, 0, 0);
    std::vector<uint8_t> info(40 + 4 * 256, 0);
    gdi::BitmapInfoHeader header;
    header.width = 40;
    // A negative height asks for a top-down bitmap of 36 rows.
    header.height = -36;
    header.bitCount = 8;
    // Entry i sets blue, green and red to i: for i = 200, bytes 840 to 842 become 200.
    for (int i = 0; i < 256; ++i)
        info[40 + 4 * i] = info[41 + 4 * i] = info[42 + 4 * i] = static_cast<uint8_t>(i);
    std::memcpy(info.data(), &header, 40);
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr), other = gdi::CreateCompatibleDC(nullptr);
    gdi::HBITMAP canvas =
        gdi::CreateDIBSection(dc, reinterpret_cast<gdi::BitmapInfo*>(info.data()), 0, nullptr, nullptr, 0);
    gdi::HBITMAP source = gdi::CreateCompatibleBitmap(nullptr, 23, 17);
    gdi::HGDIOBJ oldCanvas = gdi::SelectObject(dc, canvas), oldSource = gdi::SelectObject(other, source);
    gdi::SurfaceView view;
    Check(gdi::GetSurfaceView(canvas, view));
    while (!in.Empty()) {
        // Five values in eight change a region, two fill and one blits. The blit's two contexts
        // are picked separately, so source and destination may be the same bitmap.
        uint8_t kind = in.Next() % 8;
        if (kind < 5)
            RegionStep(s, in);
        else if (kind < 7)
            FillStep(s, in, dc, view);
        else
            GeometryStep(in, (in.Next() & 1) ? dc : other, (in.Next() & 1) ? dc : other);
    }
    // The bitmaps are deselected before deletion, since GDI does not delete one still selected
    // into a context.
    gdi::SelectObject(dc, oldCanvas);
    gdi::SelectObject(other, oldSource);
    // Cleanup; the fuzzer looks for crashes and leaks, not statuses.
    (void)gdi::DeleteObject(canvas);
    (void)gdi::DeleteObject(source);
    (void)gdi::DeleteDC(dc);
    (void)gdi::DeleteDC(other);
    for (auto r : s.regions)
        (void)gdi::DeleteObject(r);
    return 0;
}

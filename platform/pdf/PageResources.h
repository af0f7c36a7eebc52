#pragma once
// The caps of one drawing operator, and what a page's shadings and functions will take,
// looked at before the renderer parses them: the renderer makes room for a sampled
// function's samples and a mesh's vertices as it reads the dictionary, before the page's
// output device sees either, and its own loops over a pattern's cells, a dash pattern's
// segments and a function's evaluations ask no abort check.

#include <cstdint>
#include <functional>

class Page;
class XRef;

namespace platform::pdf {

class DrawMemory;

// A cap stays only where the cheapest page just past it takes pdftoppm more than a page's
// time (15 s of processor time) or memory (512 MB) on a desktop machine of today: such a
// page is answered at once rather than at its limit (the worker's limits end it anyway),
// and every page pdftoppm draws within them is drawn. Each figure below is what that page
// cost pdftoppm at 256 pixels.

// Cells of one tiling pattern over the clip that the renderer draws as one image of
// its tile repeated (16 bytes each); past it the pattern is refused: 771 MB.
inline constexpr double kMaxPatternCells = double(1 << 25);
// Cells of a pattern whose step is not its box, drawn one at a time, each as a form;
// past it the pattern is refused: a page of a quarter as many took 33 s.
inline constexpr double kMaxCellByCellPatternCells = double(1 << 24);
// Dash segments of one stroke (320 bytes each to the renderer); past it the path is
// stroked as a solid line, which is what so many dashes look like at any size a page is
// drawn at. Nothing is refused here: the cap keeps the stroke within a page's memory.
inline constexpr double kMaxDashSegments = double(1 << 20);
// Objects of a PostScript (type 4) function's program; past it the function is refused:
// over 20 s for one shading of an A4 page. The renderer parses a shading's function again
// at every use, drawing stopped or not.
inline constexpr uint64_t kMaxFunctionOperators = uint64_t(1) << 17;
// Sample values of a sampled (type 0) function; past it the function is refused: the
// renderer holds 8 bytes a sample, 522 MB.
inline constexpr uint64_t kMaxFunctionSamples = uint64_t(1) << 26;
// Vertices of one free-form or lattice triangle mesh (types 4 and 5), and patches of one
// patch mesh (types 6 and 7), that its data can hold; past them the shading is refused:
// 594 MB and 650 MB.
inline constexpr uint64_t kMaxMeshVertices = uint64_t(1) << 21;
inline constexpr uint64_t kMaxMeshPatches = uint64_t(1) << 18;

// Below this an operator's memory is not counted: taking it would cost more than it tells.
inline constexpr uint64_t kCountedFromBytes = uint64_t(1) << 20;

struct DrawResources {
    bool fits = true;
    bool stopped = false;
    // The most one shading or function of the page holds once parsed.
    uint64_t largestBytes = 0;
};

// The shadings and functions the page's resources name, and those of its forms, tiling
// patterns, soft masks, Type 3 fonts and annotations' appearances. stop() is asked at every object.
DrawResources WeighDrawResources(Page* page, XRef* xref, const std::function<bool()>& stop);

// Memory taken from a DrawMemory for as long as it lives; nothing without one, or below
// kCountedFromBytes.
class HeldMemory {
public:
    HeldMemory() = default;
    ~HeldMemory();
    HeldMemory(const HeldMemory&) = delete;
    HeldMemory& operator=(const HeldMemory&) = delete;
    // False when the memory refused the bytes.
    bool Take(DrawMemory* memory, uint64_t bytes);

private:
    DrawMemory* memory_ = nullptr;
};

}  // namespace platform::pdf

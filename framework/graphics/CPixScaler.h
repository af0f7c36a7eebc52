// Scaling one pixmap's rectangle onto another's in small steps, so that a large
// image never stalls the caller: the destination is cut into 128 x 128 cells, each
// cell advances through a fixed number of steps and any caller can run one step, one
// cell, a range or everything, with a progress callback after every step.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/core/CMemoryPixmap.h"
#include "framework/core/PixmapArea.h"

namespace Tarvik {

// A grid of cells over a rectangle; cells lie at a reference point plus multiples of
// the cell size, so the first and last column (row) may be narrower.
class CPixGrid {
public:
    using Rect = platform::ui::Rect;

    CPixGrid() = default;
    CPixGrid(const CPixGrid&) = delete;
    CPixGrid& operator=(const CPixGrid&) = delete;
    virtual ~CPixGrid();

    virtual void Reset();
    virtual void SetOriginXY(int32_t x, int32_t y);
    // The cell rect's top-left places the cell boundaries, its size is the cell size.
    virtual void SetGrid(const Rect& area, const Rect& cell);

    void GetCellRect(int32_t column, int32_t row, Rect& out) const;
    Rect GetCellRect(int32_t column, int32_t row) const;
    void SetGridWithCellSize(const Rect& area, int32_t cellWidth, int32_t cellHeight);

    int32_t GetColumns() const { return columns_; }
    int32_t GetRows() const { return rows_; }
    int32_t GetCellWidth() const { return cellWidth_; }
    int32_t GetCellHeight() const { return cellHeight_; }
    int32_t GetFirstWidth() const { return firstWidth_; }
    int32_t GetLastWidth() const { return lastWidth_; }
    int32_t GetFirstHeight() const { return firstHeight_; }
    int32_t GetLastHeight() const { return lastHeight_; }

    // Grids with more cells are refused (no cells), so counters stay bounded.
    static constexpr int64_t kMaxCells = int64_t{1} << 22;

protected:
    int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    int32_t columns_ = 0, rows_ = 0;
    int32_t cellWidth_ = 0, cellHeight_ = 0;
    int32_t firstWidth_ = 0, firstHeight_ = 0;
    int32_t lastWidth_ = 0, lastHeight_ = 0;
};

// A step counter per cell and, when asked for at construction, a 16-byte record per cell.
class CPixState : public CPixGrid {
public:
    explicit CPixState(bool withRecords = false) : hasRecords_(withRecords) {}
    ~CPixState() override;

    void Reset() override;
    void SetGrid(const Rect& area, const Rect& cell) override;

    uint32_t GetCellStep(int32_t column, int32_t row) const;
    void SetCellStep(int32_t column, int32_t row, uint32_t value);
    void ClearCellRecords(int32_t firstColumn, int32_t firstRow, int32_t columns, int32_t rows);
    uint8_t* GetCellRecord(int32_t column, int32_t row);
    bool HasRecords() const { return hasRecords_; }

protected:
    bool InGrid(int32_t column, int32_t row) const
    {
        return column >= 0 && row >= 0 && column < columns_ && row < rows_;
    }
    size_t CellIndex(int32_t column, int32_t row) const
    {
        return static_cast<size_t>(row) * static_cast<size_t>(columns_) + static_cast<size_t>(column);
    }

    std::vector<uint32_t> steps_;
    std::vector<std::array<uint8_t, 16>> records_;
    bool hasRecords_;
};

// The stepping engine. The counter is the caller's count of steps done; a null
// callback means go on.
class CPixProcess : public CPixState {
public:
    using ProgressCallback = bool (*)(uint32_t count, void* argument);

    explicit CPixProcess(bool withRecords = false) : CPixState(withRecords) {}
    ~CPixProcess() override;

    void Reset() override;

    virtual bool ReportProgress(uint32_t count, ProgressCallback callback, void* argument);
    virtual bool StepCell(int32_t column, int32_t row, uint32_t& counter, uint32_t flag, ProgressCallback callback,
                          void* argument);
    virtual bool RunCell(int32_t column, int32_t row, uint32_t& counter, ProgressCallback callback, void* argument);
    virtual uint32_t StepCellOnce(int32_t column, int32_t row, uint32_t flag);
    virtual uint32_t FinishCell(int32_t column, int32_t row);
    virtual uint32_t GetCellStep(int32_t column, int32_t row);
    virtual uint32_t GetCellRemaining(int32_t column, int32_t row);
    virtual uint32_t GetCellLimit(int32_t column, int32_t row);
    virtual bool RunCells(int32_t column, int32_t row, int32_t columns, int32_t rows, uint32_t& counter,
                          ProgressCallback callback, void* argument);
    virtual uint32_t StepCellsOnce(int32_t column, int32_t row, int32_t columns, int32_t rows);
    virtual uint32_t FinishCells(int32_t column, int32_t row, int32_t columns, int32_t rows);
    virtual uint32_t SumSteps(int32_t column, int32_t row, int32_t columns, int32_t rows);
    virtual uint32_t SumRemaining(int32_t column, int32_t row, int32_t columns, int32_t rows);
    virtual uint32_t SumLimits(int32_t column, int32_t row, int32_t columns, int32_t rows);
    virtual bool RunAll(uint32_t& counter, ProgressCallback callback, void* argument);
    virtual uint32_t StepAllOnce();
    virtual uint32_t FinishAll();
    virtual uint32_t SumAllSteps();
    virtual uint32_t SumAllRemaining();
    virtual uint32_t SumAllLimits();
    virtual bool OnRunAllDone(uint32_t& counter, ProgressCallback callback, void* argument);
    virtual uint32_t OnStepAllOnce();
    virtual uint32_t OnFinishAll();
    virtual uint32_t OnSumAllSteps();
    virtual uint32_t OnSumAllRemaining();
    virtual uint32_t OnSumAllLimits();

    uint32_t GetStepLimit() const { return limit_; }
    void SetStepLimit(uint32_t limit) { limit_ = limit; }

protected:
    uint32_t limit_ = 0;
};

// One destination column (row) of a mapping: the weights of its first and last
// source sample and their indexes in the source's coordinates.
struct CPixWeight {
    float first = 0, last = 0;
    int32_t firstIndex = 0, lastIndex = 0;
};

enum : int32_t { kPixSamples8 = 0, kPixSamples16 = 1, kPixSamplesFloat = 2 };
enum : int32_t { kPixSameSize = 0, kPixReduce = 1, kPixEnlarge = 2 };

// Separable scaling: exact area averaging per axis when reducing, linear sampling
// with the end pixels meeting exactly when enlarging.
class CPixScaler : public CPixProcess {
public:
    explicit CPixScaler(int32_t sampleKind = kPixSamples8) : sampleKind_(sampleKind) {}
    ~CPixScaler() override;

    void Reset() override;

    virtual void SetMapping(const Rect& destination, const Rect& source);
    virtual void MapSourceRect(const Rect& destination, Rect& source);
    virtual void ScaleCells(CPixmap& destination, CPixmap& source, const Rect& destinationRect, const Rect& sourceRect,
                            int32_t destinationFirstPlane, int32_t destinationPlaneCount, int32_t sourceFirstPlane,
                            int32_t sourcePlaneCount);
    virtual void ScaleLayout1(CPixmap& destination, CPixmap& source, const Rect& destinationRect,
                              const Rect& sourceRect, int32_t destinationFirstPlane, int32_t destinationPlaneCount,
                              int32_t sourceFirstPlane, int32_t sourcePlaneCount);
    virtual void ScaleLayout2(CPixmap& destination, CPixmap& source, const Rect& destinationRect,
                              const Rect& sourceRect, int32_t destinationFirstPlane, int32_t destinationPlaneCount,
                              int32_t sourceFirstPlane, int32_t sourcePlaneCount);
    virtual void ScaleLayout3(CPixmap& destination, CPixmap& source, const Rect& destinationRect,
                              const Rect& sourceRect, int32_t destinationFirstPlane, int32_t destinationPlaneCount,
                              int32_t sourceFirstPlane, int32_t sourcePlaneCount);

    int32_t GetSampleKind() const { return sampleKind_; }
    void SetSampleKind(int32_t kind) { sampleKind_ = kind; }
    int32_t GetHorizontalMode() const { return hMode_; }
    int32_t GetVerticalMode() const { return vMode_; }
    float GetHorizontalFactor() const { return hFactor_; }
    float GetVerticalFactor() const { return vFactor_; }
    const std::vector<CPixWeight>& GetHorizontalWeights() const { return hWeights_; }
    const std::vector<CPixWeight>& GetVerticalWeights() const { return vWeights_; }
    const Rect& GetDestinationRect() const { return destination_; }
    const Rect& GetSourceRect() const { return source_; }

    // d entries for d < s source samples starting at start.
    static void BuildReduceTable(std::vector<CPixWeight>& table, int32_t d, int32_t s, int32_t start);
    // d entries for d > s.
    static void BuildEnlargeTable(std::vector<CPixWeight>& table, int32_t d, int32_t s, int32_t start);

protected:
    template <typename T>
    void ScaleSamples(CPixmap& destination, CPixmap& source, const Rect& destinationRect, const Rect& sourceRect,
                      int32_t destinationFirstPlane, int32_t destinationPlaneCount, int32_t sourceFirstPlane,
                      int32_t sourcePlaneCount);

    int32_t sampleKind_;
    Rect destination_{}, source_{};
    std::vector<CPixWeight> hWeights_, vWeights_;
    float hFactor_ = 1.0f, vFactor_ = 1.0f;
    int32_t hMode_ = kPixSameSize, vMode_ = kPixSameSize;
};

// Binds the scaler to two pixmaps; one step scales one sub-block of a cell.
class CPixmapScaler : public CPixScaler {
public:
    static constexpr int32_t kCellSize = 128;

    CPixmapScaler() { ResetPixmaps(); }
    CPixmapScaler(CPixmap* destination, CPixmap* source, const Rect& destinationRect, const Rect& sourceRect,
                  int32_t sampleKind, int32_t destinationFirstPlane, int32_t destinationPlaneCount,
                  int32_t sourceFirstPlane, int32_t sourcePlaneCount);
    ~CPixmapScaler() override;

    void Reset() override;
    bool StepCell(int32_t column, int32_t row, uint32_t& counter, uint32_t flag, ProgressCallback callback,
                  void* argument) override;
    void SetMapping(const Rect& destination, const Rect& source) override;

    virtual void ResetPixmaps();
    virtual void SetPixmaps(CPixmap* destination, CPixmap* source, const Rect& destinationRect, const Rect& sourceRect,
                            int32_t destinationFirstPlane, int32_t destinationPlaneCount, int32_t sourceFirstPlane,
                            int32_t sourcePlaneCount);
    // The whole source onto the whole destination, every cell finished.
    virtual void ScaleInto(CPixmap* destination, CPixmap* source, int32_t destinationFirstPlane,
                           int32_t destinationPlaneCount, int32_t sourceFirstPlane, int32_t sourcePlaneCount);

    int32_t GetHorizontalDivisions() const { return hDivisions_; }
    int32_t GetVerticalDivisions() const { return vDivisions_; }

private:
    CPixmap* destinationPixmap_ = nullptr;
    CPixmap* sourcePixmap_ = nullptr;
    int32_t destinationFirstPlane_ = 0, destinationPlaneCount_ = -1;
    int32_t sourceFirstPlane_ = 0, sourcePlaneCount_ = -1;
    int32_t hDivisions_ = 1, vDivisions_ = 1;
};

enum : int32_t { kEdgeNone = 0, kEdgeValues = 1, kEdgeRepeat = 2, kEdgeRepeatToo = 3 };

// A rectangle of a pixmap addressable as one layout even where it leaves the pixmap
// or spans tiles: then it is a private copy whose outside is filled by the edge mode,
// written back when it was written to and the area is reset, moved or destroyed.
class CBufferedPixmapArea {
public:
    using Rect = platform::ui::Rect;

    CBufferedPixmapArea(CPixmap& pixmap, int32_t firstPlane, int32_t planeCount, int32_t edgeMode);
    CBufferedPixmapArea(const CBufferedPixmapArea&) = delete;
    CBufferedPixmapArea& operator=(const CBufferedPixmapArea&) = delete;
    ~CBufferedPixmapArea();

    void SetRect(const Rect& rect, bool force = false);
    void SetForceBuffer(bool force) { forceBuffer_ = force; }
    // Sample value i (of the pixmap's depth, in the low bytes) for selected plane i.
    void SetEdgeValue(int32_t plane, uint64_t value);
    void MarkWritten();
    void Clear();

    bool IsActive() const { return active_; }
    bool IsBuffered() const { return buffered_; }
    // Plane pointers address the requested rect's top-left.
    CPixelLayout layout;

private:
    void WriteBack();
    void FillOutside(const Rect& clipped);

    CPixmap* pixmap_;
    CPixmapArea area_;
    std::unique_ptr<CMemoryPixmap> buffer_;
    std::vector<uint64_t> edgeValues_;
    Rect rect_{}, clipped_{};
    int32_t firstPlane_ = 0, planeCount_ = 0;
    int32_t edgeMode_;
    bool active_ = false, buffered_ = false, dirty_ = false, forceBuffer_ = false;
};

}  // namespace Tarvik

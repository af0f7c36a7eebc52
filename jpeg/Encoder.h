// The encoder object behind a PVJPEGEncoder handle: band protocol, passes,
// marker segments, and the re-encoding of coefficient blocks for rotation.
#pragma once

#include <cstdint>
#include <memory>

#include "jpeg/EncoderColor.h"
#include "jpeg/EncoderStream.h"
#include "jpeg/EncoderTables.h"
#include "jpeg/FDCT.h"
#include "jpeg/HuffmanEncode.h"
#include "jpeg/PVJPEG.h"

namespace PVJPEG {

// Supplies quantised coefficient blocks (zigzag order, in the plane's MCU
// block order) instead of pixels. Values lie in -32767..32767: the coder's
// magnitude categories have at most 15 bits.
class DCTReader {
public:
    virtual bool ReadCoefficients(int16_t* destination, uint32_t count, uint32_t component);
    // A plane of count coefficients laid out as ReadCoefficients would write
    // them, which the reader keeps unchanged until the encoding ends; null to
    // have them copied instead.
    virtual const int16_t* CoefficientPlane(uint32_t count, uint32_t component);
    virtual ~DCTReader() = default;
};

class JPEGEncoder {
public:
    JPEGEncoder(const PVJPEGWriter& writer, const PVJPEGEncodeOptions& options);
    // Over a stream that the caller owns (the plug-in build's output objects).
    JPEGEncoder(JPEGOutputStream& stream, const PVJPEGEncodeOptions& options);
    ~JPEGEncoder();
    JPEGEncoder(const JPEGEncoder&) = delete;
    JPEGEncoder& operator=(const JPEGEncoder&) = delete;

    [[nodiscard]] int32_t WriteMetaData(const uint8_t* bytes, uint32_t length, uint16_t appNumber);
    [[nodiscard]] int32_t BulkWriteMetaData(const uint8_t* bytes, uint32_t count);
    // The plug-in build's order: SOI, then its segments, then the colour-transform segment.
    void WriteStartOfImage();
    [[nodiscard]] int32_t WriteApplicationSegment(const uint8_t* bytes, uint32_t length, uint16_t appNumber);
    void WriteReadyMadeSegments(const uint8_t* bytes, uint32_t count);
    [[nodiscard]] int32_t WriteContent(const PVJPEGHeader& header, const PVJPEGTiledContentReader& reader);
    [[nodiscard]] int32_t EncodeCoefficients(uint16_t width, uint16_t height, uint8_t componentCount,
                                             int32_t colorFormat, DCTReader& source, const QuantizationSetup& setup);

    // Transform byte of the colour-transform segment: 1 unless a rotated source
    // carried untransformed components. Set before the first write.
    void SetColorTransform(uint8_t transform) { colorTransform_ = transform; }

    // After a content write the encoder is finished: metadata and a second
    // content write are refused.
    bool Finished() const { return finished_; }

    // Largest total of coefficient planes an encoding may hold.
    static constexpr uint64_t kMaxPlaneBytes = uint64_t{2} << 30;

private:
    enum class Process { kBaseline, kExtended, kProgressive };
    struct Plane {
        std::unique_ptr<int16_t[]> storage;
        size_t capacity = 0;        // values in storage
        int16_t* blocks = nullptr;  // 64-byte aligned, or a coefficient source's own plane
        uint32_t blocksWide = 0;    // padded MCU grid, in blocks
        uint32_t blocksHigh = 0;
    };
    struct Scan {
        uint8_t count = 0;
        uint8_t components[4] = {};
        uint8_t dcTable[4] = {};
        uint8_t acTable[4] = {};
        uint8_t Ss = 0;
        uint8_t Se = 63;
    };

    void SetOptions(const PVJPEGEncodeOptions& options);
    [[nodiscard]] int32_t Encode(const PVJPEGHeader& header, const PVJPEGTiledContentReader* reader, DCTReader* source,
                                 const QuantizationSetup& setup);
    [[nodiscard]] int32_t EncodeImage(const PVJPEGHeader& header, const PVJPEGTiledContentReader* reader,
                                      DCTReader* source, const QuantizationSetup& setup);
    [[nodiscard]] int32_t RunDriver();
    void FlushBits();
    [[nodiscard]] int32_t EncodeSequentialFull();
    [[nodiscard]] int32_t EncodeSequentialSampled();
    [[nodiscard]] int32_t EncodeProgressive();
    struct CountingSinkTables {
        HuffmanEncodeTable* dc = nullptr;
        HuffmanEncodeTable* ac = nullptr;
    };
    // The statistics of one scan, gathered band by band.
    struct ScanCount {
        ScanCount(JPEGEncoder& encoder, const Scan& scan);
        Scan scan;
        CountingSinkTables sinks[4];
        int16_t predictors[4] = {};
        uint32_t eobRun = 0;
    };
    [[nodiscard]] int32_t FillPlanes(ScanCount* counts, uint32_t countCount);
    [[nodiscard]] int32_t RequestBand(uint32_t firstRow, PVJPEGImageContent& content);

    void SetLayout(const QuantizationSetup& setup);
    bool AllocatePlanes(bool fullImage);
    std::unique_ptr<ColorConverter> MakeConverter() const;
    void EnsureHeader();

    void WriteSegmentStart(uint8_t marker, uint16_t length);
    void WriteColorTransform();
    void WriteQuantTables(const QuantizationSetup& setup);
    void WriteRestartInterval();
    void WriteFrameHeader();
    void WriteHuffmanTables();
    void WriteScanHeader(const Scan& scan);

    void ResetCounts();
    void OptimizeTables();
    void AssignTables();
    void AddSampledExtraCounts();

    template <class Visit>
    void ForEachScanBlock(const Scan& scan, Visit&& visit, uint32_t firstMcuRow = 0, uint32_t endMcuRow = UINT32_MAX);
    void CountScanRows(ScanCount& count, uint32_t firstMcuRow, uint32_t endMcuRow);
    void FinishCount(ScanCount& count);
    void CodeScan(const Scan& scan);
    Scan SequentialScan() const;
    Scan DCScan() const;
    Scan ACScan(uint8_t component, bool high) const;

    int16_t* BlockAt(uint32_t component, uint32_t blockRow, uint32_t blockColumn) const;
    uint32_t ComponentBlocksWide(uint32_t component) const;
    uint32_t ComponentBlocksHigh(uint32_t component) const;

    // Options and state.
    uint16_t width_ = 0;
    uint16_t height_ = 0;
    PVJPEGWriter writer_;
    PVJPEGEncodeOptions options_;
    Process process_ = Process::kExtended;
    bool fullStatistics_ = false;
    bool startWritten_ = false;   // SOI
    bool headerWritten_ = false;  // SOI and the colour-transform segment
    uint8_t colorTransform_ = 1;
    bool finished_ = false;
    std::unique_ptr<JPEGOutputStream> ownedStream_;
    JPEGOutputStream* stream_;
    BitWriter bits_;
    DCTReader* coefficientSource_ = nullptr;  // not owned
    const PVJPEGTiledContentReader* reader_ = nullptr;
    std::unique_ptr<ColorConverter> converter_;
    ForwardDCTQuantizeFunction transform_ = ForwardDCTQuantizeScalar;
    // The converter the input needs; the value is the count of input planes.
    enum class InputKind : uint8_t { kGrey = 1, kRGB = 3, kCMYK = 4 };
    InputKind inputKind_ = InputKind::kRGB;

    QuantizerTable quantizers_[4];
    uint8_t componentCount_ = 0;
    struct Component {
        uint8_t h, v, tableSelector;
        uint8_t dcTable, acTable, acTableHigh;
    } components_[4] = {};
    HuffmanEncodeTable dcTables_[4];
    HuffmanEncodeTable acTables_[4];

    uint8_t maxH_ = 1;
    uint8_t maxV_ = 1;
    uint32_t mcusPerRow_ = 0;
    uint32_t mcuRows_ = 0;
    Plane planes_[4];
};

}  // namespace PVJPEG

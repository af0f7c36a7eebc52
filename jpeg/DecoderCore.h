// The decoder object: input, parsed tables, scan state and output pipeline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "jpeg/BitReader.h"
#include "jpeg/DecoderContentHandler.h"
#include "jpeg/IDCT.h"
#include "jpeg/JPEGCommon.h"

namespace PVJPEG {

// Huffman table with a lookahead over the next kLookBits bits.
struct HuffmanTable {
    static constexpr int kLookBits = 10;
    // symbol | (length << 8); length 0: the code is longer than kLookBits.
    uint16_t look[1 << kLookBits];
    // value << 16 | run << 8 | total length, for codes whose length plus extra bits fit the
    // lookahead (DC tables: the difference, run 0); 0 when there is no such entry.
    int32_t lookAC[1 << kLookBits];
    // AC only: every code of up to kLookBits bits as (code length + size) | run << 5 |
    // code length << 11, plus kSkipFits where lookAC has the entry too; the end of block has
    // run 63 so that it ends the block like a run past the last position. 0 for longer codes.
    // Lets AC symbols be passed over whatever the length of their extra bits.
    static constexpr uint16_t kSkipFits = 1u << 15;
    uint16_t lookSkip[1 << kLookBits];
    // The run table of the decoder (see BuildRunTable) is filled for this table.
    bool runReady;
    // The whole symbols (code and extra bits) within the next kRunBits bits, for passing over
    // AC coefficients several at a time: bits taken | positions advanced << 4, kRunEndsBlock
    // when they finish with the end of block, and above kRunEndsShift one bit per offset where
    // one of them ends (but a final end of block), so that the buffer can be refilled where a
    // symbol at a time would have. kRunNone (taken 0, advanced past any block) when no whole
    // symbol fits.
    static constexpr int kRunBits = 12;
    static constexpr uint32_t kRunEndsBlock = 1u << 12;
    static constexpr int kRunEndsShift = 16;
    static constexpr uint32_t kRunNone = 255u << 4;
    // Left-justified 16-bit code that follows the last code of each length (0: none).
    uint32_t limit[18];
    int32_t offset[17];  // symbol index = offset[L] + (code >> (16 - L))
    uint8_t symbols[256];
    uint16_t symbolCount;
    uint8_t lastLength;
    bool present;
};

}  // namespace PVJPEG

namespace PVJPEG::impl {

enum ParseMode : uint32_t {
    kModeHeader = 2,
    kModeFull = 4,
    kModeReduced = 8,
    kModeCoefficients = 64,
};

// Limits against hostile files. A frame of more pixels than kMaxPixels is refused at its
// header with -103; progressive and multi-scan images whose whole-image coefficient buffers
// (all components, 2 bytes a coefficient) would pass kMaxCoefficientBytes are refused with
// -103 at their first scan; the kMaxScans + 1st scan of an image is refused with -4.
inline constexpr uint64_t kMaxPixels = 30000ull * 30000ull;
inline constexpr uint64_t kMaxCoefficientBytes = 1ull << 30;
inline constexpr uint32_t kMaxScans = 1000;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Buffer = std::unique_ptr<T[], FreeDeleter>;

// Zeroed, 64-byte aligned storage for count elements; null when it cannot be had.
template <class T>
Buffer<T> AllocateBuffer(uint64_t count);

// Whole-image coefficient storage: large ones are mapped on their own in 2 MB pages where the
// system gives them (a fault per 4 KB page costs about as much as decoding into it), the rest
// come from the heap. Zeroed either way.
struct ImageDeleter {
    size_t mappedBytes = 0;  // 0: from the heap
    void operator()(void* p) const;
};
using ImageBuffer = std::unique_ptr<int16_t[], ImageDeleter>;
ImageBuffer AllocateImageBuffer(uint64_t count);

// The input over the caller's reader: a buffer of kCapacity bytes that the reader fills, or,
// when the caller hands over all of the data at once, the caller's own bytes read where they
// lie. Both answer every call alike (Ensure refuses more than kCapacity bytes in both), so
// that the same bytes are taken at the same points whichever form the input has.
class InputBuffer {
public:
    static constexpr uint32_t kCapacity = 4096;

    explicit InputBuffer(const PVJPEGReader& reader);
    // All of the data, which must outlive the input; nothing is read past its last byte.
    InputBuffer(const uint8_t* bytes, uint32_t length);
    bool Valid() const { return inPlace_ || base_ != nullptr; }

    bool Ensure(uint32_t n);
    bool Read(uint8_t* destination, uint32_t n);
    void Skip(uint32_t n);
    uint32_t Buffered() const { return static_cast<uint32_t>(end_ - cursor_); }
    // Every byte has been taken and the reader has no more.
    bool Spent() const { return !more_ && cursor_ == end_; }

    const uint8_t* cursor_ = nullptr;
    const uint8_t* end_ = nullptr;

private:
    PVJPEGReader reader_{};
    Buffer<uint8_t> storage_;
    uint8_t* base_ = nullptr;
    bool more_ = true;
    bool inPlace_ = false;

    // Up to wanted bytes from the reader at to; the count received.
    uint32_t Fetch(uint8_t* to, uint32_t wanted);
};

struct QuantTable {
    float f[64];
    IDCTTable i;
    bool present;
};

struct Frame {
    uint16_t width = 0, height = 0;
    uint8_t componentCount = 0;
    FrameComponent components[4];
    uint8_t hMax = 1, vMax = 1;
    uint16_t blocksWide = 0, blocksHigh = 0;
    uint32_t mcusWide = 0, mcusHigh = 0;
    bool progressive = false;
    bool present = false;
};

enum class ColorKind {
    None,
    GrayToGray,
    GrayToRGB,
    YCCToRGB,
    FirstComponent,
    Raw3,
    YCCKToRGB,
    YCCKToCMYK,
    CMYKToRGB,
    CMYK4,
    RGBToRGB,
    RGBToGray,
};

class JPEGDecoder {
public:
    JPEGDecoder(const PVJPEGReader& reader, PVJPEGDecodeOptions options, bool reportWarnings,
                const PVJPEGWarningHandler* handler);
    // Decodes data held in memory where it lies.
    JPEGDecoder(const PVJPEGData& data, PVJPEGDecodeOptions options, bool reportWarnings,
                const PVJPEGWarningHandler* handler);
    bool Valid() const { return input_.Valid(); }

    [[nodiscard]] int32_t ReadHeader(const PVJPEGMetaDataHandler* metaData, PVJPEGHeader* out);
    [[nodiscard]] int32_t ReadTiled(int32_t colorFormat, const PVJPEGTiledContentWriter& writer);
    [[nodiscard]] int32_t ReadCoefficients();
    void SetContentHandler(DecodeContentHandler* handler);
    // Full-mode decodes at 1/2 or 1/4 of the size (denominator 2 or 4; 1 for full size).
    [[nodiscard]] int32_t SetScale(uint32_t denominator);
    void SetFinalSize(uint32_t width, uint32_t height)
    {
        finalWidth_ = width;
        finalHeight_ = height;
    }
    // Samples across a block of the largest-sampled component in the output: 8 at full size,
    // 1 for the one-pixel-per-block decode.
    uint32_t OutputBlock() const { return (mode_ & kModeReduced) ? 1 : scaledBlock_; }
    // The output's size: whole blocks for the one-pixel-per-block decode, the picture's own
    // size at the scale otherwise.
    uint32_t OutputWidth() const;
    uint32_t OutputHeight() const;
    // Samples across and down each block of component k in the output. A subsampled component
    // takes a larger transform along each axis, up to the full one, where its blocks span whole
    // multiples of the output's there, so that its own resolution reaches the output instead of
    // being replicated.
    void TransformSize(int k, uint32_t& wide, uint32_t& high) const;
    void TransformSizeAt(int k, uint32_t block, uint32_t& wide, uint32_t& high) const;
    // Coefficients a block of component k keeps in the whole-image buffers at that output
    // block size (see blockStride_); natural, when given, takes the kept positions.
    uint32_t KeptBlockStride(int k, uint32_t block, bool trim, uint8_t* natural) const;
    // What the whole-image buffers of a progressive or multi-scan decode of the frame read so
    // far will hold at the chosen scale, in bytes; 0 before the frame.
    uint64_t ImageBufferBytes() const;

    // --- state shared by the units of the decoder ---
    InputBuffer input_;
    PVJPEGDecodeOptions options_;
    bool reportWarnings_;
    PVJPEGWarningHandler warningHandler_{};
    bool hasWarningHandler_ = false;
    PVJPEGMetaDataHandler metaData_{};
    bool hasMetaData_ = false;
    DecodeContentHandler* handler_;
    bool customHandler_ = false;

    uint32_t mode_ = kModeFull;
    bool stoppedAtScan_ = false;
    bool reduceRequested_ = false;
    uint32_t scaledBlock_ = 8;  // SetScale's 8 / denominator
    // SetFinalSize's: what the caller brings the one-pixel-per-block picture to (0: nothing
    // finer than it).
    uint32_t finalWidth_ = 0, finalHeight_ = 0;
    bool finished_ = false;
    int32_t error_ = 0;
    int32_t proposedFormat_ = 0;
    bool noTransform_ = false;
    // Markers that name three components' colours before their identifiers do (as libjpeg
    // reads them): a JFIF segment means YCbCr, a colour-transform segment with a transform
    // other than 0 too.
    bool sawJFIF_ = false;
    bool sawTransform_ = false;
    uint16_t restartInterval_ = 0;

    Frame frame_;
    ScanInfo scan_;
    QuantTable quant_[4]{};
    HuffmanTable dc_[4]{};
    HuffmanTable ac_[4]{};
    Buffer<uint32_t> runTables_[4];  // per AC table, 1 << kRunBits entries, made when needed
    uint32_t scanCount_ = 0;

    // Output
    ColorKind color_ = ColorKind::None;
    bool fill_ = false;
    PVJPEGTiledContentWriter writer_{};
    bool useSSE2_ = true;
    bool singleScanDone_ = false;
    ImageBuffer imageCoefficients_[4];  // whole-image buffers, MCU order, natural order blocks
    // Progressive full decodes: per block of imageCoefficients_, bit k set where the
    // coefficient at zig-zag position k (1..63) is not zero; kept by the AC scans.
    uint64_t* nonZero_[4] = {};
    bool multiScan_ = false;
    // Reduced decodes keep in imageCoefficients_ only the coefficients their transforms read,
    // per component: 64 a block (every one), 1 (the DC alone; progressive AC scans of such a
    // component are passed over unread), or, for progressive files, the kept ones in natural
    // order plus a last slot that takes the values of those not kept, so that every scan is
    // still decoded (and refined) as a whole decode would.
    uint32_t blockStride_[4] = {64, 64, 64, 64};
    // Per component: the block slot of each zig-zag position (as kZigzagToNatural, which it
    // equals for whole blocks), and the natural position of each kept slot.
    uint8_t slotOfZigzag_[4][80] = {};
    uint8_t naturalOfSlot_[4][64] = {};

    // Bit reader
    uint64_t bits_ = 0;
    int32_t bitCount_ = 0;
    uint8_t pendingMarker_ = 255;
    uint64_t paddingBits_ = 0;
    uint32_t restartCountdown_ = 0;
    uint32_t eobRun_ = 0;
    uint32_t warnings_ = 0;  // calls of Warn, so that a block's warnings can be repeated

    // Once the scan's data is used up every bit is zero, so every further block of a scan
    // component decodes as the first such block did, but for its DC predictor. A truncated file
    // that declares a huge frame repeats that block instead of decoding millions of them.
    struct SpentBlock {
        bool ready = false;
        bool corrupt = false;    // the block warns of corrupt data
        bool truncated = false;  // and then of truncation
        int16_t dcStep = 0;
        int32_t count = 0;
        int16_t block[64];
    };
    SpentBlock spent_[4];

    // Parsing (DecoderMarkers.cpp)
    [[nodiscard]] int32_t Parse(uint32_t mode);
    bool ReadMarker(uint8_t& marker);
    bool ReadSegmentLength(uint32_t& length);
    void ReadFrameHeader(uint32_t length, uint8_t marker);
    void ReadScanHeader(uint32_t length);
    void ReadQuantTables(uint32_t length);
    void ReadHuffmanTables(uint32_t length);
    void ReadRestartInterval(uint32_t length);
    void ReadApplicationSegment(uint8_t marker, uint32_t length);
    void Record(int32_t status) { error_ = status; }
    // Answers true for "go on".
    bool Warn(int32_t code);

    // Entropy decoding (DecoderEntropy.cpp)
    void ResetBitReader();
    [[gnu::always_inline]] inline BitReader LoadReader() const;
    [[gnu::always_inline]] inline void StoreReader(const BitReader& r);
    [[gnu::always_inline]] inline void Refill(BitReader& r);
    // Takes the reader by value and returns it, so that the callers' readers stay in registers.
    [[gnu::noinline]] BitReader RefillSlow(BitReader r);
    [[gnu::always_inline]] inline uint32_t GetBits(BitReader& r, int32_t n);
    uint8_t FetchByte();
    void FillBitsSlow();
    template <bool kDCOnly, bool kRuns = false>
    [[gnu::always_inline]] inline int32_t DecodeBlockInline(BitReader& r, int16_t* block, ScanComponent& component,
                                                            const HuffmanTable& dc, const HuffmanTable& ac,
                                                            const uint32_t* lookRun);
    bool HandleRestart(bool& resynced);
    // No more data can come: the scan's data ended at a marker or the input is used up.
    bool InputSpent() const { return pendingMarker_ != 255 || input_.Spent(); }
    template <bool kDCOnly, bool kRuns>
    [[gnu::always_inline]] inline int32_t DecodeNextBlock(BitReader& r, int16_t* block, ScanComponent& component,
                                                          const HuffmanTable& dc, const HuffmanTable& ac,
                                                          const uint32_t* lookRun);
    template <bool kDCOnly, bool kRuns>
    [[gnu::noinline]] int32_t DecodeSpentBlock(BitReader& r, int16_t* block, ScanComponent& component,
                                               const HuffmanTable& dc, const HuffmanTable& ac, const uint32_t* lookRun);
    [[gnu::always_inline]] inline bool CheckTruncation(const BitReader& r);
    bool WarnTruncation();
    bool DecodeSequentialMCUs(int16_t* const* componentBlocks, uint8_t* const* counts, uint32_t mcuCount,
                              bool& stopped);
    // kWhole: one pixel per block with some component whose transform needs its whole blocks.
    template <bool kDCOnly, bool kRuns, bool kWhole>
    [[gnu::always_inline]] inline bool DecodeMCUs(int16_t* const* componentBlocks, uint8_t* const* counts,
                                                  uint32_t mcuCount, bool& stopped);
    template <bool kDCOnly, bool kRuns, bool kWhole>
    bool DecodeMCUsPlain(int16_t* const* componentBlocks, uint8_t* const* counts, uint32_t mcuCount, bool& stopped);
    template <bool kDCOnly, bool kRuns, bool kWhole>
    [[gnu::target("bmi2")]] bool DecodeMCUsBMI2(int16_t* const* componentBlocks, uint8_t* const* counts,
                                                uint32_t mcuCount, bool& stopped);
    // Scans of progressive and multi-scan images into the whole-image buffers, a loop per kind.
    enum class ScanKind { Sequential, DCFirst, DCRefine, ACFirst, ACRefine };
    void DecodeScanIntoImage();
    template <ScanKind kKind>
    void DecodeScanKind();
    template <ScanKind kKind, bool kBMI2>
    [[gnu::always_inline]] inline void DecodeScanBlocks();
    template <ScanKind kKind, bool kBMI2>
    [[gnu::always_inline]] inline void WalkScan(BitReader& r, uint32_t& eobrun);
    template <ScanKind kKind>
    [[gnu::always_inline]] inline bool ScanRestart(BitReader& r, uint32_t& eobrun);
    template <ScanKind kKind>
    void DecodeScanBlocksPlain();
    template <ScanKind kKind>
    [[gnu::target("bmi2")]] void DecodeScanBlocksBMI2();
    template <ScanKind kKind, bool kBMI2>
    [[gnu::always_inline]] inline bool DecodeScanBlock(BitReader& r, uint32_t& eobrun, int16_t* block,
                                                       uint64_t* nonZero, ScanComponent& component);
    [[gnu::always_inline]] inline void RefineCoefficients(BitReader& r, int16_t* block, uint64_t which, int32_t p1,
                                                          const uint8_t* slots);

    // Output (DecoderOutput.cpp)
    int32_t requestedFormat_ = PVJPEGFormatAuto;
    void DecodeScan();
    bool StartImageBuffers();
    void RunSingleScan();
    void ReconstructImage();
    void ChooseOutput();
    bool BandBegin(uint32_t bandHeight, uint32_t width);
    bool BandGet(uint32_t row, uint32_t rows, uint32_t width, PVJPEGImageContent& content);
    bool BandDone(uint32_t row, uint32_t rows, uint32_t width, const PVJPEGImageContent& content);
    void BandEnd();
};

// Process-wide switches of the processor paths.
bool SSE2Enabled();
// Test hook: true forces the plain paths everywhere.
void SetForceScalar(bool scalar);
// The entropy decoder's BMI2 path: off on processors without BMI2 and when the plain paths
// are forced; the test hook turns it off alone.
bool BMI2Enabled();
void SetForceNoBMI2(bool off);
// Test hook: true makes reduced decodes of progressive files keep and decode every
// coefficient, as full-size decodes do, instead of their DC scans alone.
bool WholeCoefficientsForced();
void SetForceWholeCoefficients(bool whole);

}  // namespace PVJPEG::impl

struct PVJPEGDecoder {
    PVJPEG::impl::JPEGDecoder* decoder;
};

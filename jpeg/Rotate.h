// Lossless rotation: the reading side. A rotate content handler receives the
// source's quantisation tables, frame and coefficient blocks (natural order,
// MCU order), turns each in the DCT domain and files it at its place in the
// turned image, where the encoder reads it back as a DCTReader.
#pragma once

#include <cstdint>
#include <memory>

#include "jpeg/DecoderContentHandler.h"
#include "jpeg/Encoder.h"
#include "jpeg/EncoderTables.h"

namespace PVJPEG {

// Answers, block by block in the order the source delivers them, the index of
// the block in the turned component, counted in MCU order.
class RotateHelper {
public:
    virtual void Init(uint8_t h, uint8_t v, uint16_t mcusWide, uint16_t mcusHigh);
    virtual uint32_t NextIndex() = 0;
    virtual ~RotateHelper() = default;

protected:
    uint32_t Index() const { return ((mcuRow_ * mcusWide_ + mcuColumn_) * v_ + row_) * h_ + column_; }

    uint32_t h_ = 1, v_ = 1, mcusWide_ = 0, mcusHigh_ = 0;
    uint32_t mcuRow_ = 0, mcuColumn_ = 0, row_ = 0, column_ = 0;  // of the next answer
    uint32_t count_ = 0;
};

class DefaultRotateHelper : public RotateHelper {
public:
    uint32_t NextIndex() override { return count_++; }
};

// Source (r, c) to turned (c, R - 1 - r).
class ClockwiseRotateHelper : public RotateHelper {
public:
    void Init(uint8_t h, uint8_t v, uint16_t mcusWide, uint16_t mcusHigh) override;
    uint32_t NextIndex() override;
};

// Source (r, c) to turned (C - 1 - c, r).
class AntiClockwiseRotateHelper : public RotateHelper {
public:
    void Init(uint8_t h, uint8_t v, uint16_t mcusWide, uint16_t mcusHigh) override;
    uint32_t NextIndex() override;
};

// Source (r, c) to turned (R - 1 - r, C - 1 - c).
class FlipRotateHelper : public RotateHelper {
public:
    void Init(uint8_t h, uint8_t v, uint16_t mcusWide, uint16_t mcusHigh) override;
    uint32_t NextIndex() override;
};

// Rotation 0: blocks and tables copied as they are. The decoder's coefficient
// mode calls the content-handler slots; the encoder reads the turned blocks back.
class RotateContentHandler : public DecodeContentHandler, public DCTReader {
public:
    RotateContentHandler() = default;
    ~RotateContentHandler() override = default;

    // A quantisation table in natural order.
    void QuantTable(uint8_t precision, const uint16_t* table, uint8_t number) override;
    // The source frame; builds the turned geometry, helpers and buffers.
    [[nodiscard]] int32_t Frame(uint16_t width, uint16_t height, const FrameComponent* components,
                                uint8_t count) override;
    // One coefficient block in natural order, blocks arriving in MCU order.
    void NaturalBlock(const int16_t* block, uint32_t component, uint32_t one) override;
    int32_t AbortCode() override { return abortCode_; }

    bool ReadCoefficients(int16_t* destination, uint32_t count, uint32_t component) override;
    const int16_t* CoefficientPlane(uint32_t count, uint32_t component) override;

    uint16_t Width() const { return width_; }
    uint16_t Height() const { return height_; }
    uint8_t ComponentCount() const { return setup_.componentCount; }
    const QuantizationSetup& Setup() const { return setup_; }

    // Largest total of turned coefficient buffers.
    static constexpr uint64_t kMaxBufferBytes = JPEGEncoder::kMaxPlaneBytes;

private:
    // TransformBlock and the reordering to zigzag, as one gather with signs.
    void BuildPlacementTable();

protected:
    virtual void CopyQuantTable(uint16_t* destination, const uint16_t* source);
    virtual void TransformBlock(int16_t* destination, const int16_t* source, uint32_t rowStride);
    virtual std::unique_ptr<RotateHelper> MakeHelper() const { return std::make_unique<DefaultRotateHelper>(); }
    virtual bool SwapsAxes() const { return false; }
    // Whether padding of a partial MCU would reach the top or left edge.
    virtual bool Refuses(uint16_t, uint16_t, uint32_t, uint32_t) const { return false; }

private:
    QuantizationSetup setup_{};
    uint16_t width_ = 0, height_ = 0;
    std::unique_ptr<RotateHelper> helpers_[4];
    std::unique_ptr<int16_t[]> buffers_[4];
    uint64_t bufferSizes_[4] = {};
    int32_t abortCode_ = 0;
    bool tableBuilt_ = false;
    uint8_t sourceIndex_[64] = {};  // per zigzag position of the turned block
    int16_t negate_[64] = {};       // -1 where the coefficient changes sign
};

// A quarter turn clockwise: transposed blocks with odd horizontal frequencies negated.
class ClockwiseRotateContentHandler : public RotateContentHandler {
protected:
    void CopyQuantTable(uint16_t* destination, const uint16_t* source) override;
    void TransformBlock(int16_t* destination, const int16_t* source, uint32_t rowStride) override;
    std::unique_ptr<RotateHelper> MakeHelper() const override { return std::make_unique<ClockwiseRotateHelper>(); }
    bool SwapsAxes() const override { return true; }
    bool Refuses(uint16_t width, uint16_t height, uint32_t mcuWidth, uint32_t mcuHeight) const override;
};

// A quarter turn anticlockwise: transposed blocks with odd vertical frequencies negated.
class AntiClockwiseRotateContentHandler : public RotateContentHandler {
protected:
    void CopyQuantTable(uint16_t* destination, const uint16_t* source) override;
    void TransformBlock(int16_t* destination, const int16_t* source, uint32_t rowStride) override;
    std::unique_ptr<RotateHelper> MakeHelper() const override { return std::make_unique<AntiClockwiseRotateHelper>(); }
    bool SwapsAxes() const override { return true; }
    bool Refuses(uint16_t width, uint16_t height, uint32_t mcuWidth, uint32_t mcuHeight) const override;
};

// A half turn: every coefficient of odd total frequency negated.
class FlipRotateContentHandler : public RotateContentHandler {
protected:
    void TransformBlock(int16_t* destination, const int16_t* source, uint32_t rowStride) override;
    std::unique_ptr<RotateHelper> MakeHelper() const override { return std::make_unique<FlipRotateHelper>(); }
    bool Refuses(uint16_t width, uint16_t height, uint32_t mcuWidth, uint32_t mcuHeight) const override;
};

std::unique_ptr<RotateContentHandler> MakeRotateContentHandler(uint32_t rotation);

}  // namespace PVJPEG

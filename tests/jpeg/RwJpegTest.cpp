// The plug-in build of the encoder: a page of B, G, R, x pixels pulled row by
// row and pushed into an output object, as the swatch-book plug-in does.
#include <gtest/gtest.h>

#include <string>

#include "jpeg/RWJPEG.h"
#include "tests/jpeg/EncodeSupport.h"

using namespace kvtest;

namespace {

// Serves the rows of a page buffer of 4-byte pixels.
class PageRows : public RWJPEG::RowMemoryRequester {
public:
    // The page is borrowed and must outlive this object. failAt is the zero-based number of the
    // request to refuse; the default of -1 matches no request.
    explicit PageRows(std::vector<uint8_t>& page, uint32_t width, int failAt = -1)
        : page_(page), width_(width), failAt_(failAt)
    {
    }
    bool RequestRows() override
    {
        // A refused request is not recorded, so the count stays at failAt_ and any later request
        // is refused too.
        if (static_cast<int>(requests.size()) == failAt_)
            return false;
        requests.push_back({firstRow, rowCount});
        uint8_t* row = page_.data() + size_t{firstRow} * width_ * 4;
        // No pixels are copied: the channel pointers go to the B, G and R bytes of the first
        // pixel, and the stride in bytes leads to the next row.
        for (int k = 0; k < 3; ++k)
            channels[k] = row + k;
        rowStride = static_cast<int32_t>(width_ * 4);
        return true;
    }
    std::vector<std::pair<uint32_t, uint32_t>> requests;

private:
    std::vector<uint8_t>& page_;
    uint32_t width_;
    int failAt_;
};

// Appends every block to a byte string.
class StringStream : public RWJPEG::JPEGOutputStream {
public:
    bool Flush() override
    {
        bytes.append(reinterpret_cast<const char*>(Buffered()), BufferedCount());
        // Without this the same bytes would be appended again at the next flush.
        DiscardBuffered();
        return true;
    }
    bool WriteDirect(const void* data, uint32_t count) override
    {
        bytes.append(static_cast<const char*>(data), count);
        return true;
    }
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(bytes.begin(), bytes.end()); }
    std::string bytes;
};

class TwoSegments : public RWJPEG::MetaDataProvider {
public:
    // Hands out application segments 1 and 13, then reports the end. The payload is static, so its
    // pointer stays valid after the call, and its length is 9 because the closing zero byte
    // counts.
    bool NextSegment(uint16_t* appNumber, const uint8_t** bytes, uint16_t* length) override
    {
        static const uint8_t payload[] = "swatches";
        if (given_ == 2)
            return false;
        *appNumber = static_cast<uint16_t>(given_ == 0 ? 1 : 13);
        *bytes = payload;
        *length = sizeof(payload);
        ++given_;
        return true;
    }

private:
    int given_ = 0;
};

std::vector<uint8_t> BGRXPage(const Image& rgb)
{
    // The fourth byte of each pixel keeps the filler 0xEE, so an encoder that took it for a colour
    // would spoil the comparison with the source.
    std::vector<uint8_t> page(size_t{rgb.width} * rgb.height * 4, 0xEE);
    for (uint32_t y = 0; y < rgb.height; ++y)
        for (uint32_t x = 0; x < rgb.width; ++x)
            for (uint32_t k = 0; k < 3; ++k)
                page[(size_t{y} * rgb.width + x) * 4 + (2 - k)] = rgb.at(x, y, k);
    return page;
}

}  // namespace

TEST(PluginEncoder, PageOfBGRPixelsAtLevel12)
{
    Image rgb = MakeTestImage(75, 41, 3);
    std::vector<uint8_t> page = BGRXPage(rgb);
    RWJPEG::InitColorTables();
    PageRows rows(page, rgb.width);
    RWJPEG::EncoderState state(&rows, 75, 41);
    RWJPEG::EncodeOptions options;
    options.flags = 0x112;
    options.SetQualityLevel(12);
    StringStream stream;
    ASSERT_EQ(RWJPEG::Encode(state, stream, options, nullptr, nullptr, 4), 0);

    // The same pixels through the codec's C interface give the same file.
    EncodeResult reference = Encode(rgb, PVJPEGFormatRGB, Options(12, 0, 0));
    EXPECT_EQ(stream.Bytes(), reference.bytes);
    // Sampled statistics read every band twice.
    ASSERT_EQ(rows.requests.size(), 12u);
    EXPECT_EQ(rows.requests[5], (std::pair<uint32_t, uint32_t>{40, 1}));
    // Regression floor: measured 45.9 dB.
    EXPECT_GE(Psnr(rgb, DecodeWithDjpeg(stream.Bytes())), 45.5);
}

TEST(PluginEncoder, SegmentsComeBeforeTheColourTransform)
{
    Image rgb = MakeTestImage(16, 16, 3);
    std::vector<uint8_t> page = BGRXPage(rgb);
    PageRows rows(page, rgb.width);
    RWJPEG::EncoderState state(&rows, 16, 16);
    RWJPEG::EncodeOptions options;
    options.flags = RWJPEG::kRGB | RWJPEG::kInterleaved | RWJPEG::kProgressive;
    TwoSegments provider;
    // A complete segment with its own marker; the length 0x0004 counts its own two bytes and the
    // two letters.
    const uint8_t readyMade[] = {0xFF, 0xE4, 0x00, 0x04, 'o', 'k'};
    PVJPEGData block{readyMade, sizeof(readyMade)};
    StringStream stream;
    ASSERT_EQ(RWJPEG::Encode(state, stream, options, &provider, &block, 4), 0);
    std::vector<uint8_t> order = MarkerOrder(stream.Bytes());
    ASSERT_GE(order.size(), 7u);
    // The expected order is start of image, the ready-made block, the provider's segments 1 and
    // 13, the colour-transform segment, the quantisation table and the restart interval.
    EXPECT_EQ(std::vector<uint8_t>(order.begin(), order.begin() + 7),
              (std::vector<uint8_t>{0xD8, 0xE4, 0xE1, 0xED, 0xEE, 0xDB, 0xDD}));
    EXPECT_GE(Psnr(rgb, DecodeWithDjpeg(stream.Bytes())), 30.0);
}

TEST(PluginEncoder, FailedRowRequestStopsTheEncoding)
{
    Image rgb = MakeTestImage(16, 16, 3);
    std::vector<uint8_t> page = BGRXPage(rgb);
    // Request 0 succeeds and request 1 is refused, so the failure comes after the rows have
    // started to flow.
    PageRows rows(page, rgb.width, 1);
    RWJPEG::EncoderState state(&rows, 16, 16);
    RWJPEG::EncodeOptions options;
    options.flags = 0x112;
    StringStream stream;
    EXPECT_EQ(RWJPEG::Encode(state, stream, options, nullptr, nullptr, 4), kPVJPEGErrBandCallback);
    std::vector<uint8_t> order = MarkerOrder(stream.Bytes());
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), 0xD9);  // still ends with EOI
    // The coefficient flag does not go with a state built on a row requester, so the call must be
    // refused as a parameter error.
    options.flags |= RWJPEG::kCoefficients;
    EXPECT_EQ(RWJPEG::Encode(state, stream, options, nullptr, nullptr, 4), kPVJPEGErrParam);
}

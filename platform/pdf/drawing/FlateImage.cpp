#include "platform/pdf/drawing/FlateImage.h"

#include <Object.h>  // before Stream.h, which it completes
#include <Stream.h>

#include <libdeflate.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace platform::pdf {
namespace {

constexpr int kReadChunk = 1 << 20;

// Memory for an image's encoded and inflated bytes. Large ones, tens of megabytes used
// once, are taken from the system in large pages where it offers them: faulting in 4 KB
// pages one at a time cost more than the inflating on virtual machines. Small ones come
// from the heap: a large page of its own for each of thousands of icons cost more than
// drawing them.
class LargeBuffer {
public:
    explicit LargeBuffer(size_t size) : size_(size)
    {
        if (size_ < kMappedFrom) {
            small_.reset(new (std::nothrow) uint8_t[std::max<size_t>(size_, 1)]);
            data_ = small_.get();
            return;
        }
        mapped_ = size_ + kLargePage;
        void* at = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED)
            return;
        base_ = static_cast<uint8_t*>(at);
        data_ = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(base_) + kLargePage - 1) & ~(kLargePage - 1));
        (void)::madvise(data_, size_, MADV_HUGEPAGE);
    }
    ~LargeBuffer() { Free(); }
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;
    uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }
    void Free()
    {
        if (base_)
            ::munmap(base_, mapped_);
        small_.reset();
        base_ = data_ = nullptr;
    }

private:
    static constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
    static constexpr size_t kMappedFrom = size_t(4) << 20;
    size_t size_;
    size_t mapped_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    std::unique_ptr<uint8_t[]> small_;
};

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The PNG predictor of the stream's parameters: 0 for none, 10 and up for PNG rows,
// -1 for parameters this path does not take.
int PngPredictor(Stream* flate, int width, int components)
{
    const Object* dict = flate->getDictObject();
    if (!dict || !dict->isDict())
        return -1;
    Object params = dict->dictLookup("DecodeParms");
    if (params.isNull())
        params = dict->dictLookup("DP");
    if (params.isArray())
        params = params.arrayGetLength() == 1 ? params.arrayGet(0) : Object(objError);
    if (params.isNull())
        return 0;
    if (!params.isDict())
        return -1;
    auto integer = [&](const char* key, int fallback) {
        Object value = params.dictLookup(key);
        return value.isInt() ? value.getInt() : (value.isNull() ? fallback : -1);
    };
    const int predictor = integer("Predictor", 1);
    if (predictor == 1)
        return 0;
    if (predictor < 10 || predictor > 15 || integer("Colors", 1) != components || integer("BitsPerComponent", 8) != 8 ||
        integer("Columns", 1) != width)
        return -1;
    return predictor;
}

// Undoes the PNG filters of rows of rowBytes + 1 bytes in place, leaving the rows packed
// at the start of the buffer. An unknown filter type leaves its row as it stands, as the
// renderer does.
void UndoPngRows(uint8_t* data, size_t rowBytes, int rows, int bytesPerPixel)
{
    const size_t bpp = size_t(bytesPerPixel);
    uint8_t* previous = nullptr;
    for (int y = 0; y < rows; ++y) {
        const uint8_t type = data[size_t(y) * (rowBytes + 1)];
        uint8_t* row = data + size_t(y) * rowBytes;
        // The row moves down over the type bytes before it; memmove keeps the overlap.
        std::memmove(row, data + size_t(y) * (rowBytes + 1) + 1, rowBytes);
        switch (type) {
            case 1:
                for (size_t i = bpp; i < rowBytes; ++i)
                    row[i] = uint8_t(row[i] + row[i - bpp]);
                break;
            case 2:
                if (previous)
                    for (size_t i = 0; i < rowBytes; ++i)
                        row[i] = uint8_t(row[i] + previous[i]);
                break;
            case 3:
                for (size_t i = 0; i < rowBytes; ++i) {
                    const int left = i >= bpp ? row[i - bpp] : 0, up = previous ? previous[i] : 0;
                    row[i] = uint8_t(row[i] + ((left + up) >> 1));
                }
                break;
            case 4:
                for (size_t i = 0; i < rowBytes; ++i) {
                    const int a = i >= bpp ? row[i - bpp] : 0, b = previous ? previous[i] : 0,
                              c = previous && i >= bpp ? previous[i - bpp] : 0;
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    const int guess = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                    row[i] = uint8_t(row[i] + guess);
                }
                break;
            default: break;
        }
        previous = row;
    }
}

// Adds `count` rows of samples into the column sums.
void SumRows(const uint8_t* rows, size_t rowBytes, int count, uint32_t* sums)
{
    for (int r = 0; r < count; ++r, rows += rowBytes) {
        for (size_t i = 0; i < rowBytes; ++i)
            sums[i] += rows[i];
    }
}

// One output row from the column sums of yStep rows: the renderer's stepping across, and
// its rounding, mean = (sum × (2^23 / box)) >> 23, in 32-bit arithmetic as it does it.
template <int kComponents>
void ShrinkRow(const uint32_t* sums, int width, int scaledWidth, int yStep, uint8_t* out)
{
    const int xp = width / scaledWidth, xq = width % scaledWidth;
    const uint32_t d0 = uint32_t((1 << 23) / (yStep * xp)), d1 = uint32_t((1 << 23) / (yStep * (xp + 1)));
    int xt = 0;
    for (int x = 0; x < scaledWidth; ++x) {
        int xStep = xp;
        uint32_t d = d0;
        if ((xt += xq) >= scaledWidth) {
            xt -= scaledWidth;
            xStep = xp + 1;
            d = d1;
        }
        uint32_t total[kComponents] = {};
        for (int i = 0; i < xStep; ++i, sums += kComponents) {
            for (int k = 0; k < kComponents; ++k)
                total[k] += sums[k];
        }
        for (int k = 0; k < kComponents; ++k)
            *out++ = uint8_t((total[k] * d) >> 23);
    }
}

template <int kComponents>
void Shrink(const uint8_t* data, int width, int height, int scaledWidth, int scaledHeight, uint8_t* out)
{
    const size_t rowBytes = size_t(width) * kComponents;
    std::vector<uint32_t> sums(rowBytes);
    const int yp = height / scaledHeight, yq = height % scaledHeight;
    int yt = 0;
    for (int y = 0; y < scaledHeight; ++y, out += size_t(scaledWidth) * kComponents) {
        int yStep = yp;
        if ((yt += yq) >= scaledHeight) {
            yt -= scaledHeight;
            yStep = yp + 1;
        }
        std::fill(sums.begin(), sums.end(), 0u);
        SumRows(data, rowBytes, yStep, sums.data());
        data += rowBytes * size_t(yStep);
        ShrinkRow<kComponents>(sums.data(), width, scaledWidth, yStep, out);
    }
}

}  // namespace

class ImageSamples::Buffer : public LargeBuffer {
public:
    using LargeBuffer::LargeBuffer;
};

ImageSamples::ImageSamples() = default;
ImageSamples::~ImageSamples() = default;
ImageSamples::ImageSamples(ImageSamples&&) noexcept = default;
ImageSamples& ImageSamples::operator=(ImageSamples&&) noexcept = default;

const uint8_t* ImageSamples::Data() const
{
    return buffer_ ? buffer_->Data() : nullptr;
}

size_t ImageSamples::Size() const
{
    return size_t(width) * size_t(height) * size_t(components);
}

void ShrinkLikeRenderer(const ImageSamples& samples, int scaledWidth, int scaledHeight, std::vector<uint8_t>* pixels)
{
    const int width = samples.width, height = samples.height;
    scaledWidth = std::clamp(scaledWidth, 1, width);
    scaledHeight = std::clamp(scaledHeight, 1, height);
    pixels->resize(size_t(scaledWidth) * size_t(scaledHeight) * size_t(samples.components));
    switch (samples.components) {
        case 1: Shrink<1>(samples.Data(), width, height, scaledWidth, scaledHeight, pixels->data()); break;
        case 2: Shrink<2>(samples.Data(), width, height, scaledWidth, scaledHeight, pixels->data()); break;
        case 3: Shrink<3>(samples.Data(), width, height, scaledWidth, scaledHeight, pixels->data()); break;
        default: Shrink<4>(samples.Data(), width, height, scaledWidth, scaledHeight, pixels->data()); break;
    }
}

void ShrinkSummedRow(const uint32_t* sums, int width, int components, int scaledWidth, int yStep, uint8_t* out)
{
    switch (components) {
        case 1: ShrinkRow<1>(sums, width, scaledWidth, yStep, out); break;
        case 2: ShrinkRow<2>(sums, width, scaledWidth, yStep, out); break;
        case 3: ShrinkRow<3>(sums, width, scaledWidth, yStep, out); break;
        default: ShrinkRow<4>(sums, width, scaledWidth, yStep, out); break;
    }
}

bool InflateImage(Stream* flate, int width, int height, int components, ImageSamples* samples)
{
    if (!flate || flate->getKind() != strFlate || width <= 0 || height <= 0 || components < 1 || components > 4)
        return false;
    Stream* base = flate->getNextStream();
    if (!base || base->getBaseStream() != base)
        return false;
    const int predictor = PngPredictor(flate, width, components);
    if (predictor < 0)
        return false;
    const uint64_t rowBytes = uint64_t(width) * uint64_t(components);
    const uint64_t rawBytes = (rowBytes + (predictor ? 1 : 0)) * uint64_t(height);
    if (rawBytes > kMaxInflatedImageBytes)
        return false;
    // Deflate stores incompressible data with a few bytes a block over its size; data
    // much longer than that holds more than the image.
    const uint64_t readCap = rawBytes + rawBytes / 64 + 4096;
    LargeBuffer encoded{size_t(readCap)};
    if (!encoded.Data())
        return false;
    size_t length = 0;
    base->reset();
    for (;;) {
        if (length >= readCap) {
            base->close();
            return false;
        }
        const int chunk = int(std::min<uint64_t>(kReadChunk, readCap - length));
        const int got = base->doGetChars(chunk, encoded.Data() + length);
        length += size_t(std::max(0, got));
        if (got < chunk)
            break;
    }
    base->close();

    std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor)
        return false;
    auto raw = std::make_unique<ImageSamples::Buffer>(size_t(rawBytes));
    if (!raw->Data())
        return false;
    size_t usedIn = 0, madeOut = 0;
    // A stream that ends short, or goes on past the image, is left to the renderer.
    if (libdeflate_zlib_decompress_ex(decompressor.get(), encoded.Data(), length, raw->Data(), raw->Size(), &usedIn,
                                      &madeOut) != LIBDEFLATE_SUCCESS ||
        madeOut != rawBytes)
        return false;
    encoded.Free();
    if (predictor)
        UndoPngRows(raw->Data(), size_t(rowBytes), height, components);
    samples->buffer_ = std::move(raw);
    samples->width = width;
    samples->height = height;
    samples->components = components;
    return true;
}

}  // namespace platform::pdf

#pragma once
// A PNG's pixel data read without libpng, for the pictures that need none of its
// transforms: the IDAT chunks taken straight from the file's blocks (each against its
// checksum), inflated by ISA-L and unfiltered here. Private to platform_movie.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

struct inflate_state;

namespace platform::movie {

// A PNG file's bytes from where its reader stands.
class PngBytes {
public:
    virtual ~PngBytes() = default;
    // The bytes from the current position on, at least one unless the file has ended.
    virtual std::span<const uint8_t> Peek() = 0;
    // Moves past `n` bytes of those Peek gave.
    virtual void Skip(size_t n) = 0;
};

// Undoes one row's filter: `raw` is the row's filter type byte then its `n` bytes, `prev`
// the row above as unfiltered (zeros above the first row), `pixel` the bytes a pixel (1 to
// 8); `out` may be `raw + 1`, the row unfiltered where it lies. False for a filter type PNG
// does not have.
[[nodiscard]] bool UnfilterPngRow(const uint8_t* raw, const uint8_t* prev, uint8_t* out, size_t n, size_t pixel);

// Whether the zlib stream starting at the first IDAT chunk's data (of `firstLength` bytes)
// declares the 32 KB window this reader keeps; nothing is taken from `bytes`. libpng's
// zlib keeps a smaller window as declared and refuses what reaches past it.
[[nodiscard]] bool PngStreamHasWholeWindow(PngBytes& bytes, uint32_t firstLength);

// The IDAT chunks from a chunk's start on read against their checksums, up to the first
// chunk of another kind or the file's end: 0, or AVERROR_INVALIDDATA for a damaged or cut
// chunk. libpng's rows stop reading at the chunk where the zlib stream ended; this reads
// the rest as the own reader does, so that both refuse the same files.
[[nodiscard]] int CheckPngPixelChunks(PngBytes& bytes);

// What PngPixelRows::End answers for a stream that ends in any way but with its check
// bytes after its last block (cut, broken, or without them): whether libpng's zlib takes
// such an ending turns on how its reads fall, so the file is read again by libpng's road,
// whose answer stands.
constexpr int kPngEndUnsure = 1;

// The rows of a picture that is not interlaced, one at a time, from the first IDAT chunk's
// data on (its header read by libpng). Every call answers 0 or AVERROR_INVALIDDATA.
class PngPixelRows {
public:
    PngPixelRows(PngBytes& bytes, uint32_t firstLength, size_t rowBytes, uint32_t pixelBytes);
    PngPixelRows(const PngPixelRows&) = delete;
    PngPixelRows& operator=(const PngPixelRows&) = delete;
    ~PngPixelRows();

    // Checks the zlib stream's header.
    [[nodiscard]] int Begin();
    // The next row's filter type byte and bytes into `slot`, the bytes unfiltered where they
    // lie; `prev` is the row before it as this gave it (zeros before the first).
    [[nodiscard]] int Next(uint8_t* slot, const uint8_t* prev);
    // After the last row: the stream read on to its end and every IDAT chunk left to its
    // checksum; `check` (the caller's stop and time limit, 0 to go on) is asked between
    // blocks of what the stream holds past the picture. 0, an error code, or
    // kPngEndUnsure.
    [[nodiscard]] int End(const std::function<int()>& check);

private:
    int TakeTrailer();
    int CheckRest();
    bool NextChunk();
    bool FinishChunk();
    bool TakeRaw(uint8_t& byte);
    bool TakeByte(uint8_t& byte);
    int Inflate(uint8_t* to, size_t size, size_t& made);

    PngBytes& bytes_;
    struct Unmap {
        void operator()(inflate_state* state) const;
    };
    std::unique_ptr<inflate_state, Unmap> inflater_;
    uint32_t left_ = 0;    // bytes of the current chunk's data not yet taken
    uint32_t length_ = 0;  // the current chunk's length
    uint32_t crc_ = 0;
    bool over_ = false;     // a chunk other than IDAT came: the pixel data has ended
    bool ended_ = false;    // the zlib stream has ended
    bool broken_ = false;   // the zlib stream could not be inflated past some point
    bool spent_ = false;    // every byte before that point has been handed out
    bool damaged_ = false;  // a chunk failed its checksum or its length
    size_t rowBytes_;
    uint32_t pixelBytes_;
};

}  // namespace platform::movie

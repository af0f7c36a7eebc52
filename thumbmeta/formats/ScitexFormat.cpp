/*
 * Decodes a Scitex CT file at full size into planar 8-bit gray, RGB or CMYK pixels.
 * CreateThumbnail opens the file as a stream and gives its container to Decode, which reads the
 * parameter block field by field, checks the sizes, and then fills the planes line by line. The
 * number readers advance the same container, so the order of their calls is the order of the
 * fields on disk. Memory is reserved from the decode budget before it is allocated, and the
 * reservation stays with the pixels.
 */
#include "thumbmeta/formats/ScitexFormat.h"

#include <cstring>
#include <memory>

#include "framework/core/CBlock.h"
#include "framework/core/CException.h"
#include "framework/core/Files.h"
#include "pixelprocs/Memo.h"
#include "pixelprocs/Registry.h"
#include "vantorcommon/TReadStream.h"
#include "thumbmeta/DecodeBudget.h"
#include "thumbmeta/FormatRegistry.h"
#include "thumbmeta/ThumbError.h"
#include "thumbmeta/JPEGStream.h"
#include "vantorcommon/Localized.h"

namespace ThumbMetaLib {
namespace {

constexpr uint32_t kScitexFileType = 0x2E2E4354;  // "..CT"

[[noreturn]] void BadHeader(const char* reason)
{
    ThrowNoThumbnail(reason, kScitexBadHeader);
}

uint8_t ReadByte(Tarvik::CContainer& in)
{
    uint8_t byte = 0;
    in.Read(&byte, 1);
    return byte;
}

// One separation run on disk: the pixels of a line, padded to an even count.
uint64_t RunBytes(uint32_t pixelsPerLine)
{
    // 5 pixels give 6 bytes and 6 stay 6; widening to 64 bits first keeps the addition from
    // wrapping.
    return (uint64_t(pixelsPerLine) + 1) & ~uint64_t(1);
}

std::shared_ptr<Pixels> Decode(Tarvik::CContainer& in, ThumbnailInfo* info)
{
    // One test covers the header reads below: from offset 1024 they take 1 + 1 + 2 + 2 x 14 + 2 x
    // 12 = 56 bytes.
    if (in.GetLength() < kScitexDataOffset)
        BadHeader("Scitex CT header cut short");
    in.SetPosition(kScitexParametersOffset);
    const uint8_t units = ReadByte(in);
    if (units > 1)
        BadHeader("Scitex CT header: unknown units");
    const uint8_t separations = ReadByte(in);
    if (separations != 1 && separations != 3 && separations != 4)
        BadHeader("Scitex CT header: unknown separation count");
    in.Skip(2);

    // On disk the height comes before the width, and likewise the line count before the pixels per
    // line; swapping two calls would transpose the picture.
    double height = ReadScitexScaledNumber(in);
    double width = ReadScitexScaledNumber(in);
    // ReadScitexScaledNumber lets a minus sign and a zero through, so both are refused here,
    // before the division below.
    if (!(height > 0) || !(width > 0))
        BadHeader("Scitex CT header: no physical size");
    const uint32_t lines = uint32_t(ReadScitexWholeNumber(in, 11, false, true));
    const uint32_t perLine = uint32_t(ReadScitexWholeNumber(in, 11, false, true));

    // Units of 0 are millimetres, so 254 becomes 10 inches; units of 1 are used as they stand.
    if (units == 0) {
        height /= 25.4;
        width /= 25.4;
    }
    // A size too small for single precision leaves the resolution alone.
    const float side = float(perLine >= lines ? perLine : lines);
    // The longer pixel side is set against the physical length in the same direction: 3000 pixels
    // over 10 inches give a resolution of 300.
    const float inches = float(perLine >= lines ? width : height);
    const float resolution = inches > 0.0f ? side / inches : 0.0f;
    if (info && resolution >= 1.0f && resolution <= 9999.0f)
        info->resolution = uint32_t(resolution + 0.5f);

    // The sizes are the file's word: check them against what it holds and against
    // the decode cap before anything is allocated.
    const uint64_t pixels = uint64_t(lines) * perLine;
    if (pixels > kMaxDecodePixels)
        BadHeader("Scitex CT image larger than the decode cap");
    // For example, 100 lines of 5 pixels in 3 separations need 2048 + 100 x 3 x 6 = 3848 bytes.
    const uint64_t needed = kScitexDataOffset + uint64_t(lines) * separations * RunBytes(perLine);
    if (in.GetLength() < needed)
        BadHeader("Scitex CT image data cut short");

    in.SetPosition(kScitexDataOffset);
    const uint32_t mode = separations;  // 1 gray, 3 RGB, 4 CMYK
    std::shared_ptr<Pixels> out = Pixels::Create(perLine, lines, false, mode, kLayoutPlanar, 0, separations, false);
    if (!out)
        ThrowOutOfMemory();
    // With 5 pixels a row takes 8 bytes and its run on disk 6, so a run fits its row whatever the
    // width.
    const uint32_t rowBytes = (perLine + 3) & ~3u;
    const uint64_t planeBytes = uint64_t(rowBytes) * lines;
    const uint64_t total = planeBytes * separations;
    // Reserved ahead of the allocation, so a refusal by the budget comes before the memory is
    // taken.
    std::shared_ptr<DecodeBudget::Ticket> ticket = DecodeBudget::Get().Reserve(total);
    // Exhausted memory (std::bad_alloc) is told as such by RunFormat.
    auto block = std::make_unique<Tarvik::CMemoryBlock>(uint32_t(total));
    uint8_t* base = block->GetData();
    const uint32_t run = uint32_t(RunBytes(perLine));
    // The file stores the separations of one line after another, while memory holds one plane per
    // separation; a run for line y and separation c therefore goes to c * planeBytes + y *
    // rowBytes.
    for (uint32_t y = 0; y < lines; ++y) {
        for (uint32_t c = 0; c < separations; ++c) {
            // An odd run's pad byte lands in the row's padding (rows are a multiple of 4).
            if (run > 0)
                in.Read(base + c * planeBytes + uint64_t(y) * rowBytes, run);
        }
    }
    // CMYK samples are stored as the complement of the ink; pixels hold ink amounts.
    if (separations == 4 && total > 0)
        pixelprocs::memo::InvertBytesInPlace(base, total);

    out->rowBytes = rowBytes;
    // Ownership of the block passes to the pixels, then the ticket is stored with their pixel
    // data, so the budget stays charged for as long as that data lives.
    out->AdoptPixelBlock(block.release());
    out->GetPixelData()->reservation = std::move(ticket);
    if (info) {
        info->width = perLine;
        info->height = lines;
        info->orientation = 0;
        info->colorMode = int32_t(mode);
        info->bitsPerChannel = 8;
        info->status = -1;
        info->filled = 1;
    }
    return out;
}

}  // namespace

int32_t ReadScitexWholeNumber(Tarvik::CContainer& in, int32_t digits, bool point, bool checkRange)
{
    const uint8_t sign = ReadByte(in);
    if (sign != '+' && sign != '-')
        BadHeader("Scitex CT header: a number without its sign");
    if (sign == '-' && checkRange)
        BadHeader("Scitex CT header: a negative size");
    if (point && ReadByte(in) != '.')
        BadHeader("Scitex CT header: a fraction without its point");
    int64_t value = 0;
    for (int32_t i = 0; i < digits; ++i) {
        const uint8_t digit = ReadByte(in);
        if (digit < '0' || digit > '9')
            BadHeader("Scitex CT header: a number with a non-digit");
        value = value * 10 + (digit - '0');
        // Tested after each digit, so an 11-digit field is refused as soon as it passes 30000 and
        // the cast to 32 bits at the end loses nothing.
        if (checkRange && value > kScitexMaxSide)
            BadHeader("Scitex CT header: a side above 30000");
    }
    // Unchecked fields are at most 8 digits, which a 32-bit value holds.
    return int32_t(sign == '-' ? -value : value);
}

double ReadScitexScaledNumber(Tarvik::CContainer& in)
{
    const int32_t mantissa = ReadScitexWholeNumber(in, 8, true, false);
    if (ReadByte(in) != 'E')
        BadHeader("Scitex CT header: a number without its exponent");
    const int32_t exponent = ReadScitexWholeNumber(in, 2, false, false);
    // The eight digits were read as a whole number, so "+.12700000E+02" arrives as 12700000,
    // becomes 0.127 here and 12.7 after two multiplications. Two exponent digits limit the loop to
    // 99 steps.
    double value = double(mantissa) / 100000000.0;
    for (int32_t i = 0; i < (exponent < 0 ? -exponent : exponent); ++i)
        value = exponent < 0 ? value / 10.0 : value * 10.0;
    return value;
}

FBScitexFormat::FBScitexFormat()
{
    priority = 0;
    AddFileType(kScitexFileType);
    AddExtension(Tarvik::CString("SCT"));
}

FBScitexFormat::~FBScitexFormat() = default;

std::shared_ptr<FBFileFormat> FBScitexFormat::Instance()
{
    static std::shared_ptr<FBFileFormat> instance = std::make_shared<FBScitexFormat>();
    return instance;
}

Tarvik::CString FBScitexFormat::GetKindName() const
{
    return VantorCommon::Localized("$$$/Vantor/FileKind/Scitex=Scitex CT image");
}

std::shared_ptr<Pixels> FBScitexFormat::CreateThumbnail(ZFileSpec& file, uint32_t, ThumbnailInfo* info)
{
    Tarvik::CFile entry;
    if (const int32_t status = file.ToFile(entry); status != 0)
        ThrowNoThumbnail("the file cannot be opened", status);
    std::unique_ptr<VantorCommon::TReadStream> stream(VantorCommon::TReadStream::CreateForFile(entry));
    if (!stream)
        ThrowNoThumbnail("the file cannot be read");
    // The stream stays in a local until Decode returns, because Decode reads through the container
    // it lends.
    return Decode(*stream->GetContainer(), info);
}

void RegisterScitexFormat()
{
    FormatRegistry::Add(FBScitexFormat::Instance());
}

}  // namespace ThumbMetaLib

// The encoder's marker segments: SOI, the colour-transform segment, tables,
// frame and scan headers, and the caller's application segments.
#include <algorithm>
#include <cstring>

#include "jpeg/Encoder.h"
#include "jpeg/JPEGCommon.h"

namespace PVJPEG {

using namespace impl;

// The length is sent as given, high byte first, and counts its own two bytes but not the marker.
// Callers work it out before they write the payload, since no length is patched afterwards.
void JPEGEncoder::WriteSegmentStart(uint8_t marker, uint16_t length)
{
    stream_->PutByte(0xFF);
    stream_->PutByte(marker);
    stream_->PutU16(length);
}

void JPEGEncoder::WriteColorTransform()
{
    // The 14 covers the length field, the identifier, three 16-bit fields and the transform byte,
    // so the identifier has to be 5 bytes long: 2 + 5 + 6 + 1.
    WriteSegmentStart(kMarkerAPP14, 14);
    stream_->PutBytes(kAPP14Identifier, sizeof(kAPP14Identifier));
    stream_->PutU16(100);     // version
    stream_->PutU16(0xC000);  // flags0
    stream_->PutU16(0);       // flags1
    // 1 for every image the encoder converts, YCCK included: the segment goes
    // out before the caller's segments, before the image is known.
    stream_->PutByte(colorTransform_);
}

void JPEGEncoder::WriteStartOfImage()
{
    // Several entry points call this, and the flag keeps SOI to a single occurrence at the front.
    if (startWritten_)
        return;
    stream_->PutByte(0xFF);
    stream_->PutByte(kMarkerSOI);
    startWritten_ = true;
}

void JPEGEncoder::EnsureHeader()
{
    if (headerWritten_)
        return;
    // SOI has its own flag because WriteApplicationSegment and WriteReadyMadeSegments write it
    // alone; a later call here then adds only the colour-transform segment.
    WriteStartOfImage();
    WriteColorTransform();
    headerWritten_ = true;
}

void JPEGEncoder::WriteQuantTables(const QuantizationSetup& setup)
{
    // Tables copied from a source may need 16-bit precision.
    bool wide[4] = {};
    // Starts with the length field; a table adds a precision and slot byte plus 64 or 128 value
    // bytes. One narrow and one wide table give 2 + 65 + 129 = 196.
    uint32_t length = 2;
    for (uint8_t t = 0; t < setup.tableCount; ++t) {
        if (!(setup.tableMask >> t & 1))
            continue;
        // Precision applies to a whole table, so a single value above 255 widens all 64.
        wide[t] = std::any_of(setup.tables[t], setup.tables[t] + 64, [](uint16_t q) { return q > 255; });
        length += wide[t] ? 129 : 65;
    }
    WriteSegmentStart(kMarkerDQT, static_cast<uint16_t>(length));
    for (uint8_t t = 0; t < setup.tableCount; ++t) {
        if (!(setup.tableMask >> t & 1))
            continue;
        stream_->PutByte(static_cast<uint8_t>((wide[t] ? 0x10 : 0) | t));
        for (int k = 0; k < 64; ++k) {
            // Tables are held in natural order but the segment lists them in zigzag order, so the
            // k-th value sent is looked up by its natural position.
            uint16_t q = setup.tables[t][kZigzagToNatural[k]];
            if (wide[t])
                stream_->PutU16(q);
            else
                stream_->PutByte(static_cast<uint8_t>(q));
        }
    }
}

void JPEGEncoder::WriteRestartInterval()
{
    WriteSegmentStart(kMarkerDRI, 4);
    // An interval of 0 turns restart markers off, so the scans must contain none.
    stream_->PutU16(0);
}

void JPEGEncoder::WriteFrameHeader()
{
    uint8_t marker = process_ == Process::kBaseline      ? kMarkerSOF0
                     : process_ == Process::kProgressive ? kMarkerSOF2
                                                         : kMarkerSOF1;
    WriteSegmentStart(marker, static_cast<uint16_t>(8 + 3 * componentCount_));
    stream_->PutByte(8);
    stream_->PutU16(height_);
    stream_->PutU16(width_);
    stream_->PutByte(componentCount_);
    for (uint8_t c = 0; c < componentCount_; ++c) {
        // A component's identifier is its index from 0; WriteScanHeader sends scan.components as
        // identifiers, so they must use the same numbering.
        stream_->PutByte(c);
        stream_->PutByte(static_cast<uint8_t>(components_[c].h << 4 | components_[c].v));
        stream_->PutByte(components_[c].tableSelector);
    }
}

void JPEGEncoder::WriteHuffmanTables()
{
    // This pass must select the same tables as the writing loop below. A table costs one class and
    // slot byte, 16 counts and its symbols: 12 codes add 29.
    uint32_t length = 2;
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& table : pass ? acTables_ : dcTables_)
            if (table.inUse)
                length += 17 + table.codeCount;
    WriteSegmentStart(kMarkerDHT, static_cast<uint16_t>(length));
    for (uint8_t tableClass = 0; tableClass < 2; ++tableClass) {
        for (uint8_t slot = 0; slot < 4; ++slot) {
            const HuffmanEncodeTable& table = tableClass ? acTables_[slot] : dcTables_[slot];
            if (!table.inUse)
                continue;
            stream_->PutByte(static_cast<uint8_t>(tableClass << 4 | slot));
            // BITS is indexed by code length, so entry 0 is skipped. The counts must add up to
            // codeCount, because a reader derives the number of symbols from them.
            for (int i = 1; i <= 16; ++i)
                stream_->PutByte(static_cast<uint8_t>(table.BITS[i]));
            stream_->PutBytes(table.HUFFVAL, table.codeCount);
        }
    }
}

void JPEGEncoder::WriteScanHeader(const Scan& scan)
{
    WriteSegmentStart(kMarkerSOS, static_cast<uint16_t>(6 + 2 * scan.count));
    stream_->PutByte(scan.count);
    for (uint8_t i = 0; i < scan.count; ++i) {
        stream_->PutByte(scan.components[i]);
        // The DC table slot takes the high nibble and the AC slot the low one: DC 0 with AC 1
        // gives 0x01.
        stream_->PutByte(static_cast<uint8_t>(scan.dcTable[i] << 4 | scan.acTable[i]));
    }
    stream_->PutByte(scan.Ss);
    stream_->PutByte(scan.Se);
    stream_->PutByte(0);  // Ah 0, Al 0
}

// ---------------------------------------------------------------- metadata

int32_t JPEGEncoder::WriteMetaData(const uint8_t* bytes, uint32_t length, uint16_t appNumber)
{
    if (finished_)
        return kPVJPEGErrFinished;
    // The header goes out before the arguments are checked, so even a rejected call leaves it
    // written.
    EnsureHeader();
    return WriteApplicationSegment(bytes, length, appNumber);
}

int32_t JPEGEncoder::WriteApplicationSegment(const uint8_t* bytes, uint32_t length, uint16_t appNumber)
{
    // An application number above 15 would name another marker.
    if (!bytes || length >= 65533 || appNumber > 15)
        return kPVJPEGErrParam;
    WriteStartOfImage();
    stream_->PutByte(0xFF);
    stream_->PutByte(static_cast<uint8_t>(kMarkerAPP0 + appNumber));
    // The largest accepted length, 65532, becomes 65534 here and still fits the 16-bit field.
    stream_->PutU16(static_cast<uint16_t>(length + 2));
    // WriteDirect bypasses the buffer, so the marker and length waiting there must leave first or
    // they would follow their own payload.
    stream_->Flush();
    stream_->WriteDirect(bytes, length);
    return kPVJPEGNoErr;
}

// The bytes are passed on verbatim and must already carry their markers and lengths. Only SOI is
// ensured, not the colour-transform segment.
void JPEGEncoder::WriteReadyMadeSegments(const uint8_t* bytes, uint32_t count)
{
    WriteStartOfImage();
    stream_->Flush();
    stream_->WriteDirect(bytes, count);
}

int32_t JPEGEncoder::BulkWriteMetaData(const uint8_t* bytes, uint32_t count)
{
    if (finished_)
        return kPVJPEGErrFinished;
    EnsureHeader();
    if (!bytes)
        return kPVJPEGErrParam;
    stream_->Flush();
    stream_->WriteDirect(bytes, count);
    return kPVJPEGNoErr;
}

}  // namespace PVJPEG

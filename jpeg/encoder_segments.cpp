// The encoder's marker segments: SOI, the colour-transform segment, tables,
// frame and scan headers, and the caller's application segments.
#include <algorithm>
#include <cstring>

#include "jpeg/encoder.h"
#include "jpeg/jpeg_common.h"

namespace PVJPEG {

using namespace impl;

// The length counts its own two bytes but not the marker, so the caller must follow with exactly
// length - 2 bytes.
void JPEGEncoder::WriteSegmentStart(uint8_t marker, uint16_t length)
{
    m_stream->PutByte(0xFF);
    m_stream->PutByte(marker);
    m_stream->PutU16(length);
}

void JPEGEncoder::WriteColorTransform()
{
    // 14 is 2 for the length, 5 for the identifier, 6 for the three 16-bit fields and 1 for the
    // transform byte.
    WriteSegmentStart(kMarkerAPP14, 14);
    m_stream->PutBytes(kAPP14Identifier, sizeof(kAPP14Identifier));
    m_stream->PutU16(100);     // version
    m_stream->PutU16(0xC000);  // flags0
    m_stream->PutU16(0);       // flags1
    // 1 for every image the encoder converts, YCCK included: the segment goes
    // out before the caller's segments, before the image is known.
    m_stream->PutByte(m_colorTransform);
}

void JPEGEncoder::WriteStartOfImage()
{
    // Several paths call this, so the flag keeps SOI to a single appearance at the start.
    if (m_startWritten)
        return;
    m_stream->PutByte(0xFF);
    m_stream->PutByte(kMarkerSOI);
    m_startWritten = true;
}

// Puts SOI and the colour transform ahead of the caller's metadata. Repeated calls write nothing
// more.
void JPEGEncoder::EnsureHeader()
{
    if (m_headerWritten)
        return;
    WriteStartOfImage();
    WriteColorTransform();
    m_headerWritten = true;
}

// Works in two passes because the segment length comes before the tables: the first settles each
// table's precision and size, the second writes. Two 8-bit tables give 2 + 65 + 65 = 132. Tables
// whose mask bit is clear are left out of both passes.
void JPEGEncoder::WriteQuantTables(const QuantizationSetup& setup)
{
    // Tables copied from a source may need 16-bit precision.
    bool wide[4] = {};
    uint32_t length = 2;
    for (uint8_t t = 0; t < setup.tableCount; ++t) {
        if (!(setup.tableMask >> t & 1))
            continue;
        wide[t] = std::any_of(setup.tables[t], setup.tables[t] + 64, [](uint16_t q) { return q > 255; });
        length += wide[t] ? 129 : 65;
    }
    WriteSegmentStart(kMarkerDQT, static_cast<uint16_t>(length));
    for (uint8_t t = 0; t < setup.tableCount; ++t) {
        if (!(setup.tableMask >> t & 1))
            continue;
        // The high four bits give the precision and the low four the table number, so a 16-bit
        // table 1 writes 0x11.
        m_stream->PutByte(static_cast<uint8_t>((wide[t] ? 0x10 : 0) | t));
        for (int k = 0; k < 64; ++k) {
            // Tables are held in natural order in memory but go out in zigzag order.
            uint16_t q = setup.tables[t][kZigzagToNatural[k]];
            if (wide[t])
                m_stream->PutU16(q);
            else
                m_stream->PutByte(static_cast<uint8_t>(q));
        }
    }
}

void JPEGEncoder::WriteRestartInterval()
{
    // An interval of 0 means that no restart markers occur in the scans.
    WriteSegmentStart(kMarkerDRI, 4);
    m_stream->PutU16(0);
}

void JPEGEncoder::WriteFrameHeader()
{
    uint8_t marker = m_process == Process::kBaseline      ? kMarkerSOF0
                     : m_process == Process::kProgressive ? kMarkerSOF2
                                                          : kMarkerSOF1;
    // Three components give 8 + 9 = 17 bytes.
    WriteSegmentStart(marker, static_cast<uint16_t>(8 + 3 * m_componentCount));
    m_stream->PutByte(8);
    m_stream->PutU16(m_height);
    m_stream->PutU16(m_width);
    m_stream->PutByte(m_componentCount);
    for (uint8_t c = 0; c < m_componentCount; ++c) {
        // Component identifiers are the indices from 0, and scan headers must name components by
        // the same numbers.
        m_stream->PutByte(c);
        m_stream->PutByte(static_cast<uint8_t>(m_components[c].h << 4 | m_components[c].v));
        m_stream->PutByte(m_components[c].tableSelector);
    }
}

// All tables in use share one segment. Each takes 17 bytes, for its class and slot byte and 16
// counts, plus its symbols: a DC table of 12 symbols and an AC table of 162 give 2 + 29 + 179 =
// 210. codeCount must equal the sum of BITS, as Optimize leaves it, or the length would not match
// the data.
void JPEGEncoder::WriteHuffmanTables()
{
    uint32_t length = 2;
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& table : pass ? m_acTables : m_dcTables)
            if (table.inUse)
                length += 17 + table.codeCount;
    WriteSegmentStart(kMarkerDHT, static_cast<uint16_t>(length));
    for (uint8_t tableClass = 0; tableClass < 2; ++tableClass) {
        for (uint8_t slot = 0; slot < 4; ++slot) {
            const HuffmanEncodeTable& table = tableClass ? m_acTables[slot] : m_dcTables[slot];
            if (!table.inUse)
                continue;
            m_stream->PutByte(static_cast<uint8_t>(tableClass << 4 | slot));
            for (int i = 1; i <= 16; ++i)
                m_stream->PutByte(static_cast<uint8_t>(table.BITS[i]));
            m_stream->PutBytes(table.HUFFVAL, table.codeCount);
        }
    }
}

void JPEGEncoder::WriteScanHeader(const Scan& scan)
{
    // Covers the length itself, the component count and three closing bytes, plus two bytes per
    // component: 12 for three components.
    WriteSegmentStart(kMarkerSOS, static_cast<uint16_t>(6 + 2 * scan.count));
    m_stream->PutByte(scan.count);
    for (uint8_t i = 0; i < scan.count; ++i) {
        m_stream->PutByte(scan.components[i]);
        m_stream->PutByte(static_cast<uint8_t>(scan.dcTable[i] << 4 | scan.acTable[i]));
    }
    m_stream->PutByte(scan.Ss);
    m_stream->PutByte(scan.Se);
    m_stream->PutByte(0);  // Ah 0, Al 0
}

// ---------------------------------------------------------------- metadata

int32_t JPEGEncoder::WriteMetaData(const uint8_t* bytes, uint32_t length, uint16_t appNumber)
{
    if (m_finished)
        return kPVJPEGErrFinished;
    // The header goes out before the arguments are checked, so a rejected segment still leaves SOI
    // and the colour transform in the stream.
    EnsureHeader();
    return WriteApplicationSegment(bytes, length, appNumber);
}

int32_t JPEGEncoder::WriteApplicationSegment(const uint8_t* bytes, uint32_t length, uint16_t appNumber)
{
    // An application number above 15 would name another marker.
    if (!bytes || length >= 65533 || appNumber > 15)
        return kPVJPEGErrParam;
    WriteStartOfImage();
    m_stream->PutByte(0xFF);
    m_stream->PutByte(static_cast<uint8_t>(kMarkerAPP0 + appNumber));
    // The limit above keeps this within 16 bits: the longest accepted payload, 65532 bytes, writes
    // 65534.
    m_stream->PutU16(static_cast<uint16_t>(length + 2));
    // WriteDirect bypasses the buffer, so the buffered marker and length must leave first or the
    // payload would overtake them.
    m_stream->Flush();
    m_stream->WriteDirect(bytes, length);
    return kPVJPEGNoErr;
}

// For bytes that already contain their own markers and lengths. It makes sure of SOI but adds no
// colour-transform segment, and leaves m_headerWritten as it was.
void JPEGEncoder::WriteReadyMadeSegments(const uint8_t* bytes, uint32_t count)
{
    WriteStartOfImage();
    m_stream->Flush();
    m_stream->WriteDirect(bytes, count);
}

// The bytes pass through unframed, so the caller supplies complete segments.
int32_t JPEGEncoder::BulkWriteMetaData(const uint8_t* bytes, uint32_t count)
{
    if (m_finished)
        return kPVJPEGErrFinished;
    EnsureHeader();
    if (!bytes)
        return kPVJPEGErrParam;
    m_stream->Flush();
    m_stream->WriteDirect(bytes, count);
    return kPVJPEGNoErr;
}

}  // namespace PVJPEG

// The marker loop and the parsers of the table, frame, scan and application segments.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "jpeg/DecoderCore.h"
#include "jpeg/HuffmanDecode.h"

namespace PVJPEG::impl {
namespace {

// Walks the stream marker by marker, turns segments into decoder state and starts each scan as its
// header arrives. Parse is the loop: it finds a marker, reads the segment length, and has table,
// frame and scan segments buffered whole before their parser runs, so those parsers can index
// straight from the cursor. Tables, frame and restart interval stay in the decoder for the scans
// that follow. A header read stops right after the first SOS marker, and the next content read
// resumes there. A parser reports a bad segment through Record and the loop stops once error_ is
// set.
constexpr float kAANScale[8] = {1.0f, 1.387039845f, 1.306562965f, 1.175875602f,
                                1.0f, 0.785694958f, 0.541196100f, 0.275899379f};

inline uint16_t BigEndian16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// The ranges leave gaps at 0xC4, 0xC8 and 0xCC, which lie among the frame markers but do not start
// a frame.
bool IsUnsupportedFrame(uint8_t m)
{
    return m == kMarkerSOF3 || (m >= kMarkerSOF5 && m <= kMarkerSOF7) || (m >= kMarkerSOF9 && m <= 0xCB) ||
           (m >= 0xCD && m <= kMarkerSOF15);
}

}  // namespace

// Returns true if decoding may go on. With reporting off, the warning becomes the recorded status;
// with it on, the caller's handler decides, and without a handler decoding continues. The count
// rises in each case.
bool JPEGDecoder::Warn(int32_t code)
{
    ++warnings_;
    if (!reportWarnings_) {
        Record(code);
        return false;
    }
    if (hasWarningHandler_ && warningHandler_.warnProc) {
        if (warningHandler_.warnProc(warningHandler_.refcon, code))
            return true;
        Record(code);
        return false;
    }
    return true;
}

// Leaves the cursor just past the marker's two bytes, skipping whatever came before them. A
// stuffed 0xFF 0x00 comes back as marker 0x00, which Parse ignores.
bool JPEGDecoder::ReadMarker(uint8_t& marker)
{
    for (;;) {
        if (!input_.Ensure(2))
            return false;
        const uint8_t* p = input_.cursor_;
        // The last buffered byte is left out of the search because ff[1] must be in the buffer
        // too.
        const uint8_t* ff = static_cast<const uint8_t*>(std::memchr(p, 0xFF, input_.Buffered() - 1));
        if (!ff) {
            // Keeps that last byte: it may be the 0xFF of a marker whose second byte comes with
            // the next refill. Ensure(2) then either brings more data or ends the search.
            input_.cursor_ = input_.end_ - 1;
            continue;
        }
        marker = ff[1];
        input_.cursor_ = ff + 2;
        return true;
    }
}

// The stored length counts its own two bytes, so bytes 0x01 0x2C mean 300 with 298 of payload, and
// a value under 2 is refused.
bool JPEGDecoder::ReadSegmentLength(uint32_t& length)
{
    if (!input_.Ensure(2)) {
        Warn(kPVJPEGWarnTruncatedData);
        return false;
    }
    length = BigEndian16(input_.cursor_);
    input_.cursor_ += 2;
    return length >= 2;
}

int32_t JPEGDecoder::Parse(uint32_t mode)
{
    mode_ = mode;
    // Taken and cleared at once, so that one stop at a scan is resumed only once.
    bool resume = stoppedAtScan_;
    stoppedAtScan_ = false;
    bool started = resume;
    uint8_t marker = 0;
    while (!started) {
        if (!ReadMarker(marker))
            break;
        if (marker == kMarkerSOI) {
            handler_->StartOfImage();
            started = true;
        }
    }
    // A header read that ran out of data before any scan leaves nothing to decode.
    if (!started && mode != kModeHeader && frame_.present && !finished_)
        Warn(kPVJPEGWarnTruncatedData);
    // Without a start-of-image marker the loop is skipped, but the cleanup and the frame check
    // below still run.
    bool done = !started;
    while (!done) {
        // The header read consumed the SOS marker but not its length, so the marker is put back by
        // hand and the length is read as usual.
        if (resume) {
            marker = kMarkerSOS;
            resume = false;
        } else if (!ReadMarker(marker)) {
            // Content reads treat data that ends before EOI as truncated: scans are missing.
            if (mode != kModeHeader)
                Warn(kPVJPEGWarnTruncatedData);
            break;
        }
        uint32_t length = 0;
        // These markers have no length to read. SOS joins them in header mode so that its length
        // stays in the input for the read that resumes.
        const bool standalone = marker == 0x00 || marker == kMarkerSOI || marker == kMarkerEOI ||
                                (marker >= kMarkerRST0 && marker <= kMarkerRST7) ||
                                (marker == kMarkerSOS && mode == kModeHeader);
        if (!standalone && !ReadSegmentLength(length))
            break;
        // For a standalone marker length is 0 and this wraps around; the branches for those
        // markers do not use it.
        const uint32_t payload = length - 2;
        const bool table = !standalone && (marker == kMarkerDHT || marker == kMarkerDQT || marker == kMarkerSOS ||
                                           marker == kMarkerSOF0 || marker == kMarkerSOF1 || marker == kMarkerSOF2);
        if (table && !input_.Ensure(payload)) {
            // The input ended inside the segment (or the segment cannot be a real table).
            Warn(kPVJPEGWarnTruncatedData);
            break;
        }
        switch (marker) {
            case kMarkerSOF0:
            case kMarkerSOF1:
            case kMarkerSOF2:
                if (frame_.present) {
                    // A second frame would not fit the buffers made for the first.
                    done = true;
                    break;
                }
                ReadFrameHeader(payload, marker);
                break;
            case kMarkerDHT: ReadHuffmanTables(payload); break;
            case kMarkerSOI: handler_->StartOfImage(); break;
            case kMarkerEOI:
                handler_->EndOfImage();
                done = true;
                break;
            case kMarkerSOS:
                if (mode == kModeHeader) {
                    stoppedAtScan_ = true;
                    done = true;
                    break;
                }
                ReadScanHeader(payload);
                break;
            case kMarkerDQT: ReadQuantTables(payload); break;
            case kMarkerDRI: ReadRestartInterval(payload); break;
            default:
                if (marker == 0x00 || (marker >= kMarkerRST0 && marker <= kMarkerRST7))
                    break;
                // Ends the loop without an error of its own; if no frame came before, the zero
                // size makes the check at the end record kPVJPEGErrNoFrame.
                if (IsUnsupportedFrame(marker)) {
                    input_.Skip(payload);
                    done = true;
                    break;
                }
                if (marker >= kMarkerAPP0 && marker <= kMarkerAPP15) {
                    ReadApplicationSegment(marker, payload);
                    break;
                }
                input_.Skip(payload);
                break;
        }
        if (error_)
            break;
    }
    if (mode != kModeHeader) {
        // An image spread over several scans is rebuilt only when the last one is in, so this must
        // come before the coefficient buffers are released.
        if (multiScan_ && error_ == 0)
            ReconstructImage();
        for (auto& buffer : imageCoefficients_)
            buffer.reset();
        multiScan_ = false;
        // 64 coefficients make up one full 8x8 block.
        for (uint32_t& stride : blockStride_)
            stride = 64;
        // Keeps a further content read that finds no new image from warning about truncated data.
        finished_ = true;
    }
    // A hard error met before the frame keeps its own code.
    if ((frame_.width == 0 || frame_.height == 0) && error_ == 0)
        Record(kPVJPEGErrNoFrame);
    return error_;
}

// The payload is precision, height, width and component count, then three bytes per component.
// Values gather in a local Frame and reach frame_ only after all checks, apart from the size; a
// refused frame therefore never becomes present.
void JPEGDecoder::ReadFrameHeader(uint32_t length, uint8_t marker)
{
    const uint8_t* p = input_.cursor_;
    input_.cursor_ += length;
    if (length < 6)
        return Record(kPVJPEGErrFrameComponentCount);
    // Samples of more than 8 bits would be misread as 8-bit ones: such frames are refused.
    if (p[0] != 8)
        return Record(kPVJPEGErrFramePrecision);
    Frame f;
    f.height = BigEndian16(p + 1);
    f.width = BigEndian16(p + 3);
    // Known from here on: a refused frame reports its own status, not "no frame".
    frame_.width = f.width;
    frame_.height = f.height;
    f.componentCount = p[5];
    // Six fixed bytes plus three per component: three components need at least 15.
    if (f.componentCount == 0 || f.componentCount > 4 || length < 6u + 3u * f.componentCount)
        return Record(kPVJPEGErrFrameComponentCount);
    proposedFormat_ = f.componentCount == 1   ? PVJPEGFormatGray
                      : f.componentCount == 3 ? PVJPEGFormatRGB
                      : f.componentCount == 4 ? PVJPEGFormatCMYK
                                              : PVJPEGFormatAuto;
    for (int i = 0; i < f.componentCount; ++i) {
        FrameComponent& c = f.components[i];
        const uint8_t* q = p + 6 + 3 * i;
        c.id = q[0];
        // One byte holds both sampling factors: 0x21 is 2 across and 1 down.
        c.h = q[1] >> 4;
        c.v = q[1] & 15;
        c.tq = q[2];
        if (c.h == 0 || c.v == 0 || c.h > 4 || c.v > 4 || c.tq > 3)
            return Record(kPVJPEGErrFrameComponent);
        // Scans name their components by id, so a repeated id would be ambiguous.
        for (int j = 0; j < i; ++j)
            if (f.components[j].id == c.id)
                return Record(kPVJPEGErrFrameComponent);
        // A lone component has nothing to be sampled against, so its factors drop to 1 and its MCU
        // is a single block. This has to precede the maxima below.
        if (f.componentCount == 1)
            c.h = c.v = 1;
        f.hMax = std::max(f.hMax, c.h);
        f.vMax = std::max(f.vMax, c.v);
    }
    // Replication upsampling needs whole ratios.
    for (int i = 0; i < f.componentCount; ++i)
        if (f.hMax % f.components[i].h || f.vMax % f.components[i].v)
            return Record(kPVJPEGErrFrameComponent);
    // Widened to 64 bits before multiplying, and checked before the frame is accepted.
    if (uint64_t{f.width} * f.height > kMaxPixels)
        return Record(kPVJPEGErrMemory);
    // Rounds up to whole MCUs: width 500 with hMax 2 gives (500 + 15) / 16 = 32 MCUs, or 64
    // blocks. Block counts thus include the padding at the right and bottom edges.
    f.mcusWide = (f.width + 8u * f.hMax - 1) / (8u * f.hMax);
    f.mcusHigh = (f.height + 8u * f.vMax - 1) / (8u * f.vMax);
    f.blocksWide = static_cast<uint16_t>(f.mcusWide * f.hMax);
    f.blocksHigh = static_cast<uint16_t>(f.mcusHigh * f.vMax);
    f.progressive = marker == kMarkerSOF2;
    f.present = true;
    frame_ = f;
    // A handler that refuses the frame also answers it from AbortCode, read next.
    (void)handler_->Frame(f.width, f.height, f.components, f.componentCount);
    if (const int32_t abort = handler_->AbortCode())
        Record(abort);
}

// The payload is a component count, an id and table byte for each component, then three bytes of
// progression parameters. scan_ is replaced only when all of it has passed.
void JPEGDecoder::ReadScanHeader(uint32_t length)
{
    const uint8_t* p = input_.cursor_;
    input_.cursor_ += length;
    // One count byte, two per component and three at the end: a scan of three components needs 10.
    if (length < 1 || p[0] == 0 || p[0] > 4 || length < 4u + 2u * p[0])
        return Record(kPVJPEGErrScanHeader);
    // Bounds the work that a stream with very many scans can demand.
    if (++scanCount_ > kMaxScans)
        return Record(kPVJPEGErrScanHeader);
    ScanInfo s;
    s.count = p[0];
    for (int i = 0; i < s.count; ++i) {
        const uint8_t id = p[1 + 2 * i], tables = p[2 + 2 * i];
        int index = -1;
        for (int k = 0; k < frame_.componentCount; ++k)
            if (frame_.components[k].id == id)
                index = k;
        // An id the frame did not declare leaves index at -1. The table byte holds the DC slot
        // above the AC slot, so 0x10 is DC table 1 and AC table 0.
        if (index < 0 || (tables >> 4) > 3 || (tables & 15) > 3)
            return Record(kPVJPEGErrScanHeader);
        for (int j = 0; j < i; ++j)
            if (s.components[j].index == index)
                return Record(kPVJPEGErrScanHeader);
        ScanComponent& c = s.components[i];
        c.index = static_cast<uint8_t>(index);
        c.dcTable = tables >> 4;
        c.acTable = tables & 15;
        // A scan of one component is not interleaved: its MCU is one block, whatever factors the
        // frame gave.
        c.h = s.count == 1 ? 1 : frame_.components[index].h;
        c.v = s.count == 1 ? 1 : frame_.components[index].v;
    }
    const uint8_t* t = p + 1 + 2 * s.count;
    s.ss = t[0];
    s.se = t[1];
    // In progressive scans the high half is the previous point transform and the low half the
    // current one: 0x21 refines from bit position 2 to 1.
    s.ah = t[2] >> 4;
    s.al = t[2] & 15;
    s.hMax = s.count == 1 ? 1 : frame_.hMax;
    s.vMax = s.count == 1 ? 1 : frame_.vMax;
    if (frame_.progressive) {
        // T.81 G.1.1.1.2: DC scans cover position 0 only, AC scans one component.
        const bool dc = s.ss == 0;
        if (s.se > 63 || s.ss > s.se || (dc && s.se != 0) || (!dc && s.count != 1) || s.ah > 13 || s.al > 13)
            return Record(kPVJPEGErrScanHeader);
    }
    scan_ = s;
    // The cursor already stands past the header, so DecodeScan begins at the entropy-coded data.
    handler_->Scan(scan_);
    DecodeScan();
}

// One segment may carry several tables, each replacing its slot as soon as it is read; tables
// ahead of a bad one stay installed.
void JPEGDecoder::ReadQuantTables(uint32_t length)
{
    const uint8_t* p = input_.cursor_;
    const uint8_t* end = p + length;
    input_.cursor_ = end;
    while (p < end) {
        const uint8_t pq = *p >> 4, tq = *p & 15;
        ++p;
        if (tq >= 4)
            return Record(kPVJPEGErrQuantTableId);
        if (pq >= 2)
            return Record(kPVJPEGErrQuantPrecision);
        // The high half of the first byte selects 16-bit entries, hence 128 bytes instead of 64.
        const uint32_t need = pq ? 128 : 64;
        if (static_cast<uint32_t>(end - p) < need)
            return Record(kPVJPEGErrQuantTableLength);
        uint16_t natural[64];
        for (int k = 0; k < 64; ++k) {
            // The file lists entries in zigzag order; everything after this uses row and column
            // order.
            natural[kZigzagToNatural[k]] = pq ? BigEndian16(p) : *p;
            p += pq ? 2 : 1;
        }
        QuantTable& q = quant_[tq];
        for (int n = 0; n < 64; ++n) {
            // Folds the row and column factors of the AAN transform into the steps, so the inverse
            // transform need not multiply by them. A step of 16 at row 1, column 1 becomes 16 *
            // 1.38704 * 1.38704, about 30.78.
            q.f[n] = static_cast<float>(natural[n]) * kAANScale[n >> 3] * kAANScale[n & 7];
            // Rounded to 16.16 fixed point, so 1.0 is 65536. Large 16-bit steps do not fit: 32768
            // at position 0 would give 2147483648 and is held at 2147483647.
            const double scaled = std::floor(static_cast<double>(q.f[n]) * 65536.0 + 0.5);
            q.i.q[n] = scaled > 2147483647.0 ? 2147483647 : static_cast<int32_t>(scaled);
        }
        // Works on the finished fixed-point steps, so it must follow the loop.
        SplitIDCTTable(q.i);
        std::copy(natural, natural + 64, q.i.natural);
        // A single step below 2 turns this off for the whole table.
        q.i.fast16 = *std::min_element(natural, natural + 64) >= 2;
        q.present = true;
        handler_->QuantTable(pq, natural, tq);
    }
}

// Each table is one class and slot byte, 16 counts of codes by length, then the symbols; the loop
// continues until the payload is used up.
void JPEGDecoder::ReadHuffmanTables(uint32_t length)
{
    const uint8_t* p = input_.cursor_;
    const uint8_t* end = p + length;
    input_.cursor_ = end;
    while (p < end) {
        if (end - p < 17)
            return Record(kPVJPEGErrHuffmanTable);
        const uint8_t tc = *p >> 4, th = *p & 15;
        if (tc >= 2 || th >= 4)
            return Record(kPVJPEGErrHuffmanTable);
        const uint8_t* counts = p + 1;
        uint32_t total = 0;
        for (int i = 0; i < 16; ++i)
            total += counts[i];
        p += 17;
        // Symbols are single bytes, so there can be no more than 256, and all must lie within this
        // segment.
        if (total > 256 || static_cast<uint32_t>(end - p) < total)
            return Record(kPVJPEGErrHuffmanTable);
        HuffmanTable& table = tc == 0 ? dc_[th] : ac_[th];
        if (!BuildHuffmanTable(table, counts, p, total, tc == 1))
            return Record(kPVJPEGErrHuffmanTable);
        p += total;
        if (tc == 0)
            handler_->DCHuffmanTable(table, 4);
        else
            handler_->ACHuffmanTable(table, 4);
    }
}

// Parse does not buffer this segment beforehand, so the two bytes are requested here. A segment
// too short for them is skipped and the old interval stays.
void JPEGDecoder::ReadRestartInterval(uint32_t length)
{
    if (length < 2 || !input_.Ensure(2)) {
        input_.Skip(length);
        return;
    }
    restartInterval_ = BigEndian16(input_.cursor_);
    input_.cursor_ += 2;
    handler_->RestartInterval(restartInterval_);
    input_.Skip(length - 2);
}

void JPEGDecoder::ReadApplicationSegment(uint8_t marker, uint32_t length)
{
    // The handler is told the segment by number, 0 to 15, not by marker value.
    const uint16_t n = marker - kMarkerAPP0;
    uint8_t local[kAPP14PayloadLength];
    // Stays null unless all the bytes to look at were read, so the checks below cannot use a
    // partly filled buffer.
    const uint8_t* examined = nullptr;
    // APP14's first 12 bytes tell the colour transform; APP0's first 5 whether it is JFIF.
    const uint32_t look = marker == kMarkerAPP14 ? kAPP14PayloadLength : marker == kMarkerAPP0 ? 5 : 0;
    if (hasMetaData_ && metaData_.allocateProc) {
        uint8_t* buffer = nullptr;
        metaData_.allocateProc(metaData_.refcon, n, static_cast<uint16_t>(length), &buffer);
        // A null buffer is how the handler declines a segment.
        if (!buffer) {
            input_.Skip(length);
        } else {
            // Data that ends early still reaches the handler, with complete set to false.
            const bool complete = input_.Read(buffer, length);
            // Examined before the handler gets the buffer: it may free it.
            if (look && complete && length >= look) {
                std::memcpy(local, buffer, look);
                examined = local;
            }
            if (metaData_.handleProc)
                metaData_.handleProc(metaData_.refcon, n, static_cast<uint16_t>(length), buffer, complete);
        }
    } else if (look && length >= look) {
        if (input_.Read(local, look))
            examined = local;
        // Only the bytes needed are read: for a 100-byte APP0 payload, 5 are examined and 95
        // skipped.
        input_.Skip(length - look);
    } else {
        input_.Skip(length);
    }
    if (marker == kMarkerAPP0) {
        static constexpr uint8_t kJFIF[5] = {'J', 'F', 'I', 'F', 0};
        if (examined && std::memcmp(examined, kJFIF, sizeof kJFIF) == 0)
            sawJFIF_ = true;
        return;
    }
    if (marker != kMarkerAPP14)
        return;
    const bool identified = examined && length >= kAPP14PayloadLength &&
                            std::memcmp(examined, kAPP14Identifier, sizeof kAPP14Identifier) == 0;
    // At most one of the two flags is set: transform byte 0 sets the first, any other value the
    // second. Each APP14 segment decides afresh, so an unidentified one clears both, whereas
    // sawJFIF_ stays set once seen.
    noTransform_ = identified && examined[kAPP14TransformOffset] == 0;
    sawTransform_ = identified && examined[kAPP14TransformOffset] != 0;
}

}  // namespace PVJPEG::impl

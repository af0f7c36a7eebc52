// The encoder's scan drivers: the block order of a scan, the statistics and
// coding passes, and the sequential, sampled and progressive processes.
#include <algorithm>
#include <vector>

#include "jpeg/Encoder.h"
#include "jpeg/EncoderBand.h"
#include "jpeg/EncoderSinks.h"
#include "jpeg/JPEGCommon.h"

namespace PVJPEG {

using namespace impl;

namespace {

// Sampled statistics convert one MCU column in this many.
constexpr uint32_t kSampleStep = 10;

}  // namespace

// Looks at process_ before fullStatistics_, so a progressive image takes EncodeProgressive
// whatever fullStatistics_ holds. AssignTables has to come first, because the scans that the
// drivers build copy the table slots it sets.
int32_t JPEGEncoder::RunDriver()
{
    AssignTables();
    WriteFrameHeader();
    if (process_ == Process::kProgressive)
        return EncodeProgressive();
    if (fullStatistics_)
        return EncodeSequentialFull();
    return EncodeSequentialSampled();
}

// Baseline puts component 0 in slot 0 and the rest in slot 1, extended gives each component a slot
// of its own, and progressive lets components 0 and 3 share slot 0. Components that share a slot
// add their statistics together.
void JPEGEncoder::AssignTables()
{
    for (int slot = 0; slot < 4; ++slot)
        dcTables_[slot].inUse = acTables_[slot].inUse = 0;
    for (uint8_t c = 0; c < componentCount_; ++c) {
        Component& component = components_[c];
        switch (process_) {
            case Process::kBaseline: component.dcTable = component.acTable = c == 0 ? 0 : 1; break;
            case Process::kExtended: component.dcTable = component.acTable = c; break;
            case Process::kProgressive:
                component.dcTable = component.acTable = (c == 0 || c == 3) ? 0 : 1;
                // The AC band 6 to 63 gets separate slots, 2 for 0 and 3 for 1, so its statistics
                // don't mix with those of band 1 to 5.
                component.acTableHigh = static_cast<uint8_t>(component.acTable + 2);
                break;
        }
        dcTables_[component.dcTable].inUse = 1;
        acTables_[component.acTable].inUse = 1;
    }
    // A one-component image counts only into DC slot 0 and AC slots 0 and 2, yet the other slots
    // marked here are optimized as well, without counts.
    if (process_ == Process::kProgressive) {
        dcTables_[0].inUse = dcTables_[1].inUse = 1;
        for (auto& table : acTables_)
            table.inUse = 1;
    }
}

// Belongs between the last count and WriteHuffmanTables: the coding pass must use the same codes
// that were written out.
void JPEGEncoder::OptimizeTables()
{
    for (int slot = 0; slot < 4; ++slot) {
        if (dcTables_[slot].inUse)
            dcTables_[slot].Optimize();
        if (acTables_[slot].inUse)
            acTables_[slot].Optimize();
    }
}

// Counts the blocks that hold image samples, without MCU padding. At width 17 and maxH_ 2, a
// component with h 2 has 17 samples and 3 blocks, though its two MCUs store 4; one with h 1 has 9
// samples and 2 blocks.
uint32_t JPEGEncoder::ComponentBlocksWide(uint32_t c) const
{
    return CeilDiv(CeilDiv(uint32_t{width_} * components_[c].h, maxH_), 8);
}

uint32_t JPEGEncoder::ComponentBlocksHigh(uint32_t c) const
{
    return CeilDiv(CeilDiv(uint32_t{height_} * components_[c].v, maxV_), 8);
}

// Maps a raster position to the MCU-ordered storage. With h = v = 2 and 10 MCUs per row, block row
// 3 and column 5 lie in MCU 1 * 10 + 2 = 12, at index (12 * 2 + 1) * 2 + 1 = 51.
int16_t* JPEGEncoder::BlockAt(uint32_t c, uint32_t blockRow, uint32_t blockColumn) const
{
    const Component& component = components_[c];
    size_t mcu = size_t{blockRow / component.v} * mcusPerRow_ + blockColumn / component.h;
    size_t index = (mcu * component.v + blockRow % component.v) * component.h + blockColumn % component.h;
    return planes_[c].blocks + index * 64;
}

// Visits the blocks of a scan in coding order: a one-component scan in raster
// order over the component's own blocks, an interleaved scan MCU by MCU.
template <class Visit>
void JPEGEncoder::ForEachScanBlock(const Scan& scan, Visit&& visit, uint32_t firstMcuRow, uint32_t endMcuRow)
{
    endMcuRow = std::min(endMcuRow, mcuRows_);
    // A scan of one component leaves out the padding blocks that an interleaved scan includes, so
    // counting and coding must both come through here to see the same blocks.
    if (scan.count == 1) {
        uint32_t c = scan.components[0];
        uint32_t wide = ComponentBlocksWide(c), high = ComponentBlocksHigh(c);
        uint32_t h = components_[c].h, v = components_[c].v;
        // The last MCU row can hold block rows below the component's real height; these are cut
        // off here.
        uint32_t end = std::min(high, endMcuRow * v);
        for (uint32_t row = firstMcuRow * v; row < end; ++row) {
            int16_t* line = BlockAt(c, row, 0);
            // With h 1, neighbouring columns lie in neighbouring MCUs, v blocks apart, so the
            // division and remainder below aren't needed.
            if (h == 1) {
                for (uint32_t column = 0; column < wide; ++column)
                    visit(0u, line + size_t{column} * v * 64);
                continue;
            }
            // The line pointer already includes the row's place inside its MCU. With h = v = 2,
            // column 5 is 2 * 4 + 1 = 9 blocks further on.
            for (uint32_t column = 0; column < wide; ++column)
                visit(0u, line + (size_t{column / h} * v * h + column % h) * 64);
        }
        return;
    }
    size_t mcus = size_t{mcusPerRow_} * endMcuRow;
    for (size_t mcu = size_t{mcusPerRow_} * firstMcuRow; mcu < mcus; ++mcu) {
        for (uint32_t i = 0; i < scan.count; ++i) {
            const Component& component = components_[scan.components[i]];
            uint32_t perMcu = uint32_t{component.h} * component.v;
            // The whole MCU is visited in storage order, padding blocks included, which is why the
            // planes are laid out by MCU.
            int16_t* block = planes_[scan.components[i]].blocks + mcu * perMcu * 64;
            for (uint32_t b = 0; b < perMcu; ++b)
                visit(i, block + b * 64);
        }
    }
}

JPEGEncoder::Scan JPEGEncoder::SequentialScan() const
{
    Scan scan;
    scan.count = componentCount_;
    for (uint8_t c = 0; c < componentCount_; ++c) {
        scan.components[c] = c;
        scan.dcTable[c] = components_[c].dcTable;
        scan.acTable[c] = components_[c].acTable;
    }
    // The range 0 to 63 is what makes CountScanRows and CodeScan treat a block's DC and AC
    // coefficients together.
    scan.Ss = 0;
    scan.Se = 63;
    return scan;
}

JPEGEncoder::Scan JPEGEncoder::DCScan() const
{
    Scan scan = SequentialScan();
    // This scan has no AC symbols; slot 0 only gives the sinks an existing table to point to.
    for (uint8_t c = 0; c < componentCount_; ++c)
        scan.acTable[c] = 0;
    scan.Se = 0;
    return scan;
}

// Describes one of a component's two AC scans. An AC scan has a single component, so the counting
// and coding passes use only sinks[0] for it.
JPEGEncoder::Scan JPEGEncoder::ACScan(uint8_t c, bool high) const
{
    Scan scan;
    scan.count = 1;
    scan.components[0] = c;
    scan.dcTable[0] = 0;
    scan.acTable[0] = high ? components_[c].acTableHigh : components_[c].acTable;
    scan.Ss = high ? 6 : 1;
    scan.Se = high ? 63 : 5;
    return scan;
}

// Holds pointers into the encoder's own tables, so the encoder must outlive it, and scans that
// name the same slot add to the same counts.
JPEGEncoder::ScanCount::ScanCount(JPEGEncoder& encoder, const Scan& counted) : scan(counted)
{
    for (uint32_t i = 0; i < scan.count; ++i)
        sinks[i] = CountingSinkTables{&encoder.dcTables_[scan.dcTable[i]], &encoder.acTables_[scan.acTable[i]]};
}

// Counts the symbols of a scan's blocks in the given MCU rows, carrying the
// predictors and the end-of-band run from one call to the next.
void JPEGEncoder::CountScanRows(ScanCount& count, uint32_t firstMcuRow, uint32_t endMcuRow)
{
    CountingSink sinks[4];
    for (uint32_t i = 0; i < count.scan.count; ++i)
        sinks[i] = CountingSink{count.sinks[i].dc, count.sinks[i].ac};
    const Scan& scan = count.scan;
    if (scan.Ss == 0) {
        bool withAC = scan.Se == 63;
        ForEachScanBlock(
            scan,
            [&](uint32_t i, const int16_t* block) {
                if (withAC)
                    CountBlock(block, count.predictors[i], sinks[i]);
                else
                    CodeDC(block, count.predictors[i], sinks[i]);
            },
            firstMcuRow, endMcuRow);
        return;
    }
    ForEachScanBlock(
        scan, [&](uint32_t, const int16_t* block) { CodeACBand(block, scan.Ss, scan.Se, count.eobRun, sinks[0]); },
        firstMcuRow, endMcuRow);
}

// A pending end-of-band run is counted only when it is flushed. Call this once after the last rows
// and before OptimizeTables, because CodeScan also ends an AC scan with a flush and needs a code
// for that symbol.
void JPEGEncoder::FinishCount(ScanCount& count)
{
    CountingSink sink{count.sinks[0].dc, count.sinks[0].ac};
    FlushEndOfBandRun(count.eobRun, sink);
}

// Codes a scan from the filled planes with the optimized tables. It must take the same branches
// and block order as CountScanRows, or it could meet symbols that were never counted.
void JPEGEncoder::CodeScan(const Scan& scan)
{
    WriteScanHeader(scan);
    EmittingSink sinks[4];
    for (uint32_t i = 0; i < scan.count; ++i)
        sinks[i] = EmittingSink{&bits_, &dcTables_[scan.dcTable[i]], &acTables_[scan.acTable[i]]};
    // Predictors and run are local, so each scan starts from zero, as a decoder does.
    int16_t predictors[4] = {};
    uint32_t eobRun = 0;
    if (scan.Ss == 0) {
        bool withAC = scan.Se == 63;
        ForEachScanBlock(scan, [&](uint32_t i, const int16_t* block) {
            if (withAC) {
                EncodeBlock(block, predictors[i], sinks[i]);
                return;
            }
            bits_.ReserveBlock();
            CodeDC(block, predictors[i], sinks[i]);
        });
        return;
    }
    ForEachScanBlock(scan,
                     [&](uint32_t, const int16_t* block) { EncodeACBand(block, scan.Ss, scan.Se, eobRun, sinks[0]); });
    bits_.ReserveBlock();
    // The run may still cover the final blocks, and it would be lost with the local variable if
    // not written here.
    FlushEndOfBandRun(eobRun, sinks[0]);
}

int32_t JPEGEncoder::EncodeSequentialFull()
{
    Scan scan = SequentialScan();
    ScanCount count(*this, scan);
    // The planes must hold the whole image's coefficients, since CodeScan walks them only after
    // the tables exist. A nonzero status returns before any Huffman table or scan header is
    // written.
    if (int32_t status = FillPlanes(&count, 1))
        return status;
    OptimizeTables();
    WriteHuffmanTables();
    CodeScan(scan);
    return kPVJPEGNoErr;
}

// Every symbol an 8-bit image can code gets one more count, so the coding
// pass never meets a symbol without a code.
void JPEGEncoder::AddSampledExtraCounts()
{
    for (int slot = 0; slot < 4; ++slot) {
        for (int category = 0; category <= 11; ++category)
            ++dcTables_[slot].FREQ[category];
        // The high four bits carry the zero run and the low four the size, so run 3 with size 5 is
        // symbol 0x35. With the two symbols after the loops, a slot gets 162 AC symbols.
        for (int run = 0; run < 16; ++run)
            for (int size = 1; size <= 10; ++size)
                ++acTables_[slot].FREQ[run << 4 | size];
        // 0xF0 stands for sixteen zeros and 0x00 for the end of the block; neither carries a
        // coefficient, so the loops don't reach them.
        ++acTables_[slot].FREQ[0xF0];
        ++acTables_[slot].FREQ[0x00];
    }
}

// Baseline with sampled statistics: a tenth of each band feeds the counts,
// then the image is read again and coded band by band. The sample is one run
// of neighbouring MCUs, so that DC differences are those the coder will see;
// its place moves along the row from band to band.
int32_t JPEGEncoder::EncodeSequentialSampled()
{
    Scan scan = SequentialScan();
    CountingSink counters[4];
    EmittingSink emitters[4];
    for (uint32_t i = 0; i < scan.count; ++i) {
        counters[i] = CountingSink{&dcTables_[scan.dcTable[i]], &acTables_[scan.acTable[i]]};
        emitters[i] = EmittingSink{&bits_, &dcTables_[scan.dcTable[i]], &acTables_[scan.acTable[i]]};
    }
    int16_t* out[4] = {};
    // Both passes write each band to the start of the planes, overwriting the one before, so only
    // one band of blocks is held.
    for (uint8_t c = 0; c < componentCount_; ++c)
        out[c] = planes_[c].blocks;
    uint32_t sampledMcus = CeilDiv(mcusPerRow_, kSampleStep);
    uint32_t bandHeight = 8u * maxV_;

    int16_t predictors[4] = {};
    // The fused passes transform with their own copy of the AVX2 transform.
    bool fused = transform_ == ForwardDCTQuantizeAVX2 && BandCoderAVX2Usable();
    SequentialBand coding{};
    uint32_t* dcCounts[4] = {};
    uint32_t* acCounts[4] = {};
    for (uint8_t c = 0; c < componentCount_; ++c) {
        coding.planes[c] = out[c];
        coding.blocksPerMcu[c] = uint32_t{components_[c].h} * components_[c].v;
        coding.quantizers[c] = &quantizers_[components_[c].tableSelector];
        coding.dc[c] = emitters[c].dc;
        coding.ac[c] = emitters[c].ac;
        dcCounts[c] = counters[c].dc->FREQ;
        acCounts[c] = counters[c].ac->FREQ;
    }
    // Shared with the block-by-block path, so the reset between the passes serves both.
    coding.predictors = predictors;
    coding.componentCount = componentCount_;
    // Calls visit(component, block, quantizer, first) for the blocks of a band's first mcus MCUs
    // in coding order; first marks each component's first block.
    auto eachBlock = [&](uint32_t mcus, auto&& visit) {
        for (uint32_t mcu = 0; mcu < mcus; ++mcu)
            for (uint8_t c = 0; c < componentCount_; ++c)
                for (uint32_t b = 0; b < coding.blocksPerMcu[c]; ++b)
                    visit(c, out[c] + (size_t{mcu} * coding.blocksPerMcu[c] + b) * 64, *coding.quantizers[c],
                          mcu == 0 && b == 0);
    };

    coding.mcuCount = sampledMcus;
    for (uint32_t band = 0; band < mcuRows_; ++band) {
        PVJPEGImageContent content;
        // Each band is requested twice, here and in the coding pass, so the source must be able to
        // start again from row 0.
        if (int32_t status = RequestBand(band * bandHeight, content))
            return status;
        // Keeps the run inside the row. With 125 MCUs per row, 13 are sampled and the modulus is
        // 113: band 8 starts at 104, band 9 at 117 % 113 = 4, and the largest start, 112, ends
        // exactly at column 125.
        uint32_t first = static_cast<uint32_t>(uint64_t{band} * sampledMcus % (mcusPerRow_ - sampledMcus + 1));
        // The sampled MCUs are packed from the start of the planes, so the loops below count from
        // 0 whatever the value of first.
        converter_->Convert(content, band * bandHeight, first, 1, sampledMcus, out);
        if (fused) {
            TransformAndCountBandAVX2(coding, dcCounts, acCounts);
            continue;
        }
        eachBlock(sampledMcus, [&](uint8_t c, int16_t* block, const QuantizerTable& quantizer, bool first) {
            // The transform has to come first, because block[0] is read as the DC coefficient
            // right after it.
            transform_(block, quantizer);
            if (first)
                predictors[c] = block[0];  // the run's start has no neighbour counted
            CountBlock(block, predictors[c], counters[c]);
        });
    }
    AddSampledExtraCounts();
    OptimizeTables();
    WriteHuffmanTables();
    WriteScanHeader(scan);

    // The sampling pass leaves its last DC values here, while a decoder predicts from zero at the
    // scan's start.
    std::fill(std::begin(predictors), std::end(predictors), int16_t{0});
    coding.mcuCount = mcusPerRow_;
    for (uint32_t band = 0; band < mcuRows_; ++band) {
        PVJPEGImageContent content;
        if (int32_t status = RequestBand(band * bandHeight, content))
            return status;
        converter_->Convert(content, band * bandHeight, 0, 1, mcusPerRow_, out);
        if (fused) {
            TransformAndEncodeBandAVX2(coding, bits_);
            continue;
        }
        eachBlock(mcusPerRow_, [&](uint8_t c, int16_t* block, const QuantizerTable& quantizer, bool) {
            TransformAndEncodeBlock(block, transform_, quantizer, predictors[c], emitters[c]);
        });
    }
    return kPVJPEGNoErr;
}

// DC scan of all components, then per component the AC bands 1 to 5 and 6 to 63.
int32_t JPEGEncoder::EncodeProgressive()
{
    // Nine entries cover four components: one DC scan and two AC scans each. Three components use
    // seven.
    Scan scans[9];
    uint32_t scanCount = 0;
    scans[scanCount++] = DCScan();
    for (uint8_t c = 0; c < componentCount_; ++c)
        scans[scanCount++] = ACScan(c, false);
    for (uint8_t c = 0; c < componentCount_; ++c)
        scans[scanCount++] = ACScan(c, true);
    std::vector<ScanCount> counts;
    for (uint32_t s = 0; s < scanCount; ++s)
        counts.emplace_back(*this, scans[s]);
    if (int32_t status = FillPlanes(counts.data(), scanCount))
        return status;
    // DC, low-band and high-band symbols have separate slots, so one set of tables, written once,
    // serves all the scans.
    OptimizeTables();
    WriteHuffmanTables();
    for (uint32_t s = 0; s < scanCount; ++s) {
        // CodeScan leaves its last bits pending, and the next scan header must start on a byte
        // boundary.
        if (s > 0)
            FlushBits();
        CodeScan(scans[s]);
    }
    return kPVJPEGNoErr;
}

}  // namespace PVJPEG

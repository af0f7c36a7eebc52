// Entropy decoding: bit reader, Huffman symbols, baseline and progressive blocks, restarts.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "jpeg/decoder_core.h"
#include "jpeg/huffman_decode.h"

namespace PVJPEG::impl {
namespace {

constexpr int K = HuffmanTable::kLookBits;
constexpr uint64_t kRunTableMinBlocks = 8192;

std::atomic<bool> gNoBMI2{false};

inline int32_t Extend(uint32_t v, int32_t s)
{
    return v < (1u << (s - 1)) ? static_cast<int32_t>(v) + 1 - (1 << s) : static_cast<int32_t>(v);
}

bool IsZeroBlock(const int16_t* block)
{
    uint64_t any = 0;
    for (int i = 0; i < 16; ++i) {
        uint64_t w;
        std::memcpy(&w, block + 4 * i, 8);
        any |= w;
    }
    return any == 0;
}

void ToZigzag(const int16_t* natural, int16_t* zigzag)
{
    for (int k = 0; k < 64; ++k)
        zigzag[k] = natural[kZigzagToNatural[k]];
}

}  // namespace

bool BMI2Enabled()
{
    static const bool has = __builtin_cpu_supports("bmi2");
    return has && SSE2Enabled() && !gNoBMI2.load(std::memory_order_relaxed);
}

void SetForceNoBMI2(bool off)
{
    gNoBMI2.store(off, std::memory_order_relaxed);
}

void JPEGDecoder::ResetBitReader()
{
    fBits = 0;
    fBitCount = 0;
    fPendingMarker = 255;
    fPaddingBits = 0;
    fEOBRun = 0;
    fRestartCountdown = fRestartInterval;
    for (int i = 0; i < fScan.count; ++i)
        fScan.components[i].dcPredictor = 0;
    for (SpentBlock& spent : fSpent)
        spent.ready = false;
}

inline BitReader JPEGDecoder::LoadReader() const
{
    BitReader r;
    r.bits = fBits;
    r.count = fBitCount;
    r.cursor = fInput.fCursor;
    r.fastEnd = fPendingMarker == 255 && fInput.Buffered() >= 8 ? fInput.fEnd - 8 : nullptr;
    return r;
}

inline void JPEGDecoder::StoreReader(const BitReader& r)
{
    fBits = r.bits;
    fBitCount = r.count;
    fInput.fCursor = r.cursor;
}

uint8_t JPEGDecoder::FetchByte()
{
    if (fPendingMarker != 255)
        return 0;
    if (!fInput.Ensure(1)) {
        fPaddingBits += 8;
        return 0;
    }
    const uint8_t b = *fInput.fCursor;
    if (b != 0xFF) {
        ++fInput.fCursor;
        return b;
    }
    if (!fInput.Ensure(2)) {
        fPaddingBits += 8;
        return 0;
    }
    const uint8_t next = fInput.fCursor[1];
    if (next == 0x00) {
        fInput.fCursor += 2;
        return 0xFF;
    }
    fPendingMarker = (next >= kMarkerRST0 && next <= kMarkerRST7) ? next - kMarkerRST0 : 0;
    return 0;
}

// Byte by byte up to at least 57 bits: zero bits are fed at a marker or at the end.
void JPEGDecoder::FillBitsSlow()
{
    // Past the data every byte is zero: take them at once, counted as bytes would be.
    if (InputSpent()) {
        const int32_t bytes = fBitCount <= 56 ? (64 - fBitCount) >> 3 : 0;
        if (fPendingMarker == 255)
            fPaddingBits += 8u * bytes;
        fBitCount += 8 * bytes;
        return;
    }
    while (fBitCount <= 56) {
        fBits |= uint64_t{FetchByte()} << (56 - fBitCount);
        fBitCount += 8;
    }
}

BitReader JPEGDecoder::RefillSlow(BitReader r)
{
    StoreReader(r);
    FillBitsSlow();
    return LoadReader();
}

// Tops the buffer up to at least 57 bits. Needs fewer than 57 held.
inline void JPEGDecoder::Refill(BitReader& r)
{
    if (!r.FillFast())
        r = RefillSlow(r);
}

inline uint32_t JPEGDecoder::GetBits(BitReader& r, int32_t n)
{
    if (n == 0)
        return 0;
    if (r.count < n)
        Refill(r);
    const uint32_t v = r.Peek(n);
    r.Consume(n);
    return v;
}

bool JPEGDecoder::WarnTruncation()
{
    return Warn(kPVJPEGWarnTruncatedData);
}

// Zero bits fed past the end were taken: the data was cut.
inline bool JPEGDecoder::CheckTruncation(const BitReader& r)
{
    return fPaddingBits <= static_cast<uint64_t>(r.count) || WarnTruncation();
}

// One sequential block into natural order; the number of zig-zag positions written, or -1
// to stop the scan.
// kDCOnly: the AC coefficients are read past but not stored (one pixel per block).
// dc, ac and lookRun (kRuns alone) are the component's tables.
template <bool kDCOnly, bool kRuns>
[[gnu::always_inline]] inline int32_t JPEGDecoder::DecodeBlockInline(BitReader& r, int16_t* block,
                                                                     ScanComponent& component, const HuffmanTable& dc,
                                                                     const HuffmanTable& ac, const uint32_t* lookRun)
{
    if (fError)
        return -1;

    if (r.count < 32)
        Refill(r);
    int32_t diff = dc.lookAC[r.bits >> (64 - K)];
    if (diff) {
        r.Consume(diff & 0xFF);
        diff >>= 16;
    } else {
        int32_t s = DecodeSymbol(r, dc);
        if (s < 0) {
            Record(kPVJPEGErrHuffmanTable);
            s = 0;
        }
        diff = s ? Extend(static_cast<uint32_t>(r.bits >> (64 - s)), s) : 0;
        r.Consume(s);
    }
    component.dcPredictor = static_cast<int16_t>(component.dcPredictor + diff);
    block[0] = component.dcPredictor;
    int32_t written = 1;
    bool corrupt = false;
    for (int k = 1; k < 64;) {
        if (r.count < 32)
            Refill(r);
        if (kDCOnly && kRuns) {
            // Several whole symbols at once while they stay within the block (an end of block
            // among them only when a position is left for it). The buffer is refilled at the
            // first symbol among them that starts with fewer than 32 bits held, as a symbol at
            // a time would: where a restart marker is looked for depends on what was read.
            const uint32_t run = lookRun[r.bits >> (64 - HuffmanTable::kRunBits)];
            const int32_t advanced = (run >> 4) & 255;
            if (k + advanced <= 63) {
                const int32_t taken = run & 15, from = r.count - 31;
                const uint64_t refillAt = uint64_t{run >> HuffmanTable::kRunEndsShift} >> from;
                if (refillAt) {
                    const int32_t first = from + __builtin_ctzll(refillAt);
                    r.Consume(first);
                    Refill(r);
                    r.Consume(taken - first);
                } else {
                    r.Consume(taken);
                }
                k += advanced;
                written = k;
                if (run & HuffmanTable::kRunEndsBlock)
                    break;
                continue;
            }
        }
        const uint32_t peek = static_cast<uint32_t>(r.bits >> (64 - K));
        if (!kDCOnly) {
            const int32_t combined = ac.lookAC[peek];
            if (combined) {
                k += (combined >> 8) & 15;
                if (k > 63)
                    break;
                block[kZigzagToNatural[k]] = static_cast<int16_t>(combined >> 16);
                r.Consume(combined & 0xFF);
                written = ++k;
                continue;
            }
        }
        // Any code of up to K bits: its extra bits are skipped (one pixel per block) or
        // extracted here. Positions past 63 leave the bits as the paths below would.
        const uint32_t skip = ac.lookSkip[peek];
        if (skip) {
            k += (skip >> 5) & 63;
            if (k > 63) {
                // The end of block lands here too, its code taken.
                if (!(skip & HuffmanTable::kSkipFits))
                    r.Consume((skip >> 11) & 15);
                break;
            }
            if (!kDCOnly) {
                const int32_t length = (skip >> 11) & 15, size = (skip & 31) - length;
                if (size)
                    block[kZigzagToNatural[k]] =
                        static_cast<int16_t>(Extend(static_cast<uint32_t>((r.bits << length) >> (64 - size)), size));
            }
            r.Consume(skip & 31);
            written = ++k;
            continue;
        }
        const int32_t symbol = DecodeSymbol(r, ac);
        if (symbol <= 0) {
            corrupt = symbol < 0;
            break;
        }
        const int32_t size = symbol & 15;
        k += symbol >> 4;
        if (k > 63)
            break;
        if (size) {
            if (!kDCOnly)
                block[kZigzagToNatural[k]] =
                    static_cast<int16_t>(Extend(static_cast<uint32_t>(r.bits >> (64 - size)), size));
            r.Consume(size);
        }
        written = ++k;
    }
    if (corrupt && !Warn(kPVJPEGWarnCorruptData))
        return 0;
    if (!CheckTruncation(r))
        return -1;
    return written;
}

// A block decoded from the zero bits past the data. The first one of each scan component is
// decoded; later ones repeat it, its warnings included. Whether a block warns of truncation
// depends on the padding alone once it is past 64 bits, or none at all.
template <bool kDCOnly, bool kRuns>
int32_t JPEGDecoder::DecodeSpentBlock(BitReader& r, int16_t* block, ScanComponent& component, const HuffmanTable& dc,
                                      const HuffmanTable& ac, const uint32_t* lookRun)
{
    SpentBlock& spent = fSpent[&component - fScan.components];
    const bool truncated = fPaddingBits > 64;
    // A decode writes some positions and leaves the others: the repeat stands for it over a
    // zero block. One pixel per block keeps the DC alone.
    const bool zero = kDCOnly || IsZeroBlock(block);
    if (spent.ready && zero && spent.truncated == truncated && (truncated || fPaddingBits == 0)) {
        if (fError)
            return -1;
        if (!kDCOnly)
            std::memcpy(block, spent.block, sizeof spent.block);
        component.dcPredictor = static_cast<int16_t>(component.dcPredictor + spent.dcStep);
        block[0] = component.dcPredictor;
        if (spent.corrupt && !Warn(kPVJPEGWarnCorruptData))
            return 0;
        if (spent.truncated && !WarnTruncation())
            return -1;
        return spent.count;
    }
    const int16_t predictor = component.dcPredictor;
    const uint32_t warnings = fWarnings;
    const int32_t n = DecodeBlockInline<kDCOnly, kRuns>(r, block, component, dc, ac, lookRun);
    const bool warnedTruncation = fPaddingBits > 64;
    const uint32_t others = fWarnings - warnings - (warnedTruncation ? 1 : 0);
    if (n >= 0 && zero && !fError && r.bits == 0 && (warnedTruncation || fPaddingBits == 0) && others <= 1) {
        spent.ready = true;
        spent.corrupt = others == 1;
        spent.truncated = warnedTruncation;
        spent.dcStep = static_cast<int16_t>(component.dcPredictor - predictor);
        spent.count = n;
        if (!kDCOnly)
            std::memcpy(spent.block, block, sizeof spent.block);
    }
    return n;
}

int32_t JPEGDecoder::DecodeBlock(int16_t* block, ScanComponent& component)
{
    BitReader r = LoadReader();
    const HuffmanTable& dc = fDC[component.dcTable];
    const HuffmanTable& ac = fAC[component.acTable];
    const int32_t n = r.bits == 0 && InputSpent() ? DecodeSpentBlock<false, false>(r, block, component, dc, ac, nullptr)
                                                  : DecodeBlockInline<false>(r, block, component, dc, ac, nullptr);
    StoreReader(r);
    return n;
}

int32_t JPEGDecoder::DecodeBlockDC(int16_t* dc, ScanComponent& component)
{
    // A decode that keeps the DC alone writes nothing else; a stopped one leaves *dc as it was.
    alignas(16) int16_t block[64];
    block[0] = *dc;
    BitReader r = LoadReader();
    const HuffmanTable& dcTable = fDC[component.dcTable];
    const HuffmanTable& ac = fAC[component.acTable];
    const int32_t n = r.bits == 0 && InputSpent()
                          ? DecodeSpentBlock<true, false>(r, block, component, dcTable, ac, nullptr)
                          : DecodeBlockInline<true>(r, block, component, dcTable, ac, nullptr);
    StoreReader(r);
    *dc = block[0];
    return n;
}

// At a restart boundary: false when the marker is missing (the caller decides what that
// ends); resynced tells whether a marker was consumed.
bool JPEGDecoder::HandleRestart(bool& resynced)
{
    resynced = false;
    if (fRestartInterval == 0)
        return true;
    if (fRestartCountdown > 0) {
        --fRestartCountdown;
        return true;
    }
    fRestartCountdown = fRestartInterval - 1;
    fBits = 0;
    fBitCount = 0;
    fPendingMarker = 255;
    if (!fInput.Ensure(2) || fInput.fCursor[0] != 0xFF || fInput.fCursor[1] < kMarkerRST0 ||
        fInput.fCursor[1] > kMarkerRST7)
        return false;
    fInput.fCursor += 2;
    for (int i = 0; i < fScan.count; ++i)
        fScan.components[i].dcPredictor = 0;
    fEOBRun = 0;
    resynced = true;
    return true;
}

// Progressive block; false stops the scan.
bool JPEGDecoder::DecodeProgressiveBlock(int16_t* block, ScanComponent& component)
{
    if (fError)
        return false;
    // Inside an end-of-band run a first AC scan leaves the block as it is: the bit buffer is
    // only topped up, once, as every block has always done (how far the input has been read
    // decides whether a damaged file's next restart marker is found).
    if (fEOBRun > 0 && fScan.ah == 0 && fScan.ss != 0) {
        if (fBitCount < 32) {
            BitReader br = LoadReader();
            Refill(br);
            StoreReader(br);
        }
        --fEOBRun;
        return true;
    }
    BitReader br = LoadReader();
    const bool go = [&]() -> bool {
        const int32_t al = fScan.al;
        const int32_t p1 = 1 << al, m1 = -p1;
        if (br.count < 32)
            Refill(br);
        if (fScan.ss == 0) {
            if (fScan.ah == 0) {
                int32_t s = DecodeSymbol(br, fDC[component.dcTable]);
                if (s < 0) {
                    Record(kPVJPEGErrHuffmanTable);
                    return false;
                }
                const int32_t diff = s == 0 ? 0 : Extend(GetBits(br, s), s);
                component.dcPredictor = static_cast<int16_t>(component.dcPredictor + diff);
                block[0] = static_cast<int16_t>(component.dcPredictor * p1);
            } else if (GetBits(br, 1)) {
                block[0] = static_cast<int16_t>(block[0] + p1);
            }
            return CheckTruncation(br);
        }
        const HuffmanTable& ac = fAC[component.acTable];
        const int32_t se = fScan.se;
        int32_t k = fScan.ss;
        if (fScan.ah == 0) {
            if (fEOBRun > 0) {
                --fEOBRun;
                return true;
            }
            for (; k <= se; ++k) {
                if (br.count < 32)
                    Refill(br);
                // A short code with its value bits in one lookup; a run without a value (the
                // end-of-band codes) or one past the band takes the symbol path.
                const int32_t combined = ac.lookAC[br.bits >> (64 - K)];
                if (combined >> 16) {
                    const int32_t at = k + ((combined >> 8) & 15);
                    if (at <= se) {
                        k = at;
                        block[kZigzagToNatural[k]] = static_cast<int16_t>((combined >> 16) * p1);
                        br.Consume(combined & 0xFF);
                        continue;
                    }
                }
                const int32_t symbol = std::max(DecodeSymbol(br, ac), 0);  // no match: end of block
                const int32_t r = symbol >> 4, s = symbol & 15;
                if (s) {
                    k += r;
                    if (k > se)
                        break;
                    const int32_t v = Extend(br.Peek(s), s);
                    br.Consume(s);
                    block[kZigzagToNatural[k]] = static_cast<int16_t>(v * p1);
                    continue;
                }
                if (r < 15) {
                    fEOBRun = (1u << r) + GetBits(br, r) - 1;
                    return CheckTruncation(br);
                }
                k += 15;
            }
            return CheckTruncation(br);
        }
        // Refinement.
        auto refine = [&](int16_t& c) {
            if (GetBits(br, 1) && (c & p1) == 0)
                c = static_cast<int16_t>(c >= 0 ? c + p1 : c + m1);
        };
        if (fEOBRun == 0) {
            for (; k <= se; ++k) {
                if (br.count < 32)
                    Refill(br);
                int32_t symbol = DecodeSymbol(br, ac);
                if (symbol < 0)
                    symbol = 0;
                int32_t r = symbol >> 4, s = symbol & 15;
                int32_t value = 0;
                if (s) {
                    value = GetBits(br, 1) ? p1 : m1;
                } else if (r != 15) {
                    fEOBRun = 1u << r;
                    if (r)
                        fEOBRun += GetBits(br, r);
                    break;
                }
                do {
                    int16_t& c = block[kZigzagToNatural[k]];
                    if (c != 0) {
                        refine(c);
                    } else if (--r < 0) {
                        break;
                    }
                    ++k;
                } while (k <= se);
                if (value)
                    block[kZigzagToNatural[k]] = static_cast<int16_t>(value);
            }
        }
        if (fEOBRun > 0) {
            for (; k <= se; ++k) {
                int16_t& c = block[kZigzagToNatural[k]];
                if (c != 0)
                    refine(c);
            }
            --fEOBRun;
        }
        return CheckTruncation(br);
    }();
    StoreReader(br);
    return go;
}

bool JPEGDecoder::DecodeSequentialMCUs(int16_t* const* componentBlocks, uint8_t* const* counts, uint32_t mcuCount,
                                       bool& stopped)
{
    const bool dcOnly = (fMode & kModeReduced) && !(fMode & kModeCoefficients) && !fCustomHandler;
    stopped = false;
    // Passing over AC symbols several at a time pays for its table only over many blocks.
    bool runs = false;
    if (dcOnly) {
        uint64_t blocks = 0;
        for (int s = 0; s < fScan.count; ++s) {
            const FrameComponent& fc = fFrame.components[fScan.components[s].index];
            blocks += uint64_t{fc.h} * fc.v;
        }
        runs = blocks * fFrame.mcusWide * fFrame.mcusHigh >= kRunTableMinBlocks;
        for (int s = 0; runs && s < fScan.count; ++s) {
            const uint8_t id = fScan.components[s].acTable;
            if (!fRunTables[id])
                fRunTables[id] = AllocateBuffer<uint32_t>(1u << HuffmanTable::kRunBits);
            if (!fRunTables[id])
                runs = false;  // no memory: symbol by symbol
            else if (!fAC[id].runReady)
                BuildRunTable(fAC[id], fRunTables[id].get());
        }
    }
    // One loop per kind of decode, so that each runs without the others' per-block tests.
    const bool bmi2 = BMI2Enabled();
    if (runs)
        return bmi2 ? DecodeMCUsBMI2<true, true>(componentBlocks, counts, mcuCount, stopped)
                    : DecodeMCUsPlain<true, true>(componentBlocks, counts, mcuCount, stopped);
    if (dcOnly)
        return bmi2 ? DecodeMCUsBMI2<true, false>(componentBlocks, counts, mcuCount, stopped)
                    : DecodeMCUsPlain<true, false>(componentBlocks, counts, mcuCount, stopped);
    return bmi2 ? DecodeMCUsBMI2<false, false>(componentBlocks, counts, mcuCount, stopped)
                : DecodeMCUsPlain<false, false>(componentBlocks, counts, mcuCount, stopped);
}

// The bit buffer stays in locals over the whole strip; it goes back to the decoder only where
// a restart marker is looked for and at the end.
template <bool kDCOnly, bool kRuns>
inline bool JPEGDecoder::DecodeMCUs(int16_t* const* componentBlocks, uint8_t* const* counts, uint32_t mcuCount,
                                    bool& stopped)
{
    alignas(16) int16_t zigzag[64];
    // The MCU's blocks in order with their tables, worked out once for the strip.
    struct BlockSlot {
        const HuffmanTable* dc;
        const HuffmanTable* ac;
        const uint32_t* lookRun;
        ScanComponent* component;
        int16_t* blocks;
        uint32_t per, b, index;
    };
    BlockSlot slots[4 * 16];
    uint32_t slotCount = 0;
    for (int s = 0; s < fScan.count; ++s) {
        ScanComponent& sc = fScan.components[s];
        const FrameComponent& fc = fFrame.components[sc.index];
        const uint32_t per = fc.h * fc.v;
        for (uint32_t b = 0; b < per; ++b)
            slots[slotCount++] = {&fDC[sc.dcTable],
                                  &fAC[sc.acTable],
                                  kRuns ? fRunTables[sc.acTable].get() : nullptr,
                                  &sc,
                                  componentBlocks[sc.index],
                                  per,
                                  b,
                                  sc.index};
    }
    BitReader r = LoadReader();
    for (uint32_t i = 0; i < mcuCount; ++i) {
        if (fRestartInterval != 0 && fRestartCountdown > 0) {
            --fRestartCountdown;
        } else if (fRestartInterval != 0) {
            StoreReader(r);
            bool resynced = false;
            const bool found = HandleRestart(resynced);
            r = LoadReader();
            if (!found) {
                // The rest of the strip stays zero; the reduced decode does not clear its strips
                // beforehand, so its blocks still hold the previous strip's values.
                if (kDCOnly)
                    for (int s = 0; s < fScan.count; ++s) {
                        const uint32_t k = fScan.components[s].index;
                        const uint32_t per = fFrame.components[k].h * fFrame.components[k].v;
                        std::memset(componentBlocks[k] + size_t{i} * per * 64, 0,
                                    sizeof(int16_t) * 64 * per * (mcuCount - i));
                    }
                return true;
            }
        }
        for (uint32_t j = 0; j < slotCount; ++j) {
            const BlockSlot& slot = slots[j];
            const size_t at = size_t{i} * slot.per + slot.b;
            int16_t* block = slot.blocks + at * 64;
            int32_t n;
            if (r.bits == 0 && InputSpent()) [[unlikely]]
                n = DecodeSpentBlock<kDCOnly, kRuns>(r, block, *slot.component, *slot.dc, *slot.ac, slot.lookRun);
            else
                n = DecodeBlockInline<kDCOnly, kRuns>(r, block, *slot.component, *slot.dc, *slot.ac, slot.lookRun);
            if (n < 0) {
                StoreReader(r);
                stopped = true;
                return false;
            }
            // One pixel per block takes the DC alone: neither the count of positions
            // nor a content handler (dcOnly excludes one) needs the block.
            if (kDCOnly)
                continue;
            counts[slot.index][at] = static_cast<uint8_t>(n);
            if (fCustomHandler) {
                ToZigzag(block, zigzag);
                fHandler->ZigzagBlock(zigzag, slot.index, 1);
            }
        }
    }
    StoreReader(r);
    return true;
}

template <bool kDCOnly, bool kRuns>
bool JPEGDecoder::DecodeMCUsPlain(int16_t* const* componentBlocks, uint8_t* const* counts, uint32_t mcuCount,
                                  bool& stopped)
{
    return DecodeMCUs<kDCOnly, kRuns>(componentBlocks, counts, mcuCount, stopped);
}

// The same loop where the processor has BMI2: its shifts by a variable count take one
// instruction and no flags.
template <bool kDCOnly, bool kRuns>
[[gnu::target("bmi2")]] bool JPEGDecoder::DecodeMCUsBMI2(int16_t* const* componentBlocks, uint8_t* const* counts,
                                                         uint32_t mcuCount, bool& stopped)
{
    return DecodeMCUs<kDCOnly, kRuns>(componentBlocks, counts, mcuCount, stopped);
}

}  // namespace PVJPEG::impl

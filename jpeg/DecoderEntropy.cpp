// Entropy decoding: bit reader, Huffman symbols, baseline and progressive blocks, restarts.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "jpeg/DecoderCore.h"
#include "jpeg/HuffmanDecode.h"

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
    bits_ = 0;
    bitCount_ = 0;
    pendingMarker_ = 255;
    paddingBits_ = 0;
    eobRun_ = 0;
    restartCountdown_ = restartInterval_;
    for (int i = 0; i < scan_.count; ++i)
        scan_.components[i].dcPredictor = 0;
    for (SpentBlock& spent : spent_)
        spent.ready = false;
}

inline BitReader JPEGDecoder::LoadReader() const
{
    BitReader r;
    r.bits = bits_;
    r.count = bitCount_;
    r.cursor = input_.cursor_;
    r.fastEnd = pendingMarker_ == 255 && input_.Buffered() >= 8 ? input_.end_ - 8 : nullptr;
    return r;
}

inline void JPEGDecoder::StoreReader(const BitReader& r)
{
    bits_ = r.bits;
    bitCount_ = r.count;
    input_.cursor_ = r.cursor;
}

uint8_t JPEGDecoder::FetchByte()
{
    if (pendingMarker_ != 255)
        return 0;
    if (!input_.Ensure(1)) {
        paddingBits_ += 8;
        return 0;
    }
    const uint8_t b = *input_.cursor_;
    if (b != 0xFF) {
        ++input_.cursor_;
        return b;
    }
    if (!input_.Ensure(2)) {
        paddingBits_ += 8;
        return 0;
    }
    const uint8_t next = input_.cursor_[1];
    if (next == 0x00) {
        input_.cursor_ += 2;
        return 0xFF;
    }
    pendingMarker_ = (next >= kMarkerRST0 && next <= kMarkerRST7) ? next - kMarkerRST0 : 0;
    return 0;
}

// Byte by byte up to at least 57 bits: zero bits are fed at a marker or at the end.
void JPEGDecoder::FillBitsSlow()
{
    // Past the data every byte is zero: take them at once, counted as bytes would be.
    if (InputSpent()) {
        const int32_t bytes = bitCount_ <= 56 ? (64 - bitCount_) >> 3 : 0;
        if (pendingMarker_ == 255)
            paddingBits_ += 8u * bytes;
        bitCount_ += 8 * bytes;
        return;
    }
    while (bitCount_ <= 56) {
        bits_ |= uint64_t{FetchByte()} << (56 - bitCount_);
        bitCount_ += 8;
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
    return paddingBits_ <= static_cast<uint64_t>(r.count) || WarnTruncation();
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
    if (error_)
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
    SpentBlock& spent = spent_[&component - scan_.components];
    const bool truncated = paddingBits_ > 64;
    // A decode writes some positions and leaves the others: the repeat stands for it over a
    // zero block. One pixel per block keeps the DC alone.
    const bool zero = kDCOnly || IsZeroBlock(block);
    if (spent.ready && zero && spent.truncated == truncated && (truncated || paddingBits_ == 0)) {
        if (error_)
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
    const uint32_t warnings = warnings_;
    const int32_t n = DecodeBlockInline<kDCOnly, kRuns>(r, block, component, dc, ac, lookRun);
    const bool warnedTruncation = paddingBits_ > 64;
    const uint32_t others = warnings_ - warnings - (warnedTruncation ? 1 : 0);
    if (n >= 0 && zero && !error_ && r.bits == 0 && (warnedTruncation || paddingBits_ == 0) && others <= 1) {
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

// The next block, or past the end of the data the repeat of the first block decoded there.
template <bool kDCOnly, bool kRuns>
[[gnu::always_inline]] inline int32_t JPEGDecoder::DecodeNextBlock(BitReader& r, int16_t* block,
                                                                   ScanComponent& component, const HuffmanTable& dc,
                                                                   const HuffmanTable& ac, const uint32_t* lookRun)
{
    if (r.bits == 0 && InputSpent()) [[unlikely]]
        return DecodeSpentBlock<kDCOnly, kRuns>(r, block, component, dc, ac, lookRun);
    return DecodeBlockInline<kDCOnly, kRuns>(r, block, component, dc, ac, lookRun);
}

// At a restart boundary: false when the marker is missing (the caller decides what that
// ends); resynced tells whether a marker was consumed.
bool JPEGDecoder::HandleRestart(bool& resynced)
{
    resynced = false;
    if (restartInterval_ == 0)
        return true;
    if (restartCountdown_ > 0) {
        --restartCountdown_;
        return true;
    }
    restartCountdown_ = restartInterval_ - 1;
    bits_ = 0;
    bitCount_ = 0;
    pendingMarker_ = 255;
    if (!input_.Ensure(2) || input_.cursor_[0] != 0xFF || input_.cursor_[1] < kMarkerRST0 ||
        input_.cursor_[1] > kMarkerRST7)
        return false;
    input_.cursor_ += 2;
    for (int i = 0; i < scan_.count; ++i)
        scan_.components[i].dcPredictor = 0;
    eobRun_ = 0;
    resynced = true;
    return true;
}

// --- Progressive and multi-scan images ---
//
// Each kind of scan has its own loop over the scan's blocks, with the bit buffer and the
// end-of-band run in locals; they go back to the decoder only where a restart marker is looked
// for and at the end. Every block tops the buffer up when it holds fewer than 32 bits and takes
// its bits exactly where a symbol at a time would: how far the input has been read decides,
// on a damaged file, whether the next restart marker is found.

namespace {

// The low bits of v laid on the set bits of mask (BMI2 PDEP). Written out because the
// instruction's intrinsic cannot be inlined into code built for processors without it, even
// where only the BMI2 loops reach it.
[[gnu::always_inline]] inline uint64_t Deposit(uint64_t v, uint64_t mask)
{
    uint64_t out;
    asm("pdepq %2, %1, %0" : "=r"(out) : "r"(v), "rm"(mask));
    return out;
}

// Zig-zag positions from k on (none for k past 63).
[[gnu::always_inline]] inline uint64_t From(int32_t k)
{
    return k > 63 ? 0 : ~uint64_t{0} << k;
}

}  // namespace

// The correction bits of the coefficients at the zig-zag positions in `which` (already not
// zero), in order, a bit at a time.
[[gnu::always_inline]] inline void JPEGDecoder::RefineCoefficients(BitReader& r, int16_t* block, uint64_t which,
                                                                   int32_t p1, const uint8_t* slots)
{
    for (; which; which &= which - 1) {
        const uint32_t bit = GetBits(r, 1);
        int16_t& c = block[slots[__builtin_ctzll(which)]];
        // Away from zero by p1 when the bit is set and p1 is not yet; without a branch, as the
        // bits are close to random.
        const int32_t v = c, sign = v >> 31;
        const int32_t take = -static_cast<int32_t>(bit & static_cast<uint32_t>((v & p1) == 0));
        c = static_cast<int16_t>(v + (((p1 ^ sign) - sign) & take));
    }
}

template <JPEGDecoder::ScanKind kKind, bool kBMI2>
[[gnu::always_inline]] inline bool JPEGDecoder::DecodeScanBlock(BitReader& br, uint32_t& eobrun, int16_t* block,
                                                                uint64_t* nonZero, ScanComponent& component)
{
    if (kKind == ScanKind::Sequential) {
        const HuffmanTable& dc = dc_[component.dcTable];
        const HuffmanTable& ac = ac_[component.acTable];
        int32_t n;
        if (blockStride_[component.index] == 1) {
            // Only the DC is kept, at *block; a stopped decode leaves it as it was.
            alignas(16) int16_t whole[64];
            whole[0] = *block;
            n = DecodeNextBlock<true, false>(br, whole, component, dc, ac, nullptr);
            *block = whole[0];
        } else {
            n = DecodeNextBlock<false, false>(br, block, component, dc, ac, nullptr);
        }
        if (n >= 0)
            return true;
        Record(kPVJPEGErrScanIncomplete);
        return false;
    }
    if (error_)
        return false;
    const int32_t p1 = 1 << scan_.al;
    if (kKind == ScanKind::ACFirst && eobrun > 0) {
        // Inside an end-of-band run the block stays as it is; the buffer is topped up all the same.
        if (br.count < 32)
            Refill(br);
        --eobrun;
        return true;
    }
    if (br.count < 32)
        Refill(br);
    if (kKind == ScanKind::DCFirst) {
        const HuffmanTable& dc = dc_[component.dcTable];
        int32_t diff = dc.lookAC[br.bits >> (64 - K)];
        if (diff) {
            br.Consume(diff & 0xFF);
            diff >>= 16;
        } else {
            const int32_t s = DecodeSymbol(br, dc);
            if (s < 0) {
                Record(kPVJPEGErrHuffmanTable);
                return false;
            }
            diff = s == 0 ? 0 : Extend(GetBits(br, s), s);
        }
        component.dcPredictor = static_cast<int16_t>(component.dcPredictor + diff);
        block[0] = static_cast<int16_t>(component.dcPredictor * p1);
        return CheckTruncation(br);
    }
    if (kKind == ScanKind::DCRefine) {
        if (GetBits(br, 1))
            block[0] = static_cast<int16_t>(block[0] + p1);
        return CheckTruncation(br);
    }
    const HuffmanTable& ac = ac_[component.acTable];
    const int32_t se = scan_.se;
    int32_t k = scan_.ss;
    // Where each zig-zag position lies in the block (kZigzagToNatural for whole blocks).
    const uint8_t* slots = slotOfZigzag_[component.index];
    if (kKind == ScanKind::ACFirst) {
        // A value times 1 << al can wrap to zero in 16 bits: the mask follows what is stored.
        uint64_t mask = *nonZero;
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
                    const int16_t v = static_cast<int16_t>((combined >> 16) * p1);
                    block[slots[k]] = v;
                    mask = (mask & ~(uint64_t{1} << k)) | uint64_t{v != 0} << k;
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
                const int16_t v = static_cast<int16_t>(Extend(br.Peek(s), s) * p1);
                br.Consume(s);
                block[slots[k]] = v;
                mask = (mask & ~(uint64_t{1} << k)) | uint64_t{v != 0} << k;
                continue;
            }
            if (r < 15) {
                eobrun = (1u << r) + GetBits(br, r) - 1;
                break;
            }
            k += 15;
        }
        *nonZero = mask;
        return CheckTruncation(br);
    }
    // Refinement: coefficients already non-zero take a correction bit each as the run passes
    // them; only zeros count towards a run. Positions are found with the block's mask of the
    // non-zero ones, so that the zeros between them cost nothing.
    const uint64_t nonzero = *nonZero;
    uint64_t placed = 0;
    const uint64_t band = ~uint64_t{0} >> (63 - se);
    if (eobrun == 0) {
        for (; k <= se; ++k) {
            if (br.count < 32)
                Refill(br);
            const int32_t symbol = std::max(DecodeSymbol(br, ac), 0);  // no match: end of band
            int32_t r = symbol >> 4;
            int32_t value = 0;
            if (symbol & 15) {
                value = GetBits(br, 1) ? p1 : -p1;
            } else if (r != 15) {
                eobrun = 1u << r;
                if (r)
                    eobrun += GetBits(br, r);
                break;
            }
            // The run ends at its r + 1st zero from k, or past the band.
            uint64_t zeros = ~nonzero & band & From(k);
            if (kBMI2) {
                zeros = Deposit(uint64_t{1} << r, zeros);
            } else {
                for (; r > 0 && zeros; --r)
                    zeros &= zeros - 1;
            }
            const int32_t stop = zeros ? __builtin_ctzll(zeros) : se + 1;
            RefineCoefficients(br, block, nonzero & From(k) & ~From(stop), p1, slots);
            k = stop;
            if (value) {
                // Past the band (k up to 64) the value lands where the natural order table says.
                block[slots[k]] = static_cast<int16_t>(value);
                placed |= uint64_t{1} << std::min(k, 63);
            }
        }
    }
    if (eobrun > 0) {
        RefineCoefficients(br, block, nonzero & band & From(k), p1, slots);
        --eobrun;
    }
    *nonZero = nonzero | placed;
    return CheckTruncation(br);
}

// At a restart boundary of a multi-scan image; false ends the scan (a missing marker ends a
// progressive one, a sequential one goes on from there).
template <JPEGDecoder::ScanKind kKind>
[[gnu::always_inline]] inline bool JPEGDecoder::ScanRestart(BitReader& r, uint32_t& eobrun)
{
    if (restartInterval_ == 0)
        return true;
    if (restartCountdown_ > 0) {
        --restartCountdown_;
        return true;
    }
    StoreReader(r);
    eobRun_ = eobrun;
    bool resynced = false;
    const bool found = HandleRestart(resynced);
    r = LoadReader();
    eobrun = eobRun_;
    return found || kKind == ScanKind::Sequential;
}

// The blocks of the scan in order: every MCU's blocks for several components, the component's
// own block grid for one.
template <JPEGDecoder::ScanKind kKind, bool kBMI2>
[[gnu::always_inline]] inline void JPEGDecoder::WalkScan(BitReader& r, uint32_t& eobrun)
{
    const uint32_t mcusWide = frame_.mcusWide;
    // Each component's blocks hold what its transform reads (blockStride_): a DC scan of a
    // component kept as its DC alone touches nothing else.
    if (scan_.count > 1) {
        for (uint32_t my = 0; my < frame_.mcusHigh; ++my)
            for (uint32_t mx = 0; mx < mcusWide; ++mx) {
                if (!ScanRestart<kKind>(r, eobrun))
                    return;
                for (int s = 0; s < scan_.count; ++s) {
                    ScanComponent& sc = scan_.components[s];
                    const FrameComponent& fc = frame_.components[sc.index];
                    const size_t first = (static_cast<size_t>(my) * mcusWide + mx) * fc.h * fc.v;
                    int16_t* blocks = imageCoefficients_[sc.index].get();
                    const size_t stride = blockStride_[sc.index];
                    const size_t per = size_t{fc.h} * fc.v;
                    for (uint32_t b = 0; b < per; ++b) {
                        // As below: the block a few MCUs on is asked for ahead (a hint past the
                        // buffer's end does nothing).
                        __builtin_prefetch(reinterpret_cast<const void*>(
                            reinterpret_cast<uintptr_t>(blocks + (first + b) * stride) + 4 * per * stride * 2));
                        if (!DecodeScanBlock<kKind, kBMI2>(r, eobrun, blocks + (first + b) * stride, nullptr, sc))
                            return;
                    }
                }
            }
        return;
    }
    // One component: its own block grid, each block filed at its place in MCU order.
    ScanComponent& sc = scan_.components[0];
    const FrameComponent& fc = frame_.components[sc.index];
    const uint32_t wide = (uint32_t{frame_.width} * fc.h + 8u * frame_.hMax - 1) / (8u * frame_.hMax);
    const uint32_t high = (uint32_t{frame_.height} * fc.v + 8u * frame_.vMax - 1) / (8u * frame_.vMax);
    int16_t* base = imageCoefficients_[sc.index].get();
    const size_t stride = blockStride_[sc.index];
    // Only the AC scans of progressive full decodes, which have them, use the masks.
    constexpr bool kAC = kKind == ScanKind::ACFirst || kKind == ScanKind::ACRefine;
    uint64_t* masks = nonZero_[sc.index];
    const size_t perMCU = size_t{fc.h} * fc.v;
    for (uint32_t row = 0; row < high; ++row) {
        // Block (row, c) lies in MCU (row / v, c / h) at row % v, column c % h of the MCU;
        // the columns are walked MCU by MCU so that no division is made per block.
        const size_t rowBase = (static_cast<size_t>(row / fc.v) * mcusWide * fc.v + row % fc.v) * fc.h;
        for (uint32_t c = 0, mcu = 0; c < wide; ++mcu)
            for (uint32_t col = 0; col < fc.h && c < wide; ++col, ++c) {
                if (!ScanRestart<kKind>(r, eobrun))
                    return;
                const size_t at = rowBase + mcu * perMCU + col;
                if (kAC) {
                    // The buffers are far larger than the caches: the block a few MCUs on is
                    // asked for ahead.
                    const uintptr_t ahead = reinterpret_cast<uintptr_t>(base + at * stride) + 4 * perMCU * stride * 2;
                    __builtin_prefetch(reinterpret_cast<const void*>(ahead));
                    __builtin_prefetch(reinterpret_cast<const void*>(ahead + 64));
                }
                if (!DecodeScanBlock<kKind, kBMI2>(r, eobrun, base + at * stride, kAC ? masks + at : nullptr, sc))
                    return;
            }
    }
}

template <JPEGDecoder::ScanKind kKind, bool kBMI2>
[[gnu::always_inline]] inline void JPEGDecoder::DecodeScanBlocks()
{
    BitReader r = LoadReader();
    uint32_t eobrun = eobRun_;
    WalkScan<kKind, kBMI2>(r, eobrun);
    StoreReader(r);
    eobRun_ = eobrun;
}

template <JPEGDecoder::ScanKind kKind>
void JPEGDecoder::DecodeScanBlocksPlain()
{
    DecodeScanBlocks<kKind, false>();
}

template <JPEGDecoder::ScanKind kKind>
[[gnu::target("bmi2")]] void JPEGDecoder::DecodeScanBlocksBMI2()
{
    DecodeScanBlocks<kKind, true>();
}

template <JPEGDecoder::ScanKind kKind>
void JPEGDecoder::DecodeScanKind()
{
    if (BMI2Enabled())
        return DecodeScanBlocksBMI2<kKind>();
    DecodeScanBlocksPlain<kKind>();
}

void JPEGDecoder::DecodeScanIntoImage()
{
    ResetBitReader();
    if (!frame_.progressive)
        return DecodeScanKind<ScanKind::Sequential>();
    if (scan_.ss == 0)
        return scan_.ah == 0 ? DecodeScanKind<ScanKind::DCFirst>() : DecodeScanKind<ScanKind::DCRefine>();
    return scan_.ah == 0 ? DecodeScanKind<ScanKind::ACFirst>() : DecodeScanKind<ScanKind::ACRefine>();
}

bool JPEGDecoder::DecodeSequentialMCUs(int16_t* const* componentBlocks, uint8_t* const* counts, uint32_t mcuCount,
                                       bool& stopped)
{
    const bool dcOnly = (mode_ & kModeReduced) && !(mode_ & kModeCoefficients) && !customHandler_;
    stopped = false;
    // Passing over AC symbols several at a time pays for its table only over many blocks.
    bool runs = false;
    if (dcOnly) {
        uint64_t blocks = 0;
        for (int s = 0; s < scan_.count; ++s) {
            const FrameComponent& fc = frame_.components[scan_.components[s].index];
            blocks += uint64_t{fc.h} * fc.v;
        }
        runs = blocks * frame_.mcusWide * frame_.mcusHigh >= kRunTableMinBlocks;
        for (int s = 0; runs && s < scan_.count; ++s) {
            const uint8_t id = scan_.components[s].acTable;
            if (!runTables_[id])
                runTables_[id] = AllocateBuffer<uint32_t>(1u << HuffmanTable::kRunBits);
            if (!runTables_[id])
                runs = false;  // no memory: symbol by symbol
            else if (!ac_[id].runReady)
                BuildRunTable(ac_[id], runTables_[id].get());
        }
    }
    bool whole = false;
    for (int s = 0; dcOnly && s < scan_.count; ++s) {
        uint32_t wide = 1, high = 1;
        TransformSize(scan_.components[s].index, wide, high);
        whole = whole || wide * high > 1;
    }
    // One loop per kind of decode, so that each runs without the others' per-block tests.
    const bool bmi2 = BMI2Enabled();
    if (runs && whole)
        return bmi2 ? DecodeMCUsBMI2<true, true, true>(componentBlocks, counts, mcuCount, stopped)
                    : DecodeMCUsPlain<true, true, true>(componentBlocks, counts, mcuCount, stopped);
    if (runs)
        return bmi2 ? DecodeMCUsBMI2<true, true, false>(componentBlocks, counts, mcuCount, stopped)
                    : DecodeMCUsPlain<true, true, false>(componentBlocks, counts, mcuCount, stopped);
    if (dcOnly && whole)
        return bmi2 ? DecodeMCUsBMI2<true, false, true>(componentBlocks, counts, mcuCount, stopped)
                    : DecodeMCUsPlain<true, false, true>(componentBlocks, counts, mcuCount, stopped);
    if (dcOnly)
        return bmi2 ? DecodeMCUsBMI2<true, false, false>(componentBlocks, counts, mcuCount, stopped)
                    : DecodeMCUsPlain<true, false, false>(componentBlocks, counts, mcuCount, stopped);
    return bmi2 ? DecodeMCUsBMI2<false, false, false>(componentBlocks, counts, mcuCount, stopped)
                : DecodeMCUsPlain<false, false, false>(componentBlocks, counts, mcuCount, stopped);
}

// The bit buffer stays in locals over the whole strip; it goes back to the decoder only where
// a restart marker is looked for and at the end.
template <bool kDCOnly, bool kRuns, bool kWhole>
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
        // One pixel per block: a subsampled component whose transform spans several output
        // pixels still needs its whole blocks.
        bool whole;
    };
    BlockSlot slots[4 * 16];
    uint32_t slotCount = 0;
    for (int s = 0; s < scan_.count; ++s) {
        ScanComponent& sc = scan_.components[s];
        const FrameComponent& fc = frame_.components[sc.index];
        const uint32_t per = fc.h * fc.v;
        uint32_t wide = 1, high = 1;
        if (kDCOnly && kWhole)
            TransformSize(sc.index, wide, high);
        for (uint32_t b = 0; b < per; ++b)
            slots[slotCount++] = {&dc_[sc.dcTable],
                                  &ac_[sc.acTable],
                                  kRuns ? runTables_[sc.acTable].get() : nullptr,
                                  &sc,
                                  componentBlocks[sc.index],
                                  per,
                                  b,
                                  sc.index,
                                  wide * high > 1};
    }
    BitReader r = LoadReader();
    for (uint32_t i = 0; i < mcuCount; ++i) {
        if (restartInterval_ != 0 && restartCountdown_ > 0) {
            --restartCountdown_;
        } else if (restartInterval_ != 0) {
            StoreReader(r);
            bool resynced = false;
            const bool found = HandleRestart(resynced);
            r = LoadReader();
            if (!found) {
                // The rest of the strip stays zero; the reduced decode does not clear its strips
                // beforehand, so its blocks still hold the previous strip's values.
                if (kDCOnly)
                    for (int s = 0; s < scan_.count; ++s) {
                        const uint32_t k = scan_.components[s].index;
                        const uint32_t per = frame_.components[k].h * frame_.components[k].v;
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
            const int32_t n =
                kDCOnly && kWhole && slot.whole
                    ? DecodeNextBlock<false, false>(r, block, *slot.component, *slot.dc, *slot.ac, nullptr)
                    : DecodeNextBlock<kDCOnly, kRuns>(r, block, *slot.component, *slot.dc, *slot.ac, slot.lookRun);
            if (n < 0) {
                StoreReader(r);
                stopped = true;
                return false;
            }
            // One pixel per block takes the DC alone: neither the count of positions
            // nor a content handler (dcOnly excludes one) needs the block.
            if (kDCOnly && !(kWhole && slot.whole))
                continue;
            counts[slot.index][at] = static_cast<uint8_t>(n);
            if (customHandler_) {
                ToZigzag(block, zigzag);
                handler_->ZigzagBlock(zigzag, slot.index, 1);
            }
        }
    }
    StoreReader(r);
    return true;
}

template <bool kDCOnly, bool kRuns, bool kWhole>
bool JPEGDecoder::DecodeMCUsPlain(int16_t* const* componentBlocks, uint8_t* const* counts, uint32_t mcuCount,
                                  bool& stopped)
{
    return DecodeMCUs<kDCOnly, kRuns, kWhole>(componentBlocks, counts, mcuCount, stopped);
}

// The same loop where the processor has BMI2: its shifts by a variable count take one
// instruction and no flags.
template <bool kDCOnly, bool kRuns, bool kWhole>
[[gnu::target("bmi2")]] bool JPEGDecoder::DecodeMCUsBMI2(int16_t* const* componentBlocks, uint8_t* const* counts,
                                                         uint32_t mcuCount, bool& stopped)
{
    return DecodeMCUs<kDCOnly, kRuns, kWhole>(componentBlocks, counts, mcuCount, stopped);
}

}  // namespace PVJPEG::impl

// Entropy decoding: bit reader, Huffman symbols, baseline and progressive blocks, restarts.
#include <algorithm>
#include <cstring>

#include "jpeg/decoder_core.h"
#include "jpeg/huffman_decode.h"

namespace PVJPEG::impl {
namespace {

constexpr int K = HuffmanTable::kLookBits;
constexpr uint64_t kRunTableMinBlocks = 8192;

inline uint64_t LoadBigEndian64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

inline int32_t Extend(uint32_t v, int32_t s)
{
    return v < (1u << (s - 1)) ? static_cast<int32_t>(v) + 1 - (1 << s) : static_cast<int32_t>(v);
}

void ToZigzag(const int16_t* natural, int16_t* zigzag)
{
    for (int k = 0; k < 64; ++k)
        zigzag[k] = natural[kZigzagToNatural[k]];
}

}  // namespace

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

// Tops the bit buffer up to at least 57 bits; zero bits are fed at a marker or at the end.
// The common case takes up to eight bytes at once when none of them is 0xFF.
inline void JPEGDecoder::FillBits()
{
    if (fPendingMarker == 255 && fInput.Buffered() >= 8) {
        const int bytes = (64 - fBitCount) >> 3;
        const uint64_t w = LoadBigEndian64(fInput.fCursor);
        const uint64_t mask = ~uint64_t{0} << (64 - 8 * bytes);
        const uint64_t inverted = ~w;
        const uint64_t hasFF = (inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull;
        if ((hasFF & mask) == 0) {
            fBits |= (w & mask) >> fBitCount;
            fBitCount += 8 * bytes;
            fInput.fCursor += bytes;
            return;
        }
    }
    FillBitsSlow();
}

void JPEGDecoder::FillBitsSlow()
{
    while (fBitCount <= 56) {
        fBits |= uint64_t{FetchByte()} << (56 - fBitCount);
        fBitCount += 8;
    }
}

inline uint32_t JPEGDecoder::GetBits(int32_t n)
{
    if (n == 0)
        return 0;
    if (fBitCount < n)
        FillBits();
    const uint32_t v = static_cast<uint32_t>(fBits >> (64 - n));
    fBits <<= n;
    fBitCount -= n;
    return v;
}

inline int32_t JPEGDecoder::ReceiveExtend(int32_t s)
{
    return s == 0 ? 0 : Extend(GetBits(s), s);
}

// Needs 16 bits held. -1 when no code matches.
inline int32_t JPEGDecoder::DecodeSymbol(const HuffmanTable& t)
{
    const uint16_t e = t.look[fBits >> (64 - K)];
    if (e >> 8) {
        fBits <<= (e >> 8);
        fBitCount -= (e >> 8);
        return e & 0xFF;
    }
    const uint32_t code = static_cast<uint32_t>(fBits >> 48);
    for (int length = K + 1; length <= t.lastLength; ++length) {
        if (code < t.limit[length]) {
            fBits <<= length;
            fBitCount -= length;
            return t.symbols[t.offset[length] + static_cast<int32_t>(code >> (16 - length))];
        }
    }
    return -1;
}

bool JPEGDecoder::CheckTruncation()
{
    if (fPaddingBits <= static_cast<uint64_t>(fBitCount))
        return true;
    return Warn(kPVJPEGWarnTruncatedData);
}

// One sequential block into natural order; the number of zig-zag positions written, or -1
// to stop the scan. The bit buffer lives in locals while the block is decoded.
// kDCOnly: the AC coefficients are read past but not stored (one pixel per block).
template <bool kDCOnly, bool kRuns>
[[gnu::always_inline]] inline int32_t JPEGDecoder::DecodeBlockInline(int16_t* block, ScanComponent& component)
{
    if (fError)
        return -1;
    const HuffmanTable& dc = fDC[component.dcTable];
    const HuffmanTable& ac = fAC[component.acTable];
    const uint16_t* const lookRun = kRuns ? fRunTables[component.acTable].get() : nullptr;
    uint64_t bits = fBits;
    int32_t count = fBitCount;
    const auto fill = [&] {
        if (fPendingMarker == 255 && fInput.Buffered() >= 8) {
            const int bytes = (64 - count) >> 3;
            const uint64_t w = LoadBigEndian64(fInput.fCursor);
            const uint64_t mask = ~uint64_t{0} << (64 - 8 * bytes);
            const uint64_t inverted = ~w;
            const uint64_t hasFF = (inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull;
            if ((hasFF & mask) == 0) {
                bits |= (w & mask) >> count;
                count += 8 * bytes;
                fInput.fCursor += bytes;
                return;
            }
        }
        fBits = bits;
        fBitCount = count;
        FillBitsSlow();
        bits = fBits;
        count = fBitCount;
    };
    const auto consume = [&](int32_t n) {
        bits <<= n;
        count -= n;
    };
    // -1 when no code matches; needs 16 bits held.
    const auto symbolOf = [&](const HuffmanTable& t) -> int32_t {
        const uint16_t e = t.look[bits >> (64 - K)];
        if (e >> 8) {
            consume(e >> 8);
            return e & 0xFF;
        }
        const uint32_t code = static_cast<uint32_t>(bits >> 48);
        for (int length = K + 1; length <= t.lastLength; ++length) {
            if (code < t.limit[length]) {
                consume(length);
                return t.symbols[t.offset[length] + static_cast<int32_t>(code >> (16 - length))];
            }
        }
        return -1;
    };

    if (count < 32)
        fill();
    int32_t s = symbolOf(dc);
    if (s < 0) {
        Record(kPVJPEGErrHuffmanTable);
        s = 0;
    }
    const int32_t diff = s ? Extend(static_cast<uint32_t>(bits >> (64 - s)), s) : 0;
    consume(s);
    component.dcPredictor = static_cast<int16_t>(component.dcPredictor + diff);
    block[0] = component.dcPredictor;
    int32_t written = 1;
    bool corrupt = false;
    for (int k = 1; k < 64;) {
        if (count < 32)
            fill();
        if (kDCOnly && kRuns) {
            // Several whole symbols at once while they stay within the block; an end of block
            // among them only when a position is left for it (a block filled up to 63 has none).
            // Only while no refill falls among them, so that the input is read exactly as the
            // symbol-by-symbol path reads it (where a restart marker is looked for depends on it).
            const uint32_t run = lookRun[bits >> (64 - HuffmanTable::kRunBits)];
            const int32_t advanced = (run >> 4) & 0x7FF, taken = run & 15;
            if (taken && k + advanced + static_cast<int32_t>(run >> 15) <= 64 && count - taken >= 32) {
                consume(taken);
                if (advanced) {
                    k += advanced;
                    written = k;
                }
                if (run & HuffmanTable::kRunEndsBlock)
                    break;
                continue;
            }
        }
        const uint32_t peek = static_cast<uint32_t>(bits >> (64 - K));
        if (!kDCOnly) {
            const int32_t combined = ac.lookAC[peek];
            if (combined) {
                k += (combined >> 8) & 15;
                if (k > 63)
                    break;
                block[kZigzagToNatural[k]] = static_cast<int16_t>(combined >> 16);
                consume(combined & 0xFF);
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
                    consume((skip >> 11) & 15);
                break;
            }
            if (!kDCOnly) {
                const int32_t length = (skip >> 11) & 15, size = (skip & 31) - length;
                if (size)
                    block[kZigzagToNatural[k]] =
                        static_cast<int16_t>(Extend(static_cast<uint32_t>((bits << length) >> (64 - size)), size));
            }
            consume(skip & 31);
            written = ++k;
            continue;
        }
        const int32_t symbol = symbolOf(ac);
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
                    static_cast<int16_t>(Extend(static_cast<uint32_t>(bits >> (64 - size)), size));
            consume(size);
        }
        written = ++k;
    }
    fBits = bits;
    fBitCount = count;
    if (corrupt && !Warn(kPVJPEGWarnCorruptData))
        return 0;
    if (!CheckTruncation())
        return -1;
    return written;
}

int32_t JPEGDecoder::DecodeBlock(int16_t* block, ScanComponent& component)
{
    return DecodeBlockInline<false>(block, component);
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

// Progressive block (T.81 G.1.2); false stops the scan.
bool JPEGDecoder::DecodeProgressiveBlock(int16_t* block, ScanComponent& component)
{
    if (fError)
        return false;
    const int32_t al = fScan.al;
    const int32_t p1 = 1 << al, m1 = -p1;
    if (fBitCount < 32)
        FillBits();
    if (fScan.ss == 0) {
        if (fScan.ah == 0) {
            int32_t s = DecodeSymbol(fDC[component.dcTable]);
            if (s < 0) {
                Record(kPVJPEGErrHuffmanTable);
                return false;
            }
            component.dcPredictor = static_cast<int16_t>(component.dcPredictor + ReceiveExtend(s));
            block[0] = static_cast<int16_t>(component.dcPredictor * p1);
        } else if (GetBits(1)) {
            block[0] = static_cast<int16_t>(block[0] + p1);
        }
        return CheckTruncation();
    }
    const HuffmanTable& ac = fAC[component.acTable];
    const int32_t se = fScan.se;
    int32_t k = fScan.ss;
    if (fScan.ah == 0) {
        if (fEOBRun > 0) {
            --fEOBRun;
            return true;
        }
        // The bit buffer in locals while the block's symbols are read.
        uint64_t bits = fBits;
        int32_t count = fBitCount;
        for (; k <= se; ++k) {
            if (count < 32) {
                fBits = bits;
                fBitCount = count;
                FillBits();
                bits = fBits;
                count = fBitCount;
            }
            int32_t symbol = 0;
            const uint16_t e = ac.look[bits >> (64 - K)];
            if (e >> 8) {
                bits <<= (e >> 8);
                count -= (e >> 8);
                symbol = e & 0xFF;
            } else {
                fBits = bits;
                fBitCount = count;
                symbol = std::max(DecodeSymbol(ac), 0);  // no match: end of block
                bits = fBits;
                count = fBitCount;
            }
            const int32_t r = symbol >> 4, s = symbol & 15;
            if (s) {
                k += r;
                if (k > se)
                    break;
                const int32_t v = Extend(static_cast<uint32_t>(bits >> (64 - s)), s);
                bits <<= s;
                count -= s;
                block[kZigzagToNatural[k]] = static_cast<int16_t>(v * p1);
                continue;
            }
            if (r < 15) {
                fBits = bits;
                fBitCount = count;
                fEOBRun = (1u << r) + GetBits(r) - 1;
                return CheckTruncation();
            }
            k += 15;
        }
        fBits = bits;
        fBitCount = count;
        return CheckTruncation();
    }
    // Refinement.
    auto refine = [&](int16_t& c) {
        if (GetBits(1) && (c & p1) == 0)
            c = static_cast<int16_t>(c >= 0 ? c + p1 : c + m1);
    };
    if (fEOBRun == 0) {
        for (; k <= se; ++k) {
            if (fBitCount < 32)
                FillBits();
            int32_t symbol = DecodeSymbol(ac);
            if (symbol < 0)
                symbol = 0;
            int32_t r = symbol >> 4, s = symbol & 15;
            int32_t value = 0;
            if (s) {
                value = GetBits(1) ? p1 : m1;
            } else if (r != 15) {
                fEOBRun = 1u << r;
                if (r)
                    fEOBRun += GetBits(r);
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
    return CheckTruncation();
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
                fRunTables[id] = AllocateBuffer<uint16_t>(1u << HuffmanTable::kRunBits);
            if (!fRunTables[id])
                runs = false;  // no memory: symbol by symbol
            else if (!fAC[id].runReady)
                BuildRunTable(fAC[id], fRunTables[id].get());
        }
    }
    // One loop per kind of decode, so that each runs without the others' per-block tests.
    const auto decode = [&]<bool kDCOnly, bool kRuns>() -> bool {
        alignas(16) int16_t zigzag[64];
        for (uint32_t i = 0; i < mcuCount; ++i) {
            bool resynced = false;
            if (!HandleRestart(resynced)) {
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
            for (int s = 0; s < fScan.count; ++s) {
                ScanComponent& sc = fScan.components[s];
                const FrameComponent& fc = fFrame.components[sc.index];
                const uint32_t per = fc.h * fc.v;
                for (uint32_t b = 0; b < per; ++b) {
                    int16_t* block = componentBlocks[sc.index] + (static_cast<size_t>(i) * per + b) * 64;
                    const int32_t n = DecodeBlockInline<kDCOnly, kRuns>(block, sc);
                    if (n < 0) {
                        stopped = true;
                        return false;
                    }
                    // One pixel per block takes the DC alone: neither the count of positions
                    // nor a content handler (dcOnly excludes one) needs the block.
                    if (kDCOnly)
                        continue;
                    counts[sc.index][i * per + b] = static_cast<uint8_t>(n);
                    if (fCustomHandler) {
                        ToZigzag(block, zigzag);
                        fHandler->ZigzagBlock(zigzag, sc.index, 1);
                    }
                }
            }
        }
        return true;
    };
    if (runs)
        return decode.template operator()<true, true>();
    if (dcOnly)
        return decode.template operator()<true, false>();
    return decode.template operator()<false, false>();
}

}  // namespace PVJPEG::impl

#include "jpeg/huffman_encode.h"

#include <algorithm>
#include <cstring>

namespace PVJPEG {

void HuffmanEncodeTable::Reset()
{
    std::memset(this, 0, sizeof(*this));
    FREQ[256] = 1;
}

namespace {

// T.81 Figure K.1: code sizes by repeatedly merging the two least frequent
// chains. Of equal counts the larger symbol value is taken first. The chains'
// heads wait in a heap ordered that way, which picks the same pairs as the
// figure's linear searches. Each merge lengthens the codes of every symbol in
// both chains by one, so a symbol's code size is its depth in the tree of
// merges: recording the merges and measuring depths once at the end gives the
// figure's sizes without walking the chains at every merge. OTHERS keeps the
// figure's chain links.
void FindCodeSizes(uint32_t freq[257], uint8_t codeSize[257], int16_t others[257])
{
    struct Entry {
        uint32_t freq;
        int16_t symbol;
    };
    // std::*_heap keep the greatest first: "greater" is the larger count, then the smaller symbol.
    const auto later = [](const Entry& a, const Entry& b) {
        return a.freq > b.freq || (a.freq == b.freq && a.symbol < b.symbol);
    };
    Entry heap[257];
    int size = 0;
    // Tree nodes: 0 to 256 the symbols, then one per merge; parent -1 at a root.
    int16_t parent[2 * 257];
    int16_t root[257];  // the node standing for the chain a symbol heads
    int16_t tail[257];  // the chain's last symbol, where the next chain is linked on
    for (int i = 0; i < 257; ++i) {
        codeSize[i] = 0;
        others[i] = -1;
        parent[i] = -1;
        root[i] = static_cast<int16_t>(i);
        tail[i] = static_cast<int16_t>(i);
        if (freq[i])
            heap[size++] = Entry{freq[i], static_cast<int16_t>(i)};
    }
    std::make_heap(heap, heap + size, later);
    int nodes = 257;
    while (size > 1) {
        std::pop_heap(heap, heap + size, later);
        int v1 = heap[--size].symbol;
        std::pop_heap(heap, heap + size, later);
        int v2 = heap[--size].symbol;
        freq[v1] += freq[v2];
        freq[v2] = 0;
        heap[size++] = Entry{freq[v1], static_cast<int16_t>(v1)};
        std::push_heap(heap, heap + size, later);
        parent[nodes] = -1;
        parent[root[v1]] = parent[root[v2]] = static_cast<int16_t>(nodes);
        root[v1] = static_cast<int16_t>(nodes++);
        others[tail[v1]] = static_cast<int16_t>(v2);
        tail[v1] = tail[v2];
    }
    // Parents are made after their children: depths from the newest node down.
    uint8_t depth[2 * 257];
    for (int n = nodes - 1; n >= 0; --n)
        depth[n] = parent[n] < 0 ? 0 : static_cast<uint8_t>(depth[parent[n]] + 1);
    for (int i = 0; i < 257; ++i)
        if (parent[i] >= 0)
            codeSize[i] = depth[i];
}

// Longest code the merges can make: 257 symbols in a chain of single merges.
constexpr int kMaxMergedLength = 256;

// T.81 Figure K.3: moves codes longer than 16 bits up, then removes the
// reserved point from the longest length so the all-ones code stays unused.
// The figure stops at 32 bits; crafted counts (a rotated file's coefficients
// follow its author) can make longer codes, so every merged length is taken.
void LimitCodeLengths(uint16_t bits[kMaxMergedLength + 1])
{
    for (int i = kMaxMergedLength; i > 16; --i) {
        while (bits[i] > 0) {
            int j = i - 2;
            while (j > 0 && bits[j] == 0)
                --j;
            bits[i] -= 2;
            bits[i - 1] += 1;
            bits[j + 1] += 2;
            bits[j] -= 1;
        }
    }
    for (int i = 16; i > 0; --i)
        if (bits[i]) {
            --bits[i];
            return;
        }
}

}  // namespace

void HuffmanEncodeTable::Optimize()
{
    uint32_t freq[257];
    std::memcpy(freq, FREQ, sizeof(freq));
    FindCodeSizes(freq, CODESIZE, OTHERS);

    uint16_t bits[kMaxMergedLength + 1] = {};
    for (int i = 0; i < 257; ++i)
        if (CODESIZE[i])
            ++bits[CODESIZE[i]];
    LimitCodeLengths(bits);
    std::memcpy(BITS, bits, sizeof(BITS));  // nothing is longer than 16 bits now

    // Figure K.4: symbols by code size, then value (the reserved point is last
    // of its size and falls away with the code removed above).
    // Placed by counting: each size's symbols start after those of the shorter sizes.
    uint16_t start[kMaxMergedLength + 2] = {};
    for (int symbol = 0; symbol < 256; ++symbol)
        if (CODESIZE[symbol])
            ++start[CODESIZE[symbol] + 1];
    for (int size = 1; size <= kMaxMergedLength; ++size)
        start[size + 1] = static_cast<uint16_t>(start[size + 1] + start[size]);
    for (int symbol = 0; symbol < 256; ++symbol)
        if (CODESIZE[symbol])
            HUFFVAL[start[CODESIZE[symbol]]++] = static_cast<uint8_t>(symbol);
    uint32_t limited = 0;
    for (int i = 1; i <= 16; ++i)
        limited += BITS[i];
    codeCount = static_cast<uint16_t>(limited);

    // C.1: the list of code sizes.
    uint32_t k = 0;
    for (int size = 1; size <= 16; ++size)
        for (int n = 0; n < BITS[size]; ++n)
            HUFFSIZE[k++] = static_cast<uint8_t>(size);
    HUFFSIZE[k] = 0;

    // C.2: canonical codes.
    uint32_t code = 0;
    uint8_t size = HUFFSIZE[0];
    for (k = 0; HUFFSIZE[k];) {
        while (HUFFSIZE[k] == size) {
            HUFFCODE[k++] = static_cast<uint16_t>(code);
            ++code;
        }
        code <<= 1;
        ++size;
    }

    // C.3: each symbol's code and length.
    std::memset(EHUFCO, 0, sizeof(EHUFCO));
    std::memset(EHUFSI, 0, sizeof(EHUFSI));
    for (k = 0; k < codeCount; ++k) {
        EHUFCO[HUFFVAL[k]] = HUFFCODE[k];
        EHUFSI[HUFFVAL[k]] = HUFFSIZE[k];
    }
}

void BitWriter::Flush()
{
    while (m_count >= 8) {
        m_count -= 8;
        uint8_t byte = static_cast<uint8_t>(m_bits >> m_count);
        m_stream.PutByte(byte);
        if (byte == 0xFF)
            m_stream.PutByte(0);
    }
    if (m_count) {
        uint8_t byte = static_cast<uint8_t>(m_bits << (8 - m_count));
        m_stream.PutByte(byte);
        if (byte == 0xFF)
            m_stream.PutByte(0);
    }
    Clear();
}

}  // namespace PVJPEG

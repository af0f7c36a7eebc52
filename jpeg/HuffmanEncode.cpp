#include "jpeg/HuffmanEncode.h"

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
// chains. Of equal counts the larger symbol value is taken first, and a merged
// chain is named by its first pick. Every merge makes a count larger than
// both picks, so the picks come in rising (count, falling symbol) order and
// the merged chains are made in that order too: the leaves sorted once and a
// queue of merged chains give the figure's pairs without searching. A
// symbol's code size is its depth in the tree of merges, measured once at the
// end. OTHERS keeps the figure's chain links.
void FindCodeSizes(const uint32_t freq[257], uint8_t codeSize[257], int16_t others[257])
{
    // Key of a chain: its count above nine bits of (256 - its symbol), so that
    // smaller keys are picked first.
    constexpr uint32_t kSymbolBits = 9;
    struct Item {
        uint64_t key;
        int16_t node;
    };
    Item leaves[257];
    int leafCount = 0;
    // Single counts (every symbol the sampled mode adds) need no sort: they
    // come first, larger symbols first.
    uint64_t rest[257];
    int restCount = 0;
    for (int i = 256; i >= 0; --i) {
        codeSize[i] = 0;
        others[i] = -1;
        uint64_t key = uint64_t{freq[i]} << kSymbolBits | uint64_t(256 - i);
        if (freq[i] == 1)
            leaves[leafCount++] = Item{key, static_cast<int16_t>(i)};
        else if (freq[i])
            rest[restCount++] = key;
    }
    std::sort(rest, rest + restCount);
    for (int n = 0; n < restCount; ++n)
        leaves[leafCount++] = Item{rest[n], static_cast<int16_t>(256 - int(rest[n] & 511))};
    if (leafCount < 2)
        return;

    // Tree nodes: 0 to 256 the symbols, then one per merge.
    int16_t parent[2 * 257];
    int16_t tail[257];  // a chain's last symbol, where the next chain is linked on
    for (int n = 0; n < leafCount; ++n)
        tail[leaves[n].node] = leaves[n].node;
    Item merged[257];
    int mergedHead = 0, mergedCount = 0, leafHead = 0;
    int nodes = 257;
    auto take = [&]() -> Item {
        if (mergedHead == mergedCount || (leafHead < leafCount && leaves[leafHead].key < merged[mergedHead].key))
            return leaves[leafHead++];
        return merged[mergedHead++];
    };
    for (int remaining = leafCount; remaining > 1; --remaining) {
        Item first = take();
        Item second = take();
        int v1 = 256 - int(first.key & 511), v2 = 256 - int(second.key & 511);
        parent[first.node] = parent[second.node] = static_cast<int16_t>(nodes);
        others[tail[v1]] = static_cast<int16_t>(v2);
        tail[v1] = tail[v2];
        uint64_t count = (first.key >> kSymbolBits) + (second.key >> kSymbolBits);
        merged[mergedCount++] = Item{count << kSymbolBits | (first.key & 511), static_cast<int16_t>(nodes++)};
    }
    // Parents are made after their children: depths from the newest node down.
    uint8_t depth[2 * 257];
    depth[nodes - 1] = 0;
    for (int n = nodes - 2; n >= 257; --n)
        depth[n] = static_cast<uint8_t>(depth[parent[n]] + 1);
    for (int n = 0; n < leafCount; ++n)
        codeSize[leaves[n].node] = static_cast<uint8_t>(depth[parent[leaves[n].node]] + 1);
}

// Longest code the merges can make: 257 symbols in a chain of single merges.
constexpr int kMaxMergedLength = 256;

// T.81 Figure K.3: moves codes longer than 16 bits up, then removes the
// reserved point from the longest length so the all-ones code stays unused.
// The figure stops at 32 bits; crafted counts (a rotated file's coefficients
// follow its author) can make longer codes, so every merged length is taken.
void LimitCodeLengths(uint16_t bits[kMaxMergedLength + 1], uint32_t longest)
{
    for (int i = static_cast<int>(longest); i > 16; --i) {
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
    FindCodeSizes(FREQ, CODESIZE, OTHERS);

    // Counts by code size; size 0 (no code) is counted too and then ignored.
    uint16_t bits[kMaxMergedLength + 1] = {};
    uint32_t longest = 0;
    for (int i = 0; i < 257; ++i) {
        ++bits[CODESIZE[i]];
        longest = std::max<uint32_t>(longest, CODESIZE[i]);
    }
    // Figure K.4: symbols by code size, then value (the reserved point is last
    // of its size and falls away with the code removed below).
    // Placed by counting: each size's symbols start after those of the shorter
    // sizes; the symbols without a code go past the end of the list.
    uint16_t start[kMaxMergedLength + 1];
    start[0] = 257;
    uint16_t next = 0;
    for (uint32_t size = 1; size <= longest; ++size) {
        start[size] = next;
        next = static_cast<uint16_t>(next + bits[size]);
    }
    uint8_t values[257 + 257];
    for (int symbol = 0; symbol < 256; ++symbol)
        values[start[CODESIZE[symbol]]++] = static_cast<uint8_t>(symbol);
    bits[0] = 0;
    LimitCodeLengths(bits, longest);
    std::memcpy(BITS, bits, sizeof(BITS));  // nothing is longer than 16 bits now
    uint32_t limited = 0;
    for (int i = 1; i <= 16; ++i)
        limited += BITS[i];
    codeCount = static_cast<uint16_t>(limited);
    std::memcpy(HUFFVAL, values, limited);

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
    while (count_ >= 8) {
        count_ -= 8;
        uint8_t byte = static_cast<uint8_t>(bits_ >> count_);
        stream_.PutByte(byte);
        if (byte == 0xFF)
            stream_.PutByte(0);
    }
    if (count_) {
        uint8_t byte = static_cast<uint8_t>(bits_ << (8 - count_));
        stream_.PutByte(byte);
        if (byte == 0xFF)
            stream_.PutByte(0);
    }
    Clear();
}

}  // namespace PVJPEG

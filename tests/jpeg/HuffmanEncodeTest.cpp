// Fitted Huffman tables: code sizes as the textbook merge procedure gives them,
// and usable tables however skewed the counts are.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "jpeg/HuffmanEncode.h"

namespace {

// Code sizes by the merge procedure written out plainly: linear searches for
// the two least counts (the larger symbol value among equals) and chains
// walked at every merge.
std::vector<int> ReferenceCodeSizes(const uint32_t counts[257])
{
    std::vector<uint64_t> freq(counts, counts + 257);
    std::vector<int> size(257, 0), others(257, -1);
    for (;;) {
        int v1 = -1, v2 = -1;
        for (int v = 0; v < 257; ++v)
            if (freq[v] && (v1 < 0 || freq[v] <= freq[v1]))
                v1 = v;
        for (int v = 0; v < 257; ++v)
            if (v != v1 && freq[v] && (v2 < 0 || freq[v] <= freq[v2]))
                v2 = v;
        if (v2 < 0)
            return size;
        freq[v1] += freq[v2];
        freq[v2] = 0;
        for (++size[v1]; others[v1] >= 0; ++size[v1])
            v1 = others[v1];
        others[v1] = v2;
        for (++size[v2]; others[v2] >= 0; ++size[v2])
            v2 = others[v2];
    }
}

PVJPEG::HuffmanEncodeTable TableOf(const std::vector<uint32_t>& counts)
{
    PVJPEG::HuffmanEncodeTable table;
    table.Reset();
    for (size_t v = 0; v < counts.size() && v < 256; ++v)
        table.FREQ[v] = counts[v];
    return table;
}

TEST(HuffmanFit, CodeSizesAreThoseOfTheMergeProcedure)
{
    uint32_t state = 7;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int round = 0; round < 300; ++round) {
        std::vector<uint32_t> counts(256, 0);
        int used = 1 + static_cast<int>(next() % 256);
        uint32_t range = round % 3 == 0 ? 4 : round % 3 == 1 ? 1000 : 100000;  // many ties, then few
        for (int n = 0; n < used; ++n)
            counts[next() % 256] = 1 + next() % range;
        PVJPEG::HuffmanEncodeTable table = TableOf(counts);
        std::vector<int> expected = ReferenceCodeSizes(table.FREQ);
        table.Optimize();
        for (int v = 0; v < 257; ++v)
            ASSERT_EQ(int{table.CODESIZE[v]}, expected[v]) << "round " << round << " symbol " << v;
    }
}

// Counts that grow like the Fibonacci numbers, at falling symbol values so that
// ties go to the chain, make the merges one chain: codes up to 45 bits long
// before the limit to 16.
TEST(HuffmanFit, ChainedCountsStillGiveAPrefixCodeOfAtMost16Bits)
{
    for (int symbols : {20, 35, 45}) {
        std::vector<uint32_t> counts(256, 0);
        uint32_t a = 1, b = 1;
        for (int n = 0; n < symbols; ++n) {
            counts[255 - static_cast<size_t>(n) * 5] = a;
            uint32_t c = a + b;
            a = b;
            b = c;
        }
        PVJPEG::HuffmanEncodeTable table = TableOf(counts);
        table.Optimize();
        double kraft = 0;
        int coded = 0;
        for (int v = 0; v < 256; ++v) {
            if (!counts[v])
                continue;
            ASSERT_GE(table.EHUFSI[v], 1) << symbols << " symbols, symbol " << v;
            ASSERT_LE(table.EHUFSI[v], 16) << symbols << " symbols, symbol " << v;
            kraft += 1.0 / double(1u << table.EHUFSI[v]);
            ++coded;
        }
        EXPECT_EQ(coded, table.codeCount);
        EXPECT_LT(kraft, 1.0) << "the all-ones code stays free";
    }
}

}  // namespace

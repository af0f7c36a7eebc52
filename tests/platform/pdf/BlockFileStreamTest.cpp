// Our block-shared stream against poppler's own file stream: the same file, the same
// random walk of reads, looks, seeks (from the start and from the end), resets and
// closes, on the whole file and on streams of parts of it, the same answers. More parts
// are read at once than the blocks hold, so blocks are replaced as the walk goes.
#include "platform/pdf/drawing/BlockFileStream.h"

#include <gtest/gtest.h>
#include <goo/gfile.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace platform::pdf {
namespace {

TEST(BlockFileStream, AnswersAsPopplersFileStreamDoes)
{
    const std::string path = (std::filesystem::temp_directory_path() / "kv-block-file-stream.bin").string();
    std::mt19937 random(11);
    std::string content(5 * 65536 + 321, '\0');
    for (char& c : content)
        c = char(random());
    std::ofstream(path, std::ios::binary) << content;
    const Goffset size = Goffset(content.size());
    std::unique_ptr<GooFile> file = GooFile::open(path);
    ASSERT_TRUE(file);
    std::shared_ptr<FileBlocks> blocks = FileBlocks::Open(path);
    ASSERT_TRUE(blocks);
    ASSERT_EQ(blocks->Size(), size);

    // The whole file, and parts: limited ones across block edges and to the end, one
    // running past the end, an unlimited one from the middle.
    struct Part {
        Goffset start;
        bool limited;
        Goffset length;
    } parts[] = {
        {0, false, size},      {65536 - 100, true, 300}, {3 * 65536 + 7, true, 70000},
        {size - 50, true, 50}, {size - 50, true, 500},   {2 * 65536 + 1, false, 0},
    };
    std::vector<std::unique_ptr<Stream>> ours, theirs;
    auto top = std::make_unique<BlockFileStream>(blocks, 0, false, size, Object(objNull));
    auto theirTop = std::make_unique<FileStream>(file.get(), 0, false, size, Object(objNull));
    for (const Part& p : parts) {
        ours.emplace_back(top->makeSubStream(p.start, p.limited, p.length, Object(objNull)));
        theirs.emplace_back(theirTop->makeSubStream(p.start, p.limited, p.length, Object(objNull)));
    }
    ours.emplace_back(std::move(top));
    theirs.emplace_back(std::move(theirTop));
    for (size_t i = 0; i < ours.size(); ++i) {
        ours[i]->reset();
        theirs[i]->reset();
    }
    for (int step = 0; step < 20000; ++step) {
        const size_t i = random() % ours.size();
        Stream& a = *ours[i];
        Stream& b = *theirs[i];
        const int op = int(random() % 8);
        switch (op) {
            case 0: ASSERT_EQ(a.getChar(), b.getChar()) << "step " << step; break;
            case 1: ASSERT_EQ(a.lookChar(), b.lookChar()) << "step " << step; break;
            case 2: {
                // Now and then a read of more than a block, which passes the blocks by.
                const int n = int(random() % 4 == 0 ? random() % 200000 : random() % 3000);
                std::vector<unsigned char> x(size_t(n) + 1), y(size_t(n) + 1);
                ASSERT_EQ(a.doGetChars(n, x.data()), b.doGetChars(n, y.data())) << "step " << step;
                ASSERT_EQ(x, y) << "step " << step;
                break;
            }
            case 3: {
                const Goffset pos = Goffset(random() % uint32_t(size + 10));
                a.setPos(pos, 0);
                b.setPos(pos, 0);
                break;
            }
            case 4: {
                const Goffset back = Goffset(random() % uint32_t(size + 10));
                a.setPos(back, -1);
                b.setPos(back, -1);
                break;
            }
            case 5:
                a.reset();
                b.reset();
                break;
            case 6:
                a.close();
                b.close();
                break;
            default: break;
        }
        ASSERT_EQ(a.getPos(), b.getPos()) << "step " << step << " op " << op;
    }
    std::filesystem::remove(path);
}

TEST(BlockFileStream, AFileThatDoesNotOpenGivesNoBlocks)
{
    EXPECT_EQ(FileBlocks::Open("/nonexistent/kv-block-file-stream"), nullptr);
}

}  // namespace
}  // namespace platform::pdf

// Thumbnails of JPEGs whose sides an eighth does not divide, against an exact reference
// (a whole decode by libjpeg-turbo resampled by Pillow with pixel centres mapped onto the
// picture) and beside what libvips' thumbnail reaches against the same reference.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "../Fixtures.h"
#include "thumbmeta/ColorState.h"
#include "thumbmeta/Thumbnail.h"
#include "thumbmeta/formats/JPEGFileFormat.h"

namespace ThumbMetaLib {
namespace {

using namespace ThumbMetaLib::testing;

// Our thumbnail may fall short of libvips' agreement with the reference by this much.
constexpr double kBehindVipsDb = 1.5;

void WritePPM(const Pixels& p, const std::string& path)
{
    std::vector<uint8_t> bytes;
    const std::string head = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    bytes.assign(head.begin(), head.end());
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            const RGB c = PixelAt(p, x, y);
            bytes.push_back(uint8_t(c.r));
            bytes.push_back(uint8_t(c.g));
            bytes.push_back(uint8_t(c.b));
        }
    WriteBytes(path, bytes);
}

TEST(JPEGGeometryTest, ReducedDecodesLineUpWithTheWholePicture)
{
    if (Shell("vipsthumbnail --help >/dev/null 2>&1") != 0 || Shell("/usr/bin/python3 -c 'import PIL'") != 0)
        GTEST_SKIP() << "libvips-tools or Pillow missing";
    ColorState::Get();
    TempFolder folder;
    struct Case {
        const char* name;   // size and chroma sampling, as the script takes them
        bool colourBlocks;  // decoded at an eighth with chroma at a sixteenth
    } cases[] = {
        {"2164x1626:2x2", true}, {"2164x1626:2x1", true}, {"2164x1626:1x1", false}, {"1001x777:2x2", false},
        {"4097x3:2x2", false},   {"3x4097:2x2", false},   {"4097x3:1x1", false},
    };
    // Where the eighth of a subsampled file serves, its colour has a sixteenth of the
    // picture's resolution, coarser than the thumbnail's; libvips decodes at a quarter
    // there. Geometry shows in the luma, which must keep up with libvips' everywhere.
    const std::string script = KV_SOURCE_DIR "/tests/thumbmeta/formats/geometry_reference.py";
    std::string names;
    for (const Case& c : cases)
        names += std::string(" ") + c.name;
    ASSERT_EQ(0, Shell("/usr/bin/python3 " + script + " make '" + folder.path + "'" + names));
    for (const Case& c : cases) {
        std::string file = c.name;
        file[file.find(':')] = '_';
        std::shared_ptr<Pixels> thumb;
        ZFileSpec spec = Spec(folder.File(file + ".jpg"));
        ThumbnailInfo info;
        bool retry = false;
        CreateThumbnail(thumb, FBJPEGFormat::Instance().get(), spec, 256, &info, &retry, false);
        ASSERT_TRUE(thumb) << c.name;
        WritePPM(*thumb, folder.File(file + ".ppm"));
    }
    std::istringstream figures(Capture("/usr/bin/python3 " + script + " measure '" + folder.path + "'" + names));
    for (const Case& c : cases) {
        double ourDb = 0, vipsDb = 0, ourLumaDb = 0, vipsLumaDb = 0;
        ASSERT_TRUE(figures >> ourDb >> vipsDb >> ourLumaDb >> vipsLumaDb) << c.name;
        std::printf("%s: ours %.2f dB, libvips %.2f dB; luma ours %.2f dB, libvips %.2f dB\n", c.name, ourDb, vipsDb,
                    ourLumaDb, vipsLumaDb);
        EXPECT_GE(ourLumaDb, vipsLumaDb - kBehindVipsDb) << c.name;
        if (!c.colourBlocks)
            EXPECT_GE(ourDb, vipsDb - kBehindVipsDb) << c.name;
    }
}

}  // namespace
}  // namespace ThumbMetaLib

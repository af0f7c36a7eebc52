// Thumbnails of JPEGs whose sides an eighth does not divide, against an exact reference
// (a whole decode by libjpeg-turbo resampled by Pillow with pixel centres mapped onto the
// picture) and beside what libvips' thumbnail reaches against the same reference.
#include <gtest/gtest.h>

#include <algorithm>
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
        const char* name;  // size and chroma sampling, as the script takes them, with the thumbnail's
                           // size and the scale of the reduced decode that serves it when not 256
        uint32_t size;
    } cases[] = {
        {"2164x1626:2x2@256/8", 256},
        {"2164x1626:2x1@256/8", 256},
        {"2164x1626:1x1@256/8", 256},
        {"1001x777:2x2", 256},
        {"4097x3:2x2", 256},
        {"3x4097:2x2", 256},
        {"4097x3:1x1", 256},
        {"2164x1626:2x2@512/4", 512},
        {"2164x1626:2x1@512/4", 512},
        {"2164x1626:1x1@512/4", 512},
        {"2164x1626:2x2@1024/2", 1024},
        {"2164x1626:2x1@700/2", 700},
    };
    // At 256 the thumbnail must keep up with libvips' in colour and in luma (where geometry
    // shows), the eighth's subsampled colour included, which comes from a transform of its
    // own blocks at the output's resolution instead of their DC values. The half and
    // quarter decodes reconstruct the chroma at their own resolution; they must keep up
    // with libjpeg-turbo's decode at the same scale resampled at exact geometry. libvips
    // leaves its resampler a reduction of two or more, which these fine-noise fixtures
    // reward where the reduced decode leaves little (1024 from 2164).
    const std::string script = KV_SOURCE_DIR "/tests/thumbmeta/formats/geometry_reference.py";
    std::string names;
    for (const Case& c : cases)
        names += std::string(" ") + c.name;
    ASSERT_EQ(0, Shell("/usr/bin/python3 " + script + " make '" + folder.path + "'" + names));
    for (const Case& c : cases) {
        std::string file = c.name;
        file[file.find(':')] = '_';
        std::string thumbnailFile = file.substr(0, file.find('/'));
        file = file.substr(0, file.find('@'));
        if (thumbnailFile.find('@') != std::string::npos)
            thumbnailFile[thumbnailFile.find('@')] = '_';
        std::shared_ptr<Pixels> thumb;
        ZFileSpec spec = Spec(folder.File(file + ".jpg"));
        ThumbnailInfo info;
        bool retry = false;
        CreateThumbnail(thumb, FBJPEGFormat::Instance().get(), spec, c.size, &info, &retry, false);
        ASSERT_TRUE(thumb) << c.name;
        EXPECT_EQ(std::max(thumb->width, thumb->height), c.size) << c.name;
        WritePPM(*thumb, folder.File(thumbnailFile + ".ppm"));
    }
    std::istringstream figures(Capture("/usr/bin/python3 " + script + " measure '" + folder.path + "'" + names));
    for (const Case& c : cases) {
        double ourDb = 0, vipsDb = 0, ourLumaDb = 0, vipsLumaDb = 0, scaledDb = 0, scaledLumaDb = 0;
        ASSERT_TRUE(figures >> ourDb >> vipsDb >> ourLumaDb >> vipsLumaDb >> scaledDb >> scaledLumaDb) << c.name;
        std::printf("%s: ours %.2f dB, libvips %.2f dB, libjpeg-turbo scaled %.2f dB; luma ours %.2f dB, libvips "
                    "%.2f dB, scaled %.2f dB\n",
                    c.name, ourDb, vipsDb, scaledDb, ourLumaDb, vipsLumaDb, scaledLumaDb);
        if (c.size != 256) {
            EXPECT_GE(ourDb, scaledDb - kBehindVipsDb) << c.name;
            EXPECT_GE(ourLumaDb, scaledLumaDb - kBehindVipsDb) << c.name;
            continue;
        }
        EXPECT_GE(ourLumaDb, vipsLumaDb - kBehindVipsDb) << c.name;
        EXPECT_GE(ourDb, vipsDb - kBehindVipsDb) << c.name;
    }
}

}  // namespace
}  // namespace ThumbMetaLib

/*
 * Checks the C entry points and the C++ status wrapper without coding any image: default option
 * records, refusal of null records, releases of null handles, and the turning of a status into an
 * exception. The first test also calls a function built from a C source, so the public header has
 * to compile and link as C.
 */
#include <gtest/gtest.h>

#include <string>

#include "jpeg/PVJPEGCpp.h"
#include "jpeg/PVJPEG.h"

extern "C" int PVJPEGHeaderCompilesAsC(void);

TEST(PVJPEGInterface, OptionDefaults)
{
    EXPECT_EQ(PVJPEGLibInit(), 0);
    EXPECT_EQ(PVJPEGHeaderCompilesAsC(), 0);

    // The fields start at values that differ from the defaults, so a call that returned 0 without
    // writing them would be caught.
    PVJPEGDecodeOptions decode{7, 7};
    EXPECT_EQ(PVJPEGDecodeOptionsInitDefault(&decode), 0);
    EXPECT_EQ(decode.horizontalScale, 1);
    EXPECT_EQ(decode.verticalScale, 1);

    PVJPEGEncodeOptions encode{1, 2, 3};
    EXPECT_EQ(PVJPEGEncodeOptionsInitDefault(&encode), 0);
    EXPECT_EQ(encode.quality, 8u);
    EXPECT_EQ(encode.process, 0u);
    EXPECT_EQ(encode.statistics, 0u);

    PVJPEGRotateOptions rotate{};
    EXPECT_EQ(PVJPEGRotateOptionsInitDefault(&rotate), 0);
    EXPECT_EQ(rotate.rotation, 1u);
    EXPECT_EQ(rotate.encodeOptions.quality, 8u);
}

TEST(PVJPEGInterface, NullOptionRecordsAreRefused)
{
    EXPECT_EQ(PVJPEGDecodeOptionsInitDefault(nullptr), kPVJPEGErrParam);
    EXPECT_EQ(PVJPEGEncodeOptionsInitDefault(nullptr), kPVJPEGErrParam);
    EXPECT_EQ(PVJPEGRotateOptionsInitDefault(nullptr), kPVJPEGErrParam);
}

TEST(PVJPEGInterface, ReleasesIgnoreNull)
{
    PVJPEGDecoderRelease(nullptr);
    PVJPEGEncoderRelease(nullptr);
}

TEST(PVJPEGInterface, ExceptionCarriesStatus)
{
    try {
        PVJPEG::Check(kPVJPEGErrNoFrame);
        FAIL() << "no exception";
    } catch (const PVJPEG::Exception& e) {
        EXPECT_EQ(e.code, kPVJPEGErrNoFrame);
        EXPECT_NE(std::string(e.what()).find("status -7"), std::string::npos) << e.what();
    }
    EXPECT_NO_THROW(PVJPEG::Check(0));
}

// Lossless rotation: turned coefficients and tables against jpegtran -perfect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <setjmp.h>

#include "jpeg/Encoder.h"
#include "jpeg/PVJPEG.h"
#include "jpeg/Rotate.h"
#include "tests/jpeg/EncodeSupport.h"
#include "tests/jpeg/MemoryReader.h"

using namespace kvtest;

namespace {

// Coefficients, tables and geometry of a JPEG as libjpeg reads them.
struct Coefficients {
    // Stays false unless libjpeg gets through the whole file, so a comparison can tell an
    // unreadable file from an empty one.
    bool ok = false;
    uint32_t width = 0, height = 0;
    int components = 0;
    int h[4] = {}, v[4] = {}, tq[4] = {};
    // Indexed by table slot and held in natural order, as libjpeg stores quantval; a component
    // finds its table through tq.
    uint16_t tables[4][64] = {};
    bool tablePresent[4] = {};
    std::vector<std::vector<int16_t>> blocks[4];      // per component, raster order, natural order inside
    uint32_t blocksWide[4] = {}, blocksHigh[4] = {};  // the component's own blocks
};

// The libjpeg part must stay the first member: the error handler gets a pointer to it and casts
// that back to the whole record to reach the jump buffer.
struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// Opens the file, hands the visitor the header data and the quantised coefficient arrays, then
// closes it. The arrays belong to the decompressor, so the visitor must copy what it wants to keep
// before it returns. The result is false when libjpeg reports a fatal error.
template <class Visit>
bool ReadWithLibjpeg(const std::vector<uint8_t>& jpeg, Visit&& visit)
{
    jpeg_decompress_struct info;
    ErrorManager error;
    info.err = jpeg_std_error(&error.base);
    // The stock handler would end the whole test process. This one jumps back to the setjmp below,
    // which then returns 1 and takes the failure branch.
    error.base.error_exit = [](j_common_ptr common) { longjmp(reinterpret_cast<ErrorManager*>(common->err)->jump, 1); };
    error.base.emit_message = [](j_common_ptr, int) {};
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    // Stops at the entropy decoding stage, with no dequantisation or inverse transform, so the
    // comparisons are exact and free of rounding.
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    visit(info, arrays);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

Coefficients ReadCoefficients(const std::vector<uint8_t>& jpeg)
{
    Coefficients result;
    result.ok = ReadWithLibjpeg(jpeg, [&](jpeg_decompress_struct& info, jvirt_barray_ptr* arrays) {
        result.width = info.image_width;
        result.height = info.image_height;
        result.components = info.num_components;
        // libjpeg has four table slots and leaves the pointer null for a slot the file does not
        // define.
        for (int t = 0; t < 4; ++t)
            if (info.quant_tbl_ptrs[t]) {
                result.tablePresent[t] = true;
                for (int n = 0; n < 64; ++n)
                    result.tables[t][n] = info.quant_tbl_ptrs[t]->quantval[n];
            }
        for (int c = 0; c < info.num_components; ++c) {
            jpeg_component_info& component = info.comp_info[c];
            result.h[c] = component.h_samp_factor;
            result.v[c] = component.v_samp_factor;
            result.tq[c] = component.quant_tbl_no;
            // These counts leave out the blocks that pad a partial MCU. A 70 pixel wide image with
            // 2x2 luma has 9 luma blocks per row here, although its MCU grid holds 10.
            result.blocksWide[c] = component.width_in_blocks;
            result.blocksHigh[c] = component.height_in_blocks;
            // One block row is requested at a time and each block is copied, since the row pointer
            // is only good until the next access to the array.
            for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
                JBLOCKARRAY line =
                    info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&info), arrays[c], row, 1, FALSE);
                for (JDIMENSION column = 0; column < component.width_in_blocks; ++column)
                    result.blocks[c].emplace_back(line[0][column], line[0][column] + 64);
            }
        }
    });
    return result;
}

// The writer's refcon is the byte vector to extend. The last parameter is left untouched, and the
// write reports success each time.
bool RotateAppendProc(void* refcon, const void* buffer, uint32_t count, uint32_t*)
{
    auto* out = static_cast<std::vector<uint8_t>*>(refcon);
    out->insert(out->end(), static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + count);
    return true;
}

// Drives a rotate content handler as the decoder's coefficient mode does
// (tables, frame, then every block of the padded MCU grid in MCU order), with
// libjpeg reading the source, and re-encodes the turned coefficients.
EncodeResult RotateThroughHandler(const std::vector<uint8_t>& source, uint32_t rotation, PVJPEGEncodeOptions options)
{
    EncodeResult result;
    std::unique_ptr<PVJPEG::RotateContentHandler> handler = PVJPEG::MakeRotateContentHandler(rotation);
    bool read = ReadWithLibjpeg(source, [&](jpeg_decompress_struct& info, jvirt_barray_ptr* arrays) {
        for (int t = 0; t < 4; ++t)
            if (info.quant_tbl_ptrs[t]) {
                uint16_t table[64];
                for (int n = 0; n < 64; ++n)
                    table[n] = info.quant_tbl_ptrs[t]->quantval[n];
                handler->QuantTable(0, table, static_cast<uint8_t>(t));
            }
        PVJPEG::FrameComponent components[4];
        for (int c = 0; c < info.num_components; ++c)
            components[c] = {static_cast<uint8_t>(c), static_cast<uint8_t>(info.comp_info[c].h_samp_factor),
                             static_cast<uint8_t>(info.comp_info[c].v_samp_factor),
                             static_cast<uint8_t>(info.comp_info[c].quant_tbl_no)};
        // The frame call comes after the tables and before the first block, because the handler
        // needs the geometry to decide whether the turn is possible and where each block goes.
        handler->Frame(static_cast<uint16_t>(info.image_width), static_cast<uint16_t>(info.image_height), components,
                       static_cast<uint8_t>(info.num_components));
        // This return leaves only the visitor. ReadWithLibjpeg still closes the file and reports
        // true, and the abort code is picked up again after the read.
        if (handler->AbortCode())
            return;
        // Deliver per MCU of the turned handler's source grid.
        uint32_t maxH = 1, maxV = 1;
        for (int c = 0; c < info.num_components; ++c) {
            maxH = std::max<uint32_t>(maxH, info.comp_info[c].h_samp_factor);
            maxV = std::max<uint32_t>(maxV, info.comp_info[c].v_samp_factor);
        }
        // Rounds up to whole MCUs. With 2x2 luma an MCU is 16 pixels wide, so a width of 64 gives
        // (64 + 15) / 16 = 4 and a width of 70 gives 85 / 16 = 5, the last one partly padding.
        uint32_t mcusPerRow = (info.image_width + 8 * maxH - 1) / (8 * maxH);
        uint32_t mcuRows = (info.image_height + 8 * maxV - 1) / (8 * maxV);
        for (uint32_t my = 0; my < mcuRows; ++my) {
            for (uint32_t mx = 0; mx < mcusPerRow; ++mx) {
                for (int c = 0; c < info.num_components; ++c) {
                    jpeg_component_info& component = info.comp_info[c];
                    uint32_t h = component.h_samp_factor, v = component.v_samp_factor;
                    for (uint32_t by = 0; by < v; ++by) {
                        // Near the right and bottom edges the block may lie in the padding.
                        // libjpeg sizes its arrays to whole sampling groups, so these positions
                        // can be read as well.
                        JDIMENSION row = my * v + by;
                        JBLOCKARRAY line = info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&info),
                                                                        arrays[c], row, 1, FALSE);
                        for (uint32_t bx = 0; bx < h; ++bx) {
                            int16_t block[64];
                            for (int n = 0; n < 64; ++n)
                                block[n] = line[0][mx * h + bx][n];
                            handler->NaturalBlock(block, static_cast<uint32_t>(c), 1);
                        }
                    }
                }
            }
        }
    });
    // A source that libjpeg cannot read ends here with -1, before an encoder exists, so the byte
    // vector stays empty.
    if (!read) {
        result.status = -1;
        return result;
    }
    // The assignment is intended: a refused turn puts its code in the result and skips the
    // encoding.
    if ((result.status = handler->AbortCode()))
        return result;
    // The handler now changes roles from receiver to supplier. Size, component count and
    // coefficients are taken from it rather than from the source, since a quarter turn swaps width
    // and height.
    PVJPEG::JPEGEncoder encoder(PVJPEGWriter{&result.bytes, RotateAppendProc, nullptr}, options);
    uint8_t count = handler->ComponentCount();
    // The format follows from the component count alone: 1 is grey, 4 is CMYK, and the rest, in
    // practice 3, is passed as RGB.
    int32_t format = count == 1 ? PVJPEGFormatGray : count == 4 ? PVJPEGFormatCMYK : PVJPEGFormatRGB;
    result.status =
        encoder.EncodeCoefficients(handler->Width(), handler->Height(), count, format, *handler, handler->Setup());
    return result;
}

// Through the exported entry, with our decoder reading the source.
EncodeResult RotateImage(const std::vector<uint8_t>& source, uint32_t rotation, PVJPEGEncodeOptions options)
{
    EncodeResult result;
    // The reader keeps a pointer to the caller's vector and starts at byte 0, so each call reads
    // the source afresh.
    MemoryReader reader{&source};
    EXPECT_EQ(PVJPEGLibInit(), kPVJPEGNoErr);
    result.status = PVJPEGRotateImage(PVJPEGReader{&reader, &MemoryReader::Skip, &MemoryReader::Read, nullptr},
                                      PVJPEGWriter{&result.bytes, RotateAppendProc, nullptr},
                                      PVJPEGRotateOptions{rotation, options});
    return result;
}

using RotatePath = EncodeResult (*)(const std::vector<uint8_t>&, uint32_t, PVJPEGEncodeOptions);
// Both paths share one signature, so a single loop can run them. If only the first fails, the
// fault lies in reading the source; if both fail, it lies in the turning or the encoding.
const std::pair<const char*, RotatePath> kPaths[] = {{"our decoder", &RotateImage},
                                                     {"libjpeg-fed handler", &RotateThroughHandler}};

// Empty arguments give a plain lossless copy, which serves as the reference for rotation 0.
// Callers must look at the exit status before they use the bytes, because -perfect makes jpegtran
// fail when a turn would not be exact. Its error output is discarded, since a refusal is an
// expected result in one of the tests.
std::vector<uint8_t> Jpegtran(const std::vector<uint8_t>& source, const std::string& arguments, int* exitStatus)
{
    std::string in = TempPath("src.jpg"), out = TempPath("turned.jpg");
    WriteFile(in, source);
    *exitStatus = Run("jpegtran -copy none " + arguments + " -outfile " + out + " " + in + " 2>/dev/null");
    std::vector<uint8_t> bytes = ReadFile(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return bytes;
}

std::vector<uint8_t> Cjpeg(const Image& image, const std::string& arguments)
{
    std::string in = TempPath("src.pnm"), out = TempPath("src.jpg");
    std::vector<uint8_t> pnm;
    // Builds a binary PNM header, P5 for one channel and P6 for three. A 64x48 colour image gives
    // "P6", "64 48" and "255" on separate lines, followed by 64 * 48 * 3 = 9216 bytes of samples.
    std::string header = (image.channels == 1 ? "P5\n" : "P6\n") + std::to_string(image.width) + " " +
                         std::to_string(image.height) + "\n255\n";
    pnm.assign(header.begin(), header.end());
    pnm.insert(pnm.end(), image.pixels.begin(), image.pixels.end());
    WriteFile(in, pnm);
    EXPECT_EQ(Run("cjpeg " + arguments + " -outfile " + out + " " + in), 0);
    std::vector<uint8_t> bytes = ReadFile(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return bytes;
}

// Same geometry, tables in use and quantised coefficients of every block the image shows.
void ExpectSameCoefficients(const Coefficients& ours, const Coefficients& theirs)
{
    // The ASSERT macros return from this helper only, so a mismatch marks the test as failed while
    // the caller carries on with its next case.
    ASSERT_TRUE(ours.ok);
    ASSERT_TRUE(theirs.ok);
    ASSERT_EQ(ours.width, theirs.width);
    ASSERT_EQ(ours.height, theirs.height);
    ASSERT_EQ(ours.components, theirs.components);
    for (int c = 0; c < ours.components; ++c) {
        // With a single component a scan carries one block per MCU whatever the sampling factors
        // say, so a difference there does not change the picture and is not compared.
        if (ours.components > 1) {
            EXPECT_EQ(ours.h[c], theirs.h[c]);
            EXPECT_EQ(ours.v[c], theirs.v[c]);
        }
        // Tables are compared through each component's own selector, so the two files may number
        // their tables differently as long as the values in use agree.
        for (int n = 0; n < 64; ++n)
            ASSERT_EQ(ours.tables[ours.tq[c]][n], theirs.tables[theirs.tq[c]][n]) << "component " << c;
        // Only the component's own blocks were collected, so the two encoders may fill the padding
        // of a partial MCU in different ways.
        ASSERT_EQ(ours.blocks[c].size(), theirs.blocks[c].size());
        for (size_t b = 0; b < ours.blocks[c].size(); ++b)
            ASSERT_EQ(ours.blocks[c][b], theirs.blocks[c][b]) << "component " << c << " block " << b;
    }
}

struct Source {
    const char* name;
    std::vector<uint8_t> bytes;
};

// Both sides are multiples of 16, so every sampling used here fills whole MCUs and no turn is
// refused. The list varies the sampling, the component count, progressive coding and restart
// intervals.
std::vector<Source> WholeBlockSources()
{
    Image rgb = MakeTestImage(64, 48, 3, 5);
    Image grey = MakeTestImage(64, 48, 1, 6);
    return {
        {"4:2:0", Cjpeg(rgb, "-quality 85 -sample 2x2")},        {"4:4:4", Cjpeg(rgb, "-quality 90 -sample 1x1")},
        {"4:2:2", Cjpeg(rgb, "-quality 80 -sample 2x1")},        {"grey", Cjpeg(grey, "-quality 75 -grayscale")},
        {"progressive", Cjpeg(rgb, "-quality 85 -progressive")}, {"restart", Cjpeg(rgb, "-quality 85 -restart 1")},
    };
}

}  // namespace

TEST(RotateHandler, CoefficientsEqualJpegtranPerfect)
{
    struct Turn {
        uint32_t rotation;
        const char* arguments;
    } turns[] = {{0, ""}, {1, "-perfect -rotate 90"}, {2, "-perfect -rotate 180"}, {3, "-perfect -rotate 270"}};
    for (const Source& source : WholeBlockSources()) {
        for (const Turn& turn : turns) {
            SCOPED_TRACE(testing::Message() << source.name << " rotation " << turn.rotation);
            int exitStatus = -1;
            std::vector<uint8_t> reference = Jpegtran(source.bytes, turn.arguments, &exitStatus);
            ASSERT_EQ(exitStatus, 0);
            for (const auto& [path, rotate] : kPaths) {
                // The encoding process may change how the coefficients are packed but not their
                // values, so each one is held against the same jpegtran reference. The expected
                // tables are those of the source, whatever the encode options ask for.
                for (uint32_t process : {0u, 2u, 3u}) {
                    SCOPED_TRACE(testing::Message() << path << " process " << process);
                    EncodeResult ours = rotate(source.bytes, turn.rotation, Options(8, process));
                    ASSERT_EQ(ours.status, 0);
                    ExpectSameCoefficients(ReadCoefficients(ours.bytes), ReadCoefficients(reference));
                }
            }
        }
    }
}

TEST(RotateHandler, FourQuarterTurnsGiveTheSourceBack)
{
    for (const Source& source : WholeBlockSources()) {
        SCOPED_TRACE(source.name);
        std::vector<uint8_t> bytes = source.bytes;
        for (int turn = 0; turn < 4; ++turn) {
            // Alternates between process 0 and process 3, so files of both kinds are also read
            // back as sources. The size goes from 64x48 to 48x64 and back twice, ending where it
            // began.
            EncodeResult turned = RotateImage(bytes, 1, Options(8, turn % 2 ? 3 : 0));
            ASSERT_EQ(turned.status, 0);
            bytes = turned.bytes;
        }
        ExpectSameCoefficients(ReadCoefficients(bytes), ReadCoefficients(source.bytes));
        // Two half turns must cancel as well. A failure in either one shows up as unreadable bytes
        // in the comparison below.
        std::vector<uint8_t> twice = RotateImage(RotateImage(source.bytes, 2, Options(8)).bytes, 2, Options(8)).bytes;
        ExpectSameCoefficients(ReadCoefficients(twice), ReadCoefficients(source.bytes));
    }
}

// A turn is refused exactly when jpegtran -perfect refuses it: when padding of
// a partial MCU would reach the top or left edge of the result.
TEST(RotateHandler, RefusalMatchesJpegtranPerfect)
{
    // The sizes mix whole and partial MCUs. At 70x48 with 2x2 sampling only the right edge is
    // partial: rotating by 90 moves it to the bottom and is accepted, while 180 moves it to the
    // left and 270 to the top, so both are refused. 72x40 is whole for 1x1 but partial both ways
    // for 2x2.
    const uint32_t sizes[][2] = {{64, 48}, {70, 48}, {64, 45}, {70, 45}, {72, 40}, {40, 72}};
    const char* samplings[] = {"2x2", "2x1", "1x2", "1x1", "grey"};
    const char* arguments[] = {"", "-perfect -rotate 90", "-perfect -rotate 180", "-perfect -rotate 270"};
    for (const auto& size : sizes) {
        for (const char* sampling : samplings) {
            bool grey = std::string(sampling) == "grey";
            std::vector<uint8_t> source =
                Cjpeg(MakeTestImage(size[0], size[1], grey ? 1 : 3),
                      grey ? std::string("-quality 80 -grayscale") : std::string("-quality 80 -sample ") + sampling);
            for (uint32_t rotation = 0; rotation < 4; ++rotation) {
                SCOPED_TRACE(testing::Message()
                             << size[0] << "x" << size[1] << " " << sampling << " rotation " << rotation);
                int exitStatus = -1;
                std::vector<uint8_t> reference = Jpegtran(source, arguments[rotation], &exitStatus);
                EncodeResult ours = RotateImage(source, rotation, Options(8));
                // The check works in both directions: where jpegtran refuses, our status must be
                // the refusal code and not just some failure, and where it accepts, ours must
                // succeed with equal coefficients.
                if (exitStatus != 0) {
                    EXPECT_EQ(ours.status, kPVJPEGErrRefused);
                    continue;
                }
                ASSERT_EQ(ours.status, 0);
                ExpectSameCoefficients(ReadCoefficients(ours.bytes), ReadCoefficients(reference));
            }
        }
    }
}

TEST(RotateHandler, QuarterTurnOfTwoByTwoLuma)
{
    // 32 x 16 with 2 x 2 luma sampling turns into 16 x 32; luma blocks are the
    // source's transposed with odd horizontal frequencies negated.
    std::vector<uint8_t> source = Cjpeg(MakeTestImage(32, 16, 3), "-quality 90 -sample 2x2");
    EncodeResult turned = RotateImage(source, 1, Options(8));
    ASSERT_EQ(turned.status, 0);
    Coefficients before = ReadCoefficients(source), after = ReadCoefficients(turned.bytes);
    ASSERT_EQ(after.width, 16u);
    ASSERT_EQ(after.height, 32u);
    // 32 / 8 = 4 luma blocks across and 16 / 8 = 2 down; the index arithmetic below relies on
    // these counts.
    ASSERT_EQ(before.blocksWide[0], 4u);
    ASSERT_EQ(before.blocksHigh[0], 2u);
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < 4; ++c) {
            const auto& from = before.blocks[0][r * 4 + c];
            // A clockwise turn sends source row r, column c to result row c, column 1 - r, and the
            // result has two blocks per row. Source block 3 (row 0, column 3) lands at 3 * 2 + 1 =
            // 7, and source block 4 (row 1, column 0) lands at 0.
            const auto& to = after.blocks[0][c * 2 + (1 - r)];
            // Here u is the vertical and v the horizontal frequency of the result. The turn is a
            // transpose followed by a left-to-right mirror, and mirroring flips the sign of
            // cosines with odd horizontal frequency. So to[1] must equal -from[8], while to[8]
            // equals from[1].
            for (int u = 0; u < 8; ++u)
                for (int v = 0; v < 8; ++v)
                    EXPECT_EQ(to[u * 8 + v], (v & 1 ? -1 : 1) * from[v * 8 + u]);
        }
}

TEST(RotateHandler, HelpersWalkThePlacement)
{
    // Against the placement formulas on a grid of 3 x 2 MCUs of 2 x 1 blocks.
    const uint32_t h = 2, v = 1, mcusWide = 3, mcusHigh = 2;
    // The source grid in blocks: 2 rows by 6 columns, 12 blocks in all.
    const uint32_t R = mcusHigh * v, C = mcusWide * h;
    struct Case {
        std::unique_ptr<PVJPEG::RotateHelper> helper;
        bool swap;
        int kind;
    };
    Case cases[3];
    cases[0] = {std::make_unique<PVJPEG::ClockwiseRotateHelper>(), true, 1};
    cases[1] = {std::make_unique<PVJPEG::FlipRotateHelper>(), false, 2};
    cases[2] = {std::make_unique<PVJPEG::AntiClockwiseRotateHelper>(), true, 3};
    for (Case& c : cases) {
        // A quarter turn swaps both the sampling factors and the MCU grid, and the helper is set
        // up with the turned values: 1x2 blocks in a grid 2 wide and 3 high. The half turn keeps
        // 2x1 blocks in a grid of 3 by 2.
        uint32_t th = c.swap ? v : h, tv = c.swap ? h : v;
        uint32_t tw = c.swap ? mcusHigh : mcusWide, tt = c.swap ? mcusWide : mcusHigh;
        c.helper->Init(static_cast<uint8_t>(th), static_cast<uint8_t>(tv), static_cast<uint16_t>(tw),
                       static_cast<uint16_t>(tt));
        // The loops follow the source's MCU order. This order matters because NextIndex takes no
        // position and steps on by one source block per call.
        for (uint32_t my = 0; my < mcusHigh; ++my)
            for (uint32_t mx = 0; mx < mcusWide; ++mx)
                for (uint32_t by = 0; by < v; ++by)
                    for (uint32_t bx = 0; bx < h; ++bx) {
                        uint32_t r = my * v + by, col = mx * h + bx, tr, tc;
                        if (c.kind == 1)
                            tr = col, tc = R - 1 - r;
                        else if (c.kind == 2)
                            tr = R - 1 - r, tc = C - 1 - col;
                        else
                            tr = C - 1 - col, tc = r;
                        // The slot in the result's MCU order: MCU number times blocks per MCU,
                        // plus the place inside the MCU. For the clockwise turn the first source
                        // block goes to tr = 0, tc = 1, giving ((0 * 2 + 1) * 2 + 0) * 1 + 0 = 2.
                        // For the half turn it goes to tr = 1, tc = 5, giving slot 11, the last of
                        // the 12.
                        uint32_t expected = ((tr / tv * tw + tc / th) * tv + tr % tv) * th + tc % th;
                        EXPECT_EQ(c.helper->NextIndex(), expected) << "kind " << c.kind;
                    }
    }
}

TEST(RotateInterface, UnknownRotationIsRefusedWithoutReading)
{
    // Both callbacks count into this variable. They would also fail if called, so the zero count
    // is what proves that the rotation was checked before the source was touched.
    int reads = 0;
    PVJPEGReader reader{&reads,
                        [](void* r, uint32_t) {
                            ++*static_cast<int*>(r);
                            return false;
                        },
                        [](void* r, void*, uint32_t, uint32_t* actual) {
                            ++*static_cast<int*>(r);
                            *actual = 0;
                            return false;
                        },
                        nullptr};
    std::vector<uint8_t> out;
    // 4 is the first value past the valid rotations 0 to 3.
    PVJPEGRotateOptions options{4, Options(8)};
    EXPECT_EQ(PVJPEGRotateImage(reader, PVJPEGWriter{&out, RotateAppendProc, nullptr}, options), kPVJPEGErrParam);
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(out.empty());
}

TEST(RotateInterface, TruncatedSourceFailsWithoutOutput)
{
    std::vector<uint8_t> source = Cjpeg(MakeTestImage(64, 48, 3), "-quality 85");
    // One cut falls at half the file and the other removes just the last 10 bytes, so even a small
    // loss at the end must be noticed before anything reaches the writer.
    for (size_t keep : {source.size() / 2, source.size() - 10}) {
        std::vector<uint8_t> truncated(source.begin(), source.begin() + static_cast<ptrdiff_t>(keep));
        EncodeResult result = RotateImage(truncated, 1, Options(8));
        EXPECT_EQ(result.status, kPVJPEGWarnTruncatedData) << keep;
        EXPECT_TRUE(result.bytes.empty());
    }
    // Thirty bytes end inside the leading marker segments, before a frame header. Only failure is
    // required here, not a particular code.
    std::vector<uint8_t> headerOnly(source.begin(), source.begin() + 30);
    EXPECT_NE(RotateImage(headerOnly, 1, Options(8)).status, 0);
}

TEST(RotateInterface, ApplicationSegmentsAreNotCarriedOver)
{
    std::vector<uint8_t> source = Cjpeg(MakeTestImage(64, 48, 3), "-quality 85");
    std::string path = TempPath("exif.jpg");
    WriteFile(path, source);
    // Adds an Exif segment and a comment, so the source holds metadata that the turned file must
    // drop.
    ASSERT_EQ(kvtest::Run("exiftool -q -overwrite_original -Artist=Someone -Comment=note " + path), 0);
    std::vector<uint8_t> tagged = ReadFile(path);
    std::remove(path.c_str());
    EncodeResult result = RotateImage(tagged, 0, Options(8));
    ASSERT_EQ(result.status, 0);
    for (const auto& segment : Segments(result.bytes)) {
        // 0xE0 to 0xEF are the sixteen application markers; 0xFE, tested below, is the comment
        // marker.
        bool application = segment.marker >= 0xE0 && segment.marker <= 0xEF;
        if (application) {
            EXPECT_EQ(segment.marker, 0xEE);  // only our colour-transform segment
        }
        EXPECT_NE(segment.marker, 0xFE);
    }
    ExpectSameCoefficients(ReadCoefficients(result.bytes), ReadCoefficients(source));
}

// A CMYK source marked as untransformed keeps that mark, so colours survive the turn.
TEST(RotateInterface, UntransformedCMYKStaysCMYK)
{
    Image cmyk = MakeTestImage(32, 32, 4, 9);
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 32;
    info.image_height = 32;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    // Must come before the identifiers are set, because this call assigns the letters C, M, Y and
    // K as component identifiers and would overwrite them.
    jpeg_set_colorspace(&info, JCS_CMYK);
    for (int c = 0; c < 4; ++c)
        info.comp_info[c].component_id = c + 1;  // the decoder takes identifiers up to 4
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < 32) {
        JSAMPROW row = cmyk.pixels.data() + size_t{info.next_scanline} * 32 * 4;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // libjpeg allocated the buffer with malloc and leaves it to the caller, so the bytes are
    // copied before it is freed.
    std::vector<uint8_t> source(buffer, buffer + size);
    std::free(buffer);

    EncodeResult turned = RotateImage(source, 2, Options(8));
    ASSERT_EQ(turned.status, 0);
    auto segments = Segments(turned.bytes);
    ASSERT_FALSE(segments.size() < 2);
    ASSERT_EQ(segments[1].marker, 0xEE);
    // Byte 11 of the APP14 payload is the colour transform; 0 marks four components stored without
    // one.
    EXPECT_EQ(segments[1].payload[11], 0);
    bool sawCMYK = false;
    // A second opinion from libjpeg, which derives the colour space from that marker. If the file
    // cannot be read the visitor does not run and the flag stays false.
    ReadWithLibjpeg(turned.bytes,
                    [&](jpeg_decompress_struct& d, jvirt_barray_ptr*) { sawCMYK = d.jpeg_color_space == JCS_CMYK; });
    EXPECT_TRUE(sawCMYK);
}

TEST(RotateInterface, ImageMagickCMYKTurnsLikeJpegtran)
{
    std::string path = TempPath("cmyk.jpg");
    // The exclamation mark forces exactly 64x48 instead of keeping the proportions, so the turn by
    // 270 meets whole blocks.
    ASSERT_EQ(kvtest::Run("convert-im6.q16 rose: -resize 64x48! -colorspace CMYK " + path), 0);
    std::vector<uint8_t> source = ReadFile(path);
    std::remove(path.c_str());
    int exitStatus = -1;
    std::vector<uint8_t> reference = Jpegtran(source, "-perfect -rotate 270", &exitStatus);
    ASSERT_EQ(exitStatus, 0);
    EncodeResult turned = RotateImage(source, 3, Options(8, 3));
    ASSERT_EQ(turned.status, 0);
    ExpectSameCoefficients(ReadCoefficients(turned.bytes), ReadCoefficients(reference));
}

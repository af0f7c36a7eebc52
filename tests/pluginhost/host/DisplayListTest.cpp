// A page recorded into a display list through the parser support suite, as a
// page-description plug-in does it (every procedure found by name through the host
// handle), and rendered into an image sink; the pixels are checked against the same
// drawing made directly with cairo and against the flat fills' own places.
#include <cairo.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/binding/Graphics.h"
#include "platform/color/ColorEngine.h"
#include "pluginhost/host/SuiteProvider.h"
#include "tests/pluginhost/host/RecordedPage.h"
#include "thumbmeta/Bringup.h"
#include "thumbmeta/FileBackedStream.h"
#include "thumbmeta/formats/ImageSink.h"

namespace {

namespace bind = platform::binding;

// Tests the parser support suite by recording drawings into display lists, rendering them and
// comparing the pixels with independent answers. Procedures are looked up by name through the host
// handle, which the fixture must put into the start parameters first. One path records a fixed
// page, renders it into an image sink and compares it with the same page drawn by cairo; another
// plays two flat colours into a raster port and compares them with computed colour conversions.
// Objects are reference counted, and the fixture compares the live count before and after each
// test, so every created object needs its release.
const HVParserSupportSuite& Suite()
{
    return *Honeyvine::ParserSupportTable();
}

// What a plug-in does: the host handle leads to the procedures.
template <class F>
F Find(const char* name)
{
    auto* host = static_cast<const bind::HostRecord*>(Suite().GetBindingHost());
    EXPECT_NE(host, nullptr);
    // A failed EXPECT doesn't stop the function, so a null host is tested again before it is used.
    void* p = host ? host->findProcedure(name) : nullptr;
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
}

// The page: 200 x 100 units, y upwards (the suites' test plug-in records the same one).
const float kRed[8] = {10, 10, 60, 10, 60, 40, 10, 40};
// Corner points as x, y pairs in page units, like the other paths.
const float kBlue[6] = {80, 60, 140, 60, 110, 95};
const float kGreen[6] = {20, 70, 70, 90, 120, 70};
// Two rows of four RGB pixels, 12 bytes a row, with the top row first.
const uint8_t kImage[2][4 * 3] = {{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0},
                                  {0, 0, 0, 128, 128, 128, 0, 255, 255, 255, 0, 255}};

// Records the page into a new display list; answers the list (one reference).
void* RecordPage()
{
    void* list = nullptr;
    EXPECT_EQ(Find<bind::NewDisplayListProc>("TVKNewDisplayListProc")(&list), 0);
    // The port is a handle for recording into the list and has its own lifetime: it is disposed of
    // below while the list lives on.
    const intptr_t port = Suite().NewDisplayListPort(list);
    EXPECT_NE(port, 0);
    auto fill = Find<bind::PortFillPathProc>("TVKPortFillPathProc");
    auto stroke = Find<bind::PortStrokePathProc>("TVKPortStrokePathProc");
    auto image = Find<bind::PortDrawImageProc>("TVKPortDrawImageProc");
    // After the points come their count and the colour, as parts from 0 to 1. DrawnWithCairo
    // repeats these numbers, so a change here needs the same change there.
    EXPECT_EQ(fill(uint32_t(port), kRed, 4, 1, 0, 0), 0);
    EXPECT_EQ(fill(uint32_t(port), kBlue, 3, 0, 0, 1), 0);
    // An open line through three points, 4 units wide, in half green.
    EXPECT_EQ(stroke(uint32_t(port), kGreen, 3, 0, 4, 0, 0.5f, 0), 0);
    // The rectangle starts at (150, 20) and measures 40 x 20 units, so each of the 4 x 2 pixels
    // covers 10 x 10 units. The last number is the bytes per row.
    EXPECT_EQ(image(uint32_t(port), 150, 20, 40, 20, &kImage[0][0], 4, 2, 12), 0);
    Suite().DisposeDisplayListPort(port);
    return list;
}

// The same page drawn straight with cairo at a page matrix.
std::vector<uint8_t> DrawnWithCairo(int32_t w, int32_t h, const cairo_matrix_t& page)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    // The ground is painted white before the page matrix is set, and covers the whole surface.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_matrix(cr, &page);
    auto path = [&](const float* p, int n, bool closed) {
        cairo_move_to(cr, p[0], p[1]);
        for (int i = 1; i < n; ++i)
            cairo_line_to(cr, p[2 * i], p[2 * i + 1]);
        if (closed)
            cairo_close_path(cr);
    };
    path(kRed, 4, true);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_fill(cr);
    path(kBlue, 3, true);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_fill(cr);
    path(kGreen, 3, false);
    // The width is in page units because the matrix is already set: 4 pixels in the unscaled
    // picture, 2 in the half-size one.
    cairo_set_line_width(cr, 4);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_source_rgb(cr, 0, 0.5, 0);
    cairo_stroke(cr);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(image) +
                                        y * cairo_image_surface_get_stride(image))[x] =
                (uint32_t(kImage[y][3 * x]) << 16) | (uint32_t(kImage[y][3 * x + 1]) << 8) | kImage[y][3 * x + 2];
    // The pixels were written straight into the surface's memory, so cairo must be told before it
    // reads them.
    cairo_surface_mark_dirty(image);
    // Moves to the rectangle's top-left corner, y = 20 + 20 = 40, and turns y downwards, because
    // image rows run down while page y runs up. Row 0 then covers y 40 to 30 and row 1 covers 30
    // to 20.
    cairo_translate(cr, 150, 40);
    cairo_scale(cr, 10, -10);
    cairo_set_source_surface(cr, image, 0, 0);
    // Nearest keeps the pixel edges hard; a smoothing filter would mix neighbouring colours as the
    // image is enlarged.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, 4, 2);
    cairo_fill(cr);
    cairo_destroy(cr);
    // Drawing still pending must reach the memory before the pixels are read directly.
    cairo_surface_flush(surface);
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are found by the stride, which may be larger than w * 4. Each RGB24 pixel is a
            // 32-bit word with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, whatever
            // the byte order.
            const uint32_t p = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                                 y * cairo_image_surface_get_stride(surface))[x];
            rgb[(size_t(y) * w + x) * 3] = uint8_t(p >> 16);
            rgb[(size_t(y) * w + x) * 3 + 1] = uint8_t(p >> 8);
            rgb[(size_t(y) * w + x) * 3 + 2] = uint8_t(p);
        }
    cairo_surface_destroy(image);
    cairo_surface_destroy(surface);
    return rgb;
}

// An image as packed RGB, three bytes a pixel with no padding between rows. If Render finds an
// unexpected size, rgb stays empty; At needs filled pixels and a position inside the image, and
// checks neither.
struct Rendered {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t At(int32_t x, int32_t y) const
    {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
};

// Renders the page box from (left, bottom) to (right, top) into w x h pixels and repacks the
// sink's separate planes as RGB.
Rendered Render(void* list, int32_t w, int32_t h, float left, float bottom, float right, float top)
{
    ThumbMetaLib::ImageSink sink(uint32_t(std::max(w, h)));
    EXPECT_EQ(Suite().RenderDisplayList(&sink, 0, 0, w, h, 0, left, bottom, right, top, 0, 0, list), 0);
    Rendered r;
    r.width = sink.destinationBounds.right;
    r.height = sink.destinationBounds.bottom;
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
    EXPECT_EQ(sink.planeCount, 3u);
    // The checks above report a wrong size but don't stop. Returning with empty pixels keeps the
    // copy below from reading outside the sink, and the size check in ExpectSameAsCairo then ends
    // that comparison.
    if (!sink.GetPixels() || r.width != w || r.height != h)
        return r;
    // The planes lie one after the other, each h rows of rowBytes. Blue (plane 2) at x = 5, y = 1
    // is therefore at (2 * h + 1) * rowBytes + 5.
    const uint8_t* base = sink.GetPixels()->GetData();
    r.rgb.resize(size_t(w) * h * 3);
    for (int32_t plane = 0; plane < 3; ++plane)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                r.rgb[(size_t(y) * w + x) * 3 + plane] =
                    base[size_t(plane) * h * sink.rowBytes + size_t(y) * sink.rowBytes + x];
    return r;
}

// Allows a difference of one step per channel for rounding and counts the rest, so a bad picture
// gives one message and not thousands.
void ExpectSameAsCairo(const Rendered& got, const std::vector<uint8_t>& want, const char* what)
{
    ASSERT_EQ(got.rgb.size(), want.size()) << what;
    size_t differing = 0;
    for (size_t i = 0; i < want.size(); ++i)
        if (std::abs(int(got.rgb[i]) - int(want[i])) > 1)
            ++differing;
    EXPECT_EQ(differing, 0u) << what;
}

class DisplayListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The thumbnail library's start record carries the binding library's host handle.
        auto params = std::make_shared<ThumbMetaLib::TMLInitParams>();
        params->host = bind::GetHost();
        ThumbMetaLib::SetInitParams(params);
        // A baseline rather than zero, so objects that already live before the test don't count
        // against it.
        live_ = bind::LiveGraphicsObjects();
    }
    void TearDown() override
    {
        // Every object made through the suite went again.
        EXPECT_EQ(bind::LiveGraphicsObjects(), live_);
    }
    int64_t live_ = 0;
};

TEST_F(DisplayListTest, ARecordedPageRendersAsCairoDrawsIt)
{
    void* list = RecordPage();
    pluginhost_testing::ExpectPageAsCairoDrawsIt(list);
    Suite().ReleaseObject(list);
}

// Fixes the answers for unusual input. A null list is no error: the render gives 0 and leaves the
// sink alone. Disposing of port 0 or an unknown port does nothing visible, but drawing into an
// unknown port must give an error.
TEST_F(DisplayListTest, NullListsAndUnknownHandles)
{
    ThumbMetaLib::ImageSink sink(64);
    EXPECT_EQ(Suite().RenderDisplayList(&sink, 0, 0, 64, 64, 0, 0, 0, 64, 64, 0, 0, nullptr), 0);
    EXPECT_EQ(sink.GetPixels(), nullptr);  // untouched
    EXPECT_EQ(sink.planeCount, 0u);
    Suite().DisposeDisplayListPort(0);
    Suite().DisposeDisplayListPort(987654);
    EXPECT_NE(Find<bind::PortFillPathProc>("TVKPortFillPathProc")(987654, kRed, 4, 1, 0, 0), 0);
    EXPECT_EQ(Suite().NewDisplayListPort(nullptr), 0);
    // Not a display list: no port, and the render answers the glue's error.
    void* dictionary = nullptr;
    // A real object of the wrong kind, to show that the suite checks what it is given and not just
    // for null.
    ASSERT_EQ(Find<bind::NewDictionaryProc>("TVKNewDictionaryProc")(&dictionary), 0);
    EXPECT_EQ(Suite().NewDisplayListPort(dictionary), 0);
    ThumbMetaLib::ImageSink other(8);
    EXPECT_EQ(Suite().RenderDisplayList(&other, 0, 0, 8, 8, 0, 0, 0, 8, 8, 0, 0, dictionary), -1);
    Suite().ReleaseObject(dictionary);
    // A zero-size render has no image to make.
    void* list = RecordPage();
    ThumbMetaLib::ImageSink empty(8);
    // The width is 0 while the page box is a normal one, so the error comes from the pixel size
    // alone.
    EXPECT_EQ(Suite().RenderDisplayList(&empty, 0, 0, 0, 8, 0, 0, 0, 8, 8, 0, 0, list), -1);
    Suite().ReleaseObject(list);
}

// The temporary files this process has open (their names hold "_YKF").
std::vector<std::string> OpenTempFiles()
{
    // Follows the links in /proc/self/fd, where Linux lists a process's open descriptors, and
    // keeps the targets that hold the marker.
    std::vector<std::string> found;
    DIR* dir = opendir("/proc/self/fd");
    // If the folder couldn't be opened, the condition gives null at once and the result stays
    // empty.
    while (dirent* e = dir ? readdir(dir) : nullptr) {
        char target[4096] = {};
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        // readlink adds no terminating zero, so n is used as the length. On failure it is -1,
        // which the next test also turns away.
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 4 && std::string(target, size_t(n)).find("_YKF") != std::string::npos)
            found.emplace_back(target, size_t(n));
    }
    if (dir)
        closedir(dir);
    return found;
}

TEST_F(DisplayListTest, TemporaryFileStreamsLastUntilThePluginCallEnds)
{
    // Closes streams left over from earlier work, so the count taken next is a steady starting
    // point.
    ThumbMetaLib::FileBackedNXOStream::CloseAllStreams();
    const size_t before = OpenTempFiles().size();
    void* stream = Suite().NewTempFileStream();
    ASSERT_NE(stream, nullptr);
    const std::vector<std::string> open = OpenTempFiles();
    ASSERT_EQ(open.size(), before + 1);
    const char text[] = "a page description's scratch bytes";
    // sizeof text counts the terminating zero: 35 bytes are written. The position is then 35, and
    // after a seek to 2 a read of 35 bytes can give just 33.
    EXPECT_EQ(Find<bind::StreamWriteProc>("NXOStreamWriteProc")(stream, text, sizeof text), 0);
    EXPECT_EQ(Find<bind::StreamMarkProc>("NXOStreamMarkProc")(stream), sizeof text);
    EXPECT_EQ(Find<bind::StreamSeekProc>("NXOStreamSeekProc")(stream, 2, 0), 0);
    char back[sizeof text] = {};
    EXPECT_EQ(Find<bind::StreamReadProc>("NXOStreamReadProc")(stream, back, sizeof text), sizeof text - 2);
    // The stored zero was read back too, so the bytes form a string: the text without its first
    // two characters.
    EXPECT_STREQ(back, text + 2);
    // What the plug-in call does when it ends: the files of its streams go.
    std::string path;
    // Picks a file that can still be reached by its name. The link of a file that was already
    // removed has extra text after the name, so access fails for it.
    for (const std::string& p : open)
        if (access(p.c_str(), F_OK) == 0)
            path = p;
    ASSERT_FALSE(path.empty());
    ThumbMetaLib::FileBackedNXOStream::CloseAllStreams();
    EXPECT_TRUE(OpenTempFiles().empty());
    EXPECT_NE(access(path.c_str(), F_OK), 0) << path;
    // Closing the file doesn't end the stream object. Its reference is still ours, and TearDown
    // would count it as left alive.
    Suite().ReleaseObject(stream);
}

// ---- colours converted into the raster port's destination profile ----

std::vector<uint8_t> DstFileBytes(const std::string& path)
{
    // A file that can't be opened gives an empty vector, not an error, so callers must check the
    // size where the file matters.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the bytes of the colour engine's own sRGB profile. The size is asked for first and the
// data fetched into a buffer of that size; a failure at any step gives an empty vector.
std::vector<uint8_t> DstBuiltInSRGB()
{
    namespace color = platform::color;
    color::Profile* profile = nullptr;
    uint32_t size = 0;
    std::vector<uint8_t> bytes;
    if (color::ProfileFromCode(&profile, color::code::kSRGB) == color::status::kOk &&
        color::ProfileSize(profile, &size) == color::status::kOk) {
        bytes.resize(size);
        if (color::ProfileData(profile, bytes.data()) != color::status::kOk)
            bytes.clear();
    }
    // Outside the success branch, so a profile that was made is also released when a later step
    // failed.
    if (profile)
        color::UnReferenceProfile(profile);
    return bytes;
}

// sRGB into the Adobe RGB (1998) encoding: both white points D65, so linear sRGB goes
// through XYZ into the wide space's primaries, then its 563/256 gamma.
std::array<int, 3> DstSRGBToA98(const std::array<int, 3>& rgb)
{
    const double toXYZ[3][3] = {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
    const double fromXYZ[3][3] = {
        {2.0413690, -0.5649464, -0.3446944}, {-0.9692660, 1.8760108, 0.0415560}, {0.0134474, -0.1183897, 1.0154096}};
    double linear[3], xyz[3];
    for (int i = 0; i < 3; ++i) {
        const double c = rgb[i] / 255.0;
        // The sRGB curve has two pieces: a straight line near black and a power above it. 200
        // becomes 200 / 255 = 0.784 and then about 0.578 in linear light; 10 gives 0.039 and takes
        // the straight piece.
        linear[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    for (int i = 0; i < 3; ++i)
        xyz[i] = toXYZ[i][0] * linear[0] + toXYZ[i][1] * linear[1] + toXYZ[i][2] * linear[2];
    std::array<int, 3> out{};
    for (int i = 0; i < 3; ++i) {
        const double v = fromXYZ[i][0] * xyz[0] + fromXYZ[i][1] * xyz[1] + fromXYZ[i][2] * xyz[2];
        // The clamp comes before the power, as a colour outside the wide space could be slightly
        // negative and have no real power. For (200, 100, 50) the result is (177, 100, 56).
        out[i] = int(std::lround(255 * std::pow(std::clamp(v, 0.0, 1.0), 256.0 / 563.0)));
    }
    return out;
}

// A page of two flat colours side by side over a white strip, played into a raster port
// of 30 x 10 pixels. `destination` empty: the device space; `options` empty: no options.
struct DstRender {
    // Starts at a value other than 0, so a result that was never filled in doesn't pass as a
    // successful play.
    int32_t played = -1;
    std::vector<std::array<int, 3>> pixels;  // row 5: x 5 (first colour), 15 (second), 25 (white)
};

constexpr std::array<int, 3> kDstFirst{200, 100, 50};
// Holds both ends of the range, 0 and 255, next to a middle value.
constexpr std::array<int, 3> kDstSecond{0, 128, 255};

// Records the colours, builds a raster port, sets its options and destination profile, plays the
// list and samples one pixel per strip. The options and the profile must be set before the play,
// since the conversion happens there.
DstRender DstPlay(const std::vector<uint8_t>& destination, const std::vector<uint8_t>& defaultRGB)
{
    void* list = nullptr;
    EXPECT_EQ(Find<bind::NewDisplayListProc>("TVKNewDisplayListProc")(&list), 0);
    const intptr_t recorder = Suite().NewDisplayListPort(list);
    auto fill = Find<bind::PortFillPathProc>("TVKPortFillPathProc");
    // Two squares of 10 x 10 units, at x 0 to 10 and 10 to 20. Nothing is drawn from 20 to 30, so
    // that strip shows the erased ground.
    const float first[8] = {0, 0, 10, 0, 10, 10, 0, 10}, second[8] = {10, 0, 20, 0, 20, 10, 10, 10};
    EXPECT_EQ(fill(uint32_t(recorder), first, 4, kDstFirst[0] / 255.f, kDstFirst[1] / 255.f, kDstFirst[2] / 255.f), 0);
    EXPECT_EQ(fill(uint32_t(recorder), second, 4, kDstSecond[0] / 255.f, kDstSecond[1] / 255.f, kDstSecond[2] / 255.f),
              0);
    Suite().DisposeDisplayListPort(recorder);

    auto release = Find<bind::ValueCallback>("NXOReleaseContainerProc");
    auto retain = Find<bind::ValueCallback>("NXOAddRefContainerV2Proc");
    auto iccSpace = [&](const std::vector<uint8_t>& bytes) {
        void* space = nullptr;
        EXPECT_EQ(
            Find<bind::NewColorSpaceICCProc>("TVKNewColorSpaceICCProcV5")(bytes.data(), uint32_t(bytes.size()), &space),
            0);
        return space;
    };
    void* base = nullptr;
    EXPECT_EQ(Find<bind::NewColorSpaceBaseProc>("TVKNewColorSpaceBaseProcV5")(1, 0x2, &base), 0);
    void* image = nullptr;
    const int32_t bounds[4] = {0, 0, 30, 10};
    EXPECT_EQ(Find<bind::NewImageAllocProc>("TVKNewImageAllocProcV5")(base, bounds, 24, &image), 0);
    void* raster = nullptr;
    EXPECT_EQ(Find<bind::RasterPortNewImagePortProc>("TVKRasterPortNewImagePortV3Proc")(image, &raster), 0);
    // Gives the new image its white ground; the third sample is expected to be 255 in each
    // channel.
    EXPECT_EQ(Find<bind::RasterPortEraseProc>("TVKRasterPortEraseProc")(raster), 0);
    if (!defaultRGB.empty()) {
        void* options = nullptr;
        EXPECT_EQ(Find<bind::NewDictionaryProc>("TVKNewDictionaryProc")(&options), 0);
        void* space = iccSpace(defaultRGB);
        // The dictionary is given the retain and release callbacks to hold its own reference,
        // which is why ours can be released right after.
        EXPECT_EQ(Find<bind::DictionarySetProc>("TVKDictionarySetProc")(options, "TVKCCODefaultRGBProfile", space,
                                                                        retain, release),
                  0);
        release(space);
        EXPECT_EQ(Find<bind::PortSetColorConvertOptionsProc>("TVKPortSetColorConvertOptionsProc")(raster, options), 0);
        release(options);
    }
    // For the device space this is base itself, without a further reference. It is released below
    // just when it is a separate object, or base would be released twice.
    void* dst = destination.empty() ? base : iccSpace(destination);
    EXPECT_EQ(Find<bind::RasterPortSetDstProfileProc>("TVKRasterPortSetDstProfileProcV3")(raster, dst, 0, 0), 0);
    if (dst != base)
        release(dst);

    DstRender r;
    r.played = Find<bind::PlayDisplayListProc>("TVKDisplayListPortPlayDisplayListProcV3")(list, raster, nullptr, 0);
    const int32_t rowBytes = Find<bind::ImageGetByteWidthProc>("TVKImageGetByteWidth")(image);
    const uint8_t* rgb = Find<bind::ImagePeekBaseAddrProc>("TVKImagePeekBaseAddr")(image);
    for (int32_t x : {5, 15, 25}) {
        // Row 5 is the middle of the ten rows and each x lies in the middle of its strip, so no
        // sample touches an edge where colours could mix.
        const uint8_t* p = rgb + 5 * rowBytes + 3 * x;
        r.pixels.push_back({p[0], p[1], p[2]});
    }
    // The port, the image, its colour space and the list each have one reference from their
    // creation here, and the fixture's live count demands that they go.
    release(raster);
    release(image);
    release(base);
    release(list);
    return r;
}

// Plays the same two colours into several destinations. Where source and destination are one
// profile, or no profile is set, the bytes must come through unchanged, so the tolerance is 0;
// where numbers are really converted, 2 steps are allowed for rounding.
TEST_F(DisplayListTest, DeviceColoursAreConvertedIntoTheDestinationProfile)
{
    const std::vector<uint8_t> a98 = DstFileBytes("/usr/share/color/icc/ghostscript/a98.icc");
    const std::vector<uint8_t> gsSRGB = DstFileBytes("/usr/share/color/icc/ghostscript/srgb.icc");
    const std::vector<uint8_t> ownSRGB = DstBuiltInSRGB();
    // An ICC profile starts with a header of 128 bytes, so a larger size means there is more than
    // a header. This also catches a missing file, which reads as empty.
    ASSERT_GT(a98.size(), 128u) << "libgs-common's profiles are missing";
    ASSERT_GT(gsSRGB.size(), 128u);
    ASSERT_GT(ownSRGB.size(), 128u);
    constexpr std::array<int, 3> kWhite{255, 255, 255};
    const std::array<int, 3> firstA98 = DstSRGBToA98(kDstFirst), secondA98 = DstSRGBToA98(kDstSecond);
    const struct {
        const char* what;
        const std::vector<uint8_t>& destination;
        std::vector<uint8_t> defaultRGB;
        std::array<std::array<int, 3>, 3> want;
        int tolerance;
    } cases[] = {
        {"a wide-gamut destination", a98, {}, {firstA98, secondA98, kWhite}, 2},
        {"sRGB as the options' RGB, a wide-gamut destination", a98, ownSRGB, {firstA98, secondA98, kWhite}, 2},
        {"the same profile as the options' RGB", a98, a98, {kDstFirst, kDstSecond, kWhite}, 0},
        {"the engine's own sRGB destination", ownSRGB, {}, {kDstFirst, kDstSecond, kWhite}, 0},
        {"another maker's sRGB destination", gsSRGB, {}, {kDstFirst, kDstSecond, kWhite}, 2},
        {"the device space", {}, {}, {kDstFirst, kDstSecond, kWhite}, 0},
    };
    for (const auto& c : cases) {
        // An empty defaultRGB sets no options on the port, so the colours are then taken as the
        // port's own default RGB. With a98 on both sides they already belong to the destination
        // and must not change.
        const DstRender r = DstPlay(c.destination, c.defaultRGB);
        EXPECT_EQ(r.played, 0) << c.what;
        ASSERT_EQ(r.pixels.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            for (size_t k = 0; k < 3; ++k)
                EXPECT_LE(std::abs(r.pixels[i][k] - c.want[i][k]), c.tolerance)
                    << c.what << ": pixel " << i << " channel " << k << " is " << r.pixels[i][k] << ", wanted "
                    << c.want[i][k];
    }
    // The wide space differs from sRGB enough that a missing conversion shows.
    EXPECT_GT(std::abs(firstA98[0] - kDstFirst[0]), 10);
}

// Making the colour space and setting it must still succeed, as DstPlay expects 0 from both; the
// error has to appear at the play. A missing gray profile can't pass unnoticed: it would read as
// empty, select the device space and play with 0.
TEST_F(DisplayListTest, AnUnusableDestinationProfileFailsThePlay)
{
    std::vector<uint8_t> garbage(200, 0x5A);
    EXPECT_NE(DstPlay(garbage, {}).played, 0);
    // A gray profile cannot hold the raster's three channels.
    EXPECT_NE(DstPlay(DstFileBytes("/usr/share/color/icc/ghostscript/sgray.icc"), {}).played, 0);
}

}  // namespace

namespace pluginhost_testing {

// Renders the list three times, unscaled, at half size and cut to the red rectangle, and checks
// each picture. The list must hold the page that RecordPage draws; its reference stays with the
// caller. Also used for the page that the suites' test plug-in records.
void ExpectPageAsCairoDrawsIt(void* list)
{
    // The box equals the pixel size: the page matrix only moves and flips.
    const Rendered full = Render(list, 200, 100, 0, 0, 200, 100);
    cairo_matrix_t flip;
    // Turns page y into a row as 100 - y, so the red rectangle's top edge at y = 40 lands on row
    // 60.
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, 100);
    ExpectSameAsCairo(full, DrawnWithCairo(200, 100, flip), "unscaled");
    // Flat fills where their page rectangles say: red over x 10..60, y 10..40 (rows 60..90).
    EXPECT_EQ(full.At(11, 61), 0xFF0000u);
    EXPECT_EQ(full.At(59, 89), 0xFF0000u);
    // These three lie just outside the red rectangle, to its left, above and below, and must still
    // be white. A shift by one pixel in those directions would show here.
    EXPECT_EQ(full.At(9, 75), 0xFFFFFFu);
    EXPECT_EQ(full.At(35, 59), 0xFFFFFFu);
    EXPECT_EQ(full.At(35, 90), 0xFFFFFFu);
    EXPECT_EQ(full.At(110, 30), 0x0000FFu);  // inside the blue triangle
    // The image's top row sits at the top of its rectangle: row 0 red, green, blue, yellow.
    EXPECT_EQ(full.At(155, 65), 0xFF0000u);
    // x = 185 is in the fourth column, since (185 - 150) / 10 is 3.5, and row 65 is y = 35 in the
    // top row: yellow.
    EXPECT_EQ(full.At(185, 65), 0xFFFF00u);
    // Column 2 and y = 25, so the bottom row, where the third pixel is cyan. An image drawn upside
    // down would show blue here.
    EXPECT_EQ(full.At(175, 75), 0x00FFFFu);

    // A box of half the size in pixels: scaled.
    const Rendered half = Render(list, 100, 50, 0, 0, 200, 100);
    cairo_matrix_t scaled;
    // Halves both directions and flips: a page y lands on row 50 - y / 2, so y = 40 becomes row
    // 30.
    cairo_matrix_init(&scaled, 0.5, 0, 0, -0.5, 0, 50);
    ExpectSameAsCairo(half, DrawnWithCairo(100, 50, scaled), "scaled");
    // Comes from about x = 30, y = 26 on the page, well inside the red rectangle.
    EXPECT_EQ(half.At(15, 37), 0xFF0000u);

    // The box of the red rectangle alone: its top-left corner lands on pixel (0, 0) and
    // every pixel is red.
    const Rendered red = Render(list, 50, 30, 10, 10, 60, 40);
    for (int32_t y = 0; y < red.height; ++y)
        for (int32_t x = 0; x < red.width; ++x)
            ASSERT_EQ(red.At(x, y), 0xFF0000u) << x << "," << y;
}

}  // namespace pluginhost_testing

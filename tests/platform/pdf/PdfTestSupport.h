// Helpers of the PDF tests: small PDF documents written by hand, scratch folders,
// running the independent tools, reading their PPM output and comparing images.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <zlib.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pdf/drawing/PdfEngine.h"

namespace pdf_test {

// Makes PDF and image data for the tests and measures how closely two drawings agree. MakePdf
// turns page descriptions into object bodies, and PdfOfObjects numbers them by position and adds
// the cross-reference table. The text goes to disk through WriteFile, usually inside a ScratchDir,
// where RunTool can point other programs at it. PdftoppmPage and DrawnPage both yield an RGBImage,
// one from an outside tool and one from the engine under test, and PSNR compares two of these.
// Tool and image helpers report failure as -1 or an empty result, so callers have to check.
struct PageSpec {
    std::string mediaBox = "0 0 612 792";
    int rotate = 0;
    std::string content;  // the page's content stream, uncompressed
};

// /Length counts the data alone, not the newline before endstream. The extra entries go into the
// dictionary as they are, so they must be valid PDF syntax.
inline std::string StreamObject(const std::string& data, const std::string& entries = "")
{
    return "<< /Length " + std::to_string(data.size()) + " " + entries + " >>\nstream\n" + data + "\nendstream";
}

// A PDF of the given objects (object n is objects[n - 1], the catalog object 1) with a
// correct cross-reference table.
inline std::string PdfOfObjects(const std::vector<std::string>& objects, const std::string& version = "1.4")
{
    // Four bytes above 127 in a comment on the second line mark the file as binary for programs
    // that guess the type.
    std::string out = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is added, so it points at the object's number. With a
        // three-character version the first object starts at 15: 9 bytes of header and 6 of
        // comment.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    // One more entry than there are objects, because entry 0 is the head of the free list.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        // The format demands entries of exactly 20 bytes, hence the space before the newline.
        // Offset 15 becomes "0000000015 00000 n ".
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    return out + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
}

// A well-formed PDF with a correct cross-reference table.
inline std::string MakePdf(const std::vector<PageSpec>& pages, const std::string& version = "1.4")
{
    std::vector<std::string> objects;  // object n is objects[n - 1]
    const size_t n = pages.size();
    // Page i is object 3 + 2i and its content 4 + 2i. Two pages give objects 3 and 5 with contents
    // 4 and 6, and the pushes below must keep that order.
    std::string kids;
    for (size_t i = 0; i < n; ++i)
        kids += std::to_string(3 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
    for (size_t i = 0; i < n; ++i) {
        std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [" + pages[i].mediaBox + "] /Contents " +
                           std::to_string(4 + 2 * i) + " 0 R";
        if (pages[i].rotate)
            page += " /Rotate " + std::to_string(pages[i].rotate);
        page += " >>";
        objects.push_back(page);
        objects.push_back("<< /Length " + std::to_string(pages[i].content.size()) + " >>\nstream\n" + pages[i].content +
                          "\nendstream");
    }
    return PdfOfObjects(objects, version);
}

// Vector content: coloured rectangles and a thick diagonal line over a w × h page.
inline std::string VectorContent(double w, double h)
{
    // The shapes are not symmetric, so a turned or mirrored drawing shows. On a 200 by 100 page
    // red fills the lower left quarter, blue the upper right, and green is 50 by 20 at (25, 60).
    std::ostringstream s;
    s << "1 0 0 rg 0 0 " << w / 2 << " " << h / 2 << " re f\n"
      << "0 0 1 rg " << w / 2 << " " << h / 2 << " " << w / 2 << " " << h / 2 << " re f\n"
      << "0 0.6 0 rg " << w / 8 << " " << h * 0.6 << " " << w / 4 << " " << h / 5 << " re f\n"
      << "0 g 12 w 0 0 m " << w << " " << h << " l S\n";
    return s.str();
}

// A baseline JPEG from libjpeg, gray or RGB: smooth gradients under squares of 160
// pixels, so that an image drawn at the wrong scale, place or turn shows.
inline std::string EncodeJpeg(int width, int height, int components, int quality = 88)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The standard handler ends the process on a fatal error, which is why no call below is
    // checked. It must be set before the compressor is created.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // Given a null buffer, libjpeg allocates one and enlarges it as needed. The caller owns it and
    // frees it below.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(size_t(width) * components);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Squares alternate between adding 0 and 60. At x = 160, y = 0 of a 320 pixel wide
            // image, red is 40 + 75 + 60 = 175 and green 200 + 30 = 230.
            const int square = ((x / 160 + y / 160) % 2) * 60;
            const double across = double(x) / width, down = double(y) / height;
            const int r = int(40 + 150 * across) + square, g = int(200 - 150 * down) + square / 2,
                      b = int(128 + 90 * std::sin(across * 9 + down * 4));
            unsigned char* p = &row[size_t(x) * components];
            if (components == 1)
                p[0] = (unsigned char)std::min(255, (r + g + b) / 3);
            else
                p[0] = (unsigned char)std::min(255, r), p[1] = (unsigned char)std::min(255, g), p[2] = (unsigned char)b;
        }
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Buffer and size are final only after jpeg_finish_compress, so the copy has to wait until
    // here.
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

// Gives a zlib stream, the form that /FlateDecode expects, or an empty string on failure. The
// buffer starts at the worst-case size and is cut to the length that compress reports.
inline std::string Zipped(const std::string& data)
{
    uLongf size = compressBound(uLong(data.size()));
    std::string out(size, '\0');
    if (compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                 uLong(data.size())) != Z_OK)
        return std::string();
    out.resize(size);
    return out;
}

class ScratchDir {
public:
    ScratchDir()
    {
        // mkdtemp replaces the X characters in place, so this string holds the real folder name
        // afterwards.
        std::string templ = std::filesystem::temp_directory_path().string() + "/kvpdf-test-XXXXXX";
        path_ = mkdtemp(templ.data()) ? templ : std::string();
    }
    ~ScratchDir()
    {
        // With an error code remove_all reports a failed removal without throwing, which a
        // destructor must not do.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    // An existing file is emptied and keeps its inode. The temporary stream closes at the end of
    // the statement, so a tool started next sees all the bytes.
    std::ofstream(path, std::ios::binary) << bytes;
}
// A file that cannot be opened reads as an empty string.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes one shell word of any text. A single quote closes the quoting, adds an escaped quote and
// opens it again, so it's becomes 'it'\''s'.
inline std::string Quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the command through the shell and captures standard output only. The result is the exit
// status, or -1 when the pipe cannot be opened or the process did not exit normally.
inline int RunTool(const std::string& command, std::string* out = nullptr)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buffer[4096];
    size_t got;
    // Reads to the end before closing, as a tool with more to write would otherwise meet a closed
    // pipe.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, got);
    int status = pclose(pipe);
    if (out)
        *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct RGBImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // tightly packed
};

// A binary PPM (P6, maxval 255).
inline RGBImage ReadPPM(const std::string& path)
{
    RGBImage image;
    std::string bytes = ReadFile(path);
    std::istringstream in(bytes);
    std::string magic;
    int maxval = 0;
    in >> magic >> image.width >> image.height >> maxval;
    if (magic != "P6" || maxval != 255)
        return RGBImage();
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would
    // swallow pixels whose value happens to be a space or a newline.
    in.get();
    image.rgb.resize(size_t(image.width) * image.height * 3);
    in.read(reinterpret_cast<char*>(image.rgb.data()), std::streamsize(image.rgb.size()));
    return image;
}

// pdftoppm's drawing of one page at exactly width × height pixels (its sizes are those
// of the unturned page: a turned page asks again with the sides exchanged).
inline RGBImage PdftoppmPage(const std::string& pdf, int page, int width, int height, const std::string& scratchBase,
                             bool again = true)
{
    // With -singlefile the output is named scratchBase plus ".ppm", without a page number.
    std::string cmd = "pdftoppm -f " + std::to_string(page) + " -l " + std::to_string(page) +
                      " -singlefile -scale-to-x " + std::to_string(width) + " -scale-to-y " + std::to_string(height) +
                      " " + Quote(pdf) + " " + Quote(scratchBase);
    if (RunTool(cmd) != 0)
        return RGBImage();
    RGBImage image = ReadPPM(scratchBase + ".ppm");
    // A request for 200 × 100 that comes back as 100 × 200 is repeated with the sides exchanged.
    // The flag allows this once, so the recursion ends, and a square has nothing to exchange.
    if (again && image.width == height && image.height == width && width != height)
        return PdftoppmPage(pdf, page, height, width, scratchBase, false);
    return image;
}

// Peak signal-to-noise ratio in dB of two equal-size images (infinity when equal).
inline double PSNR(const RGBImage& a, const RGBImage& b)
{
    // Images that cannot be compared give -1, which falls below any sensible threshold.
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size() || a.rgb.empty())
        return -1;
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        double d = double(a.rgb[i]) - double(b.rgb[i]);
        sum += d * d;
    }
    // The mean is taken over all channel bytes, not over pixels. If every byte is off by 1 it is
    // 1, and the result is about 48.1 dB.
    double mse = sum / double(a.rgb.size());
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

// The first page of `path` drawn in this process at width x height, its rows unpadded.
inline RGBImage DrawnPage(const std::string& path, int width, int height)
{
    using namespace platform::pdf;
    Document doc(path);
    PageRef page(doc, 0);
    // The sides are 16.16 fixed-point numbers, so 100 pixels become 6553600. Widening to 64 bits
    // first keeps the shift from overflowing an int.
    const FixedRect dest{0, Fixed(int64_t(height) << 16), Fixed(int64_t(width) << 16), 0};
    // Filled with 0xFF, so whatever the page leaves unpainted stays white.
    std::vector<uint8_t> buffer(page.DrawSize(dest), 0xFF);
    page.Draw(dest, buffer.data(), buffer.size());
    RGBImage image;
    image.width = width;
    image.height = height;
    // Rows in the buffer are padded to a multiple of 4 bytes. At width 5 a row takes 16 bytes, of
    // which the 15 that hold pixels are copied.
    const size_t rowBytes = ((size_t(width) * 24 + 31) / 32) * 4;
    for (int y = 0; y < height; ++y)
        image.rgb.insert(image.rgb.end(), buffer.begin() + ptrdiff_t(y * rowBytes),
                         buffer.begin() + ptrdiff_t(y * rowBytes + size_t(width) * 3));
    return image;
}

}  // namespace pdf_test

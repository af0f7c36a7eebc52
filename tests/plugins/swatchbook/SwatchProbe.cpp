// Drives the swatch-book plug-in and its model for the Python tests, which make the
// files and judge the answers:
//   swatch_probe model FILE                  the loaded book as JSON
//   swatch_probe filter PLUGIN FILE TYPE     selector 17's result (TYPE: four characters or 0)
//   swatch_probe xmp PLUGIN FILE TYPE OUT [nohandle]  selector 21's result; the packet goes to OUT
//                                            (nohandle: the host has no memory for it)
//   swatch_probe preview PLUGIN FILE OUT [noread|start]  selectors 2 and 3: "result width
//                                            height", pixels to OUT (noread: reading is not
//                                            allowed; start: read start alone)
//   swatch_probe hostpreview PLUGIN FILE OUT  the same through the editor host: "result channels
//                                            transparency-plane matting", its RGB(A) pixels to OUT
//   swatch_probe render PLUGIN PATH          the render callback: "error result"
//   swatch_probe hostcheck PLUGIN            an incomplete host: "result suite-added"
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/File.h"
#include "plugins/host/EditorHost.h"
#include "plugins/swatchbook/core/SwatchReader.h"

namespace {

// UTF-16 units as numbers, so that lone surrogates survive the trip to Python.
std::string Units(const Swatchfolio::EncodedString& s)
{
    std::string out = "[";
    for (char16_t u : s.Utf16())
        out += (out.size() > 1 ? "," : "") + std::to_string(unsigned(u));
    return out + "]";
}

std::string Real(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

int Model(const char* path)
{
    int fd = -1;
    if (platform::os::OpenFile(path, platform::os::FileAccess::Read, false, fd) != 0)
        return 2;
    Swatchfolio::VantorSwatchBook book;
    Swatchfolio::DataFilterStream stream(fd);
    const int32_t result = Swatchfolio::ReadSwatchExchange(book, stream, 0);
    Swatchfolio::DataFilterStream again(fd);
    const bool valid = Swatchfolio::ValidateSwatchExchange(again);
    (void)platform::os::CloseFile(fd);
    std::string out = "{\"result\":" + std::to_string(result) + ",\"valid\":" + (valid ? "true" : "false") +
                      ",\"total\":" + std::to_string(book.GetSwatchCount()) + ",\"groups\":[";
    for (int32_t g = 0; g < book.GetGroupCount(); ++g) {
        book.SetCurrentGroup(g);
        out += std::string(g ? "," : "") + "{\"name\":" + Units(book.GetGroupName()) +
               ",\"flags\":" + std::to_string(book.IsDefaultGroup()) + ",\"swatches\":[";
        for (int32_t s = 0; s < book.GetGroupSwatchCount(); ++s) {
            const int32_t space = book.ChooseSpace(book.GetSwatchColorType(s));
            double c[4] = {};
            const int32_t n = book.GetSwatchComponents(s, space, c);
            out += std::string(s ? "," : "") + "{\"name\":" + Units(book.GetSwatchName(s)) +
                   ",\"type\":" + std::to_string(book.GetSwatchType(s)) +
                   ",\"colorType\":" + std::to_string(book.GetSwatchColorType(s)) +
                   ",\"tint\":" + Real(book.GetSwatchTint(s)) + ",\"components\":[";
            for (int32_t k = 0; k < n; ++k)
                out += (k ? "," : "") + Real(c[k]);
            out += "]}";
        }
        out += "]}";
    }
    std::printf("%s]}\n", out.c_str());
    return 0;
}

int32_t TypeCode(const char* text)
{
    if (std::strcmp(text, "0") == 0)
        return 0;
    char t[4] = {' ', ' ', ' ', ' '};
    std::memcpy(t, text, std::min<size_t>(4, std::strlen(text)));
    return int32_t(EP_CODE(t[0], t[1], t[2], t[3]));
}

// A host that offers only the suites suite, and remembers what was added to it.
const void* g_added = nullptr;
std::string g_addedName;
HVError AddSuite(HVSuiteList*, HVPlugin*, const char* name, int32_t, int32_t, const void* table, HVSuite**)
{
    g_addedName = name;
    g_added = table;
    return 0;
}
HVSuitesSuite g_suites{};
HVError Acquire(const char* name, int32_t, const void** table)
{
    if (std::strcmp(name, HV_SUITES_SUITE) != 0)
        return HV_ERR_SUITE_NOT_FOUND;
    *table = &g_suites;
    return 0;
}
HVError Release(const char*, int32_t)
{
    return 0;
}
HVBasicSuite g_basic{Acquire, Release, nullptr, nullptr, nullptr, nullptr, nullptr};

// A format record made by hand, for the selectors the host core does not drive as
// this plug-in expects (read continue after a read start that left no data).
EPFormatRecord g_record{};
EPFurtherProcs g_further{};
std::vector<uint8_t> g_pixels;
int16_t Present()
{
    return 0;
}
int16_t Advance()
{
    const int32_t rows = g_record.bottom - g_record.top;
    const int32_t bytes = (g_record.right - g_record.left) * g_record.colBytes;
    if (!g_record.data || rows <= 0 || bytes <= 0 || bytes > g_record.rowBytes)
        return EP_BAD_PARAMETERS;
    for (int32_t r = 0; r < rows; ++r) {
        const auto* row = static_cast<const uint8_t*>(g_record.data) + size_t(r) * size_t(g_record.rowBytes);
        g_pixels.insert(g_pixels.end(), row, row + bytes);
    }
    return 0;
}

void PrepareRecord(int fd)
{
    g_suites.Add = AddSuite;
    g_further.count = 4;
    for (auto& p : g_further.procs)
        p = Present;
    g_record.furtherProcs = &g_further;
    g_record.advanceState = Advance;
    g_record.basicSuite = &g_basic;
    g_record.canRead = 1;
    g_record.fileRef = fd;
}

int Preview(EditorHost::Library& plugin, const char* path, const char* out, const std::string& option)
{
    int fd = -1;
    if (platform::os::OpenFile(path, platform::os::FileAccess::Read, false, fd) != 0)
        return 2;
    PrepareRecord(fd);
    g_record.canRead = option == "noread" ? 0 : 1;
    int16_t result = 0;
    intptr_t data = 0;
    plugin.entry()(EP_SELECTOR_READ_START, &g_record, &data, &result);
    if (result == 0 && option != "start")
        plugin.entry()(EP_SELECTOR_READ_CONTINUE, &g_record, &data, &result);
    (void)platform::os::CloseFile(fd);
    std::printf("%d %d %d\n", result, g_record.columns, g_record.rows);
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(g_pixels.data()), std::streamsize(g_pixels.size()));
    return 0;
}

// The host's own session, which turns the record's transparency plane into alpha.
int HostPreview(EditorHost::Library& plugin, const char* path, const char* out)
{
    int fd = -1;
    if (platform::os::OpenFile(path, platform::os::FileAccess::Read, false, fd) != 0)
        return 2;
    EditorHost::Session session(plugin.entry());
    EditorHost::Image image;
    const int16_t result = session.Read(fd, 0, image);
    (void)platform::os::CloseFile(fd);
    const EditorHost::RgbPixels rgb = result == 0 ? EditorHost::ExpandToRgb(image) : EditorHost::RgbPixels{};
    std::printf("%d %d %" PRId32 " %" PRId32 "\n", result, rgb.channels, session.record().transparencyPlane,
                session.record().transparencyMatting);
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(rgb.bytes.data()), std::streamsize(rgb.bytes.size()));
    return 0;
}

int Render(EditorHost::Library& plugin, const char* path)
{
    PrepareRecord(-1);
    int16_t result = 0;
    intptr_t data = 0;
    plugin.entry()(EP_SELECTOR_READ_PREPARE, &g_record, &data, &result);
    if (!g_added || g_addedName != "Kovra KX Rendering method Suite")
        return 3;
    using RenderProc = int32_t (*)(const char*, int32_t*);
    const RenderProc render = *static_cast<const RenderProc*>(g_added);
    int32_t answer = -1;
    const int32_t error = render(std::strcmp(path, "-") == 0 ? nullptr : path, &answer);
    std::printf("%" PRId32 " %" PRId32 "\n", error, answer);
    return 0;
}

int HostCheck(EditorHost::Library& plugin)
{
    PrepareRecord(-1);
    g_further.procs[1] = nullptr;
    int16_t result = 0;
    intptr_t data = 0;
    plugin.entry()(EP_SELECTOR_FILTER_FILE, &g_record, &data, &result);
    std::printf("%d %d\n", result, g_added ? 1 : 0);
    return 0;
}

int WithSession(const std::string& what, EditorHost::Library& plugin, char** argv)
{
    int fd = -1;
    if (platform::os::OpenFile(argv[3], platform::os::FileAccess::Read, false, fd) != 0)
        return 2;
    EditorHost::Session session(plugin.entry());
    int16_t result = 0;
    if (what == "filter") {
        result = session.Filter(fd, TypeCode(argv[4]));
    } else {
        std::string packet;
        if (argv[6] && std::strcmp(argv[6], "nohandle") == 0)
            session.script().allocationsAllowed = 0;
        result = session.ReadXmp(fd, TypeCode(argv[4]), packet);
        std::ofstream(argv[5], std::ios::binary).write(packet.data(), std::streamsize(packet.size()));
    }
    (void)platform::os::CloseFile(fd);
    std::printf("%d\n", result);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string what = argv[1];
    if (what == "model")
        return Model(argv[2]);
    // Kept loaded to the end, as hosts keep their plug-ins: the XMP toolkit's registry
    // inside it lives until exit by design.
    static EditorHost::Library* const loaded = new EditorHost::Library(argv[2], "PluginMain");
    EditorHost::Library& plugin = *loaded;
    if (what == "preview" && (argc == 5 || argc == 6))
        return Preview(plugin, argv[3], argv[4], argc == 6 ? argv[5] : "");
    if (what == "hostpreview" && argc == 5)
        return HostPreview(plugin, argv[3], argv[4]);
    if (what == "render" && argc == 4)
        return Render(plugin, argv[3]);
    if (what == "hostcheck")
        return HostCheck(plugin);
    if ((what == "filter" && argc == 5) || (what == "xmp" && (argc == 6 || argc == 7)))
        return WithSession(what, plugin, argv);
    return 2;
}

// Reads outside bytes as an Amiga ILBM or Maya IFF file through the plug-in's entry, its
// selectors called by the host core as the adapter calls them. A small image that reads
// is written back through the entry and must read again with its size.
#include <cstdint>
#include <string>

#include "platform/os/File.h"
#include "platform/os/SpecialFolders.h"
#include "platform/os/TempFile.h"
#include "plugins/host/EditorHost.h"

extern "C" void ENTRYPOINT1(int16_t selector, void* record, intptr_t* data, int16_t* result);

namespace {

// An unlinked scratch file, emptied for every input: the plug-in reads files by descriptor.
int IffScratch()
{
    std::string folder, path;
    int made = -1;
    if (platform::os::GetTemporaryFolder(folder) != 0 ||
        platform::os::CreateTempFile(folder, "fuzz_iff", path, made) != 0)
        __builtin_trap();
    (void)platform::os::DeleteFile(path);
    return made;
}

void IffRewind(int fd, const uint8_t* data, size_t size)
{
    if (platform::os::SetFileSize(fd, 0) != 0 || platform::os::SeekFileTo(fd, 0) != 0 ||
        (size && platform::os::WriteFile(fd, data, size) != 0) || platform::os::SeekFileTo(fd, 0) != 0)
        __builtin_trap();
}

// Writing back is for images small enough to keep each input fast.
constexpr int64_t kMaxRewrittenPixels = int64_t(1) << 16;
// The host takes images up to this size; larger ones it refuses before moving a row, as a
// host with less memory would, so that huge headers do not spend the fuzzer's time.
constexpr EditorHost::Limits kIffFuzzLimits{int64_t(16) << 20, int64_t(64) << 20, int64_t(16) << 20};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int in = IffScratch();
    static const int out = IffScratch();
    IffRewind(in, data, size);
    EditorHost::Image image;
    {
        EditorHost::Session reader(ENTRYPOINT1, nullptr, kIffFuzzLimits);
        if (reader.Read(in, 0, image) != 0)
            return 0;
    }
    if (image.samples.size() != image.SampleOffset(image.planes, 0, 0))
        __builtin_trap();
    if (int64_t(image.rows) * image.columns > kMaxRewrittenPixels)
        return 0;
    IffRewind(out, nullptr, 0);
    EditorHost::Session writer(ENTRYPOINT1, nullptr, kIffFuzzLimits);
    if (writer.Write(out, image) != 0)
        __builtin_trap();
    if (platform::os::SeekFileTo(out, 0) != 0)
        __builtin_trap();
    EditorHost::Image again;
    EditorHost::Session rereader(ENTRYPOINT1, nullptr, kIffFuzzLimits);
    if (rereader.Read(out, 0, again) != 0 || again.rows != image.rows || again.columns != image.columns)
        __builtin_trap();
    return 0;
}

// Reads outside bytes as an Amiga ILBM or Maya IFF file through the buffered stream.
#include <cstdint>
#include <string>

#include "platform/os/File.h"
#include "platform/os/SpecialFolders.h"
#include "platform/os/TempFile.h"
#include "plugins/iff/core/IffCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One unlinked file serves every input: the codec reads files by descriptor.
    static int fd = [] {
        std::string folder, path;
        int made = -1;
        if (platform::os::GetTemporaryFolder(folder) != 0 ||
            platform::os::CreateTempFile(folder, "fuzz_iff", path, made) != 0)
            __builtin_trap();
        (void)platform::os::DeleteFile(path);
        return made;
    }();
    if (platform::os::SetFileSize(fd, 0) != 0 || platform::os::SeekFileTo(fd, 0) != 0 ||
        (size && platform::os::WriteFile(fd, data, size) != 0) || platform::os::SeekFileTo(fd, 0) != 0)
        __builtin_trap();
    Amberlode::DecodedImage image;
    const int16_t result = Amberlode::DecodeIffFile(fd, image);
    if (result == 0 && image.pixels.size() != size_t(image.width) * size_t(image.height) * size_t(image.channels) *
                                                  size_t(image.bytesPerSample))
        __builtin_trap();
    return 0;
}

// Reads the packet of an outside file through every handler (content decides which).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/xmp/XMPFiles.h"

using namespace kvxmp;

// Writes each input to a scratch file, opens that file for reading with its format given as
// unknown, and asks for the packet; an XMP_Error is a normal refusal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Initialised once per process: later inputs reuse the name, and "wb" empties the file first.
    static std::string path = [] {
        char name[] = "/tmp/fuzz_xmp_filesXXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        return std::string(name);
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    // Closing flushes the buffered bytes before OpenFile reads them.
    std::fclose(f);
    try {
        TXMPFiles files;
        if (!files.OpenFile(path, kXMP_UnknownFile, kXMPFiles_OpenForRead | kXMPFiles_OpenUsePacketScanning))
            return 0;
        TXMPMeta meta;
        XMP_PacketInfo info;
        files.GetXMP(&meta, nullptr, &info);
    } catch (const XMP_Error&) {
    }
    return 0;
}

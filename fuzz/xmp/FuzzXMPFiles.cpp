// Reads the packet of an outside file through every handler (content decides which).
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/ScratchFile.h"
#include "platform/xmp/XMPFiles.h"

using namespace kvxmp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!kvfuzz::WriteScratch(data, size))
        return 0;
    const std::string& path = kvfuzz::ScratchPath();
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

#pragma once

// The XMP file-handler library as the server uses it: started once at start-up,
// ended at shutdown, and asked for or given the main packet of a file. The handler
// is chosen from the file's extension; the library is told how far to look for a
// packet.
//
// Threading: the tables are immutable after construction; workers use the service
// at once, each with a file object of its own.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/xmp/XMPCore.h"
#include "platform/os/TextHelpers.h"
#include "platform/xmp/XMPFiles.h"

namespace qmvantor {

class XMPFilesService {
public:
    // Open options of a read: scan the whole file, or the first and last parts only.
    static constexpr uint32_t kReadScanWhole = kvxmp::kXMPFiles_OpenForRead | kvxmp::kXMPFiles_OpenUsePacketScanning;
    static constexpr uint32_t kReadScanLimited = kvxmp::kXMPFiles_OpenForRead | kvxmp::kXMPFiles_OpenLimitedScanning;

    // Throws std::runtime_error "Failed to initialize KovraXMPFiles." when the
    // library does not start.
    XMPFilesService();
    ~XMPFilesService();
    XMPFilesService(const XMPFilesService&) = delete;
    XMPFilesService& operator=(const XMPFilesService&) = delete;

    // The handler code of an extension (any case); 0x20202020 when it has none.
    uint32_t FormatForExtension(const std::string& extension) const;
    // The open options of a read for the extension (65 or 129).
    uint32_t ReadOptionsForExtension(const std::string& extension) const;
    // True when a packet was read into meta. Sets the write capability (0, 1 or 2)
    // also when there is none; 0 when the file may not be updated. Files that cannot be
    // opened answer false.
    bool GetPacket(const std::string& path, const std::string& extension, kvxmp::TXMPMeta* meta,
                   int32_t* writeCapability) const;
    // Writes meta into the file, or throws kvxmp::XMP_Error (109 when the file cannot
    // be opened). Movies are left alone.
    void PutPacket(const std::string& path, const std::string& extension, const kvxmp::TXMPMeta& meta) const;

private:
    std::unordered_map<std::string, uint32_t> formats_;
    std::unordered_set<std::string> packetScan_;
};

// Whether this process may update the file at path as PutPacket does: open it for writing
// and put a new file in the folder of the file a symbolic link leads to. The system
// answers (a read-only mount, root's rights and the file's mode all count).
bool UpdateAllowed(const std::string& path);

// ASCII letters lower-cased, byte by byte.
using platform::os::LowerASCII;

}  // namespace qmvantor

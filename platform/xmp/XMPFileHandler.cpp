// The ends that the file handlers share: taking a packet found in place, and writing the
// new file from its plan through a safe replacement.
#include "platform/xmp/XMPFileIO.h"

namespace kvxmp {

bool TakePacket(const FileSource& f, int64_t offset, int64_t length, ReadResult* out)
{
    out->packet = f.Read(offset, length);
    out->info.offset = offset;
    out->info.length = static_cast<int32_t>(out->packet.size());
    out->info.hasWrapper = out->packet.find("<?xpacket") != std::string::npos;
    out->info.writeable = true;
    return true;
}

void WritePlanSafely(const std::string& path, const FileSource& f, Plan plan, int64_t restFrom)
{
    if (restFrom < f.Size())
        plan.push_back(Piece::Copy(restFrom, f.Size() - restFrom));
    ReplaceFileSafely(path, [&](int fd, const std::string&) { WritePlan(fd, f, plan); });
}

}  // namespace kvxmp

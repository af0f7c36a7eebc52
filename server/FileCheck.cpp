#include "server/FileCheck.h"

#include <cstring>

#include "platform/os/File.h"

namespace qmvantor {

std::string WhyNotReadableFile(const std::string& path)
{
    int fd = -1;
    const int error = platform::os::OpenFileNoWait(path, fd);
    if (error != 0)
        return std::strerror(error);
    platform::os::FileInfo info;
    const bool regular = platform::os::StatOpenFile(fd, info) == 0 && info.isRegularFile;
    // Only opened to look at it: a failed close loses nothing.
    (void)platform::os::CloseFile(fd);
    return regular ? std::string() : std::string("not a regular file");
}

}  // namespace qmvantor

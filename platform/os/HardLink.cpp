#include "platform/os/HardLink.h"

#include <unistd.h>

#include <cerrno>

namespace platform::os {

int MakeHardLink(const std::string& linkPath, const std::string& existingPath)
{
    return link(existingPath.c_str(), linkPath.c_str()) == 0 ? 0 : errno;
}

int UnlinkFile(const std::string& path)
{
    return unlink(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace platform::os

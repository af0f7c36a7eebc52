// Folders on POSIX. Every call answers 0 or errno.
#pragma once

#include <string>

namespace platform::os {

int CreateFolder(const std::string& path);  // mode 0777 less the umask
int RemoveFolder(const std::string& path);
int GetCurrentFolder(std::string& out);  // without a trailing "/" (except the root)

}  // namespace platform::os

// Folders on POSIX. Every call answers 0 or errno.
#pragma once

#include <string>
#include <vector>

namespace platform::os {

[[nodiscard]] int CreateFolder(const std::string& path);  // mode 0777 less the umask
// Mode 0700: a folder that only this user may enter.
[[nodiscard]] int CreatePrivateFolderAt(const std::string& path);
[[nodiscard]] int RemoveFolder(const std::string& path);
[[nodiscard]] int GetCurrentFolder(std::string& out);  // without a trailing "/" (except the root)
// The names in a folder, "." and ".." left out, in the order the file system gives them;
// the errno of opening the folder. An error while reading ends the list early.
[[nodiscard]] int ListFolder(const std::string& path, std::vector<std::string>& names);

}  // namespace platform::os

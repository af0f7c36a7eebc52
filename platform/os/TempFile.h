// Uniquely named temporary files (mkstemp), opened for reading and writing.
#pragma once

#include <string>

namespace platform::os {

// Creates folder/prefixXXXXXX; answers 0 or errno, the path and the open descriptor.
[[nodiscard]] int CreateTempFile(const std::string& folder, const std::string& prefix, std::string& path, int& fd);
// Creates folder/prefixXXXXXX (mkdtemp), readable only by the user; answers 0 or errno.
[[nodiscard]] int CreatePrivateFolder(const std::string& folder, const std::string& prefix, std::string& path);

}  // namespace platform::os

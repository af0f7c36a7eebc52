#pragma once
// Hard links and removal of single files.
#include <string>

namespace platform::os {

// Makes linkPath a second name of existingPath (link(2)). Returns 0 or errno; EEXIST
// when linkPath already exists.
int MakeHardLink(const std::string& linkPath, const std::string& existingPath);
// Removes one name of a file (unlink(2)). Returns 0 or errno.
int UnlinkFile(const std::string& path);

}  // namespace platform::os

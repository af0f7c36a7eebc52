#pragma once

#include <string>

namespace qmvantor {

// Empty when the path names a regular file that can be opened for reading; else why
// not ("No such file or directory", "not a regular file", ...). Never blocks: a
// named pipe or a device is refused without waiting for a writer.
std::string WhyNotReadableFile(const std::string& path);

}  // namespace qmvantor

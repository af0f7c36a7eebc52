/*
 * Creates uniquely named files and folders: the C library replaces the six X's with characters
 * that make a new name and creates the entry in the same step, open to its owner only.
 */
#include "platform/os/TempFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <vector>

namespace platform::os {

int CreateTempFile(const std::string& folder, const std::string& prefix, std::string& path, int& fd)
{
    std::string pattern = folder;
    if (pattern.empty() || pattern.back() != '/')
        pattern += '/';
    pattern += prefix + "XXXXXX";
    // mkostemp writes the chosen name into its argument, hence a writable, terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    path = buffer.data();
    return 0;
}

int CreatePrivateFolder(const std::string& folder, const std::string& prefix, std::string& path)
{
    std::string pattern = folder + "/" + prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (mkdtemp(buffer.data()) == nullptr)
        return errno;
    path.assign(buffer.data());
    return 0;
}

}  // namespace platform::os

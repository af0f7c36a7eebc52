// Mounted file systems (the mount table) and their space (statvfs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::os {

struct MountInfo {
    std::string mountPoint;  // without a trailing "/" except for the root
    std::string device;
    std::string fsType;
};

struct VolumeSpace {
    uint64_t blockSize = 0;
    uint64_t totalBlocks = 0;
    uint64_t freeBlocks = 0;  // available to unprivileged users
};

// The mount table of this process, in table order.
[[nodiscard]] int ListMounts(std::vector<MountInfo>& out);
// The mount whose mount point is the longest prefix of an absolute path.
[[nodiscard]] int FindMount(const std::string& path, MountInfo& out);
[[nodiscard]] int GetVolumeSpace(const std::string& path, VolumeSpace& out);
// The label of a block device from /dev/disk/by-label; empty when it has none.
std::string GetDeviceLabel(const std::string& device);

}  // namespace platform::os

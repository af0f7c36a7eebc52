/*
 * Finds the mounted file system behind a path or an index and answers questions about it. The
 * constructors look up the mount once and store root, device and type as strings; later calls work
 * from these and ask the system again for the root's presence, the space and the label.
 * GetDriveType sorts the volume into one class, on which the yes-or-no tests rest.
 */
#include <set>
#include <string>
#include <vector>

#include "framework/core/CException.h"
#include "framework/core/Files.h"
#include "framework/core/PathUtil.h"
#include "platform/os/Folder.h"
#include "platform/os/Volume.h"

namespace Tarvik {

using namespace pathutil;

namespace {

// Kernel and pseudo file systems are not volumes.
bool IsPseudo(const platform::os::MountInfo& m)
{
    // Listing tmpfs here keeps it out of the numbered volumes, yet a CVolume made from a path can
    // still lie on one, and GetDriveType then answers kRAMDisk.
    return IsOneOf(m.fsType, {"proc",       "sysfs",    "devtmpfs",  "devpts",      "cgroup", "cgroup2",
                              "securityfs", "pstore",   "debugfs",   "tracefs",     "mqueue", "hugetlbfs",
                              "bpf",        "configfs", "fusectl",   "binfmt_misc", "autofs", "rpc_pipefs",
                              "nsfs",       "efivarfs", "selinuxfs", "ramfs",       "tmpfs",  "squashfs"});
}

// The volumes in mount-table order, each mount point once.
std::vector<platform::os::MountInfo> Volumes()
{
    std::vector<platform::os::MountInfo> mounts, out;
    // A failed read gives an empty list: the count is 0 and each index throws.
    if (platform::os::ListMounts(mounts) != 0)
        return out;
    std::set<std::string> seen;
    // The pseudo test comes first so that a skipped mount does not claim its mount point: with
    // autofs and then nfs on one folder, the nfs row is kept.
    for (const auto& m : mounts)
        if (!IsPseudo(m) && seen.insert(m.mountPoint).second)
            out.push_back(m);
    return out;
}

std::string AbsolutePath(const CString& path)
{
    std::string p = Utf8(path);
    if (!p.empty() && p[0] == '/')
        return p;
    std::string cwd;
    if (platform::os::GetCurrentFolder(cwd) != 0)
        cwd.clear();
    return WithSeparator(cwd) + p;
}

}  // namespace

CVolume::CVolume(const CVolEntry& entry)
{
    platform::os::MountInfo m;
    if (platform::os::FindMount(AbsolutePath(entry.GetPath()), m) != 0)
        m.mountPoint = "/";
    root_ = FromUtf8(WithSeparator(m.mountPoint));
    device_ = FromUtf8(m.device);
    fsType_ = FromUtf8(m.fsType);
}

CVolume::CVolume(int kind, uint32_t index)
{
    platform::os::MountInfo m;
    if (kind == 1) {
        // The list is read anew here, so an index holds only while the mount table stays the same.
        std::vector<platform::os::MountInfo> volumes = Volumes();
        if (index >= volumes.size())
            throw CSystemError(static_cast<uint32_t>(kErrorInvalidDrive));
        m = volumes[index];
    } else {
        CDirectory folder(kind == 2 ? static_cast<int>(CDirectory::kSystem) : 0);
        if (platform::os::FindMount(AbsolutePath(folder.GetPath()), m) != 0)
            m.mountPoint = "/";
    }
    root_ = FromUtf8(WithSeparator(m.mountPoint));
    device_ = FromUtf8(m.device);
    fsType_ = FromUtf8(m.fsType);
}

CVolume::~CVolume() = default;

uint32_t CVolume::GetDriveType() const
{
    std::string type = Utf8(fsType_);
    std::string root = Utf8(root_);
    // The root's presence is tested before the type, so a vanished network mount point reads as
    // kNoRoot, not kRemote.
    if (EntryKind(root) != 2)
        return kNoRoot;
    if (IsOneOf(type,
                {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "sshfs", "9p", "ceph", "glusterfs", "afs"}))
        return kRemote;
    if (IsOneOf(type, {"iso9660", "udf"}))
        return kCDROM;
    if (IsOneOf(type, {"tmpfs", "ramfs"}))
        return kRAMDisk;
    // With position 0, rfind can match at the start only, which makes it a prefix test. Folder and
    // type must both fit: vfat on /boot/efi/ and ext4 under /media/ are both kFixed.
    bool mediaFolder = root.rfind("/media/", 0) == 0 || root.rfind("/run/media/", 0) == 0;
    if (mediaFolder && IsOneOf(type, {"vfat", "exfat", "msdos", "ntfs", "ntfs3", "fuseblk"}))
        return kRemovable;
    return kFixed;
}

bool CVolume::IsAvailable() const
{
    return GetDriveType() != kNoRoot && EntryKind(Utf8(root_)) == 2;
}
bool CVolume::IsFixed() const
{
    return GetDriveType() == kFixed;
}
bool CVolume::IsRemovable() const
{
    return GetDriveType() == kRemovable || GetDriveType() == kCDROM;
}
bool CVolume::IsFloppy() const
{
    return GetDriveType() == kRemovable && IsAvailable() && GetTotalBytes() <= 1474560;
}
bool CVolume::IsCDROM() const
{
    return GetDriveType() == kCDROM;
}
bool CVolume::IsRemote() const
{
    return GetDriveType() == kRemote;
}
bool CVolume::IsOpticalDisc() const
{
    return IsCDROM();
}

void CVolume::GetDiskFreeSpace(uint32_t& sectorsPerCluster, uint32_t& bytesPerSector, uint64_t& freeClusters,
                               uint64_t& totalClusters) const
{
    platform::os::VolumeSpace space;
    // A block size too large for 32 bits counts as a failed query, since bytesPerSector could not
    // hold it.
    if (platform::os::GetVolumeSpace(Utf8(root_), space) != 0 || space.blockSize > UINT32_MAX) {
        sectorsPerCluster = bytesPerSector = 0;
        freeClusters = totalClusters = 0;
        return;
    }
    sectorsPerCluster = 1;
    bytesPerSector = static_cast<uint32_t>(space.blockSize);
    freeClusters = space.freeBlocks;
    totalClusters = space.totalBlocks;
}

uint64_t CVolume::GetTotalBytes() const
{
    uint32_t spc, bps;
    uint64_t free, total;
    GetDiskFreeSpace(spc, bps, free, total);
    // Starting with the 64-bit total keeps the whole product in 64 bits; 2000000 clusters of 4096
    // bytes give 8192000000. A failed query gives 0.
    return total * spc * bps;
}

uint64_t CVolume::GetFreeBytes() const
{
    uint32_t spc, bps;
    uint64_t free, total;
    GetDiskFreeSpace(spc, bps, free, total);
    return free * spc * bps;
}

CString CVolume::GetLabel() const
{
    CString s;
    GetLabelText(s);
    return s;
}

void CVolume::GetLabelText(CString& out) const
{
    out = FromUtf8(platform::os::GetDeviceLabel(Utf8(device_)));
}

void CVolume::GetRootDirectory(CDirectory& out) const
{
    out = CDirectory(CVolEntry(root_), 0);
}

void CVolume::GetRootEntry(CVolEntry& out) const
{
    out = CVolEntry(root_);
}

// The directory attribute, or INVALID_FILE_ATTRIBUTES when the root is not there.
uint32_t CVolume::GetAttributes() const
{
    return EntryKind(Utf8(root_)) == 2 ? 0x10u : 0xFFFFFFFFu;
}

uint32_t CountLogicalDrives()
{
    // Counts the same list that the kind 1 constructor indexes, so valid indexes run from 0 to one
    // less.
    return static_cast<uint32_t>(Volumes().size());
}

}  // namespace Tarvik

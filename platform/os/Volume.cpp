/*
 * Reads this process's mount table, picks the mount that covers a path, and looks up volume space
 * and device labels. FindMount builds on ListMounts and compares whole path components through
 * IsUnder. Nothing is cached, so a FindMount call reads the table afresh.
 */
#include "platform/os/Volume.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <mntent.h>
#include <sys/statvfs.h>

namespace platform::os {

namespace {

bool IsUnder(const std::string& path, const std::string& mountPoint)
{
    if (mountPoint == "/")
        return !path.empty() && path[0] == '/';
    if (path.compare(0, mountPoint.size(), mountPoint) != 0)
        return false;
    // The prefix must end at a component: "/mnt/database" starts with "/mnt/data" but is not under
    // it.
    return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

// The mount table escapes blanks as octal (\040).
std::string Unescape(const char* s)
{
    std::string out;
    for (; *s; ++s) {
        if (s[0] == '\\' && s[1] >= '0' && s[1] <= '7' && s[2] && s[3]) {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. Testing s[2] and s[3] first keeps the
            // read inside the string.
            out += static_cast<char>((s[1] - '0') * 64 + (s[2] - '0') * 8 + (s[3] - '0'));
            s += 3;
            continue;
        }
        out += *s;
    }
    return out;
}

}  // namespace

int ListMounts(std::vector<MountInfo>& out)
{
    out.clear();
    FILE* f = ::setmntent("/proc/self/mounts", "r");
    if (f == nullptr)
        return errno;
    struct mntent entry {};
    char buffer[4096];
    while (::getmntent_r(f, &entry, buffer, sizeof buffer) != nullptr) {
        // entry's strings point into buffer, which the next call overwrites, so they are copied
        // here.
        out.push_back({Unescape(entry.mnt_dir), Unescape(entry.mnt_fsname), entry.mnt_type});
    }
    ::endmntent(f);
    return 0;
}

int FindMount(const std::string& path, MountInfo& out)
{
    std::vector<MountInfo> mounts;
    if (int e = ListMounts(mounts))
        return e;
    // Until found is set, out still holds the caller's content and must not enter the length
    // comparison.
    bool found = false;
    for (const MountInfo& m : mounts) {
        // Later entries mount over earlier ones at the same point.
        if (IsUnder(path, m.mountPoint) && (!found || m.mountPoint.size() >= out.mountPoint.size())) {
            out = m;
            found = true;
        }
    }
    return found ? 0 : ENOENT;
}

int GetVolumeSpace(const std::string& path, VolumeSpace& out)
{
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0)
        return errno;
    // f_blocks counts units of f_frsize; f_bsize stands in only where that is 0.
    out.blockSize = st.f_frsize ? st.f_frsize : st.f_bsize;
    out.totalBlocks = st.f_blocks;
    out.freeBlocks = st.f_bavail;
    return 0;
}

std::string GetDeviceLabel(const std::string& device)
{
    char wanted[PATH_MAX];
    if (::realpath(device.c_str(), wanted) == nullptr)
        return {};
    DIR* dir = ::opendir("/dev/disk/by-label");
    if (dir == nullptr)
        return {};
    std::string label;
    while (struct dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::string link = std::string("/dev/disk/by-label/") + e->d_name;
        char target[PATH_MAX];
        // Both sides are resolved, so a device given through a link matches too.
        if (::realpath(link.c_str(), target) != nullptr && std::string(target) == wanted) {
            label = Unescape(e->d_name);
            break;
        }
    }
    ::closedir(dir);
    return label;
}

}  // namespace platform::os

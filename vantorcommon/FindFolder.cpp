/*
 * Turns a folder identifier into a file spec. FindFolder answers from a process-wide map when it
 * can and otherwise hands the identifier to Find, whose switch picks a helper. Some identifiers
 * are built on others: 23 asks for 11 and 11 for 2, while 42 walks down from 24 and 24 from 36.
 * Those steps go through FindFolder again, so the cacheable ones among them are stored on the way.
 * Several helpers answer 0 without assigning, which is why an untouched spec has to be told apart
 * from a filled one.
 */
#include "vantorcommon/FindFolder.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "framework/core/PathUtil.h"
#include "platform/os/Environment.h"
#include "platform/os/SpecialFolders.h"
#include "vantorcommon/Localized.h"

namespace {

// Packs the first character into the highest byte: 'd','e','s','k' gives 0x6465736B. The cast to
// uint8_t comes before widening, so a negative char cannot spread its sign bits over the other
// bytes.
constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}

constexpr uint32_t kDesktop = FourCC('d', 'e', 's', 'k');
constexpr uint32_t kDocuments = FourCC('d', 'o', 'c', 's');

// The map is made on first use and not deleted, so code that runs during static destruction can
// still reach it.
std::map<uint32_t, ZFileSpec>& Cache()
{
    static auto* cache = new std::map<uint32_t, ZFileSpec>;
    return *cache;
}

// For these identifiers Find answers 0 only after assigning the spec. 36 to 39 and 'docs' can
// answer 0 with the spec untouched, and caching them would store whatever the caller happened to
// pass in.
bool IsCached(uint32_t id)
{
    return id == 2 || id == 11 || id == 23 || id == 24 || id == 42;
}

// Only an empty path is refused. A path that does not exist still gives a spec, in path form, and
// the answer 0.
int32_t FromFolderPath(const std::string& path, ZFileSpec& out)
{
    if (path.empty())
        return 2;
    out.Assign(ZFileSpec(Tarvik::pathutil::FromUtf8(path)));
    return 0;
}

int32_t ProgramFolder(ZFileSpec& out)
{
    std::string folder;
    if (platform::os::GetProgramFolder(folder) != 0)
        return 2;
    return FromFolderPath(folder, out);
}

int32_t CommonProgramFiles(ZFileSpec& out)
{
    // A relative or empty override is ignored, so "lib/common" falls back to the install prefix.
    const std::optional<std::string> overridden = platform::os::GetEnv("KALVENOR_COMMON_FILES");
    std::string path = overridden && !overridden->empty() && (*overridden)[0] == '/'
                           ? *overridden
                           : std::string(KV_INSTALL_PREFIX) + "/lib";
    ZFileSpec spec(Tarvik::pathutil::FromUtf8(path));
    // When the folder is missing, the answer is still 0 but the spec stays as it was. Child then
    // holds an empty base, and FindChild on it answers 2, which is how 24 and 42 report the
    // failure.
    if (spec.ResolveItemIdList() == 0)
        out.Assign(spec);
    return 0;
}

int32_t DocumentsFolder(ZFileSpec& out)
{
    const std::optional<std::string> home = platform::os::GetEnv("HOME");
    if (!home || home->empty() || (*home)[0] != '/')
        return 0;
    Tarvik::CDirectory documents;
    std::string path = *home + "/Documents";
    if (Tarvik::CDirectory::TryGetFromPath(Tarvik::pathutil::FromUtf8(path), documents, true))
        out.Assign(ZFileSpec(Tarvik::pathutil::FromUtf8(path)));
    return 0;
}

// A folder that must already exist; anything else leaves `out` as it was.
void ExistingFolder(const std::string& path, ZFileSpec& out)
{
    if (path.empty() || path[0] != '/')
        return;
    ZFileSpec spec(Tarvik::pathutil::FromUtf8(path));
    if (spec.ResolveItemIdList() == 0)
        out.Assign(spec);
}

// The value of XDG_DESKTOP_DIR in the user's "user-dirs.dirs", as xdg-user-dir reads it:
// "$HOME/..." or an absolute path; empty when the file does not set it.
std::string DesktopFromUserDirs(const std::string& home)
{
    const std::optional<std::string> configHome = platform::os::GetEnv("XDG_CONFIG_HOME");
    const std::string config =
        configHome && !configHome->empty() && (*configHome)[0] == '/' ? *configHome : home + "/.config";
    // If the file cannot be opened the loop does not run, and the empty answer sends CommonDesktop
    // to its fallbacks.
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    std::string found;
    constexpr size_t kMaxLine = 4096;
    while (file && std::getline(file, line)) {
        if (line.size() > kMaxLine)
            continue;
        static const std::string kKey = "XDG_DESKTOP_DIR=\"";
        // The key includes the opening quote and must begin the line, so commented, indented or
        // unquoted assignments are passed over.
        if (line.compare(0, kKey.size(), kKey) != 0)
            continue;
        const size_t end = line.find('"', kKey.size());
        if (end == std::string::npos)
            continue;
        std::string value = line.substr(kKey.size(), end - kKey.size());
        // The five characters of "$HOME" are replaced and the slash after them stays: with home
        // "/home/u", "$HOME/Desk" becomes "/home/u/Desk".
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        found = value;  // the last assignment wins, as in the shell
    }
    return found;
}

// There is no desktop of all users here: the one a user sees is their own (xdg-user-dir DESKTOP).
int32_t CommonDesktop(ZFileSpec& out)
{
    const std::optional<std::string> home = platform::os::GetEnv("HOME");
    if (!home || home->empty() || (*home)[0] != '/')
        return 0;
    std::string desktop = DesktopFromUserDirs(*home);
    // The fallbacks apply only when the file sets nothing. A folder that is set there but does not
    // exist leaves the spec untouched instead of moving on to ~/Desktop.
    if (desktop.empty()) {
        const std::optional<std::string> env = platform::os::GetEnv("XDG_DESKTOP_DIR");
        desktop = env && !env->empty() ? *env : *home + "/Desktop";
    }
    ExistingFolder(desktop, out);
    return 0;
}

// Data shared by all users: the first absolute entry of $XDG_DATA_DIRS, else /usr/share.
int32_t CommonApplicationData(ZFileSpec& out)
{
    const std::optional<std::string> dirs = platform::os::GetEnv("XDG_DATA_DIRS");
    std::string folder = "/usr/share";
    if (dirs) {
        size_t start = 0;
        // The bound is inclusive so that an empty last entry gets its own pass; start then moves
        // to size + 1 and ends the loop. With "share::/opt/share/:/usr", "share" and the empty
        // entry are skipped and "/opt/share/" is taken, later trimmed to "/opt/share".
        while (start <= dirs->size()) {
            size_t colon = dirs->find(':', start);
            if (colon == std::string::npos)
                colon = dirs->size();
            std::string entry = dirs->substr(start, colon - start);
            if (!entry.empty() && entry[0] == '/') {
                folder = entry;
                break;
            }
            start = colon + 1;
        }
    }
    // Stopping at one character keeps the root "/" from becoming empty.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    ExistingFolder(folder, out);
    return 0;
}

// Walks down from the base folder one localized name at a time, and each level must exist. The
// walk uses local specs, so on failure the caller's spec is unchanged.
int32_t Child(uint32_t baseId, const char* const* names, size_t count, ZFileSpec& out)
{
    ZFileSpec folder;
    int32_t result = FindFolder(baseId, folder);
    if (result != 0)
        return result;
    for (size_t i = 0; i < count; ++i) {
        ZFileSpec child;
        result = folder.FindChild(VantorCommon::Localized(names[i]), child);
        if (result != 0)
            return result;
        folder.Assign(child);
    }
    out.Assign(folder);
    return 0;
}

int32_t Find(uint32_t id, ZFileSpec& out)
{
    static const char* const kMaker[] = {"$$$/private/Vantor/Folder/Kovra=Kovra"};
    static const char* const kFormats[] = {"$$$/private/Vantor/Folder/Plugins/Win=Plug-Ins",
                                           "$$$/private/Vantor/Folder/Lx4=Lx4",
                                           "$$$/private/Vantor/Folder/FileFormats=File Formats"};
    switch (id) {
        case 2: return ProgramFolder(out);
        case 11: return FindFolder(2, out);
        case 23: return FindFolder(11, out);
        case 24: return Child(36, kMaker, 1, out);
        case 36: return CommonProgramFiles(out);
        case 37: return CommonDesktop(out);
        case 38: {
            std::string path;
            if (platform::os::GetApplicationDataFolder(path) == 0) {
                ZFileSpec spec(Tarvik::pathutil::FromUtf8(path));
                if (spec.ResolveItemIdList() == 0)
                    out.Assign(spec);
            }
            return 0;
        }
        case 39: return CommonApplicationData(out);
        // With the English names this ends at Kovra/Plug-Ins/Lx4/File Formats below folder 36.
        case 42: return Child(24, kFormats, 3, out);
        case kDesktop: return FromFolderPath("/", out);
        case kDocuments: return DocumentsFolder(out);
        default: return 0;
    }
}

}  // namespace

// The last two parameters have no effect on the answer. Failures are not stored, so a later call
// searches again.
int32_t FindFolder(uint32_t id, ZFileSpec& out, uint32_t, uint32_t)
{
    auto& cache = Cache();
    auto it = cache.find(id);
    if (it != cache.end()) {
        out.Assign(it->second);
        return 0;
    }
    int32_t result = Find(id, out);
    if (result == 0 && IsCached(id))
        cache[id] = out;
    return result;
}

// Needed between tests that change the environment: 24 and 42 are cached but depend on
// KALVENOR_COMMON_FILES.
void ClearFolderCacheForTesting()
{
    Cache().clear();
}

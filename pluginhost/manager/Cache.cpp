// The plug-in list cache: the property lists of every file of the plug-in folders,
// kept between runs. The file is outside input: every record is checked, and a cache
// that does not read back cleanly is ignored whole.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/os/File.h"
#include "pluginhost/manager/Manager.h"

namespace Honeyvine {

namespace {

// The longest record, in bytes, on both sides: ParseCache refuses a longer one, and AppendRecord
// hands the same limit to SerialiseList, so a list that is written also passes the length check
// when read.
constexpr size_t kMaxRecord = 4096;
constexpr uint32_t kMarkerAllOnes = 0xFFFFFFFFu;

bool FileExists(const char* path)
{
    platform::os::FileInfo info;
    return path && path[0] && platform::os::StatPath(path, info) == 0 && info.isRegularFile;
}

// Both pointers point into the byte vector given to ParseCache, so that vector must outlive the
// entries and must not be resized while they are in use.
struct CacheEntry {
    const char* path;  // HV_PATH_SIZE bytes, zero-terminated within them
    const uint8_t* record;
    uint32_t length;
};

// Splits the cache into entries; false when any entry is malformed.
bool ParseCache(const std::vector<uint8_t>& bytes, std::vector<CacheEntry>& entries)
{
    size_t offset = 0;
    while (offset < bytes.size()) {
        // The loop condition keeps offset below the size, so the subtraction cannot wrap. A rest
        // shorter than a path field and its four-byte length is an incomplete entry.
        if (bytes.size() - offset < HV_PATH_SIZE + 4)
            return false;
        const char* path = reinterpret_cast<const char*>(bytes.data() + offset);
        if (strnlen(path, HV_PATH_SIZE) == HV_PATH_SIZE)
            return false;
        uint32_t length = 0;
        std::memcpy(&length, bytes.data() + offset + HV_PATH_SIZE, 4);
        offset += HV_PATH_SIZE + 4;
        // The length is compared with what is left, not added to offset, so a huge value cannot
        // wrap past the check. With 100 bytes left, 101 fails and 100 ends the file exactly.
        if (length > kMaxRecord || length > bytes.size() - offset)
            return false;
        const uint8_t* record = bytes.data() + offset;
        // Eight bytes is also the size of a marker. Such a record must start with all ones, which
        // makes it a marker, or with zero, which lets ApplyEntry read it as list data.
        if (length == 8) {
            uint32_t first = 0;
            std::memcpy(&first, record, 4);
            if (first != kMarkerAllOnes && first != 0)
                return false;
        }
        entries.push_back({path, record, length});
        offset += length;
    }
    return true;
}

bool IsMarker(const CacheEntry& e, uint32_t* second)
{
    uint32_t first = 0;
    if (e.length != 8)
        return false;
    std::memcpy(&first, e.record, 4);
    std::memcpy(second, e.record + 4, 4);
    return first == kMarkerAllOnes;
}

// Gives one file its cached record; false when the record is not a valid list.
bool ApplyEntry(HVFile* f, const CacheEntry& e)
{
    uint32_t second = 0;
    if (IsMarker(e, &second)) {
        // All ones here says the file has no lists, and DiscoverPlugins then skips it. Any other
        // value leaves the lists null, so the file itself is opened again.
        if (second == kMarkerAllOnes)
            f->lists = HV_NO_PLUGIN_LISTS;
        return true;
    }
    HVPropertyList* list = nullptr;
    if (NewPropertyList(&list))
        return false;
    if (AddPropertiesFromData(list, e.record, e.length, 0, 1) != HV_NO_ERROR) {
        FreePropertyList(list);
        return false;
    }
    list->next = nullptr;
    f->lists = list;
    return true;
}

void AppendU32(std::vector<uint8_t>& out, uint32_t v)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + 4);
}

// The lists of the plug-ins made from a file: the file keeps none once they are made.
std::vector<HVPropertyList*> ListsOf(HVFile* f)
{
    std::vector<HVPropertyList*> lists;
    // HV_NO_PLUGIN_LISTS is a mark and not a list, so it must be ruled out before the chain is
    // followed.
    if (f->lists && f->lists != HV_NO_PLUGIN_LISTS) {
        for (HVPropertyList* l = f->lists; l; l = l->next)
            lists.push_back(l);
        return lists;
    }
    for (HVPlugin* p = S().plugins->first; p; p = p->next) {
        if (!p->handler && std::strcmp(p->fileSpec, f->path) == 0)
            lists.push_back(p->properties);
    }
    return lists;
}

void AppendMarker(std::vector<uint8_t>& out, uint32_t second)
{
    AppendU32(out, 8);
    AppendU32(out, kMarkerAllOnes);
    AppendU32(out, second);
}

void AppendRecord(std::vector<uint8_t>& out, HVFile* f)
{
    const size_t at = out.size();
    out.resize(at + HV_PATH_SIZE, 0);
    // At most HV_PATH_SIZE - 1 bytes go into the zeroed field, which keeps the terminator that
    // ParseCache insists on.
    std::memcpy(out.data() + at, f->path, strnlen(f->path, HV_PATH_SIZE - 1));
    const std::vector<HVPropertyList*> lists = ListsOf(f);
    if (lists.empty())
        return AppendMarker(out, f->pluginMade ? 0 : kMarkerAllOnes);
    std::vector<uint8_t> record;
    // An entry holds one list. A file with several, or with one that does not serialise within the
    // limit, gets a marker that makes the next run read the file again.
    if (lists.size() > 1 || !lists[0] || !SerialiseList(lists[0], record, kMaxRecord))
        return AppendMarker(out, 0);
    AppendU32(out, uint32_t(record.size()));
    out.insert(out.end(), record.begin(), record.end());
}

}  // namespace

// Each 64-bit time adds its low and high halves modulo 2^32: 0x0000000500000003 adds 8. Plain
// addition makes the sums independent of the order of the files.
void ComputeCacheSums(uint32_t* sum1, uint32_t* sum2)
{
    *sum1 = 0;
    *sum2 = 0;
    for (HVFile* f = S().files ? S().files->first : nullptr; f; f = f->next) {
        if (!f->extension)
            continue;
        const auto c = uint64_t(f->creationTime);
        const auto w = uint64_t(f->writeTime);
        *sum1 += uint32_t(c) + uint32_t(c >> 32);
        *sum2 += uint32_t(w) + uint32_t(w >> 32);
    }
}

bool CheckCache(const char* cacheFile, uint32_t expected1, uint32_t expected2)
{
    // The sums stay zero unless the cache is accepted below, and WriteCache takes a zero sum as a
    // sign to rewrite. The file list must be filled before this call, since the sums are taken
    // over it.
    S().cacheSums[0] = S().cacheSums[1] = 0;
    platform::os::FileInfo info;
    if (!cacheFile || platform::os::StatPath(cacheFile, info) != 0 || info.size == 0 || expected1 == 0 ||
        expected2 == 0)
        return false;
    uint32_t sum1 = 0;
    uint32_t sum2 = 0;
    ComputeCacheSums(&sum1, &sum2);
    if (sum1 != expected1 || sum2 != expected2)
        return false;
    S().cacheSums[0] = sum1;
    S().cacheSums[1] = sum2;
    return true;
}

HVError ReadCache(const char* cacheFile)
{
    if (!FileExists(cacheFile))
        return HV_NO_ERROR;
    std::ifstream in(cacheFile, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<CacheEntry> entries;
    if (!ParseCache(bytes, entries)) {
        std::fprintf(stderr, "Honeyvine: plug-in cache %s is damaged, ignored\n", cacheFile);
        return HV_NO_ERROR;
    }
    size_t next = 0;
    HVFile* f = S().files->first;
    // Entries are matched in list order with a lookahead of one file. With files A, B, C and
    // entries A, C, the entry C is found as B's successor, and B stays without lists for discovery
    // to read. Two unknown files in a row end the matching.
    while (f && next < entries.size()) {
        if (f->lists) {
            f = f->next;
            continue;
        }
        const CacheEntry& e = entries[next];
        HVFile* target = nullptr;
        if (strcasecmp(e.path, f->path) == 0)
            target = f;
        else if (f->next && strcasecmp(e.path, f->next->path) == 0)
            target = f->next;
        if (!target)
            break;
        if (!ApplyEntry(target, e))
            break;
        ++next;
        f = target->next;
    }
    return HV_NO_ERROR;
}

HVError WriteCache(const char* cacheFile, uint32_t* sum1, uint32_t* sum2)
{
    *sum1 = S().cacheSums[0];
    *sum2 = S().cacheSums[1];
    // Two nonzero sums mean CheckCache accepted the cache, so it is left as it is. A missing file
    // is not created here: the cache is only rewritten where one already exists.
    if ((*sum1 && *sum2) || !FileExists(cacheFile))
        return HV_NO_ERROR;
    std::vector<uint8_t> out;
    for (HVFile* f = S().files->first; f; f = f->next)
        AppendRecord(out, f);
    ComputeCacheSums(sum1, sum2);
    std::ofstream file(cacheFile, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    return HV_NO_ERROR;
}

}  // namespace Honeyvine

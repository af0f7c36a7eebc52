// Namespaces: the process-wide registry of URIs and their prefixes, and the namespaces
// scoped to one tree over it.
#include <mutex>
#include <unordered_map>

#include "platform/xmp/XMPModel.h"

namespace kvxmp {

namespace registry {
namespace {

// Functions whose names end in Locked expect the caller to hold lock already; std::mutex is not
// recursive, so they must not take it again.
struct Registry {
    std::mutex lock;
    std::unordered_map<std::string, std::string> prefixToUri;
    std::unordered_map<std::string, std::string> uriToPrefix;
    // Last number tried for each base prefix, so a later clash carries on from there instead of
    // testing the used suffixes again.
    std::unordered_map<std::string, uint32_t> nextSuffix;
    bool standardDone = false;
};

Registry& TheRegistry()
{
    static Registry* r = new Registry;  // lives until exit: iterators may outlive static teardown
    return *r;
}

constexpr const char* kStandard[][2] = {
    {"xml", kXMP_NS_XML},
    {"rdf", kXMP_NS_RDF},
    {"x", kXMP_NS_Meta},
    {"dc", kXMP_NS_DC},
    {"xmp", kXMP_NS_XMP},
    {"xmpRights", kXMP_NS_XMP_Rights},
    {"xmpMM", kXMP_NS_XMP_MM},
    {"xmpBJ", kXMP_NS_XMP_BJ},
    {"xmpTPg", kXMP_NS_XMP_PagedFile},
    {"xmpG", kXMP_NS_XMP_Graphics},
    {"xmpGImg", kXMP_NS_XMP_Image},
    {"xmpNote", kXMP_NS_XMP_Note},
    {"xmpDM", kXMP_NS_DM},
    {"xmpidq", "http://ns.adobe.com/xmp/Identifier/qual/1.0/"},
    {"pdf", kXMP_NS_PDF},
    {"pdfx", kXMP_NS_PDFX},
    {"photoshop", kXMP_NS_Photoshop},
    {"tiff", kXMP_NS_TIFF},
    {"exif", kXMP_NS_EXIF},
    {"exifEX", "http://cipa.jp/exif/1.0/"},
    {"aux", kXMP_NS_EXIF_Aux},
    {"crs", kXMP_NS_CameraRaw},
    {"stDim", "http://ns.adobe.com/xap/1.0/sType/Dimensions#"},
    {"stEvt", "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#"},
    {"stRef", "http://ns.adobe.com/xap/1.0/sType/ResourceRef#"},
    {"stVer", "http://ns.adobe.com/xap/1.0/sType/Version#"},
    {"stJob", "http://ns.adobe.com/xap/1.0/sType/Job#"},
    {"stFnt", "http://ns.adobe.com/xap/1.0/sType/Font#"},
    {"stArea", "http://ns.adobe.com/xmp/sType/Area#"},
    {"Iptc4xmpCore", kXMP_NS_IPTCCore},
    {"Iptc4xmpExt", "http://iptc.org/std/Iptc4xmpExt/2008-02-29/"},
    {"plus", "http://ns.useplus.org/ldf/xmp/1.0/"},
    {"xmpPLUS", "http://ns.adobe.com/xap/1.0/PLUS/"},
    {"mwg-rs", "http://www.metadataworkinggroup.com/schemas/regions/"},
};

// Overwrites without a check. Register passes only a URI and a prefix that are both new, so
// neither map is left with a stale entry.
void AddLocked(Registry& r, const std::string& prefix, const std::string& uri)
{
    r.prefixToUri[prefix] = uri;
    r.uriToPrefix[uri] = prefix;
}

// Runs before each lookup and registration, so a caller cannot claim a standard prefix such as dc
// first. The flag makes later calls cheap.
void EnsureStandardLocked(Registry& r)
{
    if (r.standardDone)
        return;
    for (auto& e : kStandard)
        AddLocked(r, e[0], e[1]);
    r.standardDone = true;
}

}  // namespace

void EnsureStandard()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    EnsureStandardLocked(r);
}

namespace {

using Map = std::unordered_map<std::string, std::string>;

// Looks key up in one of the registry's maps, under its lock.
bool Find(Map Registry::*map, const std::string& key, std::string* value)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    EnsureStandardLocked(r);
    auto it = (r.*map).find(key);
    if (it == (r.*map).end())
        return false;
    // A null value asks only whether the key exists, as FreePrefix does; on a miss the caller's
    // string stays untouched.
    if (value)
        *value = it->second;
    return true;
}

}  // namespace

bool UriForPrefix(const std::string& prefix, std::string* uri)
{
    return Find(&Registry::prefixToUri, prefix, uri);
}

bool PrefixForUri(const std::string& uri, std::string* prefix)
{
    return Find(&Registry::uriToPrefix, uri, prefix);
}

// For base ns and n 2 this gives ns_2_.
std::string DerivedPrefix(const std::string& base, uint32_t n)
{
    return base + "_" + std::to_string(n) + "_";
}

// Accepts dc and dc: alike, but drops only one colon, so a:: fails. XMPTree::Adopt splits a
// qualified name at its first colon, which a colon inside the prefix would break.
std::string CheckedPrefix(const std::string& suggested)
{
    std::string base = suggested;
    if (!base.empty() && base.back() == ':')
        base.pop_back();
    if (!IsXMLName(base) || base.find(':') != std::string::npos)
        Throw(kXMPErr_BadXPath, "Bad namespace prefix");
    return base;
}

std::string Register(const std::string& uri, const std::string& suggested)
{
    if (uri.empty())
        Throw(kXMPErr_BadSchema, "Empty namespace URI");
    // Checked before the lookup, so a bad suggestion throws even when the URI is known;
    // XMPNamespaces::Declare checks it only when a new prefix is needed.
    std::string base = CheckedPrefix(suggested);
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    EnsureStandardLocked(r);
    // The first registration of a URI wins and later suggestions are ignored, so callers must use
    // the returned prefix, not their own.
    auto known = r.uriToPrefix.find(uri);
    if (known != r.uriToPrefix.end())
        return known->second;
    std::string prefix = base;
    if (r.prefixToUri.count(prefix)) {
        // A missing counter starts at 0, so with dc taken the next new URIs suggesting dc get
        // dc_1_, then dc_2_. The loop skips derived names that are already registered.
        uint32_t& n = r.nextSuffix[base];
        do {
            prefix = DerivedPrefix(base, ++n);
            ++ModelWork();
        } while (r.prefixToUri.count(prefix));
    }
    AddLocked(r, prefix, uri);
    return prefix;
}

}  // namespace registry

// Each thread has its own count, so callers bump the returned reference without a lock.
uint64_t& ModelWork()
{
    thread_local uint64_t work = 0;
    return work;
}

// ---------------------------------------------------------------------------------------------
// Namespaces of one tree

void XMPNamespaces::Add(const std::string& prefix, const std::string& uri)
{
    prefixToUri_[prefix] = uri;
    uriToPrefix_[uri] = prefix;
}

void XMPNamespaces::Clear()
{
    prefixToUri_.clear();
    uriToPrefix_.clear();
    nextSuffix_.clear();
}

// The tree's own binding comes first. The registry's prefix is refused when the tree uses it for
// another URI: if ns means A here and the registry gives ns to B, returning ns for B would make
// UriFor answer A.
bool XMPNamespaces::PrefixFor(const std::string& uri, std::string* prefix) const
{
    auto own = uriToPrefix_.find(uri);
    if (own != uriToPrefix_.end()) {
        *prefix = own->second;
        return true;
    }
    std::string p;
    if (!registry::PrefixForUri(uri, &p) || prefixToUri_.count(p))
        return false;
    *prefix = p;
    return true;
}

bool XMPNamespaces::PrefixFor(const std::string& uri, std::string* prefix, bool adopt)
{
    if (PrefixFor(uri, prefix))
        return true;
    std::string p;
    if (!adopt || !registry::PrefixForUri(uri, &p))
        return false;
    // The registry gave this prefix to uri after the tree took it for another URI.
    *prefix = FreePrefix(p);
    Add(*prefix, uri);
    return true;
}

bool XMPNamespaces::UriFor(const std::string& prefix, std::string* uri) const
{
    auto own = prefixToUri_.find(prefix);
    if (own == prefixToUri_.end())
        return registry::UriForPrefix(prefix, uri);
    if (uri)
        *uri = own->second;
    return true;
}

std::string XMPNamespaces::FreePrefix(const std::string& base)
{
    // Registry prefixes count as taken too, since a local binding would hide their process-wide
    // meaning from UriFor. The registry lock is released after each test, so another thread may
    // still register the chosen prefix later; lookups then ask the tree first.
    auto taken = [&](const std::string& p) { return prefixToUri_.count(p) || registry::UriForPrefix(p, nullptr); };
    if (!taken(base))
        return base;
    uint32_t& n = nextSuffix_[base];
    std::string prefix;
    do {
        prefix = registry::DerivedPrefix(base, ++n);
        ++ModelWork();
    } while (taken(prefix));
    return prefix;
}

std::string XMPNamespaces::Declare(const std::string& uri, const std::string& suggested)
{
    if (uri.empty())
        Throw(kXMPErr_BadSchema, "Empty namespace URI");
    std::string prefix;
    // Passing true lets a URI whose registry prefix is shadowed here get a derived one. A known
    // URI keeps its prefix and the suggestion is ignored; new bindings go to this tree alone.
    if (PrefixFor(uri, &prefix, true))
        return prefix;
    prefix = FreePrefix(registry::CheckedPrefix(suggested));
    Add(prefix, uri);
    return prefix;
}

}  // namespace kvxmp

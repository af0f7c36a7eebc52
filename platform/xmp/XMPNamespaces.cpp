// Namespace registry: the process-wide map between namespace URIs and their prefixes.
#include <map>
#include <mutex>

#include "platform/xmp/XMPModel.h"

namespace kvxmp {

namespace registry {
namespace {

struct Registry {
    std::mutex lock;
    std::map<std::string, std::string> prefixToUri;
    std::map<std::string, std::string> uriToPrefix;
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

void AddLocked(Registry& r, const std::string& prefix, const std::string& uri)
{
    r.prefixToUri[prefix] = uri;
    r.uriToPrefix[uri] = prefix;
}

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

bool UriForPrefix(const std::string& prefix, std::string* uri)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    EnsureStandardLocked(r);
    auto it = r.prefixToUri.find(prefix);
    if (it == r.prefixToUri.end())
        return false;
    if (uri)
        *uri = it->second;
    return true;
}

bool PrefixForUri(const std::string& uri, std::string* prefix)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    EnsureStandardLocked(r);
    auto it = r.uriToPrefix.find(uri);
    if (it == r.uriToPrefix.end())
        return false;
    if (prefix)
        *prefix = it->second;
    return true;
}

std::string Register(const std::string& uri, const std::string& suggested)
{
    if (uri.empty())
        Throw(kXMPErr_BadSchema, "Empty namespace URI");
    std::string base = suggested;
    if (!base.empty() && base.back() == ':')
        base.pop_back();
    if (!IsXMLName(base) || base.find(':') != std::string::npos)
        Throw(kXMPErr_BadXPath, "Bad namespace prefix");
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    EnsureStandardLocked(r);
    auto known = r.uriToPrefix.find(uri);
    if (known != r.uriToPrefix.end())
        return known->second;
    std::string prefix = base;
    for (int n = 1; r.prefixToUri.count(prefix); ++n)
        prefix = base + "_" + std::to_string(n) + "_";
    AddLocked(r, prefix, uri);
    return prefix;
}

}  // namespace registry

}  // namespace kvxmp

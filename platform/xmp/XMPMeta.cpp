// XMP data model: nodes, namespace registry, paths and the TXMPMeta operations.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/xmp/XMPModel.h"

namespace kvxmp {

void Throw(int32_t id, const std::string& message)
{
    throw XMP_Error(id, message);
}

namespace {

// An XML name without a colon; names that are not would make serialised packets unreadable.
bool IsXMLName(const std::string& s)
{
    if (s.empty())
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = s[i];
        bool ok = std::isalpha(c) || c == '_' || c >= 0x80 || (i > 0 && (std::isdigit(c) || c == '-' || c == '.'));
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Nodes

XMPNode* XMPNode::FindChild(const std::string& qname) const
{
    for (auto& c : children)
        if (c->name == qname)
            return c.get();
    return nullptr;
}

XMPNode* XMPNode::FindQualifier(const std::string& qname) const
{
    for (auto& q : qualifiers)
        if (q->name == qname)
            return q.get();
    return nullptr;
}

XMPNode* XMPNode::AddChild(std::string qname, std::string uri, uint32_t opts)
{
    children.push_back(std::make_unique<XMPNode>(this, std::move(qname), std::move(uri), opts));
    return children.back().get();
}

XMPNode* XMPNode::AddQualifier(std::string qname, std::string uri, std::string text)
{
    auto q = std::make_unique<XMPNode>(this, std::move(qname), std::move(uri), kXMP_PropIsQualifier);
    q->value = std::move(text);
    XMPNode* raw = q.get();
    // xml:lang always comes first, as readers of language alternatives expect.
    if (raw->name == "xml:lang")
        qualifiers.insert(qualifiers.begin(), std::move(q));
    else
        qualifiers.push_back(std::move(q));
    FixQualifierFlags();
    return raw;
}

std::unique_ptr<XMPNode> XMPNode::CloneTree(XMPNode* newParent) const
{
    auto n = std::make_unique<XMPNode>(newParent, name, ns, options);
    n->value = value;
    for (auto& c : children)
        n->children.push_back(c->CloneTree(n.get()));
    for (auto& q : qualifiers)
        n->qualifiers.push_back(q->CloneTree(n.get()));
    return n;
}

void XMPNode::RemoveChild(const XMPNode* child)
{
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [&](const std::unique_ptr<XMPNode>& c) { return c.get() == child; }),
                   children.end());
}

void XMPNode::RemoveQualifier(const XMPNode* qual)
{
    qualifiers.erase(std::remove_if(qualifiers.begin(), qualifiers.end(),
                                    [&](const std::unique_ptr<XMPNode>& q) { return q.get() == qual; }),
                     qualifiers.end());
    FixQualifierFlags();
}

void XMPNode::FixQualifierFlags()
{
    options &= ~(kXMP_PropHasQualifiers | kXMP_PropHasLang | kXMP_PropHasType);
    if (qualifiers.empty())
        return;
    options |= kXMP_PropHasQualifiers;
    if (FindQualifier("xml:lang"))
        options |= kXMP_PropHasLang;
    if (FindQualifier("rdf:type"))
        options |= kXMP_PropHasType;
}

XMPNode* XMPTree::FindOrAddSchema(const std::string& uri)
{
    if (XMPNode* s = FindSchema(uri))
        return s;
    std::string prefix;
    if (!registry::PrefixForUri(uri, &prefix))
        Throw(kXMPErr_BadSchema, "Unregistered schema namespace URI");
    XMPNode* s = root.AddChild(uri, uri, kXMP_SchemaNode);
    s->value = prefix;
    return s;
}

// ---------------------------------------------------------------------------------------------
// Namespace registry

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

void SplitQName(const std::string& qname, std::string* prefix, std::string* local)
{
    size_t colon = qname.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == qname.size())
        Throw(kXMPErr_BadXPath, "Name without a namespace prefix: " + qname);
    *prefix = qname.substr(0, colon);
    *local = qname.substr(colon + 1);
    if (!IsXMLName(*prefix) || !IsXMLName(*local))
        Throw(kXMPErr_BadXPath, "Not an XML name: " + qname);
}

std::string QualifyName(const char* ns, const char* local)
{
    if (!ns || !*ns)
        Throw(kXMPErr_BadSchema, "Empty namespace URI");
    if (!local || !*local)
        Throw(kXMPErr_BadXPath, "Empty property name");
    if (!IsXMLName(local))
        Throw(kXMPErr_BadXPath, std::string("Not an XML name: ") + local);
    std::string prefix;
    if (!registry::PrefixForUri(ns, &prefix))
        Throw(kXMPErr_BadSchema, "Unregistered namespace URI");
    return prefix + ":" + local;
}

// ---------------------------------------------------------------------------------------------
// Paths

namespace {

enum class StepKind { Field, Qualifier, Index, Last, FieldSelector, QualSelector };

struct Step {
    StepKind kind;
    std::string name;  // qualified name (field, qualifier, selector name)
    std::string ns;
    std::string value;  // selector value
    int64_t index = 0;
};

std::string ResolveQName(const std::string& qname, std::string* ns)
{
    std::string prefix, local;
    SplitQName(qname, &prefix, &local);
    if (!registry::UriForPrefix(prefix, ns))
        Throw(kXMPErr_BadSchema, "Unknown namespace prefix: " + prefix);
    return qname;
}

size_t NameEnd(const std::string& p, size_t i)
{
    while (i < p.size() && p[i] != '/' && p[i] != '[' && p[i] != '=' && p[i] != ']')
        ++i;
    return i;
}

Step ParseBracket(const std::string& p, size_t* pos)
{
    size_t i = *pos + 1;  // after '['
    size_t close = p.find(']', i);
    Step s{StepKind::Index, "", "", "", 0};
    if (close == std::string::npos)
        Throw(kXMPErr_BadXPath, "Missing ']' in path");
    std::string inner = p.substr(i, close - i);
    if (inner == "last()") {
        s.kind = StepKind::Last;
    } else if (!inner.empty() && std::isdigit(static_cast<unsigned char>(inner[0]))) {
        for (char c : inner)
            if (!std::isdigit(static_cast<unsigned char>(c)))
                Throw(kXMPErr_BadXPath, "Bad array index");
        if (inner.size() > 9)
            Throw(kXMPErr_BadXPath, "Array index too large");
        s.index = std::stoll(inner);
        if (s.index < 1)
            Throw(kXMPErr_BadXPath, "Array index must be at least 1");
    } else {
        bool qual = !inner.empty() && inner[0] == '?';
        size_t eq = p.find('=', i);
        if (eq == std::string::npos)
            Throw(kXMPErr_BadXPath, "Bad array selector");
        size_t q0 = eq + 1;
        if (q0 >= p.size() || (p[q0] != '"' && p[q0] != '\''))
            Throw(kXMPErr_BadXPath, "Selector value must be quoted");
        char quote = p[q0];
        std::string value;
        size_t j = q0 + 1;
        for (;; ++j) {
            if (j >= p.size())
                Throw(kXMPErr_BadXPath, "Unterminated selector value");
            if (p[j] == quote) {
                if (j + 1 < p.size() && p[j + 1] == quote) {  // doubled quote stands for one
                    value += quote;
                    ++j;
                    continue;
                }
                break;
            }
            value += p[j];
        }
        close = j + 1;
        if (close >= p.size() || p[close] != ']')
            Throw(kXMPErr_BadXPath, "Missing ']' after selector");
        s.kind = qual ? StepKind::QualSelector : StepKind::FieldSelector;
        s.name = ResolveQName(p.substr(i + (qual ? 1 : 0), eq - i - (qual ? 1 : 0)), &s.ns);
        s.value = value;
    }
    *pos = close + 1;
    return s;
}

// Parses the steps after the first one.
std::vector<Step> ParseSteps(const std::string& p, size_t pos)
{
    std::vector<Step> steps;
    while (pos < p.size()) {
        if (p[pos] == '[') {
            steps.push_back(ParseBracket(p, &pos));
            continue;
        }
        if (p[pos] != '/')
            Throw(kXMPErr_BadXPath, "Bad path: " + p);
        ++pos;
        bool qual = pos < p.size() && p[pos] == '?';
        if (qual)
            ++pos;
        size_t end = NameEnd(p, pos);
        Step s{qual ? StepKind::Qualifier : StepKind::Field, "", "", "", 0};
        s.name = ResolveQName(p.substr(pos, end - pos), &s.ns);
        steps.push_back(s);
        pos = end;
    }
    return steps;
}

XMPNode* FollowIndex(XMPNode* node, const Step& s, bool create)
{
    if (!node->IsArray()) {
        if (!create || !node->children.empty() || !node->value.empty() || node->IsStruct())
            return nullptr;
        node->options |= kXMP_PropValueIsArray | kXMP_PropArrayIsOrdered;
    }
    int64_t count = static_cast<int64_t>(node->children.size());
    int64_t index = s.kind == StepKind::Last ? count : s.index;
    if (index >= 1 && index <= count)
        return node->children[index - 1].get();
    if (create && s.kind == StepKind::Index && index == count + 1)
        return node->AddChild("[]", "", 0);
    return nullptr;
}

XMPNode* FollowSelector(XMPNode* node, const Step& s)
{
    if (!node->IsArray())
        return nullptr;
    for (auto& item : node->children) {
        if (s.kind == StepKind::QualSelector) {
            XMPNode* q = item->FindQualifier(s.name);
            if (q && q->value == s.value)
                return item.get();
            continue;
        }
        if (!item->IsStruct())
            continue;
        XMPNode* f = item->FindChild(s.name);
        if (f && f->IsSimple() && f->value == s.value)
            return item.get();
    }
    return nullptr;
}

XMPNode* FollowStep(XMPNode* node, const Step& s, bool create)
{
    switch (s.kind) {
        case StepKind::Field: {
            if (XMPNode* f = node->FindChild(s.name))
                return node->IsStruct() ? f : nullptr;
            if (!create)
                return nullptr;
            if (!node->IsStruct()) {
                if (node->IsArray() || !node->value.empty() || !node->children.empty())
                    return nullptr;
                node->options |= kXMP_PropValueIsStruct;
            }
            return node->AddChild(s.name, s.ns, 0);
        }
        case StepKind::Qualifier: {
            if (XMPNode* q = node->FindQualifier(s.name))
                return q;
            return create ? node->AddQualifier(s.name, s.ns, "") : nullptr;
        }
        case StepKind::Index:
        case StepKind::Last: return FollowIndex(node, s, create);
        default: return FollowSelector(node, s);
    }
}

}  // namespace

XMPNode* FindNode(XMPTree& tree, const char* schemaNS, const char* pathText, bool create, uint32_t leafOptions)
{
    if (!pathText || !*pathText)
        Throw(kXMPErr_BadXPath, "Empty property path");
    std::string p = pathText;
    size_t end = NameEnd(p, 0);
    std::string first = p.substr(0, end);
    std::string uri = schemaNS ? schemaNS : "";
    std::string qname;
    if (first.find(':') == std::string::npos) {
        qname = QualifyName(schemaNS, first.c_str());
    } else {
        std::string prefix, local, prefixUri;
        SplitQName(first, &prefix, &local);
        if (!registry::UriForPrefix(prefix, &prefixUri))
            Throw(kXMPErr_BadSchema, "Unknown namespace prefix: " + prefix);
        if (!uri.empty() && uri != prefixUri)
            Throw(kXMPErr_BadSchema, "Schema namespace and prefix differ");
        uri = prefixUri;
        qname = first;
    }
    std::vector<Step> steps = ParseSteps(p, end);
    XMPNode* schema = create ? tree.FindOrAddSchema(uri) : tree.FindSchema(uri);
    if (!schema)
        return nullptr;
    bool made = false;
    XMPNode* node = schema->FindChild(qname);
    if (!node) {
        if (!create)
            return nullptr;
        node = schema->AddChild(qname, uri, 0);
        made = true;
    }
    for (const Step& s : steps) {
        size_t before = node->children.size() + node->qualifiers.size();
        XMPNode* next = FollowStep(node, s, create);
        if (!next) {
            if (made)
                schema->RemoveChild(schema->FindChild(qname));  // leave no half-made property
            if (create)
                Throw(kXMPErr_BadXPath, std::string("Cannot follow path: ") + pathText);
            return nullptr;
        }
        made = made || (node->children.size() + node->qualifiers.size() != before);
        node = next;
    }
    if (create && node->children.empty() && node->value.empty())
        node->options |= leafOptions & kXMP_PropCompositeMask;
    return node;
}

// ---------------------------------------------------------------------------------------------
// TXMPMeta

TXMPMeta::TXMPMeta() : tree_(std::make_shared<XMPTree>())
{
    registry::EnsureStandard();
}

TXMPMeta::TXMPMeta(const char* buffer, size_t length) : TXMPMeta()
{
    ParseFromBuffer(buffer, length, 0);
}

TXMPMeta::~TXMPMeta() = default;

bool TXMPMeta::Initialize()
{
    registry::EnsureStandard();
    return true;
}

void TXMPMeta::Terminate() {}

namespace {
std::atomic<XMP_ClientCallbackWrapper> gClientWrapper{nullptr};
std::atomic<XMP_ClientProc> gClientStringProc{nullptr};
}  // namespace

void TXMPMeta::SetClientCallbacks(XMP_ClientCallbackWrapper wrapper, XMP_ClientProc proc)
{
    gClientWrapper.store(wrapper);
    gClientStringProc.store(proc);
}

void TXMPMeta::CallClient(XMP_ClientProc proc, void* a, void* b)
{
    XMP_ClientCallbackWrapper wrapper = gClientWrapper.load();
    if (wrapper)
        wrapper(proc, a, b);
    else
        proc(a, b);
}

TXMPMeta TXMPMeta::Clone() const
{
    TXMPMeta copy;
    for (auto& s : tree_->root.children)
        copy.tree_->root.children.push_back(s->CloneTree(&copy.tree_->root));
    return copy;
}

void TXMPMeta::Erase()
{
    tree_->root.children.clear();
}

namespace {

// Sets a leaf's value, or its composite kind when the options ask for one.
void AssignValue(XMPNode* node, const std::string& value, uint32_t options)
{
    uint32_t composite = options & kXMP_PropCompositeMask;
    if (composite) {
        if (!node->IsSimple() && (node->options & kXMP_PropCompositeMask) != composite && !node->children.empty())
            Throw(kXMPErr_BadOptions, "Composite kind of an existing node cannot change");
        node->options = (node->options & ~kXMP_PropCompositeMask) | composite;
        if (composite & kXMP_PropArrayIsAltText)
            node->options |= kXMP_PropArrayIsAlternate;
        if (node->options & kXMP_PropArrayIsAlternate)
            node->options |= kXMP_PropArrayIsOrdered;
        if (node->options & kXMP_PropArrayIsOrdered)
            node->options |= kXMP_PropValueIsArray;
        node->value.clear();
        return;
    }
    if (!node->IsSimple())
        Throw(kXMPErr_BadXPath, "A composite node has no simple value");
    node->value = value;
    node->options = (node->options & ~kXMP_PropValueIsURI) | (options & kXMP_PropValueIsURI);
}

void ReportNode(const XMPNode* node, std::string* value, uint32_t* options)
{
    if (value)
        *value = node->value;
    if (options)
        *options = node->options;
}

void RemoveNode(XMPTree& tree, XMPNode* node)
{
    XMPNode* parent = node->parent;
    if (node->options & kXMP_PropIsQualifier) {
        parent->RemoveQualifier(node);
        return;
    }
    parent->RemoveChild(node);
    if (parent->options & kXMP_SchemaNode && parent->children.empty())
        tree.root.RemoveChild(parent);
}

}  // namespace

bool TXMPMeta::GetProperty(const char* ns, const char* name, std::string* value, uint32_t* options) const
{
    XMPNode* node = FindNode(*tree_, ns, name, false);
    if (!node)
        return false;
    ReportNode(node, value, options);
    return true;
}

bool TXMPMeta::GetProperty_Int(const char* ns, const char* name, int32_t* value, uint32_t* options) const
{
    std::string text;
    if (!GetProperty(ns, name, &text, options))
        return false;
    int32_t v = TXMPUtils::ConvertToInt(text.c_str());
    if (value)
        *value = v;
    return true;
}

bool TXMPMeta::GetProperty_Float(const char* ns, const char* name, double* value, uint32_t* options) const
{
    std::string text;
    if (!GetProperty(ns, name, &text, options))
        return false;
    double v = TXMPUtils::ConvertToFloat(text.c_str());
    if (value)
        *value = v;
    return true;
}

void TXMPMeta::SetProperty(const char* ns, const char* name, const std::string& value, uint32_t options)
{
    AssignValue(FindNode(*tree_, ns, name, true, options), value, options);
}

void TXMPMeta::SetProperty_Int(const char* ns, const char* name, int32_t value, uint32_t options)
{
    std::string text;
    TXMPUtils::ConvertFromInt(value, "", &text);
    SetProperty(ns, name, text, options);
}

void TXMPMeta::SetProperty_Float(const char* ns, const char* name, double value, uint32_t options)
{
    std::string text;
    TXMPUtils::ConvertFromFloat(value, "", &text);
    SetProperty(ns, name, text, options);
}

void TXMPMeta::DeleteProperty(const char* ns, const char* name)
{
    if (XMPNode* node = FindNode(*tree_, ns, name, false))
        RemoveNode(*tree_, node);
}

bool TXMPMeta::DoesPropertyExist(const char* ns, const char* name) const
{
    return FindNode(*tree_, ns, name, false) != nullptr;
}

bool TXMPMeta::GetStructField(const char* ns, const char* structName, const char* fieldNS, const char* fieldName,
                              std::string* value, uint32_t* options) const
{
    std::string path;
    TXMPUtils::ComposeStructFieldPath(ns, structName, fieldNS, fieldName, &path);
    return GetProperty(ns, path.c_str(), value, options);
}

void TXMPMeta::SetStructField(const char* ns, const char* structName, const char* fieldNS, const char* fieldName,
                              const std::string& value, uint32_t options)
{
    std::string path;
    TXMPUtils::ComposeStructFieldPath(ns, structName, fieldNS, fieldName, &path);
    SetProperty(ns, path.c_str(), value, options);
}

void TXMPMeta::DeleteStructField(const char* ns, const char* structName, const char* fieldNS, const char* fieldName)
{
    std::string path;
    TXMPUtils::ComposeStructFieldPath(ns, structName, fieldNS, fieldName, &path);
    DeleteProperty(ns, path.c_str());
}

bool TXMPMeta::GetArrayItem(const char* ns, const char* arrayName, int32_t index, std::string* value,
                            uint32_t* options) const
{
    std::string path;
    TXMPUtils::ComposeArrayItemPath(ns, arrayName, index, &path);
    return GetProperty(ns, path.c_str(), value, options);
}

void TXMPMeta::SetArrayItem(const char* ns, const char* arrayName, int32_t index, const std::string& value,
                            uint32_t options)
{
    XMPNode* array = FindNode(*tree_, ns, arrayName, false);
    if (!array || !array->IsArray())
        Throw(kXMPErr_BadXPath, "The array does not exist");
    std::string path;
    TXMPUtils::ComposeArrayItemPath(ns, arrayName, index, &path);
    SetProperty(ns, path.c_str(), value, options);
}

void TXMPMeta::AppendArrayItem(const char* ns, const char* arrayName, uint32_t arrayOptions, const std::string& value,
                               uint32_t itemOptions)
{
    XMPNode* array = FindNode(*tree_, ns, arrayName, false);
    if (!array) {
        uint32_t kind = arrayOptions & kXMP_PropCompositeMask;
        if (!(kind & kXMP_PropValueIsArray))
            Throw(kXMPErr_BadOptions, "Array options must name an array");
        array = FindNode(*tree_, ns, arrayName, true, kind);
        AssignValue(array, "", kind);
    }
    if (!array->IsArray())
        Throw(kXMPErr_BadXPath, "The named property is not an array");
    XMPNode* item = array->AddChild("[]", "", 0);
    AssignValue(item, value, itemOptions);
}

int32_t TXMPMeta::CountArrayItems(const char* ns, const char* arrayName) const
{
    XMPNode* array = FindNode(*tree_, ns, arrayName, false);
    if (!array)
        return 0;
    if (!array->IsArray())
        Throw(kXMPErr_BadXPath, "The named property is not an array");
    return static_cast<int32_t>(array->children.size());
}

bool TXMPMeta::GetQualifier(const char* ns, const char* propName, const char* qualNS, const char* qualName,
                            std::string* value, uint32_t* options) const
{
    std::string path;
    TXMPUtils::ComposeQualifierPath(ns, propName, qualNS, qualName, &path);
    return GetProperty(ns, path.c_str(), value, options);
}

void TXMPMeta::SetQualifier(const char* ns, const char* propName, const char* qualNS, const char* qualName,
                            const std::string& value, uint32_t options)
{
    if (!FindNode(*tree_, ns, propName, false))
        Throw(kXMPErr_BadXPath, "The property does not exist");
    std::string path;
    TXMPUtils::ComposeQualifierPath(ns, propName, qualNS, qualName, &path);
    SetProperty(ns, path.c_str(), value, options);
}

namespace {

std::string LowerAscii(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string ItemLang(const XMPNode& item)
{
    XMPNode* q = item.FindQualifier("xml:lang");
    return q ? LowerAscii(q->value) : std::string();
}

XMPNode* FindLangItem(const XMPNode& array, const std::string& lang)
{
    for (auto& item : array.children)
        if (ItemLang(*item) == lang)
            return item.get();
    return nullptr;
}

}  // namespace

bool TXMPMeta::GetLocalizedText(const char* ns, const char* altName, const char* /*genericLang*/,
                                const char* specificLang, std::string* actualLang, std::string* value,
                                uint32_t* options) const
{
    XMPNode* array = FindNode(*tree_, ns, altName, false);
    if (!array || !array->IsArray() || array->children.empty())
        return false;
    std::string lang = LowerAscii(specificLang ? specificLang : "");
    XMPNode* item = FindLangItem(*array, lang);
    if (!item)
        item = FindLangItem(*array, "x-default");
    if (!item)
        item = array->children.front().get();
    if (actualLang) {
        XMPNode* q = item->FindQualifier("xml:lang");
        *actualLang = q ? q->value : "";
    }
    ReportNode(item, value, options);
    return true;
}

void TXMPMeta::SetLocalizedText(const char* ns, const char* altName, const char* /*genericLang*/,
                                const char* specificLang, const std::string& value, uint32_t /*options*/)
{
    XMPNode* array = FindNode(*tree_, ns, altName, true);
    if (array->IsSimple() && array->value.empty())
        AssignValue(array, "", kXMP_PropArrayIsAltText);
    if (!array->IsArray())
        Throw(kXMPErr_BadXPath, "Localized text must be an alternative array");
    std::string lang = specificLang && *specificLang ? specificLang : "x-default";
    XMPNode* item = FindLangItem(*array, LowerAscii(lang));
    if (!item) {
        item = array->AddChild("[]", "", 0);
        item->AddQualifier("xml:lang", kXMP_NS_XML, lang);
        if (lang == "x-default" && array->children.size() > 1) {
            std::rotate(array->children.begin(), array->children.end() - 1, array->children.end());
        }
    }
    item->value = value;
    // The default item follows the first language set when it held the same text.
    XMPNode* def = FindLangItem(*array, "x-default");
    if (!def && lang != "x-default") {
        def = array->AddChild("[]", "", 0);
        def->AddQualifier("xml:lang", kXMP_NS_XML, "x-default");
        def->value = value;
        std::rotate(array->children.begin(), array->children.end() - 1, array->children.end());
    }
}

bool TXMPMeta::GetNamespaceURI(const char* prefix, std::string* uri)
{
    if (!prefix)
        return false;
    std::string p = prefix;
    if (!p.empty() && p.back() == ':')
        p.pop_back();
    return registry::UriForPrefix(p, uri);
}

bool TXMPMeta::GetNamespacePrefix(const char* uri, std::string* prefix)
{
    std::string p;
    if (!uri || !registry::PrefixForUri(uri, &p))
        return false;
    if (prefix)
        *prefix = p + ":";
    return true;
}

bool TXMPMeta::RegisterNamespace(const char* uri, const char* suggestedPrefix, std::string* registeredPrefix)
{
    std::string before;
    bool had = registry::PrefixForUri(uri ? uri : "", &before);
    std::string p = registry::Register(uri ? uri : "", suggestedPrefix ? suggestedPrefix : "");
    if (registeredPrefix)
        *registeredPrefix = p + ":";
    std::string wanted = suggestedPrefix ? suggestedPrefix : "";
    if (!wanted.empty() && wanted.back() == ':')
        wanted.pop_back();
    return had ? before == wanted : p == wanted;
}

void TXMPMeta::ParseFromBuffer(const char* buffer, size_t length, uint32_t options)
{
    XMPTree& t = *tree_;
    constexpr size_t kMaxPacket = 64u << 20;  // far above any real packet
    if (length > kMaxPacket || t.pending.size() > kMaxPacket - length) {
        t.pending.clear();
        t.pendingParse = false;
        Throw(kXMPErr_BadXML, "XMP packet too large");
    }
    if (buffer && length)
        t.pending.append(buffer, length);
    if (options & kXMP_ParseMoreBuffers) {
        t.pendingParse = true;
        return;
    }
    std::string text;
    text.swap(t.pending);
    t.pendingParse = false;
    ParseRDF(t, text.data(), text.size());
}

void TXMPMeta::SerializeToBuffer(std::string* out, uint32_t options, uint32_t padding, const char* newline,
                                 const char* indent, int32_t baseIndent) const
{
    SerializeTree(*tree_, out, options, padding, newline ? newline : "\n", indent ? indent : " ", baseIndent);
}

}  // namespace kvxmp

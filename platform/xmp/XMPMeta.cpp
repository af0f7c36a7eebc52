// TXMPMeta: the operations of an XMP object on its tree.
#include <algorithm>
#include <atomic>
#include <cctype>

#include "platform/os/TextHelpers.h"
#include "platform/xmp/XMPModel.h"

namespace kvxmp {

// Reads, edits, parses and serialises one XMP tree held behind tree_, and also carries the
// process-wide client hook and the per-thread cancellation scopes. Property calls resolve a
// namespace and path to a node through FindNode, then AssignValue, ReportNode or RemoveNode does
// the work on that node. Struct-field, integer and item-reading calls first turn their arguments
// into a path or text and go on through the plain property calls. Text arriving in pieces collects
// in the tree until the last piece starts the parse.
TXMPMeta::TXMPMeta() : tree_(std::make_shared<XMPTree>())
{
    registry::EnsureStandard();
}

// Options of 0 mean the buffer is taken as the whole packet and parsed at once, so a parse error
// leaves through the constructor.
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

// The namespace registry stays filled, so objects still alive keep working.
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
    // Loaded once into a local, so a concurrent SetClientCallbacks(nullptr) cannot clear it
    // between the test and the call.
    XMP_ClientCallbackWrapper wrapper = gClientWrapper.load();
    if (wrapper)
        wrapper(proc, a, b);
    else
        proc(a, b);
}

namespace {
// Scopes form a per-thread stack linked through outer_, so they must end on the thread that opened
// them, in reverse order of opening.
thread_local XMP_CancelScope* tInnermost = nullptr;
thread_local uint32_t tPolls = 0;
// A poll of a socket or a flag costs little beside this many nodes of work.
constexpr uint32_t kPollEvery = 1024;
}  // namespace

namespace {
// Pre-incremented for each scope, so serials start at 1 and 0 is free to mean "no scope" in
// Current().
std::atomic<uint64_t> gScopes{0};
}  // namespace

XMP_CancelScope::XMP_CancelScope(std::function<bool()> check)
    : check_(std::move(check)), outer_(tInnermost), serial_(++gScopes)
{
    tInnermost = this;
}

uint64_t XMP_CancelScope::Current()
{
    // The outermost: a request's own, whatever scopes its work opens inside it.
    const XMP_CancelScope* scope = tInnermost;
    while (scope && scope->outer_)
        scope = scope->outer_;
    return scope ? scope->serial_ : 0;
}

XMP_CancelScope::~XMP_CancelScope()
{
    tInnermost = outer_;
}

bool XMP_CancelScope::Cancelled()
{
    XMP_CancelScope* scope = tInnermost;
    if (!scope)
        return false;
    // The answer sticks: once check_ has said true it is not asked again. Only the innermost scope
    // is consulted here, while Current() reports the outermost.
    if (!scope->cancelled_ && scope->check_ && scope->check_())
        scope->cancelled_ = true;
    return scope->cancelled_;
}

bool CancelRequested()
{
    if (!tInnermost)
        return false;
    // Calls 1 to 1023 return false without asking, and call 1024 runs the check. The counter
    // carries over between scopes, and its wrap at 2^32 keeps the rhythm because 1024 divides
    // 2^32.
    if (++tPolls % kPollEvery != 0)
        return false;
    return XMP_CancelScope::Cancelled();
}

void PollCancel()
{
    if (CancelRequested())
        Throw(kXMPErr_UserAbort, "XMP operation cancelled");
}

// Deep copy of nodes and namespaces, so that the prefixes in the copied names keep their meaning.
// Text buffered by an unfinished ParseFromBuffer is not carried over.
TXMPMeta TXMPMeta::Clone() const
{
    TXMPMeta copy;
    copy.tree_->namespaces = tree_->namespaces;
    for (auto& s : tree_->root.children)
        copy.tree_->root.children.push_back(s->CloneTree(&copy.tree_->root));
    // The schemas were pushed straight into the vector, past AddChild, so the name index has to be
    // dropped by hand.
    copy.tree_->root.ChildrenChanged();
    return copy;
}

namespace {

// Sets a leaf's value, or its composite kind when the options ask for one.
void AssignValue(XMPNode* node, const std::string& value, uint32_t options)
{
    uint32_t composite = options & kXMP_PropCompositeMask;
    if (composite) {
        // A node that has children may only be given the kind it already has, since those children
        // were built for it. Simple nodes and empty composites may switch.
        if (!node->IsSimple() && (node->options & kXMP_PropCompositeMask) != composite && !node->children.empty())
            Throw(kXMPErr_BadOptions, "Composite kind of an existing node cannot change");
        node->options = (node->options & ~kXMP_PropCompositeMask) | composite;
        // Each array kind implies the more general one, and the order of these three tests lets
        // the bits cascade: alt-text alone gains alternate, then ordered, then the plain array bit
        // that IsArray() looks at.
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
    // The URI flag follows the latest call, so setting a value without it turns a former URI into
    // plain text.
    node->options = (node->options & ~kXMP_PropValueIsURI) | (options & kXMP_PropValueIsURI);
}

// "name/prefix:field" (or "name/?prefix:qual") in the tree's own names; false when the tree
// can hold no such name, which only a lookup may meet.
bool TreeSubPath(XMPTree& tree, const char* name, const char* separator, const char* ns, const char* local, bool create,
                 std::string* path)
{
    if (!name || !*name)
        Throw(kXMPErr_BadXPath, "Empty property name");
    std::string qname;
    // With create the tree may adopt a URI known only to the registry; without it the tree stays
    // unchanged, and on false *path is not written.
    if (!QualifyNameIn(tree, ns, local, create, &qname))
        return false;
    *path = std::string(name) + separator + qname;
    return true;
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
    // Taken before the removal, because the parent owns the node.
    XMPNode* parent = node->parent;
    if (node->options & kXMP_PropIsQualifier) {
        parent->RemoveQualifier(node);
        return;
    }
    parent->RemoveChild(node);
    // A schema node goes with its last property, so that no empty schema stays under the root.
    if (parent->options & kXMP_SchemaNode && parent->children.empty())
        tree.root.RemoveChild(parent);
}

}  // namespace

bool TXMPMeta::GetProperty(const char* ns, const char* name, std::string* value, uint32_t* options) const
{
    XMPNode* node = FindNode(*tree_, ns, name, false);
    if (!node)
        return false;
    // A composite node also counts as found; its value is empty and its options tell the kind.
    // When nothing is found the outputs are left untouched.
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
    if (!TreeSubPath(*tree_, structName, "/", fieldNS, fieldName, false, &path))
        return false;
    return GetProperty(ns, path.c_str(), value, options);
}

void TXMPMeta::SetStructField(const char* ns, const char* structName, const char* fieldNS, const char* fieldName,
                              const std::string& value, uint32_t options)
{
    std::string path;
    TreeSubPath(*tree_, structName, "/", fieldNS, fieldName, true, &path);
    SetProperty(ns, path.c_str(), value, options);
}

void TXMPMeta::DeleteStructField(const char* ns, const char* structName, const char* fieldNS, const char* fieldName)
{
    std::string path;
    if (TreeSubPath(*tree_, structName, "/", fieldNS, fieldName, false, &path))
        DeleteProperty(ns, path.c_str());
}

bool TXMPMeta::GetArrayItem(const char* ns, const char* arrayName, int32_t index, std::string* value,
                            uint32_t* options) const
{
    std::string path;
    TXMPUtils::ComposeArrayItemPath(ns, arrayName, index, &path);
    return GetProperty(ns, path.c_str(), value, options);
}

void TXMPMeta::AppendArrayItem(const char* ns, const char* arrayName, uint32_t arrayOptions, const std::string& value,
                               uint32_t itemOptions)
{
    XMPNode* array = FindNode(*tree_, ns, arrayName, false);
    if (!array) {
        uint32_t kind = arrayOptions & kXMP_PropCompositeMask;
        // Checked before anything is created, so a refused call leaves no stray node. The array
        // bit itself must be given, as the implied bits are only added later by AssignValue. For
        // an array that already exists, arrayOptions is ignored.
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

namespace {

using platform::os::LowerASCII;

std::string ItemLang(const XMPNode& item)
{
    XMPNode* q = item.FindQualifier("xml:lang");
    return q ? LowerASCII(q->value) : std::string();
}

// Expects lang in lower case already. An empty lang matches the first item that has no xml:lang or
// an empty one.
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
    std::string lang = LowerASCII(specificLang ? specificLang : "");
    // Tries the exact language, then x-default, then the first item. There is no partial match:
    // asking for "en-US" among "x-default" and "en" gives the x-default text.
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
    // A property just created is simple and empty, so it becomes an alt-text array here; an
    // existing empty one is converted too, while one with text fails the next test.
    if (array->IsSimple() && array->value.empty())
        AssignValue(array, "", kXMP_PropArrayIsAltText);
    if (!array->IsArray())
        Throw(kXMPErr_BadXPath, "Localized text must be an alternative array");
    std::string lang = specificLang && *specificLang ? specificLang : "x-default";
    XMPNode* item = FindLangItem(*array, LowerASCII(lang));
    if (!item) {
        item = array->AddChild("[]", "", 0);
        item->AddQualifier("xml:lang", kXMP_NS_XML, lang);
        if (lang == "x-default" && array->children.size() > 1) {
            // Moves the new last item to the front, where x-default belongs. Only the owning
            // pointers move, so item stays valid, but the positions in the name index do not.
            std::rotate(array->children.begin(), array->children.end() - 1, array->children.end());
            array->ChildrenChanged();
        }
    }
    item->value = value;
    // The default item follows the first language set when it held the same text.
    XMPNode* def = FindLangItem(*array, "x-default");
    // Setting "fr" to "Bonjour" in an empty array gives x-default and fr, in that order, both
    // "Bonjour". Adding "de" later finds a default and leaves it alone.
    if (!def && lang != "x-default") {
        def = array->AddChild("[]", "", 0);
        def->AddQualifier("xml:lang", kXMP_NS_XML, "x-default");
        def->value = value;
        std::rotate(array->children.begin(), array->children.end() - 1, array->children.end());
        array->ChildrenChanged();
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

// Asks this tree's namespaces before the registry, unlike the static GetNamespaceURI, which sees
// only the registry. The prefix may come with or without its colon.
bool TXMPMeta::LookupNamespaceURI(const char* prefix, std::string* uri) const
{
    if (!prefix)
        return false;
    std::string p = prefix;
    if (!p.empty() && p.back() == ':')
        p.pop_back();
    return tree_->namespaces.UriFor(p, uri);
}

bool TXMPMeta::LookupNamespacePrefix(const char* uri, std::string* prefix) const
{
    std::string p;
    if (!uri || !tree_->namespaces.PrefixFor(uri, &p))
        return false;
    if (prefix)
        *prefix = p + ":";
    return true;
}

bool TXMPMeta::RegisterNamespace(const char* uri, const char* suggestedPrefix, std::string* registeredPrefix)
{
    std::string before;
    // Asked before Register, which would make the URI known in any case.
    bool had = registry::PrefixForUri(uri ? uri : "", &before);
    std::string p = registry::Register(uri ? uri : "", suggestedPrefix ? suggestedPrefix : "");
    if (registeredPrefix)
        *registeredPrefix = p + ":";
    std::string wanted = suggestedPrefix ? suggestedPrefix : "";
    if (!wanted.empty() && wanted.back() == ':')
        wanted.pop_back();
    // True when the URI ends up under the suggested prefix. A URI already registered as "dc" and
    // suggested as "dcx:" keeps "dc" and answers false.
    return had ? before == wanted : p == wanted;
}

void TXMPMeta::ParseFromBuffer(const char* buffer, size_t length, uint32_t options)
{
    XMPTree& t = *tree_;
    constexpr size_t kMaxPacket = 64u << 20;  // far above any real packet
    // The cap covers all pieces together. Testing length first keeps the subtraction from
    // wrapping: with 40 MiB pending and 30 MiB arriving, 40 > 64 - 30 refuses the packet. The
    // buffered pieces are dropped, so the next parse starts afresh.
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
    // Emptied before parsing, so that if ParseRDF throws, the old text is not put in front of the
    // next packet.
    text.swap(t.pending);
    t.pendingParse = false;
    ParseRDF(t, text.data(), text.size());
}

void TXMPMeta::SerializeToBuffer(std::string* out, uint32_t options, uint32_t padding, const char* newline,
                                 const char* indent, int32_t baseIndent) const
{
    // Null newline or indent selects the default; an empty string is passed on as it is.
    SerializeTree(*tree_, out, options, padding, newline ? newline : "\n", indent ? indent : " ", baseIndent);
}

}  // namespace kvxmp

// Inner data model of the XMP toolkit: a tree of nodes under schema nodes, the namespace
// registry and the path follower. Not for callers outside platform/xmp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/xmp/XMPCore.h"

namespace kvxmp {

struct XMPNode {
    std::string name;   // "prefix:local"; "[]" for array items; the URI for schema nodes
    std::string ns;     // namespace URI of the name (empty for array items)
    std::string value;  // text of a simple node; the prefix for schema nodes
    uint32_t options = 0;
    XMPNode* parent = nullptr;
    std::vector<std::unique_ptr<XMPNode>> children;
    std::vector<std::unique_ptr<XMPNode>> qualifiers;

    XMPNode(XMPNode* p, std::string n, std::string uri, uint32_t opts)
        : name(std::move(n)), ns(std::move(uri)), options(opts), parent(p)
    {
    }

    bool IsArray() const { return options & kXMP_PropValueIsArray; }
    bool IsStruct() const { return options & kXMP_PropValueIsStruct; }
    bool IsSimple() const { return !(options & kXMP_PropCompositeMask); }
    // The first child of that name. Nodes with many children look names up in a hash index.
    XMPNode* FindChild(const std::string& qname) const;
    XMPNode* FindQualifier(const std::string& qname) const;
    XMPNode* AddChild(std::string qname, std::string uri, uint32_t opts);
    XMPNode* AppendChild(std::unique_ptr<XMPNode> child);  // becomes this node's child
    XMPNode* AddQualifier(std::string qname, std::string uri, std::string value);
    std::unique_ptr<XMPNode> CloneTree(XMPNode* newParent) const;
    void RemoveChild(const XMPNode* child);
    void RemoveQualifier(const XMPNode* qual);
    void FixQualifierFlags();
    // Must follow any change of `children` made other than through AddChild/AppendChild, so that the
    // index is rebuilt (the index also rebuilds when it finds itself out of step).
    void ChildrenChanged() { childIndex.reset(); }

private:
    mutable std::unique_ptr<std::unordered_map<std::string, size_t>> childIndex;
    mutable size_t indexedCount = 0;
    void RebuildIndex() const;
};

// The namespaces of one tree: those its packet declared, scoped to the tree so that a
// parse registers nothing process-wide, over the process-wide registry. A prefix of the
// tree's own never equals one the registry had when the tree took it; the registry never
// changes a prefix it gave, so each name in a tree keeps its meaning.
class XMPNamespaces {
public:
    // The prefix (without ':') that names of uri carry in this tree. With adopt, a URI
    // known only to the registry is taken into the tree (under a derived prefix when the
    // registry's is one of the tree's own for another URI); without, false for such a URI.
    bool PrefixFor(const std::string& uri, std::string* prefix, bool adopt);
    bool PrefixFor(const std::string& uri, std::string* prefix) const;
    // The URI of a prefix (without ':'): the tree's own first, then the registry's.
    bool UriFor(const std::string& prefix, std::string* uri) const;
    // A namespace a packet declares: its known prefix, else the suggested one or one
    // derived from it that neither the tree nor the registry uses.
    std::string Declare(const std::string& uri, const std::string& suggested);
    void Clear();

private:
    std::string FreePrefix(const std::string& base);
    void Add(const std::string& prefix, const std::string& uri);

    std::unordered_map<std::string, std::string> prefixToUri_;
    std::unordered_map<std::string, std::string> uriToPrefix_;
    // Per base prefix, the next number to try: many URIs sharing one prefix cost one try each.
    std::unordered_map<std::string, uint32_t> nextSuffix_;
};

struct XMPTree {
    XMPNode root{nullptr, "", "", 0};
    XMPNamespaces namespaces;
    // Buffered text of a parse in several pieces.
    std::string pending;
    bool pendingParse = false;
    XMPNode* FindSchema(const std::string& uri) const { return root.FindChild(uri); }
    XMPNode* FindOrAddSchema(const std::string& uri);
    // A copy of a node of another tree whose names follow this tree's prefixes (a URI
    // unknown here is declared with the other tree's prefix as the suggestion).
    std::unique_ptr<XMPNode> Adopt(const XMPNode& node, XMPNode* newParent, const XMPTree& from);
};

// Namespace registry (process-wide, locked).
namespace registry {
void EnsureStandard();
bool UriForPrefix(const std::string& prefix, std::string* uri);  // prefix without ':'
bool PrefixForUri(const std::string& uri, std::string* prefix);  // prefix without ':'
// Registers uri with the suggested prefix, or a derived one when that is taken; answers the prefix.
std::string Register(const std::string& uri, const std::string& suggested);
// "base_n_" for n = 1, 2, ...: the form of a prefix derived from a taken one.
std::string DerivedPrefix(const std::string& base, uint32_t n);
// A suggested prefix without its ':', checked to be an XML name; throws BadXPath.
std::string CheckedPrefix(const std::string& suggested);
}  // namespace registry

// Counts the name comparisons, prefix tries and nodes written on this thread, so that
// tests can see the work of parsing, lookups and serialisation grow with the packet.
uint64_t& ModelWork();

// True once the thread's cancellation check answered true; asks it every few thousand calls.
bool CancelRequested();
// Throws kXMPErr_UserAbort when CancelRequested().
void PollCancel();

// An XML name without a colon; other names would make serialised packets unreadable.
bool IsXMLName(const std::string& s);

// Splits "prefix:local"; throws BadXPath when there is no prefix.
void SplitQName(const std::string& qname, std::string* prefix, std::string* local);
// "prefix:local" for a namespace URI and a local name; the URI must be registered.
std::string QualifyName(const char* ns, const char* local);
// The same in a tree's namespaces; the URI must be known to the tree or the registry. With
// adopt the tree takes the registry's URI; without, false when the tree can hold no such name.
bool QualifyNameIn(XMPTree& tree, const char* ns, const char* local, bool adopt, std::string* qname);

// Path following. With create, missing steps are made (struct fields, array items at count+1).
XMPNode* FindNode(XMPTree& tree, const char* schemaNS, const char* path, bool create, uint32_t leafOptions = 0);

// RDF/XML parse into the tree (merging), and serialisation.
void ParseRDF(XMPTree& tree, const char* data, size_t length);
void SerializeTree(const XMPTree& tree, std::string* out, uint32_t options, uint32_t padding,
                   const std::string& newline, const std::string& indent, int32_t baseIndent);

[[noreturn]] void Throw(int32_t id, const std::string& message);

}  // namespace kvxmp

// Inner data model of the XMP toolkit: a tree of nodes under schema nodes, the namespace
// registry and the path follower. Not for callers outside platform/xmp.
#pragma once

#include <memory>
#include <string>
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
    XMPNode* FindChild(const std::string& qname) const;
    XMPNode* FindQualifier(const std::string& qname) const;
    XMPNode* AddChild(std::string qname, std::string uri, uint32_t opts);
    XMPNode* AddQualifier(std::string qname, std::string uri, std::string value);
    std::unique_ptr<XMPNode> CloneTree(XMPNode* newParent) const;
    void RemoveChild(const XMPNode* child);
    void RemoveQualifier(const XMPNode* qual);
    void FixQualifierFlags();
};

struct XMPTree {
    XMPNode root{nullptr, "", "", 0};
    // Buffered text of a parse in several pieces.
    std::string pending;
    bool pendingParse = false;
    XMPNode* FindSchema(const std::string& uri) const { return root.FindChild(uri); }
    XMPNode* FindOrAddSchema(const std::string& uri);
};

// Namespace registry (process-wide, locked).
namespace registry {
void EnsureStandard();
bool UriForPrefix(const std::string& prefix, std::string* uri);  // prefix without ':'
bool PrefixForUri(const std::string& uri, std::string* prefix);  // prefix without ':'
// Registers uri with the suggested prefix, or a derived one when that is taken; answers the prefix.
std::string Register(const std::string& uri, const std::string& suggested);
}  // namespace registry

// An XML name without a colon; other names would make serialised packets unreadable.
bool IsXMLName(const std::string& s);

// Splits "prefix:local"; throws BadXPath when there is no prefix.
void SplitQName(const std::string& qname, std::string* prefix, std::string* local);
// "prefix:local" for a namespace URI and a local name; the URI must be registered.
std::string QualifyName(const char* ns, const char* local);

// Path following. With create, missing steps are made (struct fields, array items at count+1).
XMPNode* FindNode(XMPTree& tree, const char* schemaNS, const char* path, bool create, uint32_t leafOptions = 0);

// RDF/XML parse into the tree (merging), and serialisation.
void ParseRDF(XMPTree& tree, const char* data, size_t length);
void SerializeTree(const XMPTree& tree, std::string* out, uint32_t options, uint32_t padding,
                   const std::string& newline, const std::string& indent, int32_t baseIndent);

[[noreturn]] void Throw(int32_t id, const std::string& message);

}  // namespace kvxmp

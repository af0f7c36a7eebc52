// XMP data model: the nodes of a tree and the schema nodes under its root.
#include <algorithm>

#include "platform/xmp/XMPModel.h"

namespace kvxmp {

void Throw(int32_t id, const std::string& message)
{
    throw XMP_Error(id, message);
}

namespace {

// Below this many children a scan costs less than an index.
constexpr size_t kIndexFrom = 16;

}  // namespace

// Const because the index is only a cache. Array items all share the name [] and get no entry.
void XMPNode::RebuildIndex() const
{
    if (!childIndex)
        childIndex = std::make_unique<std::unordered_map<std::string, size_t>>();
    childIndex->clear();
    childIndex->reserve(children.size());
    for (size_t i = 0; i < children.size(); ++i) {
        ++ModelWork();
        if (children[i]->name != "[]")
            childIndex->emplace(children[i]->name, i);  // the first of a name stays
    }
    // Counts the unindexed items as well, because FindChild compares it with children.size() to
    // spot a stale index.
    indexedCount = children.size();
}

XMPNode* XMPNode::FindChild(const std::string& qname) const
{
    if (children.size() < kIndexFrom) {
        for (auto& c : children) {
            ++ModelWork();
            if (c->name == qname)
                return c.get();
        }
        return nullptr;
    }
    if (!childIndex || indexedCount != children.size())
        RebuildIndex();
    ++ModelWork();
    auto found = childIndex->find(qname);
    // A miss is final here: a swap that keeps the count equal goes unnoticed, so code that edits
    // children directly must call ChildrenChanged.
    if (found == childIndex->end())
        return nullptr;
    // A position that no longer holds the name means the children changed behind the index.
    if (found->second >= children.size() || children[found->second]->name != qname) {
        RebuildIndex();
        found = childIndex->find(qname);
        if (found == childIndex->end())
            return nullptr;
    }
    return children[found->second].get();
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
    return AppendChild(std::make_unique<XMPNode>(this, std::move(qname), std::move(uri), opts));
}

XMPNode* XMPNode::AppendChild(std::unique_ptr<XMPNode> child)
{
    child->parent = this;
    children.push_back(std::move(child));
    XMPNode* added = children.back().get();
    // Extends the index only if it was complete before the push: with 20 indexed and 21 children
    // now, 20 + 1 matches. Otherwise it stays stale until FindChild rebuilds it. emplace keeps the
    // first holder of a repeated name.
    if (childIndex && indexedCount + 1 == children.size()) {
        if (added->name != "[]")
            childIndex->emplace(added->name, children.size() - 1);
        indexedCount = children.size();
    }
    return added;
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
    // Adding only sets flags: no scan of the qualifiers, however many a node has.
    options |= kXMP_PropHasQualifiers;
    if (raw->name == "xml:lang")
        options |= kXMP_PropHasLang;
    else if (raw->name == "rdf:type")
        options |= kXMP_PropHasType;
    return raw;
}

// Deep copy that keeps flags and order. Names are copied verbatim, prefixes included, so a tree
// with other bindings needs XMPTree::Adopt instead. The clone starts without an index; FindChild
// builds one if needed.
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

// Matches by address and destroys the child with its whole subtree, so the caller's pointer
// dangles afterwards. A node that is not in the list removes nothing.
void XMPNode::RemoveChild(const XMPNode* child)
{
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [&](const std::unique_ptr<XMPNode>& c) { return c.get() == child; }),
                   children.end());
    ChildrenChanged();
}

void XMPNode::RemoveQualifier(const XMPNode* qual)
{
    qualifiers.erase(std::remove_if(qualifiers.begin(), qualifiers.end(),
                                    [&](const std::unique_ptr<XMPNode>& q) { return q.get() == qual; }),
                     qualifiers.end());
    // Recomputed from what is left, since another qualifier of the same name may remain.
    FixQualifierFlags();
}

// Also needed after qualifiers are moved in without AddQualifier, as the RDF parser does.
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
    // Only a URI unknown to both the tree and the registry throws, which is why the parser
    // declares a namespace before asking for its schema.
    if (!namespaces.PrefixFor(uri, &prefix, true))
        Throw(kXMPErr_BadSchema, "Unregistered schema namespace URI");
    // A schema node is named by its URI, and its prefix is held in value.
    XMPNode* s = root.AddChild(uri, uri, kXMP_SchemaNode);
    s->value = prefix;
    return s;
}

std::unique_ptr<XMPNode> XMPTree::Adopt(const XMPNode& node, XMPNode* newParent, const XMPTree& from)
{
    std::string name = node.name;
    // Nodes without a namespace, array items and schema nodes keep their names.
    if (!node.ns.empty() && name != "[]" && !(node.options & kXMP_SchemaNode)) {
        size_t colon = name.find(':');
        std::string prefix;
        if (!namespaces.PrefixFor(node.ns, &prefix, true)) {
            std::string theirs;
            // Suggests the prefix the source tree uses, then the one written in the name, then ns.
            if (!from.namespaces.PrefixFor(node.ns, &theirs))
                theirs = colon == std::string::npos ? "ns" : name.substr(0, colon);
            prefix = namespaces.Declare(node.ns, theirs);
        }
        // If ns:title comes from a tree where ns means A and this tree uses ns for B, the copy
        // becomes ns_1_:title, provided A has no prefix here yet and ns_1_ is free.
        name = prefix + ":" + (colon == std::string::npos ? name : name.substr(colon + 1));
    }
    auto n = std::make_unique<XMPNode>(newParent, std::move(name), node.ns, node.options);
    n->value = node.value;
    for (auto& c : node.children)
        n->children.push_back(Adopt(*c, n.get(), from));
    for (auto& q : node.qualifiers)
        n->qualifiers.push_back(Adopt(*q, n.get(), from));
    return n;
}

}  // namespace kvxmp

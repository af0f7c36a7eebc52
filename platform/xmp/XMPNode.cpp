// XMP data model: the nodes of a tree and the schema nodes under its root.
#include <algorithm>

#include "platform/xmp/XMPModel.h"

namespace kvxmp {

void Throw(int32_t id, const std::string& message)
{
    throw XMP_Error(id, message);
}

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

}  // namespace kvxmp

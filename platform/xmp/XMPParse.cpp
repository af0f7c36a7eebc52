// RDF/XML parsing of XMP packets on expat: a small element tree first, then the XMP model.
// Packets are outside input: DOCTYPE and entity declarations are refused, and depth,
// size and the count of elements, attributes and namespace declarations together are
// bounded.
#include <expat.h>

#include <algorithm>
#include <cstring>

#include "platform/xmp/XMPModel.h"

namespace kvxmp {
namespace {

constexpr int kMaxDepth = 200;
// Elements, attributes and namespace declarations together; real packets hold thousands.
// Expat keeps every distinct attribute name of a document in a table of its own, at a
// cost per name far above an element's, so this bounds its time as well as ours.
constexpr size_t kMaxItems = 250000;
constexpr char kSep = '\x01';

struct XAttr {
    std::string uri, local, prefix, value;
};

struct XElem {
    std::string uri, local, prefix;
    std::vector<XAttr> attrs;
    std::string text;
    std::vector<std::unique_ptr<XElem>> kids;
    bool Is(const char* ns, const char* name) const { return uri == ns && local == name; }
    bool IsRDF(const char* name) const { return Is(kXMP_NS_RDF, name); }
};

void SplitTriplet(const char* s, std::string* uri, std::string* local, std::string* prefix)
{
    const char* a = std::strchr(s, kSep);
    if (!a) {
        uri->clear();
        *local = s;
        prefix->clear();
        return;
    }
    uri->assign(s, a - s);
    const char* b = std::strchr(a + 1, kSep);
    if (!b) {
        local->assign(a + 1);
        prefix->clear();
        return;
    }
    local->assign(a + 1, b - a - 1);
    prefix->assign(b + 1);
}

struct Builder {
    XML_Parser parser = nullptr;
    std::unique_ptr<XElem> root;
    std::vector<XElem*> stack;
    size_t elements = 0;
    std::string failure;  // set when we stopped the parser ourselves
    bool cancelled = false;

    void Stop(const char* why)
    {
        if (failure.empty())
            failure = why;
        XML_StopParser(parser, XML_FALSE);
    }
};

void OnStart(void* ud, const XML_Char* name, const XML_Char** atts)
{
    auto* b = static_cast<Builder*>(ud);
    if (b->stack.size() >= static_cast<size_t>(kMaxDepth))
        return b->Stop("XML nesting too deep");
    size_t attributes = 0;
    while (atts[attributes])
        attributes += 2;
    b->elements += 1 + attributes / 2;
    if (b->elements > kMaxItems)
        return b->Stop("Too many XML elements and attributes");
    if (CancelRequested()) {
        b->cancelled = true;
        return b->Stop("Cancelled");
    }
    auto e = std::make_unique<XElem>();
    SplitTriplet(name, &e->uri, &e->local, &e->prefix);
    e->attrs.resize(attributes / 2);
    for (size_t i = 0; atts[i]; i += 2) {
        XAttr& a = e->attrs[i / 2];
        SplitTriplet(atts[i], &a.uri, &a.local, &a.prefix);
        a.value = atts[i + 1];
    }
    XElem* raw = e.get();
    if (b->stack.empty()) {
        if (b->root)
            return b->Stop("More than one root element");
        b->root = std::move(e);
    } else {
        b->stack.back()->kids.push_back(std::move(e));
    }
    b->stack.push_back(raw);
}

void OnEnd(void* ud, const XML_Char*)
{
    auto* b = static_cast<Builder*>(ud);
    if (!b->stack.empty())
        b->stack.pop_back();
}

void OnText(void* ud, const XML_Char* s, int len)
{
    auto* b = static_cast<Builder*>(ud);
    if (!b->stack.empty())
        b->stack.back()->text.append(s, static_cast<size_t>(len));
}

void OnDoctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    static_cast<Builder*>(ud)->Stop("DOCTYPE declarations are not allowed in XMP");
}

void OnEntityDecl(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                  const XML_Char*, const XML_Char*)
{
    static_cast<Builder*>(ud)->Stop("Entity declarations are not allowed in XMP");
}

// Skips to just past `end`, or to the end of the text.
const char* SkipPast(const char* p, const char* stop, const char* end)
{
    const size_t n = std::strlen(end);
    for (;;) {
        const char* hit = static_cast<const char*>(std::memchr(p, end[0], static_cast<size_t>(stop - p)));
        if (!hit || static_cast<size_t>(stop - hit) < n)
            return stop;
        if (std::memcmp(hit, end, n) == 0)
            return hit + n;
        p = hit + 1;
    }
}

// An upper bound of the elements, attributes and namespace declarations that expat would
// report, found by a look at the markup alone: each start tag counts one, and each '='
// outside quotes within it one more. Stops counting past limit. Expat handles a whole
// start tag before any handler of ours runs, so a tag of a million attributes has to be
// refused before expat sees it.
size_t CountMarkupItems(const char* p, const char* stop, size_t limit)
{
    size_t items = 0;
    while (items <= limit) {
        p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(stop - p)));
        if (!p || ++p == stop)
            break;
        if (*p == '?') {
            p = SkipPast(p, stop, "?>");
        } else if (*p == '!') {
            if (stop - p >= 3 && std::memcmp(p, "!--", 3) == 0)
                p = SkipPast(p + 3, stop, "-->");
            else if (stop - p >= 8 && std::memcmp(p, "![CDATA[", 8) == 0)
                p = SkipPast(p + 8, stop, "]]>");
            else
                p = SkipPast(p, stop, ">");  // a declaration: expat's handlers refuse it
        } else if (*p == '/') {
            p = SkipPast(p, stop, ">");
        } else {
            ++items;
            char quote = 0;
            for (; p != stop; ++p) {
                const char c = *p;
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    ++items;
                } else if (c == '>') {
                    break;
                }
            }
        }
    }
    return items;
}

std::unique_ptr<XElem> ParseXML(const char* data, size_t length)
{
    if (length > static_cast<size_t>(INT32_MAX))
        Throw(kXMPErr_BadXML, "XMP packet too large");
    if (CountMarkupItems(data, data + length, kMaxItems) > kMaxItems)
        Throw(kXMPErr_BadXML, "Too many XML elements and attributes");
    Builder b;
    b.parser = XML_ParserCreateNS(nullptr, kSep);
    if (!b.parser)
        Throw(kXMPErr_NoMemory, "Cannot create the XML parser");
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> guard(b.parser, XML_ParserFree);
    XML_SetReturnNSTriplet(b.parser, 1);
    XML_SetUserData(b.parser, &b);
    XML_SetElementHandler(b.parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(b.parser, OnText);
    XML_SetStartDoctypeDeclHandler(b.parser, OnDoctype);
    XML_SetEntityDeclHandler(b.parser, OnEntityDecl);
    XML_SetParamEntityParsing(b.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_Status st = XML_Parse(b.parser, data, static_cast<int>(length), XML_TRUE);
    if (b.cancelled)
        Throw(kXMPErr_UserAbort, "XMP parsing cancelled");
    if (!b.failure.empty())
        Throw(kXMPErr_BadXML, b.failure);
    if (st != XML_STATUS_OK) {
        std::string msg = "XML parsing failure: ";
        msg += XML_ErrorString(XML_GetErrorCode(b.parser));
        msg += " at line " + std::to_string(XML_GetCurrentLineNumber(b.parser));
        Throw(kXMPErr_BadXML, msg);
    }
    return std::move(b.root);
}

// ---------------------------------------------------------------------------------------------
// RDF to the XMP model

[[noreturn]] void BadRDF(const std::string& why)
{
    Throw(kXMPErr_BadRDF, why);
}

bool IsWhite(const std::string& s)
{
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return false;
    return true;
}

// Names take the packet's prefixes in the tree's own namespaces: nothing is registered
// process-wide by a parse.
std::string QNameFor(XMPNamespaces& names, const std::string& uri, const std::string& local, const std::string& prefix)
{
    if (uri.empty())
        BadRDF("Property without a namespace: " + local);
    std::string p = names.Declare(uri, prefix.empty() ? "ns" : prefix);
    return p + ":" + local;
}

// Attributes of RDF's own syntax that carry no property.
bool IsSyntaxAttr(const XAttr& a)
{
    if (a.uri.empty())
        return true;  // legacy unqualified "about" and the like
    if (a.uri != kXMP_NS_RDF)
        return false;
    return a.local == "about" || a.local == "ID" || a.local == "nodeID" || a.local == "datatype" ||
           a.local == "bagID" || a.local == "aboutEach" || a.local == "aboutEachPrefix";
}

bool IsLangAttr(const XAttr& a)
{
    return a.uri == kXMP_NS_XML && a.local == "lang";
}

XMPNode* AddNamedChild(XMPNode* parent, std::string qname, const std::string& uri)
{
    if (qname != "[]" && parent->FindChild(qname))
        Throw(kXMPErr_BadXMP, "Duplicate property or field: " + qname);
    return parent->AddChild(std::move(qname), uri, 0);
}

void ParsePropertyElement(XMPNamespaces& names, XMPNode* parent, const XElem& e, int depth);

void MakeArray(XMPNamespaces& names, XMPNode* node, const XElem& arr, int depth)
{
    uint32_t opts = kXMP_PropValueIsArray;
    if (arr.local == "Seq")
        opts |= kXMP_PropArrayIsOrdered;
    if (arr.local == "Alt")
        opts |= kXMP_PropArrayIsOrdered | kXMP_PropArrayIsAlternate;
    node->options |= opts;
    for (auto& li : arr.kids) {
        if (!li->IsRDF("li"))
            BadRDF("Array items must be rdf:li elements");
        ParsePropertyElement(names, node, *li, depth + 1);
    }
    if (!(opts & kXMP_PropArrayIsAlternate) || node->children.empty())
        return;
    for (auto& item : node->children)
        if (!(item->options & kXMP_PropHasLang))
            return;
    node->options |= kXMP_PropArrayIsAltText;
}

// Turns the fields of a struct that holds rdf:value into the node's value and qualifiers.
void FoldRdfValue(XMPNode* node)
{
    XMPNode* v = node->FindChild("rdf:value");
    if (!v)
        return;
    node->value = v->value;
    node->options =
        (node->options & ~kXMP_PropCompositeMask) | (v->options & (kXMP_PropValueIsURI | kXMP_PropCompositeMask));
    std::vector<std::unique_ptr<XMPNode>> fields;
    fields.swap(node->children);
    node->ChildrenChanged();
    // A composite value (a struct or array with qualifiers) brings its own children.
    for (auto& c : v->children) {
        c->parent = node;
        node->children.push_back(std::move(c));
    }
    for (auto& f : fields) {
        if (f.get() == v)
            continue;
        f->options |= kXMP_PropIsQualifier;
        f->parent = node;
        if (f->name == "xml:lang")
            node->qualifiers.insert(node->qualifiers.begin(), std::move(f));
        else
            node->qualifiers.push_back(std::move(f));
    }
    for (auto& q : v->qualifiers)
        node->AddQualifier(q->name, q->ns, q->value);
    node->FixQualifierFlags();
}

// Attributes as fields of a struct (or, later, as qualifiers through FoldRdfValue).
void AddAttrFields(XMPNamespaces& names, XMPNode* node, const XElem& e)
{
    for (const XAttr& a : e.attrs) {
        if (IsSyntaxAttr(a) || IsLangAttr(a))
            continue;
        if (a.uri == kXMP_NS_RDF && a.local != "value") {
            if (a.local == "resource" || a.local == "parseType")
                continue;
            BadRDF("Unexpected RDF attribute: rdf:" + a.local);
        }
        XMPNode* f = AddNamedChild(node, QNameFor(names, a.uri, a.local, a.prefix), a.uri);
        f->value = a.value;
    }
}

void ParseNodeElement(XMPNamespaces& names, XMPNode* node, const XElem& d, int depth)
{
    node->options |= kXMP_PropValueIsStruct;
    AddAttrFields(names, node, d);
    for (auto& k : d.kids)
        ParsePropertyElement(names, node, *k, depth + 1);
    if (!d.IsRDF("Description"))
        node->AddQualifier("rdf:type", kXMP_NS_RDF, d.uri + d.local);
    FoldRdfValue(node);
}

const XAttr* FindAttr(const XElem& e, const char* ns, const char* local)
{
    for (const XAttr& a : e.attrs)
        if (a.uri == ns && a.local == local)
            return &a;
    return nullptr;
}

void ParsePropertyElement(XMPNamespaces& names, XMPNode* parent, const XElem& e, int depth)
{
    PollCancel();
    if (depth > kMaxDepth)
        BadRDF("RDF nesting too deep");
    bool isItem = e.IsRDF("li");
    if (isItem && !parent->IsArray())
        BadRDF("rdf:li outside an array");
    if (!isItem && parent->IsArray())
        BadRDF("Array items must be rdf:li elements");
    std::string qname = isItem ? std::string("[]") : QNameFor(names, e.uri, e.local, e.prefix);
    XMPNode* node = AddNamedChild(parent, qname, isItem ? std::string() : e.uri);
    if (const XAttr* lang = FindAttr(e, kXMP_NS_XML, "lang"))
        node->AddQualifier("xml:lang", kXMP_NS_XML, lang->value);
    const XAttr* parseType = FindAttr(e, kXMP_NS_RDF, "parseType");
    const XAttr* resource = FindAttr(e, kXMP_NS_RDF, "resource");
    if (parseType) {
        if (parseType->value != "Resource")
            BadRDF("Unsupported rdf:parseType " + parseType->value);
        if (!IsWhite(e.text))
            BadRDF("Text inside a resource property");
        node->options |= kXMP_PropValueIsStruct;
        AddAttrFields(names, node, e);
        for (auto& k : e.kids)
            ParsePropertyElement(names, node, *k, depth + 1);
        FoldRdfValue(node);
        return;
    }
    if (!e.kids.empty()) {
        if (!IsWhite(e.text))
            BadRDF("Mixed text and elements in a property");
        if (e.kids.size() != 1)
            BadRDF("A property holds more than one node element");
        const XElem& child = *e.kids.front();
        if (child.IsRDF("Bag") || child.IsRDF("Seq") || child.IsRDF("Alt"))
            return MakeArray(names, node, child, depth + 1);
        return ParseNodeElement(names, node, child, depth + 1);
    }
    if (resource) {
        node->value = resource->value;
        node->options |= kXMP_PropValueIsURI;
        AddAttrFields(names, node, e);
        for (auto& f : node->children) {
            f->options |= kXMP_PropIsQualifier;
            node->qualifiers.push_back(std::move(f));
        }
        node->children.clear();
        node->ChildrenChanged();
        node->FixQualifierFlags();
        return;
    }
    bool propertyAttrs = false;
    for (const XAttr& a : e.attrs)
        if (!IsSyntaxAttr(a) && !IsLangAttr(a))
            propertyAttrs = true;
    if (propertyAttrs && e.text.empty()) {
        // An empty element with property attributes is a struct (or a value with qualifiers).
        node->options |= kXMP_PropValueIsStruct;
        AddAttrFields(names, node, e);
        FoldRdfValue(node);
        return;
    }
    node->value = e.text;
}

void ParseDescription(XMPTree& tree, const XElem& d)
{
    if (!d.IsRDF("Description"))
        BadRDF("Top-level RDF nodes must be rdf:Description");
    // Properties written as attributes mostly follow one another in one namespace: its
    // prefix and schema are looked up once for the run.
    const XAttr* run = nullptr;
    std::string prefix;
    XMPNode* schema = nullptr;
    for (const XAttr& a : d.attrs) {
        if (IsSyntaxAttr(a) || IsLangAttr(a))
            continue;
        if (a.uri == kXMP_NS_RDF)
            BadRDF("Unexpected RDF attribute on rdf:Description: rdf:" + a.local);
        if (!run || run->uri != a.uri || run->prefix != a.prefix) {
            const std::string qname = QNameFor(tree.namespaces, a.uri, a.local, a.prefix);
            prefix = qname.substr(0, qname.size() - a.local.size());
            schema = tree.FindOrAddSchema(a.uri);
            run = &a;
        }
        XMPNode* prop = AddNamedChild(schema, prefix + a.local, a.uri);
        prop->value = a.value;
    }
    for (auto& k : d.kids) {
        if (k->uri.empty())
            BadRDF("Property without a namespace: " + k->local);
        QNameFor(tree.namespaces, k->uri, k->local, k->prefix);  // declares the prefix before the schema is made
        XMPNode* schema = tree.FindOrAddSchema(k->uri);
        ParsePropertyElement(tree.namespaces, schema, *k, 1);
    }
}

const XElem* FindRDF(const XElem& e, int depth)
{
    if (e.IsRDF("RDF"))
        return &e;
    if (depth > 3)
        return nullptr;  // rdf:RDF sits at the root or inside x:xmpmeta
    for (auto& k : e.kids)
        if (const XElem* r = FindRDF(*k, depth + 1))
            return r;
    return nullptr;
}

void DropEmptySchemas(XMPTree& tree)
{
    auto& s = tree.root.children;
    s.erase(std::remove_if(s.begin(), s.end(), [](const std::unique_ptr<XMPNode>& n) { return n->children.empty(); }),
            s.end());
    tree.root.ChildrenChanged();
}

}  // namespace

void ParseRDF(XMPTree& tree, const char* data, size_t length)
{
    tree.root.children.clear();
    tree.root.ChildrenChanged();
    tree.namespaces.Clear();
    // Packets read from files may end in NUL bytes or padding.
    while (length > 0 && (data[length - 1] == '\0' || data[length - 1] == ' ' || data[length - 1] == '\n' ||
                          data[length - 1] == '\r' || data[length - 1] == '\t'))
        --length;
    if (length == 0)
        return;
    std::unique_ptr<XElem> root = ParseXML(data, length);
    if (!root)
        return;
    const XElem* rdf = FindRDF(*root, 0);
    if (!rdf)
        return;
    try {
        for (auto& d : rdf->kids)
            ParseDescription(tree, *d);
    } catch (...) {  // a failed parse leaves an empty tree, whatever stopped it; the error goes on
        tree.root.children.clear();
        tree.root.ChildrenChanged();
        tree.namespaces.Clear();
        throw;
    }
    DropEmptySchemas(tree);
}

}  // namespace kvxmp

// Paths: qualified names and the steps of a property path, followed through a tree.
#include <cctype>

#include "platform/xmp/XMPModel.h"

namespace kvxmp {

// Checks and builds qualified names, parses property paths and walks them through an XMPTree,
// creating what is missing when asked. FindNode drives the path work: it resolves the first name
// against the schema, has ParseSteps turn the rest into Step records, and applies those one at a
// time with FollowStep. A Resolver rewrites prefixed names into the prefix the tree itself uses,
// since nodes are looked up by prefixed name. Parsing ends before nodes are searched, so a
// malformed path throws even where the property does not exist.
bool IsXMLName(const std::string& s)
{
    if (s.empty())
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = s[i];
        // A digit, '-' or '.' may not come first, so x1 passes and 1x fails. Bytes from 0x80 up
        // pass unchecked, which admits UTF-8 letters. A colon fails, and SplitQName relies on
        // that.
        bool ok = std::isalpha(c) || c == '_' || c >= 0x80 || (i > 0 && (std::isdigit(c) || c == '-' || c == '.'));
        if (!ok)
            return false;
    }
    return true;
}

void SplitQName(const std::string& qname, std::string* prefix, std::string* local)
{
    size_t colon = qname.find(':');
    // A colon at either end leaves one part empty. Only the first colon splits, so a:b:c gives a
    // and b:c, and the name check below refuses the second part.
    if (colon == std::string::npos || colon == 0 || colon + 1 == qname.size())
        Throw(kXMPErr_BadXPath, "Name without a namespace prefix: " + qname);
    *prefix = qname.substr(0, colon);
    *local = qname.substr(colon + 1);
    if (!IsXMLName(*prefix) || !IsXMLName(*local))
        Throw(kXMPErr_BadXPath, "Not an XML name: " + qname);
}

namespace {

// A namespace URI and a local name that can make a qualified name; throws when not.
void CheckNameParts(const char* ns, const char* local)
{
    if (!ns || !*ns)
        Throw(kXMPErr_BadSchema, "Empty namespace URI");
    if (!local || !*local)
        Throw(kXMPErr_BadXPath, "Empty property name");
    if (!IsXMLName(local))
        Throw(kXMPErr_BadXPath, std::string("Not an XML name: ") + local);
}

}  // namespace

// Takes the prefix from the registry, for callers such as TXMPUtils that have no tree at hand;
// QualifyNameIn asks a tree for its own prefix instead.
std::string QualifyName(const char* ns, const char* local)
{
    CheckNameParts(ns, local);
    std::string prefix;
    if (!registry::PrefixForUri(ns, &prefix))
        Throw(kXMPErr_BadSchema, "Unregistered namespace URI");
    return prefix + ":" + local;
}

// Returns false, with *qname untouched, when the URI is registered but this tree has no prefix for
// it; throws when the registry does not know the URI either. Thus a lookup treats a name foreign
// to the tree as not found, not as an error.
bool QualifyNameIn(XMPTree& tree, const char* ns, const char* local, bool adopt, std::string* qname)
{
    CheckNameParts(ns, local);
    std::string prefix;
    if (!tree.namespaces.PrefixFor(ns, &prefix, adopt)) {
        if (!registry::PrefixForUri(ns, nullptr))
            Throw(kXMPErr_BadSchema, "Unregistered namespace URI");
        return false;
    }
    *qname = prefix + ":" + local;
    return true;
}

namespace {

// How one path step picks the next node: a field or qualifier by name, an array item by number or
// as the last, or the first item whose field or qualifier has a given value.
enum class StepKind { Field, Qualifier, Index, Last, FieldSelector, QualSelector };

struct Step {
    StepKind kind;
    std::string name;  // qualified name (field, qualifier, selector name)
    std::string ns;
    std::string value;  // selector value
    int64_t index = 0;
};

// Names in a path resolve in the tree's namespaces and come back in the tree's own form
// (the prefix the tree gives their URI); empty when the tree can hold no such name.
struct Resolver {
    XMPTree& tree;
    bool create;
    bool absent = false;

    std::string operator()(const std::string& qname, std::string* ns)
    {
        std::string prefix, local;
        SplitQName(qname, &prefix, &local);
        if (!tree.namespaces.UriFor(prefix, ns))
            Throw(kXMPErr_BadSchema, "Unknown namespace prefix: " + prefix);
        std::string own;
        // An unknown prefix has thrown by now, so this only notes that the tree cannot hold the
        // name. Parsing goes on with an empty name, and FindNode tests the flag once the whole
        // path has been checked.
        if (!QualifyNameIn(tree, ns->c_str(), local.c_str(), create, &own))
            absent = true;
        return own;
    }
};

size_t NameEnd(const std::string& p, size_t i)
{
    while (i < p.size() && p[i] != '/' && p[i] != '[' && p[i] != '=' && p[i] != ']')
        ++i;
    return i;
}

// Parses one bracket step and leaves *pos just past its ']'. The forms are [3], [last()],
// [ns:field="v"] and [?ns:qual="v"]; single quotes work as well.
Step ParseBracket(const std::string& p, size_t* pos, Resolver& resolve)
{
    size_t i = *pos + 1;  // after '['
    // For a selector this ']' may lie inside the quoted value, as in [a:b="x]y"], so that branch
    // finds its own closing bracket after scanning the quotes.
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
        // Nine digits keep the number below 1,000,000,000, so stoll cannot overflow.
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
        // For [?xml:lang="x"], counting from the '[', i is 1 and eq is 10: skipping '?' starts the
        // name at 2 and leaves 10 - 1 - 1 = 8 characters, xml:lang.
        s.name = resolve(p.substr(i + (qual ? 1 : 0), eq - i - (qual ? 1 : 0)), &s.ns);
        s.value = value;
    }
    *pos = close + 1;
    return s;
}

// Parses the steps after the first one.
std::vector<Step> ParseSteps(const std::string& p, size_t pos, Resolver& resolve)
{
    // After dc:a, the text [2]/?xml:lang becomes an Index step of 2 and a Qualifier step. A '/'
    // with nothing after it yields an empty name, which SplitQName refuses.
    std::vector<Step> steps;
    while (pos < p.size()) {
        if (p[pos] == '[') {
            steps.push_back(ParseBracket(p, &pos, resolve));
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
        s.name = resolve(p.substr(pos, end - pos), &s.ns);
        steps.push_back(s);
        pos = end;
    }
    return steps;
}

// Items count from 1. With create, an empty node that is not a struct becomes an ordered array,
// and the index just past the end appends: with two items [3] adds one, while [4] gives null.
// [last()] never appends, so on an empty array it finds nothing.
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

// Returns the first match in array order and never creates an item, even when the path is followed
// with create set.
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
            // Only a node with no value and no children may turn into a struct; otherwise data it
            // already holds would be mixed with fields.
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
    Resolver resolve{tree, create};
    // Without a prefix the name belongs to schemaNS. With one, the prefix decides the schema, and
    // a non-empty schemaNS must name the same URI.
    if (first.find(':') == std::string::npos) {
        if (!QualifyNameIn(tree, schemaNS, first.c_str(), create, &qname))
            resolve.absent = true;
    } else {
        std::string prefixUri;
        qname = resolve(first, &prefixUri);
        if (!uri.empty() && uri != prefixUri)
            Throw(kXMPErr_BadSchema, "Schema namespace and prefix differ");
        uri = prefixUri;
    }
    std::vector<Step> steps = ParseSteps(p, end, resolve);
    if (resolve.absent)
        return nullptr;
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
    // The array or struct form asked for is given only to a leaf that is still empty, so existing
    // content keeps its form.
    if (create && node->children.empty() && node->value.empty())
        node->options |= leafOptions & kXMP_PropCompositeMask;
    return node;
}

}  // namespace kvxmp

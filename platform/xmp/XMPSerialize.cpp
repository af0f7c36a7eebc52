// RDF/XML serialisation of the XMP model, with or without the packet wrapper.
#include <algorithm>
#include <set>

#include "platform/xmp/XMPModel.h"

namespace kvxmp {
namespace {

// Turns an XMPTree into RDF/XML text. SerializeTree checks the options, builds the whole packet in
// a local string through a Writer and moves it into the caller's string at the end, so a throw on
// the way leaves that string as it was. WriteRDF declares the namespaces, writes plain properties
// as attributes in compact form and hands the rest to WriteNode, which recurses through
// WriteContent and WriteQualified. Those two expect a start tag that is still open, so that they
// can add attributes to it.
constexpr const char* kPacketHeader = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
constexpr const char* kToolkitName = "Kalvenor XMP Core 1.0";

// Line breaks and tabs become character references in attributes because an XML parser would turn
// the raw ones into spaces. A carriage return needs one in element text too, where it would be
// read back as a line feed.
void AppendEscaped(std::string* out, const std::string& text, bool forAttr)
{
    for (char ch : text) {
        // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for control characters below
        // 0x20.
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '&': *out += "&amp;"; break;
            case '<': *out += "&lt;"; break;
            case '>': *out += "&gt;"; break;
            case '"': *out += forAttr ? "&quot;" : "\""; break;
            case '\r': *out += "&#xD;"; break;
            case '\n': *out += forAttr ? "&#xA;" : "\n"; break;
            case '\t': *out += forAttr ? "&#x9;" : "\t"; break;
            default:
                // XML 1.0 cannot carry other control characters at all.
                *out += c < 0x20 ? ' ' : ch;
        }
    }
}

// Where the output goes and how it is laid out. With newline and indent both empty, Line and Start
// write nothing, so the layout adds no line breaks of its own.
struct Writer {
    std::string* out;
    std::string newline;
    std::string indent;
    int32_t base;
    bool compact;

    void Line(int level)
    {
        *out += newline;
        for (int32_t i = 0; i < base + level; ++i)
            *out += indent;
    }
    // Attributes go on lines of their own, or after a space on a single line.
    void AttrBreak(int level)
    {
        if (newline.empty())
            *out += ' ';
        else
            Line(level);
    }
    void Start(int level)
    {
        for (int32_t i = 0; i < base + level; ++i)
            *out += indent;
    }
};

// Gathers the URIs used below a node, once each and sorted. The xml prefix is predefined and rdf
// is declared on rdf:RDF, so both are left out; nodes with an empty namespace, such as the array
// items FollowIndex adds, are passed over.
void CollectNamespaces(const XMPNode& node, std::set<std::string>* uris)
{
    if (!node.ns.empty() && node.ns != kXMP_NS_XML && node.ns != kXMP_NS_RDF)
        uris->insert(node.ns);
    for (auto& c : node.children)
        CollectNamespaces(*c, uris);
    for (auto& q : node.qualifiers)
        CollectNamespaces(*q, uris);
}

std::string PrefixOf(const XMPTree& tree, const std::string& uri)
{
    std::string p;
    if (!tree.namespaces.PrefixFor(uri, &p))
        Throw(kXMPErr_BadSerialize, "Unregistered namespace " + uri);
    return p;
}

void WriteNode(Writer& w, const XMPNode& node, const std::string& tag, int level);

bool OnlyLangQualifier(const XMPNode& node)
{
    return node.qualifiers.empty() || (node.qualifiers.size() == 1 && node.qualifiers[0]->name == "xml:lang");
}

void WriteLangAttr(Writer& w, const XMPNode& node)
{
    XMPNode* lang = node.FindQualifier("xml:lang");
    if (!lang)
        return;
    *w.out += " xml:lang=\"";
    AppendEscaped(w.out, lang->value, true);
    *w.out += "\"";
}

// The node's own content (value, fields or items) after its start tag is open.
void WriteContent(Writer& w, const XMPNode& node, const std::string& tag, int level)
{
    if (node.IsSimple()) {
        if (node.options & kXMP_PropValueIsURI) {
            *w.out += " rdf:resource=\"";
            AppendEscaped(w.out, node.value, true);
            *w.out += "\"/>";
            return;
        }
        *w.out += ">";
        // The value runs right up to the end tag: an indent or line break here would become part
        // of it when read back.
        AppendEscaped(w.out, node.value, false);
        *w.out += "</" + tag + ">";
        return;
    }
    if (node.IsStruct()) {
        if (node.children.empty()) {
            *w.out += " rdf:parseType=\"Resource\"/>";
            return;
        }
        *w.out += " rdf:parseType=\"Resource\">";
        for (auto& f : node.children) {
            w.Line(level + 1);
            WriteNode(w, *f, f->name, level + 1);
        }
        w.Line(level);
        *w.out += "</" + tag + ">";
        return;
    }
    // Alternate is tested first, so an array with both bits set is written as rdf:Alt; neither bit
    // gives rdf:Bag.
    const char* kind = (node.options & kXMP_PropArrayIsAlternate) ? "rdf:Alt"
                       : (node.options & kXMP_PropArrayIsOrdered) ? "rdf:Seq"
                                                                  : "rdf:Bag";
    *w.out += ">";
    w.Line(level + 1);
    if (node.children.empty()) {
        *w.out += std::string("<") + kind + "/>";
    } else {
        *w.out += std::string("<") + kind + ">";
        for (auto& item : node.children) {
            w.Line(level + 2);
            WriteNode(w, *item, "rdf:li", level + 2);
        }
        w.Line(level + 1);
        *w.out += std::string("</") + kind + ">";
    }
    w.Line(level);
    *w.out += "</" + tag + ">";
}

// A node with qualifiers beyond xml:lang: its value goes into rdf:value beside them.
void WriteQualified(Writer& w, const XMPNode& node, const std::string& tag, int level)
{
    *w.out += " rdf:parseType=\"Resource\">";
    w.Line(level + 1);
    *w.out += "<rdf:value";
    // The value is written as an rdf:value element by the same code as an unqualified one, so a
    // URI, struct or array works here as well. xml:lang already stands on the outer tag and is
    // skipped below.
    WriteContent(w, node, "rdf:value", level + 1);
    for (auto& q : node.qualifiers) {
        if (q->name == "xml:lang")
            continue;
        w.Line(level + 1);
        WriteNode(w, *q, q->name, level + 1);
    }
    w.Line(level);
    *w.out += "</" + tag + ">";
}

void WriteNode(Writer& w, const XMPNode& node, const std::string& tag, int level)
{
    PollCancel();
    ++ModelWork();
    *w.out += "<" + tag;
    WriteLangAttr(w, node);
    if (OnlyLangQualifier(node))
        WriteContent(w, node, tag, level);
    else
        WriteQualified(w, node, tag, level);
}

// An attribute holds only plain text, so a URI, which needs rdf:resource, and a qualified value
// stay elements.
bool IsAttributeProperty(const XMPNode& prop)
{
    return prop.IsSimple() && prop.qualifiers.empty() && !(prop.options & kXMP_PropValueIsURI);
}

void WriteRDF(Writer& w, const XMPTree& tree, int level)
{
    std::set<std::string> uris;
    for (auto& s : tree.root.children) {
        uris.insert(s->name);
        CollectNamespaces(*s, &uris);
    }
    *w.out += "<rdf:RDF xmlns:rdf=\"" + std::string(kXMP_NS_RDF) + "\">";
    w.Line(level + 1);
    *w.out += "<rdf:Description rdf:about=\"\"";
    // Declared on the one rdf:Description, the prefixes hold for each tag and attribute within it,
    // which is why the whole tree is scanned first.
    for (const std::string& uri : uris) {
        w.AttrBreak(level + 3);
        *w.out += "xmlns:" + PrefixOf(tree, uri) + "=\"";
        AppendEscaped(w.out, uri, true);
        *w.out += "\"";
    }
    bool anyElement = false;
    // First pass: attributes, which have to be out before the start tag closes. It also learns
    // whether the second pass has elements to write; if not, the tag closes itself.
    for (auto& s : tree.root.children) {
        for (auto& p : s->children) {
            if (!w.compact || !IsAttributeProperty(*p)) {
                anyElement = true;
                continue;
            }
            // These properties bypass WriteNode, so they poll and count here.
            PollCancel();
            ++ModelWork();
            w.AttrBreak(level + 3);
            *w.out += p->name + "=\"";
            AppendEscaped(w.out, p->value, true);
            *w.out += "\"";
        }
    }
    if (!anyElement) {
        *w.out += "/>";
    } else {
        *w.out += ">";
        for (auto& s : tree.root.children) {
            for (auto& p : s->children) {
                if (w.compact && IsAttributeProperty(*p))
                    continue;
                w.Line(level + 2);
                WriteNode(w, *p, p->name, level + 2);
            }
        }
        w.Line(level + 1);
        *w.out += "</rdf:Description>";
    }
    w.Line(level);
    *w.out += "</rdf:RDF>";
}

// Adds exactly count bytes, newlines included, in lines of up to 100. With a one-byte newline, 250
// gives 99 spaces and a break twice, then 49 spaces and a break. A remainder no longer than the
// newline becomes spaces only.
void AppendPadding(std::string* out, size_t count, const std::string& newline)
{
    if (newline.empty()) {
        out->append(count, ' ');
        return;
    }
    while (count > 0) {
        size_t line = std::min<size_t>(count, 100);
        if (line > newline.size()) {
            out->append(line - newline.size(), ' ');
            *out += newline;
        } else {
            out->append(line, ' ');
        }
        count -= line;
    }
}

}  // namespace

void SerializeTree(const XMPTree& tree, std::string* out, uint32_t options, uint32_t padding,
                   const std::string& newlineIn, const std::string& indentIn, int32_t baseIndent)
{
    if (!out)
        Throw(kXMPErr_BadParam, "No output string");
    bool omitFormatting = options & kXMP_OmitAllFormatting;
    Writer w{out, omitFormatting ? std::string() : newlineIn, omitFormatting ? std::string() : indentIn,
             baseIndent < 0 ? 0 : baseIndent, (options & kXMP_UseCompactFormat) != 0};
    bool wrapper = !(options & kXMP_OmitPacketWrapper);
    if (!wrapper && (padding != 0 || (options & kXMP_ExactPacketLength)))
        Throw(kXMPErr_BadOptions, "Padding needs the packet wrapper");
    std::string body;
    w.out = &body;
    if (wrapper) {
        w.Start(0);
        body += kPacketHeader;
        w.Line(0);
    }
    w.Start(0);
    body += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"" + std::string(kToolkitName) + "\">";
    w.Line(1);
    WriteRDF(w, tree, 1);
    w.Line(0);
    body += "</x:xmpmeta>";
    if (!wrapper) {
        *out = std::move(body);
        return;
    }
    body += w.newline;
    std::string trailer = (options & kXMP_ReadOnlyPacket) ? "<?xpacket end=\"r\"?>" : "<?xpacket end=\"w\"?>";
    size_t pad = padding == 0 ? 2048 : padding;
    // With the exact-length option, padding is the size of the whole packet in bytes: 4096 with
    // 3000 used leaves 1096 to fill. Without it, padding is the filler alone, and 0 stands for
    // 2048.
    if (options & kXMP_ExactPacketLength) {
        size_t used = body.size() + trailer.size();
        if (used > padding)
            Throw(kXMPErr_BadSerialize, "Packet does not fit the exact length");
        pad = padding - used;
    }
    AppendPadding(&body, pad, w.newline);
    body += trailer;
    *out = std::move(body);
}

}  // namespace kvxmp

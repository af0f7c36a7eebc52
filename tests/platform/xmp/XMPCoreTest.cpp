// The XMP core: parsing every RDF form writers use, paths, iteration, serialisation
// checked by xmllint and exiftool, conversions, and refusal of hostile XML.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "XMPTestUtil.h"
#include "platform/xmp/XMPCore.h"

using namespace kvxmp;
using kvxmp_test::Quote;
using kvxmp_test::RunTool;
using kvxmp_test::ScratchDir;

namespace {

// The body begins inside the still open start tag of rdf:Description, so the caller must close
// that tag. " xmp:Rating='4'>" adds an attribute, while "><xmp:Rating>4</xmp:Rating>" closes the
// tag and adds an element.
std::string Wrap(const std::string& descriptionBody, const std::string& extraNs = "")
{
    return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'"
           " xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:xmpGImg='http://ns.adobe.com/xap/1.0/g/img/'"
           " xmlns:tiff='http://ns.adobe.com/tiff/1.0/' xmlns:xmpidq='http://ns.adobe.com/xmp/Identifier/qual/1.0/'" +
           extraNs + descriptionBody + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// Collects path and value pairs from the whole object in iteration order, leaving out steps that
// have no path. Two results compared directly must therefore agree in order too; sort them first
// where order does not matter.
std::vector<std::pair<std::string, std::string>> Leaves(const TXMPMeta& m, uint32_t options = kXMPIter_JustLeafNodes)
{
    std::vector<std::pair<std::string, std::string>> out;
    TXMPIterator it(m, "", "", options);
    std::string ns, path, value;
    uint32_t opts;
    while (it.Next(&ns, &path, &value, &opts))
        if (!path.empty())
            out.emplace_back(path, value);
    return out;
}

// Parses the text and gives the id of the XMP_Error, or 0 when parsing succeeds. Any other
// exception goes on to the test and fails it.
int32_t ErrorId(const std::string& text)
{
    try {
        TXMPMeta m(text.data(), text.size());
    } catch (const XMP_Error& e) {
        return e.GetID();
    }
    return 0;
}

// A packet with what exiftool writes: language alternatives, arrays, structs, thumbnails.
std::string ExiftoolPacket(const ScratchDir& dir)
{
    std::string jpg = dir.File("src.jpg");
    std::string thumb = dir.File("thumb.jpg");
    // The picture is 16 by 8, matching the thumbnail width and height written below. The copy is
    // made beforehand so that its bytes can be compared with the decoded thumbnail later.
    EXPECT_EQ(
        0, RunTool("convert-im6.q16 -size 16x8 xc:green " + Quote(jpg) + " && cp " + Quote(jpg) + " " + Quote(thumb)));
    std::string xmp = dir.File("src.xmp");
    // In exiftool's syntax "#=" stores the raw number 6 instead of looking up a printed name, and
    // "<=" takes the value from the contents of a file.
    EXPECT_EQ(0, RunTool("exiftool -q -o " + Quote(xmp) +
                         " -xmp-dc:title=Hello -xmp-dc:title-de=Hallo -xmp-dc:subject=a -xmp-dc:subject=b"
                         " -xmp-xmp:Rating=3 '-xmp-tiff:Orientation#=6' -xmp:ThumbnailFormat=JPEG"
                         " -xmp:ThumbnailWidth=16 -xmp:ThumbnailHeight=8 '-xmp:ThumbnailImage<=" +
                         thumb +
                         "'"
                         " -xmp-dc:creator=Ann '-xmp-dc:description=a < b & c' -xmp-xmpMM:DerivedFromDocumentID=d1"
                         " -xmp-iptcCore:CreatorWorkEmail=a@b.c " +
                         Quote(jpg)));
    return kvxmp_test::ReadFile(xmp);
}

}  // namespace

TEST(XMPCore, ReadsExiftoolPacket)
{
    ScratchDir dir;
    std::string packet = ExiftoolPacket(dir);
    ASSERT_FALSE(packet.empty());
    TXMPMeta m(packet.data(), packet.size());
    std::string v;
    ASSERT_TRUE(m.GetLocalizedText(kXMP_NS_DC, "title", "", "de", nullptr, &v, nullptr));
    EXPECT_EQ("Hallo", v);
    // There is no French title, so the lookup falls back to the x-default item, "Hello", and still
    // answers true.
    ASSERT_TRUE(m.GetLocalizedText(kXMP_NS_DC, "title", "", "fr", nullptr, &v, nullptr));
    EXPECT_EQ("Hello", v);
    int32_t orientation = 0;
    ASSERT_TRUE(m.GetProperty_Int(kXMP_NS_TIFF, "Orientation", &orientation, nullptr));
    EXPECT_EQ(6, orientation);
    std::string item;
    // Array positions count from 1, so this is the first thumbnail.
    TXMPUtils::ComposeArrayItemPath(kXMP_NS_XMP, "Thumbnails", 1, &item);
    EXPECT_EQ("Thumbnails[1]", item);
    ASSERT_TRUE(m.GetStructField(kXMP_NS_XMP, item.c_str(), kXMP_NS_XMP_Image, "width", &v, nullptr));
    EXPECT_EQ(16, TXMPUtils::ConvertToInt(v.c_str()));
    ASSERT_TRUE(m.GetStructField(kXMP_NS_XMP, item.c_str(), kXMP_NS_XMP_Image, "image", &v, nullptr));
    std::string jpeg;
    // The packet carries the image as base64 text; decoding must give back the thumbnail file byte
    // for byte.
    TXMPUtils::DecodeFromBase64(v, &jpeg);
    EXPECT_EQ(kvxmp_test::ReadFile(dir.File("thumb.jpg")), jpeg);
    // The field selector that finds the JPEG thumbnail.
    std::string sel;
    // The selector names an item by the value of one of its fields instead of by its position. The
    // result is a path like any other and serves as the struct name in the next call.
    TXMPUtils::ComposeFieldSelector(kXMP_NS_XMP, "Thumbnails", kXMP_NS_XMP_Image, "format", "JPEG", &sel);
    EXPECT_TRUE(m.GetStructField(kXMP_NS_XMP, sel.c_str(), kXMP_NS_XMP_Image, "height", &v, nullptr));
    EXPECT_EQ("8", v);
    // The description is an array of language alternatives, so its text sits in item 1. The XML
    // escapes must be resolved in the value handed back.
    ASSERT_TRUE(m.GetProperty(kXMP_NS_DC, "description[1]", &v, nullptr));
    EXPECT_EQ("a < b & c", v);
}

TEST(XMPCore, IteratesLeavesWithCallerPathForms)
{
    ScratchDir dir;
    std::string packet = ExiftoolPacket(dir);
    TXMPMeta m(packet.data(), packet.size());
    std::map<std::string, std::string> leaves;
    // Looking up a missing key with [] yields an empty string and adds the key, so the checks on
    // presence or absence use count instead.
    for (auto& [p, v] : Leaves(m))
        leaves[p] = v;
    EXPECT_EQ("3", leaves["xmp:Rating"]);
    EXPECT_EQ("b", leaves["dc:subject[2]"]);
    // The x-default title comes first, which makes the German one item 2. Its language follows as
    // a leaf of its own, marked by "/?".
    EXPECT_EQ("Hallo", leaves["dc:title[2]"]);
    EXPECT_EQ("de", leaves["dc:title[2]/?xml:lang"]);
    EXPECT_EQ("JPEG", leaves["xmp:Thumbnails[1]/xmpGImg:format"]);
    EXPECT_EQ(1u, leaves.count("xmp:Thumbnails[1]/xmpGImg:image"));
    EXPECT_EQ("d1", leaves["xmpMM:DerivedFrom/stRef:documentID"]);
    EXPECT_EQ("a@b.c", leaves["Iptc4xmpCore:CreatorContactInfo/Iptc4xmpCore:CiEmailWork"]);
    EXPECT_EQ(0u, leaves.count("dc:subject"));  // arrays are no leaves
    // With qualifiers omitted, no path may contain the "/?" step that the first pass showed for
    // xml:lang.
    for (auto& [p, v] : Leaves(m, kXMPIter_JustLeafNodes | kXMPIter_OmitQualifiers))
        EXPECT_EQ(std::string::npos, p.find("/?")) << p;
    // Every prefix in a path is known to the registry.
    std::string uri;
    // The prefix is passed without its colon, and it is known although the test never registered
    // it.
    EXPECT_TRUE(TXMPMeta::GetNamespaceURI("stRef", &uri));
    EXPECT_EQ("http://ns.adobe.com/xap/1.0/sType/ResourceRef#", uri);
}

TEST(XMPCore, RoundTripIsWellFormedAndReadByExiftool)
{
    ScratchDir dir;
    std::string packet = ExiftoolPacket(dir);
    TXMPMeta m(packet.data(), packet.size());
    // Quotes of both kinds, angle brackets and an ampersand need escaping both as element text and
    // inside an attribute, the two places where the formats below put a simple value.
    m.SetProperty(kXMP_NS_XMP, "Label", "x\"<&>'y");
    // The rows vary the layout: full and compact, with and without the packet wrapper, and with
    // whitespace removed either by empty strings or by the option.
    struct Case {
        uint32_t options;
        const char* newline;
        const char* indent;
    } cases[] = {{0, "\n", " "},
                 {kXMP_UseCompactFormat, "\n", " "},
                 {kXMP_OmitPacketWrapper | kXMP_UseCompactFormat, "\n", " "},
                 {0, "", ""},
                 {kXMP_OmitAllFormatting, "\n", " "}};
    for (const Case& c : cases) {
        std::string out;
        m.SerializeToBuffer(&out, c.options, 0, c.newline, c.indent);
        std::string file = dir.File("out.xmp");
        kvxmp_test::WriteFile(file, out);
        // An outside parser judges whether the output is well formed, so a mistake shared by our
        // writer and our reader cannot hide.
        EXPECT_EQ(0, RunTool("xmllint --noout " + Quote(file))) << c.options;
        std::string shown;
        ASSERT_EQ(
            0,
            RunTool("exiftool -s3 -xmp-dc:title-de -xmp-xmp:Rating -xmp-xmp:Label -xmp-dc:Subject -xmp:ThumbnailWidth "
                    "-xmp-xmpMM:DerivedFromDocumentID " +
                        Quote(file),
                    &shown));
        // Values come in the order the tags were asked for, one to a line, with the array joined
        // as "a, b". The label must return with its special characters intact.
        EXPECT_EQ("Hallo\n3\nx\"<&>'y\na, b\n16\nd1\n", shown) << c.options;
        TXMPMeta again(out.data(), out.size());
        auto before = Leaves(m), after = Leaves(again);
        // Layouts may place properties in a different order, so both lists are sorted and only
        // paths and values have to agree.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(before, after) << c.options;
    }
}

TEST(XMPCore, AcceptsEveryRdfFormWritersUse)
{
    struct Case {
        const char* name;
        // A std::string with its own length, because the last case ends in three NUL bytes that a
        // plain C string would lose.
        std::string text;
        const char* path;
        const char* value;
    } cases[] = {
        {"attribute", Wrap(" xmp:Rating='4'>"), "xmp:Rating", "4"},
        {"element", Wrap("><xmp:Rating>4</xmp:Rating>"), "xmp:Rating", "4"},
        {"resource", Wrap("><xmp:BaseURL rdf:resource='http://a/'/>"), "xmp:BaseURL", "http://a/"},
        {"parseType", Wrap("><xmp:S rdf:parseType='Resource'><xmpGImg:width>5</xmpGImg:width></xmp:S>"),
         "xmp:S/xmpGImg:width", "5"},
        {"nested description", Wrap("><xmp:S><rdf:Description xmpGImg:width='6'/></xmp:S>"), "xmp:S/xmpGImg:width",
         "6"},
        {"nested description elements",
         Wrap("><xmp:S><rdf:Description><xmpGImg:width>7</xmpGImg:width></rdf:Description></xmp:S>"),
         "xmp:S/xmpGImg:width", "7"},
        {"empty element attributes", Wrap("><xmp:S xmpGImg:width='8'/>"), "xmp:S/xmpGImg:width", "8"},
        {"rdf:value",
         Wrap("><xmp:V><rdf:Description><rdf:value>9</rdf:value><xmpidq:Scheme>s</xmpidq:Scheme></rdf:Description></"
              "xmp:V>"),
         "xmp:V", "9"},
        {"rdf:value qualifier",
         Wrap("><xmp:V rdf:parseType='Resource'><rdf:value>9</rdf:value><xmpidq:Scheme>s</xmpidq:Scheme></xmp:V>"),
         "xmp:V/?xmpidq:Scheme", "s"},
        {"array of structs",
         Wrap("><xmp:A><rdf:Seq><rdf:li xmpGImg:width='1'/><rdf:li><rdf:Description "
              "xmpGImg:width='2'/></rdf:li></rdf:Seq></xmp:A>"),
         "xmp:A[2]/xmpGImg:width", "2"},
        {"lang alt", Wrap("><dc:title><rdf:Alt><rdf:li xml:lang='en'>E</rdf:li></rdf:Alt></dc:title>"),
         "dc:title[?xml:lang=\"en\"]", "E"},
        {"no xmpmeta",
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
         "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='1'/></rdf:RDF>",
         "xmp:Rating", "1"},
        {"old prefix",
         "<x:xapmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
         "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description about='' "
         "xmlns:xap='http://ns.adobe.com/xap/1.0/'><xap:Rating>2</xap:Rating></rdf:Description></rdf:RDF></x:xapmeta>",
         "xmp:Rating", "2"},
        {"two descriptions",
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
         "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='1'/><rdf:Description "
         "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Label='L'/></rdf:RDF>",
         "xmp:Label", "L"},
        {"unknown namespace", Wrap("><my:Thing xmlns:my='http://example.com/my/'>t</my:Thing>"), "my:Thing", "t"},
        {"trailing NULs",
         std::string("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>") + Wrap(" xmp:Rating='5'>") +
             "<?xpacket end='w'?>" + std::string(3, '\0'),
         "xmp:Rating", "5"},
    };
    // Each form must give the expected value at its path and then survive a round trip. For
    // instance, an rdf:value of 9 beside a Scheme becomes the value of xmp:V itself, with Scheme
    // as its qualifier. The xap prefix is read as xmp because both stand for the same namespace
    // URI.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TXMPMeta m;
        ASSERT_NO_THROW(m.ParseFromBuffer(c.text.data(), c.text.size()));
        std::string v;
        // No namespace is passed; the prefixes inside the path identify it.
        EXPECT_TRUE(m.GetProperty(nullptr, c.path, &v, nullptr));
        EXPECT_EQ(c.value, v);
        std::string out;
        m.SerializeToBuffer(&out);
        TXMPMeta again(out.data(), out.size());
        // The lists are not sorted here, so the default layout has to keep the order of the
        // properties as well.
        EXPECT_EQ(Leaves(m), Leaves(again));
    }
}

TEST(XMPCore, ParsesInPiecesAndEmptyBuffers)
{
    std::string text =
        Wrap("><xmp:Rating>4</xmp:Rating><dc:subject><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></dc:subject>");
    TXMPMeta m;
    // Pieces of seven bytes cut through tags and names, so the parser must carry its state from
    // call to call. The last piece is whatever remains: 16 bytes would come as 7, 7 and 2.
    for (size_t i = 0; i < text.size(); i += 7)
        m.ParseFromBuffer(text.data() + i, std::min<size_t>(7, text.size() - i), kXMP_ParseMoreBuffers);
    // A call without the flag for more buffers ends the document; it needs no bytes of its own.
    m.ParseFromBuffer(nullptr, 0, 0);
    std::string v;
    EXPECT_TRUE(m.GetProperty(kXMP_NS_XMP, "Rating", &v, nullptr));
    EXPECT_EQ("4", v);
    // An empty buffer gives an object without properties, not an error.
    TXMPMeta empty("", 0);
    EXPECT_TRUE(Leaves(empty).empty());
}

TEST(XMPCore, MalformedAndHostileXmlGiveBadXml)
{
    EXPECT_EQ(kXMPErr_BadXML, ErrorId("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF>"));
    EXPECT_EQ(kXMPErr_BadXML, ErrorId("<a><b></a>"));
    EXPECT_EQ(kXMPErr_BadXML, ErrorId("<!DOCTYPE x SYSTEM 'file:///etc/passwd'><x>&xxe;</x>"));
    std::string laughs = "<?xml version='1.0'?><!DOCTYPE l [<!ENTITY a 'aaaaaaaaaa'>";
    // Entities b to l are first declared with a run of ten ampersands as a placeholder, which the
    // next loop replaces by ten references to the entity before.
    for (int i = 1; i < 12; ++i)
        laughs += "<!ENTITY " + std::string(1, char('a' + i)) + " '" + std::string(10, '&') + "'>";
    for (int i = 1; i < 12; ++i) {
        std::string refs;
        for (int k = 0; k < 10; ++k)
            refs += "&" + std::string(1, char('a' + i - 1)) + ";";
        // The search finds the first run still left. A filled-in value such as "&a;&a;" holds no
        // ten ampersands in a row, so each pass moves on to the next entity. With ten characters
        // in a, b stands for 100 and l for 10 to the power of 12.
        laughs.replace(laughs.find(std::string(10, '&')), 10, refs);
    }
    laughs += "]><l>&l;</l>";
    // Expanding it would take a terabyte; refusing it takes moments of processor time.
    const double start = kvxmp_test::ThreadSeconds();
    EXPECT_EQ(kXMPErr_BadXML, ErrorId(laughs));
    // Processor time of this thread is measured, so a busy machine does not make the test fail.
    EXPECT_LT(kvxmp_test::ThreadSeconds() - start, 2.0);
    // The elements are never closed, so the text is malformed at any depth; the parser must answer
    // with an error and not run out of stack.
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<a>";
    EXPECT_EQ(kXMPErr_BadXML, ErrorId(deep));
    // This text is well-formed XML, but a Bag may hold only rdf:li elements, so the error is about
    // the RDF.
    EXPECT_EQ(kXMPErr_BadRDF, ErrorId(Wrap("><xmp:A><rdf:Bag><xmp:B/></rdf:Bag></xmp:A>")));
}

TEST(XMPCore, SetGetDeleteThroughPaths)
{
    TXMPMeta m;
    m.SetProperty(kXMP_NS_XMP, "Label", "L");
    m.SetProperty_Int(kXMP_NS_TIFF, "Orientation", 8);
    // The first options describe the array, which does not exist yet and is created by the call;
    // the last ones describe the new item, an empty struct.
    m.AppendArrayItem(kXMP_NS_XMP_PagedFile, "SwatchGroups", kXMP_PropArrayIsOrdered | kXMP_PropValueIsArray, "",
                      kXMP_PropValueIsStruct);
    std::string item, colorants;
    // The path means whichever item is last, here the only one, so the fields written through it
    // are read back below under index 1.
    TXMPUtils::ComposeArrayItemPath(kXMP_NS_XMP_PagedFile, "SwatchGroups", kXMP_ArrayLastItem, &item);
    m.SetStructField(kXMP_NS_XMP_PagedFile, item.c_str(), kXMP_NS_XMP_Graphics, "groupName", "G");
    // Paths nest: the composed item path is the parent of the field, and the result then serves as
    // an array name in its own right.
    TXMPUtils::ComposeStructFieldPath(kXMP_NS_XMP_PagedFile, item.c_str(), kXMP_NS_XMP_Graphics, "Colorants",
                                      &colorants);
    m.AppendArrayItem(kXMP_NS_XMP_PagedFile, colorants.c_str(), kXMP_PropArrayIsOrdered | kXMP_PropValueIsArray, "",
                      kXMP_PropValueIsStruct);
    m.SetStructField(kXMP_NS_XMP_PagedFile, (colorants + "[1]").c_str(), kXMP_NS_XMP_Graphics, "red", "255");
    // An item at count + 1 comes into being when its field is written.
    m.AppendArrayItem(kXMP_NS_XMP, "PageInfo", kXMP_PropArrayIsOrdered | kXMP_PropValueIsArray, "",
                      kXMP_PropValueIsStruct);
    m.SetStructField(kXMP_NS_XMP, "PageInfo[2]", kXMP_NS_XMP_Image, "format", "JPEG");
    EXPECT_EQ(2, m.CountArrayItems(kXMP_NS_XMP, "PageInfo"));
    std::string v;
    EXPECT_TRUE(m.GetProperty(kXMP_NS_XMP_PagedFile, "SwatchGroups[1]/xmpG:Colorants[1]/xmpG:red", &v, nullptr));
    EXPECT_EQ("255", v);
    int32_t o = 0;
    EXPECT_TRUE(m.GetProperty_Int(kXMP_NS_TIFF, "Orientation", &o, nullptr));
    EXPECT_EQ(8, o);
    m.DeleteStructField(kXMP_NS_XMP, "PageInfo[2]", kXMP_NS_XMP_Image, "format");
    EXPECT_FALSE(m.GetStructField(kXMP_NS_XMP, "PageInfo[2]", kXMP_NS_XMP_Image, "format", &v, nullptr));
    m.DeleteProperty(kXMP_NS_XMP, "Label");
    EXPECT_FALSE(m.DoesPropertyExist(kXMP_NS_XMP, "Label"));
    // Reading past the end of an array answers false; only malformed paths and values that cannot
    // be converted throw.
    EXPECT_FALSE(m.GetProperty(kXMP_NS_XMP, "PageInfo[9]", &v, nullptr));
    // The first text put into an empty alternative also becomes its x-default item, which is why
    // the next lookup finds "Hi".
    m.SetLocalizedText(kXMP_NS_DC, "title", "", "en-US", "Hi");
    EXPECT_TRUE(m.GetLocalizedText(kXMP_NS_DC, "title", "", "x-default", nullptr, &v, nullptr));
    EXPECT_EQ("Hi", v);
    // Text replaces the number 8. The property still exists, so reading it as an integer raises
    // BadValue instead of answering false as for a missing one.
    m.SetProperty(kXMP_NS_TIFF, "Orientation", "six");
    try {
        m.GetProperty_Int(kXMP_NS_TIFF, "Orientation", &o, nullptr);
        FAIL() << "no error for text that is no number";
    } catch (const XMP_Error& e) {
        EXPECT_EQ(kXMPErr_BadValue, e.GetID());
    }
    // A name with a space is no XML name, and index 0 lies before the first item, so both writes
    // are refused.
    EXPECT_THROW(m.SetProperty(kXMP_NS_XMP, "bad name", "v"), XMP_Error);
    EXPECT_THROW(m.SetProperty(kXMP_NS_XMP, "Arr[0]", "v"), XMP_Error);
    std::string out;
    m.SerializeToBuffer(&out);
    TXMPMeta again(out.data(), out.size());
    EXPECT_EQ(Leaves(m), Leaves(again));
}

TEST(XMPCore, SerialisationPaddingAndExactLength)
{
    TXMPMeta m;
    m.SetProperty(kXMP_NS_XMP, "Rating", "1");
    std::string a, b, exact, bare;
    m.SerializeToBuffer(&a, 0, 0);
    m.SerializeToBuffer(&b, 0, 100);
    // A padding of 0 stands for the default of 2048 bytes. Taking that off the first packet and
    // adding 100 must give the size of the second.
    EXPECT_EQ(a.size() - 2048 + 100, b.size());
    // With the exact length option the number is the size of the whole packet, not of its padding.
    // 4000 bytes leave room to fill up; 100 are too few for the content, and the call throws.
    m.SerializeToBuffer(&exact, kXMP_ExactPacketLength, 4000);
    EXPECT_EQ(4000u, exact.size());
    EXPECT_THROW(m.SerializeToBuffer(&exact, kXMP_ExactPacketLength, 100), XMP_Error);
    m.SerializeToBuffer(&bare, kXMP_OmitPacketWrapper | kXMP_UseCompactFormat);
    EXPECT_EQ(std::string::npos, bare.find("xpacket"));
    // The compact form writes a simple property as an attribute of its description, not as an
    // element.
    EXPECT_NE(std::string::npos, bare.find("xmp:Rating=\"1\""));
    std::string ro;
    m.SerializeToBuffer(&ro, kXMP_ReadOnlyPacket);
    EXPECT_NE(std::string::npos, ro.find("<?xpacket end=\"r\"?>"));
}

TEST(XMPCore, ConversionsAndBase64)
{
    struct IntCase {
        const char* text;
        bool ok;
        // Looked at only when ok is true; the rows that must throw carry a 0.
        int32_t value;
    } ints[] = {{"42", true, 42},
                {"-7", true, -7},
                {" 12 ", true, 12},
                {"0x10", true, 16},
                {"2147483647", true, INT32_MAX},
                {"-2147483648", true, INT32_MIN},
                {"2147483648", false, 0},
                {"12a", false, 0},
                {"", false, 0},
                {"abc", false, 0}};
    // The limits of 32 bits are tried on both sides: 2147483647 converts, while one more must
    // throw instead of wrapping round. Blanks around a number are accepted, letters after it are
    // not.
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.text);
        if (c.ok)
            EXPECT_EQ(c.value, TXMPUtils::ConvertToInt(c.text));
        else
            EXPECT_THROW(TXMPUtils::ConvertToInt(c.text), XMP_Error);
    }
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    // The lengths cover every remainder of a division by three, which decides the padding: 1 byte
    // ends in two equals signs, 2 bytes in one and 3 in none. The 256 bytes hold each byte value
    // once, NUL included.
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 256u}) {
        std::string enc, dec;
        TXMPUtils::EncodeToBase64(all.substr(0, n), &enc);
        TXMPUtils::DecodeFromBase64(enc, &dec);
        EXPECT_EQ(all.substr(0, n), dec);
    }
    std::string dec;
    // Line breaks within base64 text are skipped, but a character outside the alphabet, like the
    // asterisk below, is an error.
    TXMPUtils::DecodeFromBase64("aGVs\nbG8=", &dec);
    EXPECT_EQ("hello", dec);
    EXPECT_THROW(TXMPUtils::DecodeFromBase64("aGV*bG8=", &dec), XMP_Error);
}

TEST(XMPCore, NamespaceRegistry)
{
    std::string prefix, uri;
    EXPECT_TRUE(TXMPMeta::GetNamespacePrefix("http://ns.adobe.com/xap/1.0/g/img/", &prefix));
    // The prefix is handed back with its colon, though the lookup in the other direction takes it
    // without.
    EXPECT_EQ("xmpGImg:", prefix);
    EXPECT_FALSE(TXMPMeta::GetNamespaceURI("nosuchprefix", &uri));
    std::string reg;
    TXMPMeta::RegisterNamespace("http://example.com/other-dc/", "dc", &reg);
    // The prefix dc already belongs to another URI, so the registry gives out a numbered one.
    // Callers must use the prefix they get back, not the one they asked for; the first owner keeps
    // dc, as the next lines check.
    EXPECT_EQ("dc_1_:", reg);
    EXPECT_TRUE(TXMPMeta::GetNamespaceURI("dc", &uri));
    EXPECT_EQ("http://purl.org/dc/elements/1.1/", uri);
}

// Packets with many properties and many namespaces: the work of parsing, lookups and
// serialisation grows linearly (counted through the model's work counter, never timed),
// a packet's namespaces stay with it, and long work stops when its caller cancels it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "XMPTestUtil.h"
#include "platform/xmp/XMPFiles.h"
#include "platform/xmp/XMPModel.h"

using namespace kvxmp;
using kvxmp_test::Quote;
using kvxmp_test::RunTool;
using kvxmp_test::ScratchDir;
using kvxmp_test::ThreadSeconds;

namespace {

const char kRDF[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

std::string Packet(const std::string& body, const std::string& ns = "")
{
    return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='" + std::string(kRDF) +
           "'><rdf:Description rdf:about=''" + ns + ">" + body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

std::string SpaceUri(int i)
{
    return "http://example.com/colliding/" + std::to_string(i) + "/";
}

// n properties of one schema.
std::string ManyProperties(int n)
{
    std::string body;
    for (int i = 0; i < n; ++i)
        body += "<p:v" + std::to_string(i) + ">" + std::to_string(i) + "</p:v" + std::to_string(i) + ">";
    return Packet(body, " xmlns:p='http://example.com/many/'");
}

// n namespaces that all ask for the prefix "p", one property each.
std::string ManyNamespaces(int n)
{
    std::string body;
    for (int i = 0; i < n; ++i)
        body += "<p:v xmlns:p='" + SpaceUri(i) + "'>" + std::to_string(i) + "</p:v>";
    return Packet(body);
}

// One property whose value carries n qualifiers.
std::string ManyQualifiers(int n)
{
    std::string body = "<p:q rdf:parseType='Resource'><rdf:value>x</rdf:value>";
    for (int i = 0; i < n; ++i)
        body += "<p:q" + std::to_string(i) + ">" + std::to_string(i) + "</p:q" + std::to_string(i) + ">";
    return Packet(body + "</p:q>", " xmlns:p='http://example.com/many/'");
}

// n fields of one struct.
std::string ManyFields(int n)
{
    std::string body = "<p:s rdf:parseType='Resource'>";
    for (int i = 0; i < n; ++i)
        body += "<p:f" + std::to_string(i) + ">" + std::to_string(i) + "</p:f" + std::to_string(i) + ">";
    return Packet(body + "</p:s>", " xmlns:p='http://example.com/many/'");
}

// n properties written as attributes of the one rdf:Description.
std::string ManyAttributes(int n)
{
    std::string attrs = " xmlns:p='http://example.com/many/'";
    for (int i = 0; i < n; ++i)
        attrs += " p:a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    return Packet("", attrs);
}

// n namespaces declared on the rdf:Description, each with one attribute property.
std::string ManyDeclarations(int n)
{
    std::string attrs;
    for (int i = 0; i < n; ++i) {
        const std::string prefix = "n" + std::to_string(i);
        attrs += " xmlns:" + prefix + "='" + SpaceUri(i) + "' " + prefix + ":v='" + std::to_string(i) + "'";
    }
    return Packet("", attrs);
}

uint64_t WorkOf(const std::function<void()>& step)
{
    ModelWork() = 0;
    step();
    return ModelWork();
}

struct ShapeCase {
    const char* what;
    std::string (*packet)(int n);
};

const ShapeCase kShapes[] = {
    {"properties of one schema", ManyProperties},      {"namespaces sharing a prefix", ManyNamespaces},
    {"qualifiers of one value", ManyQualifiers},       {"fields of one struct", ManyFields},
    {"attributes of one description", ManyAttributes}, {"namespace declarations of one description", ManyDeclarations},
};

// A constant number of steps per item at both sizes is linear growth; a scan per item would
// cost about n/2 steps per item (1,000 and 4,000 here).
constexpr double kStepsPerItem = 16;

}  // namespace

TEST(XMPScale, ParseSerialiseAndReparseDoConstantWorkPerItem)
{
    for (const ShapeCase& c : kShapes) {
        for (int n : {2000, 8000}) {
            std::string text = c.packet(n);
            TXMPMeta meta;
            uint64_t parse = WorkOf([&] { meta.ParseFromBuffer(text.data(), text.size()); });
            EXPECT_LE(parse, kStepsPerItem * n) << c.what << " n=" << n;
            std::string out;
            uint64_t write = WorkOf([&] { meta.SerializeToBuffer(&out, kXMP_OmitPacketWrapper); });
            EXPECT_LE(write, kStepsPerItem * n) << c.what << " n=" << n;
            TXMPMeta again;
            uint64_t reparse = WorkOf([&] { again.ParseFromBuffer(out.data(), out.size()); });
            EXPECT_LE(reparse, kStepsPerItem * n) << c.what << " n=" << n;
        }
    }
}

TEST(XMPScale, PropertiesWrittenAsAttributesAreFoundByName)
{
    const int n = 5000;
    const std::string packets[] = {ManyAttributes(n), ManyDeclarations(n)};
    for (const std::string& text : packets) {
        TXMPMeta meta(text.data(), text.size());
        std::string value;
        for (int i : {0, n / 2, n - 1}) {
            const bool found = text == packets[0] ? meta.GetProperty("http://example.com/many/",
                                                                     ("a" + std::to_string(i)).c_str(), &value, nullptr)
                                                  : meta.GetProperty(SpaceUri(i).c_str(), "v", &value, nullptr);
            ASSERT_TRUE(found) << i;
            EXPECT_EQ(std::to_string(i), value);
        }
    }
}

// A million of anything that expat would have to hold (attributes, namespace
// declarations, elements) is refused as bad XML, and quickly: the bound counts before
// expat reads the packet, so the refusal costs less processor time than reading a tenth
// of the packet whole, whatever the machine and its load. The benchmark measures.
TEST(XMPScale, AMillionItemsOfAnyKindAreRefusedForLessWorkThanATenthIsRead)
{
    struct Huge {
        const char* what;
        std::string (*packet)(int n);
        int n;
    };
    // 500,000 declarations, each with its property, are a million items in 36 MB.
    const Huge huge[] = {
        {"attributes", ManyAttributes, 1000000},
        {"namespace declarations", ManyDeclarations, 500000},
        {"elements", ManyProperties, 1000000},
    };
    for (const Huge& c : huge) {
        const std::string tenth = c.packet(c.n / 10);
        double start = ThreadSeconds();
        TXMPMeta read(tenth.data(), tenth.size());
        const double tenthSeconds = ThreadSeconds() - start;
        const std::string text = c.packet(c.n);
        start = ThreadSeconds();
        int32_t id = 0;
        std::string message;
        try {
            TXMPMeta meta(text.data(), text.size());
        } catch (const XMP_Error& e) {
            id = e.GetID();
            message = e.GetErrMsg();
        }
        const double refusedSeconds = ThreadSeconds() - start;
        EXPECT_EQ(kXMPErr_BadXML, id) << c.what;
        EXPECT_NE(std::string::npos, message.find("Too many")) << c.what << ": " << message;
        EXPECT_LT(refusedSeconds, tenthSeconds) << c.what;
    }
    // Markup inside comments, CDATA and attribute values is not counted: a packet whose
    // comment holds a million '=' signs is read.
    const std::string quiet = Packet("<!--" + std::string(1000000, '=') + "--><p:t>x</p:t>",
                                     " xmlns:p='http://example.com/many/' p:eq='" + std::string(300000, '=') + "'");
    TXMPMeta meta(quiet.data(), quiet.size());
    EXPECT_TRUE(meta.DoesPropertyExist("http://example.com/many/", "t"));
}

TEST(XMPScale, LookupsOfEveryPropertyDoConstantWorkEach)
{
    const int n = 8000;
    std::string text = ManyProperties(n);
    TXMPMeta meta(text.data(), text.size());
    int found = 0;
    uint64_t work = WorkOf([&] {
        std::string value;
        for (int i = 0; i < n; ++i)
            if (meta.GetProperty("http://example.com/many/", ("v" + std::to_string(i)).c_str(), &value, nullptr) &&
                value == std::to_string(i))
                ++found;
    });
    EXPECT_EQ(n, found);
    EXPECT_LE(work, kStepsPerItem * n);
    // Deleting and adding keep the lookups right (the index follows the children).
    meta.DeleteProperty("http://example.com/many/", "v0");
    meta.SetProperty("http://example.com/many/", "added", "a");
    std::string value;
    EXPECT_FALSE(meta.DoesPropertyExist("http://example.com/many/", "v0"));
    ASSERT_TRUE(meta.GetProperty("http://example.com/many/", "v7999", &value, nullptr));
    EXPECT_EQ("7999", value);
    ASSERT_TRUE(meta.GetProperty("http://example.com/many/", "added", &value, nullptr));
    EXPECT_EQ("a", value);
}

TEST(XMPScale, PacketNamespacesStayWithThePacket)
{
    const int n = 3000;
    std::string text = ManyNamespaces(n);
    TXMPMeta meta(text.data(), text.size());
    std::set<std::string> prefixes;
    for (int i = 0; i < n; ++i) {
        std::string uri = SpaceUri(i), prefix, value;
        EXPECT_FALSE(TXMPMeta::GetNamespacePrefix(uri.c_str(), &prefix)) << uri;
        ASSERT_TRUE(meta.LookupNamespacePrefix(uri.c_str(), &prefix)) << uri;
        prefixes.insert(prefix);
        std::string back;
        ASSERT_TRUE(meta.LookupNamespaceURI(prefix.c_str(), &back));
        EXPECT_EQ(uri, back);
        ASSERT_TRUE(meta.GetProperty(uri.c_str(), "v", &value, nullptr)) << uri;
        EXPECT_EQ(std::to_string(i), value);
    }
    EXPECT_EQ(static_cast<size_t>(n), prefixes.size());
    std::string prefix;
    EXPECT_FALSE(TXMPMeta::GetNamespaceURI("p", &prefix));
    // Every namespace is declared once in what we write: xmllint checks the XML namespaces.
    ScratchDir dir;
    std::string out;
    meta.SerializeToBuffer(&out);
    kvxmp_test::WriteFile(dir.File("ns.xmp"), out);
    EXPECT_EQ(0, RunTool("xmllint --noout " + Quote(dir.File("ns.xmp"))));
    TXMPMeta again(out.data(), out.size());
    std::string value;
    ASSERT_TRUE(again.GetProperty(SpaceUri(n - 1).c_str(), "v", &value, nullptr));
    EXPECT_EQ(std::to_string(n - 1), value);
}

TEST(XMPScale, RegisteringManyURIsForOnePrefixTriesOnceEach)
{
    const int n = 4000;
    std::set<std::string> prefixes;
    uint64_t work = WorkOf([&] {
        for (int i = 0; i < n; ++i) {
            std::string uri = "http://example.com/registered-many/" + std::to_string(i) + "/", prefix;
            TXMPMeta::RegisterNamespace(uri.c_str(), "manyp", &prefix);
            prefixes.insert(prefix);
        }
    });
    EXPECT_EQ(static_cast<size_t>(n), prefixes.size());
    EXPECT_LE(work, 2u * n);
    std::string uri;
    ASSERT_TRUE(TXMPMeta::GetNamespaceURI("manyp_3999_", &uri));
    EXPECT_EQ("http://example.com/registered-many/3999/", uri);
}

TEST(XMPScale, RegistryPrefixLaterTakenKeepsEachNameItsMeaning)
{
    const std::string packetUri = "http://example.com/scoped/packet/";
    const std::string laterUri = "http://example.com/scoped/registered-later/";
    std::string text = Packet("<shadowp:v>from packet</shadowp:v>", " xmlns:shadowp='" + packetUri + "'");
    TXMPMeta meta(text.data(), text.size());
    // The registry gives the packet's prefix to another URI after the parse.
    std::string registered;
    TXMPMeta::RegisterNamespace(laterUri.c_str(), "shadowp", &registered);
    ASSERT_EQ("shadowp:", registered);
    std::string value;
    EXPECT_FALSE(meta.GetProperty(laterUri.c_str(), "v", &value, nullptr));
    meta.SetProperty(laterUri.c_str(), "v", "set later");
    ASSERT_TRUE(meta.GetProperty(packetUri.c_str(), "shadowp:v", &value, nullptr));
    EXPECT_EQ("from packet", value);
    ScratchDir dir;
    std::string out;
    meta.SerializeToBuffer(&out);
    kvxmp_test::WriteFile(dir.File("shadow.xmp"), out);
    EXPECT_EQ(0, RunTool("xmllint --noout " + Quote(dir.File("shadow.xmp"))));
    // exiftool reads both properties under their own URIs.
    std::string shown;
    RunTool("exiftool -X " + Quote(dir.File("shadow.xmp")), &shown);
    EXPECT_NE(std::string::npos, shown.find("from packet"));
    EXPECT_NE(std::string::npos, shown.find("set later"));
    TXMPMeta again(out.data(), out.size());
    ASSERT_TRUE(again.GetProperty(packetUri.c_str(), "v", &value, nullptr));
    EXPECT_EQ("from packet", value);
    ASSERT_TRUE(again.GetProperty(laterUri.c_str(), "v", &value, nullptr));
    EXPECT_EQ("set later", value);
}

TEST(XMPScale, JpegWriteOfManyPropertiesSerialisesLogarithmicallyOften)
{
    ScratchDir dir;
    std::string path = dir.File("many.jpg");
    ASSERT_EQ(0, RunTool("convert-im6.q16 -size 8x8 xc:gray " + Quote(path)));
    for (int n : {2000, 8000}) {
        std::string text = ManyProperties(n);
        TXMPMeta meta(text.data(), text.size());
        uint64_t work = WorkOf([&] {
            TXMPFiles f(path.c_str(), kXMP_JPEGFile, kXMPFiles_OpenForUpdate);
            f.PutXMP(meta);
            f.CloseFile(kXMPFiles_UpdateSafely);
        });
        // One serialisation per halving of the candidates: n nodes, log2(n) + a few times.
        EXPECT_LE(work, kStepsPerItem * n * (std::log2(n) + 4)) << n;
        TXMPMeta back;
        TXMPFiles f;
        ASSERT_TRUE(f.OpenFile(path, kXMP_JPEGFile, kXMPFiles_OpenForRead));
        ASSERT_TRUE(f.GetXMP(&back, nullptr, nullptr));
        std::string value;
        ASSERT_TRUE(
            back.GetProperty("http://example.com/many/", ("v" + std::to_string(n - 1)).c_str(), &value, nullptr));
        EXPECT_EQ(std::to_string(n - 1), value);
    }
    // exiftool finds the last property of the split packet.
    std::string shown;
    RunTool("exiftool -s3 -xmp:v7999 " + Quote(path), &shown);
    EXPECT_EQ("7999\n", shown);
}

TEST(XMPScale, CancelledWorkStopsWithUserAbort)
{
    std::string text = ManyProperties(20000);
    TXMPMeta parsed(text.data(), text.size());
    struct Step {
        const char* what;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"parse", [&] { TXMPMeta m(text.data(), text.size()); }},
        {"serialise",
         [&] {
             std::string out;
             parsed.SerializeToBuffer(&out);
         }},
        {"iterate", [&] { TXMPIterator it(parsed, "", "", kXMPIter_JustLeafNodes); }},
    };
    for (const Step& step : steps) {
        int asked = 0;
        bool gone = false;
        {
            XMP_CancelScope scope([&] {
                ++asked;
                return gone;
            });
            EXPECT_NO_THROW(step.run()) << step.what;
            EXPECT_GT(asked, 0) << step.what;
            gone = true;
            int32_t id = 0;
            try {
                step.run();
            } catch (const XMP_Error& e) {
                id = e.GetID();
            }
            EXPECT_EQ(kXMPErr_UserAbort, id) << step.what;
        }
        // Outside the scope nothing is asked and the work completes.
        int before = asked;
        EXPECT_NO_THROW(step.run()) << step.what;
        EXPECT_EQ(before, asked) << step.what;
    }
}

// The XMP toolkit on large packets: many properties of one schema (40,000 to 160,000),
// and 10 KB to 1 MB of namespaces that all ask for one prefix. Each is parsed,
// looked up and serialised, and written into a JPEG, beside expat reading the same
// bytes with no handlers as the yardstick. The counters give time per KB and per
// property: flat rows across the sizes are linear work.
//
// One run on a shared, loaded 8-core machine (time per KB):
//   parse 40k / 80k / 160k properties      112 / 318 / 332 us (reported before: 3.4 / 12.3 / 39 s a parse)
//   serialise                               8.2 / 8.9 / 8.9 us;  lookups of all 15 / 25 / 35 us
//   JPEG update (packet split)             251 / 530 / 604 us (expat alone: 22 / 28 / 35 us)
//   parse 10 KB / 100 KB / 1 MB namespaces  23 / 26 / 74 us; serialise 6.6 / 11 / 33 us
// The rise at 1 MB is memory, not work: callgrind counts 408k instructions per KB at
// 100 KB and 296k at 1 MB.
//
// Properties written as attributes, processor time per property, ours / expat alone, on
// a machine loaded 24 deep (8 cores):
//   20,000 / 80,000 / 200,000 attributes        7.1 / 7.6 / 7.1 us  (expat 0.8 / 1.5 / 1.8 us)
//   10,000 / 40,000 / 100,000 declarations      5.7 / 9.8 / 17.9 us (expat 2.1 / 4.3 / 5.1 us)
//   1,000,000 attributes (17.9 MB), refused    12 ms for the packet (expat alone 3.3 s processor,
//                                              9.5 s wall; the whole parse took 51 s before)
// Expat keeps every distinct attribute name in a table, and its cost per name grows with
// their number; that is why the parser counts attributes and declarations before expat
// sees them.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/common/RatioReporter.h"
#include "platform/xmp/XMPFiles.h"

using namespace kvxmp;

namespace {

const char kNS[] = "http://example.com/bench/";

std::string Wrap(const std::string& body, const std::string& ns)
{
    return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about=''" +
           ns + ">" + body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

std::string ManyProperties(int64_t n)
{
    std::string body;
    for (int64_t i = 0; i < n; ++i) {
        std::string name = "p:v" + std::to_string(i);
        body += "<" + name + ">" + std::to_string(i) + "</" + name + ">";
    }
    return Wrap(body, std::string(" xmlns:p='") + kNS + "'");
}

// About `kb` kilobytes of properties, each in a namespace of its own asking for "p".
std::string ManyNamespaces(int64_t kb)
{
    std::string body;
    for (int64_t i = 0; body.size() < static_cast<size_t>(kb) * 1024; ++i)
        body += "<p:v xmlns:p='http://example.com/bench/ns/" + std::to_string(i) + "/'>" + std::to_string(i) + "</p:v>";
    return Wrap(body, "");
}

// n properties written as attributes of the one rdf:Description.
std::string ManyAttributes(int64_t n)
{
    std::string attrs = std::string(" xmlns:p='") + kNS + "'";
    for (int64_t i = 0; i < n; ++i)
        attrs += " p:a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    return Wrap("", attrs);
}

// n namespaces declared on the rdf:Description, each with one attribute property.
std::string ManyDeclarations(int64_t n)
{
    std::string attrs;
    for (int64_t i = 0; i < n; ++i) {
        const std::string prefix = "n" + std::to_string(i);
        attrs += " xmlns:" + prefix + "='http://example.com/bench/ns/" + std::to_string(i) + "/' " + prefix + ":v='" +
                 std::to_string(i) + "'";
    }
    return Wrap("", attrs);
}

void Counters(benchmark::State& state, const std::string& packet, int64_t items)
{
    double kb = static_cast<double>(packet.size()) / 1024;
    using C = benchmark::Counter;
    state.counters["KB"] = kb;
    state.counters["s_per_KB"] = C(kb, C::kIsIterationInvariantRate | C::kInvert);
    state.counters["s_per_item"] = C(static_cast<double>(items), C::kIsIterationInvariantRate | C::kInvert);
}

using Maker = std::string (*)(int64_t);

void Parse(benchmark::State& state, Maker make)
{
    std::string packet = make(state.range(0));
    for (auto _ : state) {
        TXMPMeta meta(packet.data(), packet.size());
        benchmark::DoNotOptimize(meta);
    }
    Counters(state, packet, state.range(0));
}

void Serialise(benchmark::State& state, Maker make)
{
    std::string packet = make(state.range(0));
    TXMPMeta meta(packet.data(), packet.size());
    std::string out;
    for (auto _ : state) {
        meta.SerializeToBuffer(&out);
        benchmark::DoNotOptimize(out);
    }
    Counters(state, packet, state.range(0));
}

// Yardstick: expat reads the bytes with namespace processing and no handlers.
void Expat(benchmark::State& state, Maker make)
{
    std::string packet = make(state.range(0));
    for (auto _ : state) {
        XML_Parser p = XML_ParserCreateNS(nullptr, '\x01');
        XML_Status st = XML_Parse(p, packet.data(), static_cast<int>(packet.size()), XML_TRUE);
        XML_ParserFree(p);
        if (st != XML_STATUS_OK)
            state.SkipWithError("expat refused the packet");
    }
    Counters(state, packet, state.range(0));
}

void LookupEveryProperty(benchmark::State& state)
{
    std::string packet = ManyProperties(state.range(0));
    TXMPMeta meta(packet.data(), packet.size());
    std::string value;
    for (auto _ : state)
        for (int64_t i = 0; i < state.range(0); ++i)
            benchmark::DoNotOptimize(meta.GetProperty(kNS, ("v" + std::to_string(i)).c_str(), &value, nullptr));
    Counters(state, packet, state.range(0));
}

// The update path of a JPEG: the packet no longer fits one segment and is split.
void JpegUpdate(benchmark::State& state)
{
    char folder[] = "/tmp/bench-xmp-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string path = std::string(folder) + "/f.jpg";
    if (std::system(("convert-im6.q16 -size 8x8 xc:gray " + path).c_str()) != 0) {
        state.SkipWithError("convert-im6.q16 failed");
        return;
    }
    std::string packet = ManyProperties(state.range(0));
    TXMPMeta meta(packet.data(), packet.size());
    for (auto _ : state) {
        TXMPFiles file(path.c_str(), kXMP_JPEGFile, kXMPFiles_OpenForUpdate);
        file.PutXMP(meta);
        file.CloseFile(kXMPFiles_UpdateSafely);
    }
    Counters(state, packet, state.range(0));
    std::remove(path.c_str());
    rmdir(folder);
}

}  // namespace

// Properties: 40,000, 80,000 and 160,000 of one schema (items are properties).
BENCHMARK_CAPTURE(Parse, properties, ManyProperties)
    ->Arg(40000)
    ->Arg(80000)
    ->Arg(160000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LookupEveryProperty)->Arg(40000)->Arg(80000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Serialise, properties, ManyProperties)
    ->Arg(40000)
    ->Arg(80000)
    ->Arg(160000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(JpegUpdate)->Arg(40000)->Arg(80000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Expat, properties, ManyProperties)
    ->Arg(40000)
    ->Arg(80000)
    ->Arg(160000)
    ->Unit(benchmark::kMillisecond);
// Namespaces: 10 KB, 100 KB and 1 MB of them (items are kilobytes).
BENCHMARK_CAPTURE(Parse, namespaces, ManyNamespaces)->Arg(10)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Serialise, namespaces, ManyNamespaces)->Arg(10)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Expat, namespaces, ManyNamespaces)->Arg(10)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond);

// Properties written as attributes: 20,000 to 200,000 on one rdf:Description (the
// parser takes 250,000 elements, attributes and declarations together at most), and
// 10,000 to 100,000 namespace declarations there, each with its property.
BENCHMARK_CAPTURE(Parse, attributes, ManyAttributes)
    ->Arg(20000)
    ->Arg(80000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Expat, attributes, ManyAttributes)
    ->Arg(20000)
    ->Arg(80000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Parse, declarations, ManyDeclarations)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Expat, declarations, ManyDeclarations)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// A million attributes are refused by the count before expat reads them: "Parse" here
// is the refusal, beside expat alone reading the same 17 MB (tens of seconds).
void Refused(benchmark::State& state, Maker make)
{
    std::string packet = make(state.range(0));
    for (auto _ : state) {
        try {
            TXMPMeta meta(packet.data(), packet.size());
            state.SkipWithError("the packet was not refused");
        } catch (const XMP_Error&) {
        }
    }
    Counters(state, packet, state.range(0));
}
BENCHMARK_CAPTURE(Refused, attributes, ManyAttributes)
    ->Name("Parse/attributes")
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Expat, attributes, ManyAttributes)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The table at the end: our parse over expat's reading of the same bytes, per case.
int main(int argc, char** argv)
{
    kvbench::PrefixRatioReporter reporter("Parse", "Expat", false);
    return kvbench::RunWithPrefixRatios(argc, argv, reporter);
}

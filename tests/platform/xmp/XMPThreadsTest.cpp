// Workers parse, register namespaces and serialise at the same time: the shared registry
// must hand every thread consistent prefixes, and a packet's own namespaces stay its own.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/xmp/XMPCore.h"

using namespace kvxmp;

TEST(XMPThreads, ConcurrentParseAndSerialise)
{
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    // Each worker touches only its own element and the vector is never resized while they run, so
    // plain ints need no lock; the main thread reads them after the joins.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 200; ++i) {
                // Twenty addresses serve 200 rounds, so the four threads keep meeting on the same
                // namespaces.
                std::string uri = "http://example.com/ns" + std::to_string(i % 20) + "/";
                std::string text = "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                                   "xmlns:p='" +
                                   uri + "' xmlns:xmp='http://ns.adobe.com/xap/1.0/' p:V='" + std::to_string(t) +
                                   "' xmp:Rating='" + std::to_string(i) + "'/></rdf:RDF>";
                try {
                    TXMPMeta m(text.data(), text.size());
                    std::string out, value, prefix;
                    m.SerializeToBuffer(&out);
                    TXMPMeta again(out.data(), out.size());
                    if (!again.GetProperty(uri.c_str(), "V", &value, nullptr) || value != std::to_string(t))
                        ++failures[t];
                    // The parsed object must know the prefix its packet declared, while the static
                    // lookup in the shared registry must not: success there counts as a failure.
                    if (!again.LookupNamespacePrefix(uri.c_str(), &prefix) ||
                        TXMPMeta::GetNamespacePrefix(uri.c_str(), &prefix))
                        ++failures[t];
                    std::string registered = "http://example.com/registered" + std::to_string(i % 20) + "/";
                    std::string uriBack;
                    // All twenty addresses suggest "reg", which can belong to only one of them, so
                    // the check goes back from the prefix that was answered.
                    TXMPMeta::RegisterNamespace(registered.c_str(), "reg", &prefix);
                    if (!TXMPMeta::GetNamespaceURI(prefix.c_str(), &uriBack) || uriBack != registered)
                        ++failures[t];
                } catch (const XMP_Error&) {
                    // An exception leaving a thread function would end the whole program, so it is
                    // counted instead.
                    ++failures[t];
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(0, failures[t]) << t;
}

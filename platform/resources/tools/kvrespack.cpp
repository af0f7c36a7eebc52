// Build tool: packs files into one resource container.
//   kvrespack OUT TYPE NAME FILE [TYPE NAME FILE ...]
// A NAME of decimal digits becomes a numeric id.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/resources/ResourceContainer.h"

namespace res = platform::resources;

// Nine digits at most keep the value below 1000000000, so it fits 32 bits and cannot equal kNamed.
// A longer run of digits stays a text name.
static bool IsNumber(const std::string& s)
{
    if (s.empty() || s.size() > 9)
        return false;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

int main(int argc, char** argv)
{
    // After the tool and OUT the arguments come in threes: argc 5 is one resource, and argc 2
    // writes a container without entries.
    if (argc < 2 || (argc - 2) % 3 != 0) {
        std::fprintf(stderr, "usage: kvrespack OUT [TYPE NAME FILE]...\n");
        return 2;
    }
    std::vector<res::Resource> resources;
    for (int i = 2; i < argc; i += 3) {
        res::Resource r;
        r.type = argv[i];
        const std::string name = argv[i + 1];
        if (IsNumber(name)) {
            // Leading zeros are lost: "007" and "7" both become id 7.
            r.id = static_cast<uint32_t>(std::strtoul(name.c_str(), nullptr, 10));
        } else {
            r.name = name;
        }
        std::ifstream in(argv[i + 2], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "kvrespack: cannot read %s\n", argv[i + 2]);
            return 1;
        }
        r.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        resources.push_back(std::move(r));
    }
    const std::vector<uint8_t> packed = res::PackResources(resources);
    // Opened after every input has been read, so an unreadable input leaves an earlier output file
    // untouched.
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    return out ? 0 : 1;
}

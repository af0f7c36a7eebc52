// Build tool: writes one plug-in property list from a text description.
//   kvpipl IN OUT
// The description has one statement a line ('#' starts a comment):
//   version N                       list version word (default 0)
//   count N                         property count word (default: the properties given)
//   VEND KEY code ABCD              four-character code data
//   VEND KEY word N                 32-bit word
//   VEND KEY byte N                 one byte
//   VEND KEY text rest of line      zero-terminated text
//   VEND KEY pstring rest of line   length byte, then the text (at most 255 bytes)
//   VEND KEY codes ABCD EFGH ...    four-character codes one after the other
//   VEND KEY words16 N N ...        16-bit little-endian words
//   VEND KEY bytes HH HH ...        raw bytes, in hexadecimal
//   VEND KEY exports NAME VER ...   export table: count, then per entry size, padded name, version
//   VEND KEY length N               N zero bytes of data
// Four-character codes are stored as the 32-bit little-endian integer whose big-endian
// bytes are the characters. Output: the 2-byte prefix 1, then the list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void PutU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t Code(const std::string& text)
{
    std::string t = text;
    t.resize(4, ' ');
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint32_t(uint8_t(t[3]));
}

void PadTo4(Bytes& data)
{
    while (data.size() % 4)
        data.push_back(0);
}

bool ExportTable(std::istringstream& in, Bytes& data)
{
    std::vector<std::pair<std::string, uint32_t>> entries;
    std::string name;
    uint32_t version = 0;
    while (in >> name >> version)
        entries.emplace_back(name, version);
    PutU32(data, uint32_t(entries.size()));
    for (const auto& [n, v] : entries) {
        Bytes entry(n.begin(), n.end());
        entry.push_back(0);
        PadTo4(entry);
        PutU32(entry, v);
        PutU32(data, uint32_t(entry.size()));
        data.insert(data.end(), entry.begin(), entry.end());
    }
    return true;
}

bool PropertyData(const std::string& kind, std::istringstream& in, Bytes& data)
{
    if (kind == "code") {
        std::string c;
        in >> c;
        PutU32(data, Code(c));
    } else if (kind == "word") {
        long long v = 0;
        in >> v;
        PutU32(data, uint32_t(v));
    } else if (kind == "byte") {
        int v = 0;
        in >> v;
        data.push_back(uint8_t(v));
    } else if (kind == "text") {
        std::string rest;
        std::getline(in >> std::ws, rest);
        data.assign(rest.begin(), rest.end());
        data.push_back(0);
    } else if (kind == "pstring") {
        std::string rest;
        std::getline(in >> std::ws, rest);
        if (rest.size() > 255)
            return false;
        data.push_back(uint8_t(rest.size()));
        data.insert(data.end(), rest.begin(), rest.end());
    } else if (kind == "codes") {
        std::string c;
        while (in >> c)
            PutU32(data, Code(c == "_" ? "" : c));
    } else if (kind == "words16") {
        long v = 0;
        while (in >> v) {
            data.push_back(uint8_t(v));
            data.push_back(uint8_t(v >> 8));
        }
    } else if (kind == "bytes") {
        std::string h;
        while (in >> h) {
            char* end = nullptr;
            const unsigned long v = std::strtoul(h.c_str(), &end, 16);
            if (*end || v > 255)
                return false;
            data.push_back(uint8_t(v));
        }
    } else if (kind == "exports") {
        return ExportTable(in, data);
    } else if (kind == "length") {
        size_t n = 0;
        in >> n;
        data.assign(n, 0);
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kvpipl IN OUT\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "kvpipl: cannot read %s\n", argv[1]);
        return 1;
    }
    uint32_t version = 0;
    long long count = -1;
    uint32_t properties = 0;
    Bytes body;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string first, key, kind;
        words >> first;
        if (first == "version") {
            words >> version;
            continue;
        }
        if (first == "count") {
            words >> count;
            continue;
        }
        words >> key >> kind;
        Bytes data;
        if (!PropertyData(kind, words, data)) {
            std::fprintf(stderr, "kvpipl: %s:%d: unknown data kind '%s'\n", argv[1], number, kind.c_str());
            return 1;
        }
        PutU32(body, Code(first));
        PutU32(body, Code(key));
        PutU32(body, 0);
        PutU32(body, uint32_t(data.size()));
        PadTo4(data);
        body.insert(body.end(), data.begin(), data.end());
        ++properties;
    }
    Bytes out = {1, 0};
    PutU32(out, version);
    PutU32(out, count >= 0 ? uint32_t(count) : properties);
    out.insert(out.end(), body.begin(), body.end());
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    return file ? 0 : 1;
}

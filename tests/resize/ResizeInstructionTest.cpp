// The instructions of a processor level appear only in that level's build.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

const std::set<std::string> kSse3 = {"addsubps", "addsubpd", "haddps",   "haddpd", "hsubps",  "hsubpd", "lddqu",
                                     "movddup",  "movshdup", "movsldup", "fisttp", "monitor", "mwait"};
const std::set<std::string> kSsse3 = {"pabsb",   "pabsw",  "pabsd",  "palignr", "phaddw",    "phaddd",
                                      "phaddsw", "phsubw", "phsubd", "phsubsw", "pmaddubsw", "pmulhrsw",
                                      "pshufb",  "psignb", "psignw", "psignd"};
// Beyond every level of the resizer: SSE4, AVX and later (v-prefixed) instructions.
const std::set<std::string> kBeyond = {
    "pmulld",   "pminud",   "pmaxud",   "pminsd",   "pmaxsd", "pblendw",  "pblendvb",  "blendps", "blendvps",
    "pextrd",   "pextrq",   "pinsrb",   "pinsrd",   "pinsrq", "ptest",    "roundps",   "roundss", "roundsd",
    "packusdw", "pmovzxbw", "pmovzxwd", "pmovsxbw", "dpps",   "insertps", "extractps", "pcmpeqq"};

// Returns the command's standard output. A failed popen gives an empty string and the exit status
// is dropped, so callers have to treat empty output as failure.
std::string Shell(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

std::string Mnemonic(const std::string& line)
{
    // objdump lines: "  addr:\tmnemonic operands" (raw bytes suppressed).
    const size_t tab = line.find('\t');
    // Headings and blank lines have no tab and give an empty mnemonic, which CheckFile skips.
    if (tab == std::string::npos)
        return {};
    std::istringstream in(line.substr(tab + 1));
    std::string m;
    in >> m;
    return m;
}

// The build a function belongs to, from the namespace in its demangled name.
int LevelOf(const std::string& function)
{
    // The two searches cannot be confused, as "resize::sse3::" does not occur inside
    // "resize::ssse3::". Other names, including those of the SSE and SSE2 builds, give 0, which is
    // enough because the checks compare with 3 and 4.
    if (function.find("resize::ssse3::") != std::string::npos)
        return 4;
    if (function.find("resize::sse3::") != std::string::npos)
        return 3;
    return 0;
}

// Checks every function of the given file; fails with the offending function and instruction.
void CheckFile(const std::string& path)
{
    // The -C switch demangles names, which LevelOf needs to find the namespace.
    const std::string dump = Shell("objdump -d -C --no-show-raw-insn '" + path + "' 2>/dev/null");
    ASSERT_FALSE(dump.empty()) << path;
    std::istringstream lines(dump);
    std::string line, function, object;
    int checked = 0;
    while (std::getline(lines, line)) {
        // Within an archive this header names the member, so it is remembered for the instructions
        // that follow until the next header.
        if (line.rfind("In archive", 0) == 0 || line.find("file format") != std::string::npos) {
            object = line;
            continue;
        }
        // A function heading such as "0000 <name>:" ends in a colon; a jump target in angle
        // brackets on an instruction line does not.
        if (!line.empty() && line.back() == ':' && line.find('<') != std::string::npos) {
            function = line;
            continue;
        }
        const std::string m = Mnemonic(line);
        if (m.empty())
            continue;
        ++checked;
        const int level = LevelOf(function);
        const bool objectIsSsse3 = object.find("ResizeSSSE3") != std::string::npos;
        const bool objectIsSse3 = object.find("ResizeSSE3") != std::string::npos;
        // AVX mnemonics start with v, but so do the old verr and verw, which are let through.
        EXPECT_FALSE(kBeyond.count(m) ||
                     (m.size() > 1 && m[0] == 'v' && m.rfind("verr", 0) != 0 && m.rfind("verw", 0) != 0))
            << m << " in " << function << " " << object;
        // Object names are checked just where the header shows a .o member; a linked program has
        // none and is judged by the namespace alone.
        const bool inArchiveMember = object.find(".o") != std::string::npos;
        if (kSsse3.count(m)) {
            EXPECT_EQ(level, 4) << m << " in " << function << " " << object;
            if (inArchiveMember) {
                EXPECT_TRUE(objectIsSsse3) << object;
            }
        }
        if (kSse3.count(m)) {
            // At least 3, not exactly 3, because the SSSE3 build may use SSE3 instructions as
            // well.
            EXPECT_GE(level, 3) << m << " in " << function << " " << object;
            if (inArchiveMember) {
                EXPECT_TRUE(objectIsSse3 || objectIsSsse3) << object;
            }
        }
    }
    // Guards against a pass in which the dump was not parsed and hardly any instruction was looked
    // at.
    EXPECT_GT(checked, 1000) << path;
}

TEST(ResizeInstructions, EachLevelsInstructionsStayInItsBuild)
{
    CheckFile(std::string(KV_BINARY_DIR) + "/resize/libresize.a");
    // The linked program too: a copy of a shared inline function can only come from one unit.
    CheckFile("/proc/self/exe");
}

TEST(ResizeInstructions, TheSsse3BuildUsesItsInstructions)
{
    // grep -c prints a count even when it is 0, so empty output means the command did not run
    // properly; it is then counted as 0 and fails the test.
    const std::string dump = Shell("objdump -d --no-show-raw-insn '" + std::string(KV_BINARY_DIR) +
                                   "/resize/libresize.a' 2>/dev/null | grep -c pshufb");
    EXPECT_GT(std::stoi(dump.empty() ? "0" : dump), 0);
}

}  // namespace

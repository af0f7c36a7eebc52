// A test plug-in. What it does is chosen by compile definitions; it reports every
// message it receives through the tests' log suite.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "pluginhost/Honeyvine.h"
#include "tests/pluginhost/manager/TestLogSuite.h"

#ifndef TP_ENTRY
// The build may define another entry name for a variant, and the exported function at the end of
// the file then takes that name.
#define TP_ENTRY TestPluginMain
#endif

namespace {

// Does nothing if the log suite cannot be acquired, so the plug-in also works under a manager
// without it. The release pairs with the acquire and keeps the suite's use count level.
void Record(const HVMessageHeader* h, const std::string& event)
{
    const void* table = nullptr;
    if (!h || !h->basicSuite || h->basicSuite->AcquireSuite(TEST_LOG_SUITE, TEST_LOG_SUITE_VERSION, &table) != 0)
        return;
    static_cast<const TestLogSuite*>(table)->Record(TP_NAME, event.c_str());
    h->basicSuite->ReleaseSuite(TEST_LOG_SUITE, TEST_LOG_SUITE_VERSION);
}

#ifdef TP_PROVIDES
void ProvidedProc() {}
const struct {
    void (*proc)();
} kProvided = {ProvidedProc};

// Adds the suite in the name of this plug-in, which the message header supplies. The suites suite
// is released even if the adding failed, and the error is still passed on.
HVError Provide(const HVMessageHeader* h)
{
    const void* table = nullptr;
    HVError e = h->basicSuite->AcquireSuite(HV_SUITES_SUITE, HV_SUITES_SUITE_VERSION, &table);
    if (e)
        return e;
    e = static_cast<const HVSuitesSuite*>(table)->Add(nullptr, h->plugin, TP_PROVIDES, 1, 1, &kProvided, nullptr);
    h->basicSuite->ReleaseSuite(HV_SUITES_SUITE, HV_SUITES_SUITE_VERSION);
    return e;
}
#endif

// Checks the needed suite, then provides its own, then gives the fixed result. A missing suite
// ends the start before anything is provided.
HVError Startup(const HVMessageHeader* h)
{
    (void)h;
#ifdef TP_NEEDS
    const void* table = nullptr;
    if (h->basicSuite->AcquireSuite(TP_NEEDS, 1, &table) != 0)
        return HV_ERR_SUITE_NOT_FOUND;
    h->basicSuite->ReleaseSuite(TP_NEEDS, 1);
#endif
#ifdef TP_PROVIDES
    if (HVError e = Provide(h))
        return e;
#endif
#ifdef TP_STARTUP_RESULT
    return TP_STARTUP_RESULT;
#else
    return 0;
#endif
}

}  // namespace

#ifdef TP_MARKER
// Runs only if the library is loaded: discovery must never let it run.
__attribute__((constructor)) static void WriteMarker()
{
    // Without the variable in the environment nothing is written.
    if (const char* path = std::getenv("KV_TEST_PLUGIN_MARKER")) {
        if (FILE* f = std::fopen(path, "w"))
            std::fclose(f);
    }
}
#endif

extern "C" __attribute__((visibility("default"))) HVError TP_ENTRY(HVAtom caller, HVAtom selector, void* message)
{
    const auto* h = static_cast<const HVMessageHeader*>(message);
    if (!h || h->check != HV_HEADER_CHECK)
        return HV_ERR_PARM;
    // Recorded before the message is acted on, so calls that fail or throw are in the log as well.
    Record(h, std::string(caller) + "/" + selector);
    const bool interface = std::strcmp(caller, "HV Interface") == 0;
    if (interface && std::strcmp(selector, "Startup") == 0)
        return Startup(h);
#ifdef TP_THROW
    // The exception leaves through a C interface, and the caller has to catch it.
    if (interface && std::strcmp(selector, "About") == 0)
        throw std::runtime_error("fault inside the plug-in");
#endif
    return 0;
}

/*
 * Gives each raw converter test a running plug-in host with a single converter library in a
 * temporary service folder. BringUp copies the library, sets the folders and parameters the host
 * reads, starts the host and then looks up the format and the loaded module. A test must call it
 * first, since the other helpers rely on what it finds. TearDown undoes these process-wide
 * settings.
 */
#pragma once
// Brings the plug-in host up over a service folder holding one build of the test raw
// converter, and finds the raw format it registers.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "vantorcommon/FindFolder.h"
#include "pluginhost/formats/CameraRawFormat.h"
#include "pluginhost/host/PluginHost.h"
#include "tests/vantorcommon/TempFolder.h"
#include "thumbmeta/Bringup.h"
#include "thumbmeta/FormatRegistry.h"

namespace pluginhost_testing {

using namespace ThumbMetaLib;
using namespace Honeyvine;

class RawFormatTest : public ::testing::Test {
protected:
    void BringUp(const char* plugin)
    {
        ASSERT_EQ(setenv("KALVENOR_COMMON_FILES", common.path.c_str(), 1), 0);
        // Folders found earlier may be cached, so the new environment value counts only after
        // this.
        ClearFolderCacheForTesting();
        const std::string plugins = service.Folder("Plug-Ins");
        std::filesystem::copy_file(std::string(KV_TEST_PLUGIN_DIR) + "/" + plugin + ".so",
                                   plugins + "/" + plugin + ".so");
        auto params = std::make_shared<TMLInitParams>();
        params->applicationFolder = TMLInitParams::NewString(service.path.c_str());
        SetInitParams(params);
        FormatRegistry::ClearForTesting();
        BringUpPluginHost();
        for (uint32_t i = 0; i < FormatRegistry::Count(); ++i) {
            if (auto* f = dynamic_cast<CameraRawPluginFormat*>(FormatRegistry::At(i)))
                format = f;
        }
        ASSERT_NE(format, nullptr);
        // RTLD_NOLOAD opens nothing new and succeeds only if the host has loaded this very file.
        // The counters read are therefore those of the host's own copy. The handle adds a
        // reference, which TearDown gives back.
        module = dlopen((plugins + "/" + plugin + ".so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override
    {
        if (module)
            dlclose(module);
        uint32_t w1 = 0, w2 = 0;
        ShutDownPluginHost(&w1, &w2);
        FormatRegistry::ClearForTesting();
        SetInitParams(nullptr);
        unsetenv("KALVENOR_COMMON_FILES");
        ClearFolderCacheForTesting();
    }
    int Counter(const char* name) const
    {
        auto fn = reinterpret_cast<int (*)()>(dlsym(module, name));
        // A missing counter reads as -1, which no real count gives.
        return fn ? fn() : -1;
    }
    ZFileSpec File(const std::string& name) const { return ZFileSpec(Tarvik::CString(service.File(name).c_str())); }

    TempFolder common;
    TempFolder service;
    CameraRawPluginFormat* format = nullptr;
    void* module = nullptr;
};

}  // namespace pluginhost_testing

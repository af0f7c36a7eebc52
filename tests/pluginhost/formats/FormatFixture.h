#pragma once
// Brings the plug-in host up over a service folder whose Plug-Ins folder holds the test
// format plug-in, and finds the format it registers.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "vantorcommon/FindFolder.h"
#include "pluginhost/formats/PluginFileFormat.h"
#include "pluginhost/host/PluginHost.h"
#include "pluginhost/manager/Manager.h"
#include "tests/vantorcommon/TempFolder.h"
#include "thumbmeta/Bringup.h"
#include "thumbmeta/FormatRegistry.h"

namespace pluginhost_testing {

class FormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(setenv("KALVENOR_COMMON_FILES", common.path.c_str(), 1), 0);
        ClearFolderCacheForTesting();
        const std::string plugins = service.Folder("Plug-Ins");
        std::filesystem::copy_file(std::string(KV_TEST_PLUGIN_DIR) + "/fp_tst.so", plugins + "/fp_tst.so");
        for (int i = 2; i <= copies; ++i)
            std::filesystem::copy_file(plugins + "/fp_tst.so", plugins + "/fp_tst-" + std::to_string(i) + ".so");
        auto params = std::make_shared<ThumbMetaLib::TMLInitParams>();
        params->applicationFolder = ThumbMetaLib::TMLInitParams::NewString(service.path.c_str());
        ThumbMetaLib::SetInitParams(params);
        ThumbMetaLib::FormatRegistry::ClearForTesting();
        Honeyvine::BringUpPluginHost();
        for (uint32_t i = 0; i < ThumbMetaLib::FormatRegistry::Count(); ++i) {
            auto* f = dynamic_cast<Honeyvine::PluginFileFormat*>(ThumbMetaLib::FormatRegistry::At(i));
            if (f && f->GetKindName() == "Test Format") {
                format = f;
                ++testFormats;
            }
        }
        ASSERT_NE(format, nullptr);
        // Of several copies, the one whose plug-in was kept is the one loaded.
        module = dlopen(format->Plugin()->fileSpec, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override
    {
        if (module)
            dlclose(module);
        if (format)
            format->EndSession();
        uint32_t w1 = 0, w2 = 0;
        Honeyvine::ShutDownPluginHost(&w1, &w2);
        ThumbMetaLib::FormatRegistry::ClearForTesting();
        ThumbMetaLib::SetInitParams(nullptr);
        unsetenv("KALVENOR_COMMON_FILES");
        ClearFolderCacheForTesting();
    }
    int Counter(const char* name) const
    {
        auto fn = reinterpret_cast<int (*)()>(dlsym(module, name));
        return fn ? fn() : -1;
    }
    ZFileSpec File(const std::string& name) const { return ZFileSpec(Tarvik::CString(service.File(name).c_str())); }

    TempFolder common;
    TempFolder service;
    // Copies of the test plug-in in the Plug-Ins folder, set before SetUp runs.
    int copies = 1;
    int testFormats = 0;
    Honeyvine::PluginFileFormat* format = nullptr;
    void* module = nullptr;
};

// The test plug-in's pattern: red x*4, green y*5, blue 128.
inline uint8_t ExpectedSample(int plane, int x, int y)
{
    return uint8_t(plane == 0 ? x * 4 : plane == 1 ? y * 5 : 128);
}

}  // namespace pluginhost_testing

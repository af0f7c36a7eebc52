// The image-reading library's start, preferences, log and stop. The stop is final for the
// process, so these tests have a program of their own and run in order.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/imaging/ImageLibrary.h"
#include "tests/platform/imaging/PsdWriter.h"
#include "tests/thumbmeta/Fixtures.h"
#include "thumbmeta/Bringup.h"
#include "thumbmeta/formats/TessariumLibFormat.h"
#include "vantorcommon/VantorLog.h"

using namespace ThumbMetaLib;
using ThumbMetaLib::testing::TempFolder;

namespace {

// A new parameter object is built for each call, so a case never edits parameters that an earlier
// case has already handed to SetInitParams.
void UseFolders(const std::string& application, const std::string& second)
{
    auto params = std::make_shared<TMLInitParams>();
    params->applicationFolder = TMLInitParams::NewString(application.c_str());
    params->secondFolder = TMLInitParams::NewString(second.c_str());
    SetInitParams(params);
}

// Both inner dictionaries exist but start empty, so a key found after the call must have been put
// there by the procedure under test.
platform::imaging::Dictionary FreshPreferences()
{
    platform::imaging::Dictionary d;
    d.PutDict("preferences", platform::imaging::Dictionary());
    d.PutDict("kqvPreferences", platform::imaging::Dictionary());
    return d;
}

TEST(ImageLibraryStartStopTest, PreferencesTakeTheFoldersThatExist)
{
    TempFolder app, second;
    struct Case {
        const char* what;
        bool presets, books, plugins;
    } cases[] = {
        {"none", false, false, false},       {"presets without colour books", true, false, false},
        {"colour books", true, true, false}, {"plug-ins", false, false, true},
        {"both", true, true, true},
    };
    for (const Case& c : cases) {
        // The two temporary folders live through the whole loop, so what the previous case created
        // has to go first. Removing Presets takes its Color Books folder with it.
        std::filesystem::remove_all(second.path + "/Presets");
        std::filesystem::remove_all(app.path + "/Plug-Ins");
        if (c.presets)
            std::filesystem::create_directories(second.path + "/Presets");
        if (c.books)
            std::filesystem::create_directories(second.path + "/Presets/Color Books");
        if (c.plugins)
            std::filesystem::create_directories(app.path + "/Plug-Ins");
        UseFolders(app.path, second.path);
        platform::imaging::Dictionary d = FreshPreferences();
        ASSERT_EQ(ImageLibraryPreferencesProc(d), 0) << c.what;
        const platform::imaging::Dictionary p = d.GetDict("preferences");
        const platform::imaging::Dictionary k = d.GetDict("kqvPreferences");
        // Presets alone does not count: in the second case the folder exists without Color Books,
        // stored is false, and memoryUsagePercent must stay absent.
        const bool stored = c.books || c.plugins;
        // The memory values are stored back only with a folder.
        EXPECT_EQ(p.GetInt("memoryUsagePercent") != nullptr, stored) << c.what;
        if (stored) {
            EXPECT_EQ(*p.GetInt("memoryUsagePercent"), 20);
            EXPECT_TRUE(*k.GetBool("freeUnusedVMOnLastImage"));
            EXPECT_TRUE(*k.GetBool("delayScratchDiskAllocation"));
        }
        // A null pointer here means that the key is absent, so the same test covers both "not
        // stored" and "stored with the right path".
        const auto* books = k.GetArray("extraPresetsPaths");
        EXPECT_EQ(books != nullptr, c.books) << c.what;
        if (books) {
            ASSERT_EQ(books->size(), 1u);
            EXPECT_EQ((*books)[0], second.path + "/Presets/Color Books");
        }
        const std::string* plugins = k.GetString("pluginFolder");
        EXPECT_EQ(plugins != nullptr, c.plugins) << c.what;
        if (plugins) {
            EXPECT_EQ(*plugins, app.path + "/Plug-Ins");
        }
    }
    // A start folder that does not exist: -1, and nothing stored back.
    UseFolders(app.path, second.path + "/gone");
    // The last case of the loop left Plug-Ins in place, so the -1 comes although the application
    // folder still has something to offer. The new dictionary keeps keys of that case out of the
    // check.
    platform::imaging::Dictionary d = FreshPreferences();
    EXPECT_EQ(ImageLibraryPreferencesProc(d), -1);
    EXPECT_FALSE(d.GetDict("kqvPreferences").Has("freeUnusedVMOnLastImage"));
}

TEST(ImageLibraryStartStopTest, StartLogAndStop)
{
    TempFolder home, app, second, files;
    // This has to come before GetLog, because the log file is later read from below this folder.
    setenv("XDG_CONFIG_HOME", home.path.c_str(), 1);
    ASSERT_TRUE(VantorCommon::VantorLog::GetLog());
    // Plug-Ins must exist before the first request, since the preferences checked further down are
    // those the library was started with.
    std::filesystem::create_directories(app.path + "/Plug-Ins");
    UseFolders(app.path, second.path);

    // Nothing starts before the first request; the first request starts the library with our
    // preferences.
    EXPECT_FALSE(platform::imaging::LibraryRunning());
    const std::string psd = files.File("a.psd");
    psdtest::Spec spec;
    spec.mode = 3;
    spec.channels = 3;
    // Each channel is flat: channels 0, 1 and 2 hold 0, 40 and 80. The row width is copied when
    // the lambda is made, so a later change of spec.width would not reach it.
    spec.row = [w = spec.width](uint32_t c, uint32_t) { return std::vector<uint8_t>(w, uint8_t(40 * c)); };
    ThumbMetaLib::testing::WriteBytes(psd, psdtest::Write(spec).bytes);
    ZFileSpec file(Tarvik::CString(psd.c_str()));
    ASSERT_TRUE(TessariumLibFormat::Instance()->CreateThumbnail(file, 64, nullptr));
    EXPECT_TRUE(platform::imaging::LibraryRunning());
    const platform::imaging::Dictionary k = platform::imaging::LibraryPreferences().GetDict("kqvPreferences");
    ASSERT_NE(k.GetString("pluginFolder"), nullptr);
    EXPECT_EQ(*k.GetString("pluginFolder"), app.path + "/Plug-Ins");

    // The library's log lines reach the host log.
    platform::imaging::LibraryLog("library line 7");
    // This calls the log procedure directly to test its formatting, while the line before goes in
    // through the library's own log call.
    ImageLibraryLogProc("%s %d", "formatted", 42);
    // The file is read while the process is still running, so both lines must already have been
    // written out by now.
    std::ifstream log(home.path + "/Kovra/Vantor Lx4/VantorLog.txt");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("<p>library line 7</p>"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("<p>formatted 42</p>"), std::string::npos) << text.str();

    // After the stop every request answers its failure without reading, and nothing starts again.
    StopImageLibrary();
    EXPECT_FALSE(platform::imaging::LibraryRunning());
    ThumbnailInfo info;
    EXPECT_FALSE(TessariumLibFormat::Instance()->CreateThumbnail(file, 64, &info));
    EXPECT_EQ(info.status, -1);
    EXPECT_EQ(info.width, 0u);
    // The sizes start at 5 so that the zero checked below proves that a refused request resets the
    // width instead of leaving it alone.
    uint32_t width = 5, height = 5;
    Tarvik::CString profile;
    int32_t mode = 0, depth = 0, resolution = 0;
    EXPECT_FALSE(TessariumLibFormat::Instance()->GetImageInfo(file, width, height, profile, mode, depth, resolution));
    EXPECT_EQ(width, 0u);
    // The packet starts with text for the opposite reason: a refused ReadXMP returns 0 and must
    // leave its contents as they were.
    ThumbnailXMP packet{"kept"};
    EXPECT_EQ(TessariumLibFormat::Instance()->ReadXMP(file, packet, nullptr), 0);
    EXPECT_EQ(packet.packet, "kept");
    // The start is also asked for directly, since the refused requests above do not show what an
    // explicit call does after the stop.
    EnsureImageLibrary();
    EXPECT_FALSE(platform::imaging::LibraryRunning());
    StopImageLibrary();  // a second stop does nothing
}

}  // namespace

/*
 * Builds one provider for each suite name and version the host offers and enters them in the
 * plug-in manager's list. RegisterHostSuiteProviders walks the fixed list in Providers, and each
 * provider's AddSuite passes its name, version and table to the manager and receives the suite
 * handle in return. The host does this once its manager is open and before it starts the plug-ins,
 * so that they find the suites at startup. One table may serve several versions of a suite, each
 * with a provider of its own.
 */
#include "pluginhost/host/SuiteProvider.h"

#include <vector>

#include "pluginhost/host/HostErrors.h"
#include "pluginhost/manager/Manager.h"

namespace Honeyvine {

// The constructor sets both version numbers from one value, so they are equal here. The manager's
// handle lands in suite_, which is null until the first call.
void SSuiteProvider::AddSuite()
{
    ThrowIfManagerError(Honeyvine::AddSuite(nullptr, nullptr, name_, apiVersion_, internalVersion_, table_, &suite_));
}

namespace {

// Made on first use and never destroyed: suites stay published while the manager is open.
std::vector<SSuiteProvider*>& Providers()
{
    static auto* providers = new std::vector<SSuiteProvider*>{
        new TSuiteProvider<HVActionSpecSuite>(HV_ACTION_SPEC_SUITE, 3, ActionSpecTable()),
        new TSuiteProvider<HVActionSpecSuite>(HV_ACTION_SPEC_SUITE, 2, ActionSpecTable()),
        new TSuiteProvider<HVColorPickerSuite>(HV_COLOR_PICKER_SUITE, 1, ColorPickerTable()),
        new TSuiteProvider<HVFilterSuite>(HV_FILTER_SUITE, 2, FilterTable()),
        new TSuiteProvider<HVAbortSuite>(HV_ABORT_SUITE, HV_ABORT_SUITE_VERSION, AbortTable()),
        new TSuiteProvider<HVProgressSuite>(HV_PROGRESS_SUITE, 1, ProgressTable()),
        new TSuiteProvider<HVPropertySuite>(HV_PROPERTY_SUITE, 1, PropertyTable()),
        new TSuiteProvider<HVFileFormatSuite>(HV_FILE_FORMAT_SUITE, HV_FILE_FORMAT_SUITE_VERSION, FileFormatTable()),
        new TSuiteProvider<HVImageSuite>(HV_IMAGE_SUITE, HV_IMAGE_SUITE_VERSION, ImageTable()),
        new TSuiteProvider<HVBottleneckSuite>(HV_BOTTLENECK_SUITE, HV_BOTTLENECK_SUITE_VERSION, BottleneckTable()),
        new TSuiteProvider<HVPurgeControlSuite>(HV_PURGE_CONTROL_SUITE, HV_PURGE_CONTROL_SUITE_VERSION,
                                                PurgeControlTable()),
        new TSuiteProvider<HVPaletteSuite>(HV_PALETTE_SUITE, HV_PALETTE_SUITE_VERSION, PaletteTable()),
        new TSuiteProvider<HVParserSupportSuite>(HV_PARSER_SUPPORT_SUITE, HV_PARSER_SUPPORT_SUITE_VERSION,
                                                 ParserSupportTable()),
        new TSuiteProvider<HVMessageInfoSuite>(HV_MESSAGE_INFO_SUITE, HV_MESSAGE_INFO_SUITE_VERSION,
                                               MessageInfoTable()),
        new TSuiteProvider<HVZStringDictionarySuite>(HV_ZSTRING_DICTIONARY_SUITE, HV_ZSTRING_DICTIONARY_SUITE_VERSION,
                                                     ZStringDictionaryTable()),
        new TSuiteProvider<HVZStringSuite>(HV_ZSTRING_SUITE, HV_ZSTRING_SUITE_VERSION, ZStringTable()),
        new TSuiteProvider<HVDusklensSuite>(HV_DUSKLENS_SUPPORT_SUITE, HV_DUSKLENS_SUPPORT_SUITE_VERSION,
                                            DusklensTable()),
        new TSuiteProvider<HVSwiftpaneSuite>(HV_SWIFTPANE_SUITE, 4, SwiftpaneTable()),
        new TSuiteProvider<HVSwiftpaneSuite>(HV_SWIFTPANE_SUITE, 2, SwiftpaneTable()),
        new TSuiteProvider<HVSwiftpaneSuite>(HV_SWIFTPANE_SUITE, 3, SwiftpaneTable()),
    };
    return *providers;
}

// Built so that they exist, never registered: plug-ins cannot acquire this suite.
[[maybe_unused]] const TSuiteProvider<HVImageExtrasSuite> kImageExtras2(HV_IMAGE_EXTRAS_SUITE, 2, ImageExtrasTable());
// Both are built during static initialisation, unlike the list above. That works because
// ImageExtrasTable makes its table on first call and does not depend on another global being
// ready.
[[maybe_unused]] const TSuiteProvider<HVImageExtrasSuite> kImageExtras3(HV_IMAGE_EXTRAS_SUITE, 3, ImageExtrasTable());

}  // namespace

void RegisterHostSuiteProviders()
{
    // A throw ends the loop: suites already added stay in the manager and later ones are missing.
    // When the host is brought up again after a stop, these same objects register once more, and
    // until then suite_ keeps the handle of the earlier run.
    for (SSuiteProvider* p : Providers())
        p->AddSuite();
}

}  // namespace Honeyvine

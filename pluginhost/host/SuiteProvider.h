#pragma once
// Host suite providers: each holds one suite's name, version and table and adds it to
// the manager's suite list. RegisterHostSuiteProviders adds them in the host's order.

#include <cstdint>

#include "pluginhost/Honeyvine.h"

namespace Honeyvine {

class SSuiteProvider {
public:
    SSuiteProvider(const char* name, int32_t version, const void* table)
        : name_(name), apiVersion_(version), internalVersion_(version), table_(table)
    {
    }
    virtual void AddSuite();
    virtual ~SSuiteProvider() = default;

    const char* Name() const { return name_; }
    int32_t Version() const { return apiVersion_; }
    const void* Table() const { return table_; }
    HVSuite* Suite() const { return suite_; }

private:
    const char* name_;
    int32_t apiVersion_;
    int32_t internalVersion_;
    const void* table_;
    HVSuite* suite_ = nullptr;
};

// One class per suite table type: only its identity differs.
template <typename T>
class TSuiteProvider : public SSuiteProvider {
public:
    TSuiteProvider(const char* name, int32_t version, const T* table) : SSuiteProvider(name, version, table) {}
};

// Adds the host's suites (all but the two identity suites) in the host's order;
// the first failure is thrown.
void RegisterHostSuiteProviders();

// The tables, each defined with its suite's code.
const HVActionSpecSuite* ActionSpecTable();
const HVColorPickerSuite* ColorPickerTable();
const HVFilterSuite* FilterTable();
const HVAbortSuite* AbortTable();
const HVProgressSuite* ProgressTable();
const HVPropertySuite* PropertyTable();
const HVImageExtrasSuite* ImageExtrasTable();
const HVBottleneckSuite* BottleneckTable();
const HVPurgeControlSuite* PurgeControlTable();
const HVPaletteSuite* PaletteTable();
const HVParserSupportSuite* ParserSupportTable();
const HVMessageInfoSuite* MessageInfoTable();
const HVZStringDictionarySuite* ZStringDictionaryTable();
const HVZStringSuite* ZStringTable();
const HVDusklensSuite* DusklensTable();
const HVSwiftpaneSuite* SwiftpaneTable();
const HVFileFormatSuite* FileFormatTable();
const HVImageSuite* ImageTable();

}  // namespace Honeyvine

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

#include "framework/core/Registries.h"
#include "framework/views/CExpressionScope.h"
#include "framework/views/CSelkGenerator.h"
#include "framework/views/CViewParams.h"

namespace LayoutBuildTests {

using Tarvik::CExpressionScope;
using Tarvik::CSelkGenerator;
using Tarvik::CString;
using Tarvik::CSwiftpaneScope;
using Tarvik::CViewParams;
using Tarvik::kUnsetNumber;

// Params that read a scope of the test's own making.
struct ScopeReader {
    CViewParams params;
    CSelkGenerator generator{params, false};
    CSwiftpaneScope root{nullptr, &generator};
    CExpressionScope scope{&root};

    ScopeReader()
    {
        generator.SetRootScope(&root);
        generator.SetCurrentScope(&scope);
    }
};

TEST(LayoutParams, LookupsFailWithoutAScope)
{
    CViewParams params;
    bool flag = false;
    int32_t number = 0;
    CString text;
    uint32_t id = 0;
    double real = 0;
    EXPECT_FALSE(params.FindBool("a", flag));
    EXPECT_FALSE(params.FindInt("a", number));
    EXPECT_FALSE(params.FindString("a", text));
    EXPECT_FALSE(params.GetID("a", id));
    EXPECT_FALSE(params.FindNumber("a", real));
    EXPECT_EQ(params.GetInt("a", 9), 9);
    params.DefineConstant("a", 1);  // no root scope: nothing to define into, and no crash

    CSelkGenerator generator(params, false);
    EXPECT_FALSE(params.FindInt("a", number));
}

TEST(LayoutParams, GeneratorLeavesTheParamsWhenDestroyed)
{
    CViewParams params;
    {
        CSelkGenerator generator(params, true);
        EXPECT_EQ(params.generator, &generator);
        EXPECT_TRUE(generator.IsRightToLeft());
    }
    EXPECT_EQ(params.generator, nullptr);
}

TEST(LayoutParams, LookupsFollowTheScopeChain)
{
    ScopeReader reader;
    reader.root.DefineInt("outer", 4);
    reader.scope.DefineInt("inner", 0);
    reader.scope.DefineInt("unset", kUnsetNumber);
    reader.scope.DefineString("label", "Hello");
    reader.scope.DefineString("blank", "");
    const CViewParams& p = reader.params;

    EXPECT_EQ(p.GetInt("outer", -1), 4);
    EXPECT_EQ(p.GetInt("inner", -1), 0);
    EXPECT_EQ(p.GetInt("unset", -1), kUnsetNumber);
    EXPECT_EQ(p.GetInt("missing", -1), -1);
    EXPECT_TRUE(p.GetBool("outer", false));
    EXPECT_FALSE(p.GetBool("inner", true));
    EXPECT_TRUE(p.GetBool("missing", true));

    CString text;
    EXPECT_TRUE(p.FindString("label", text));
    EXPECT_EQ(text.ToUTF8(), "Hello");
    // Empty texts and plain numbers count as absent for text readers.
    EXPECT_FALSE(p.FindString("blank", text));
    EXPECT_FALSE(p.FindString("outer", text));
    EXPECT_EQ(p.GetString("blank", CString("fallback")).ToUTF8(), "fallback");
}

TEST(LayoutParams, IdsFromNamesAndNumbers)
{
    ScopeReader reader;
    reader.scope.DefineString("named", "tarvik/command/close");
    reader.scope.DefineInt("seven", 7);
    reader.scope.DefineInt("unset", kUnsetNumber);
    struct Case {
        const char* key;
        uint32_t id;
    };
    const Case cases[] = {
        {"named", Tarvik::ids::commandClose},
        {"seven", 7},
        {"unset", 0},
    };
    for (const Case& c : cases) {
        uint32_t id = 12345;
        EXPECT_TRUE(reader.params.GetID(c.key, id)) << c.key;
        EXPECT_EQ(id, c.id) << c.key;
    }
    EXPECT_EQ(reader.params.GetIDOr("missing", 99u), 99u);
}

// Texts are read as the C library reads them in the "C" locale, whatever the process locale.
const char* const kNumberTexts[] = {"2.5",   " -1.25e2", "3abc",   "abc", "+0.5", "+-1",
                                    "1e999", "-1e999",   "1e-999", ".5",  "7."};

void ExpectNumbersAsInTheCLocale(const char* localeName)
{
    ScopeReader reader;
    for (const char* text : kNumberTexts)
        reader.scope.DefineString(text, text);
    for (const char* text : kNumberTexts) {
        char* previous = std::setlocale(LC_NUMERIC, nullptr);
        std::string saved = previous ? previous : "C";
        std::setlocale(LC_NUMERIC, "C");
        double expected = std::strtod(text, nullptr);
        std::setlocale(LC_NUMERIC, saved.c_str());
        double value = 0;
        EXPECT_TRUE(reader.params.FindNumber(text, value));
        EXPECT_EQ(value, expected) << '"' << text << "\" under " << localeName;
    }
}

TEST(LayoutParams, NumbersFromTexts)
{
    ExpectNumbersAsInTheCLocale("C");
    ScopeReader reader;
    reader.scope.DefineInt("seven", 7);
    reader.scope.DefineInt("unset", kUnsetNumber);
    EXPECT_EQ(reader.params.GetNumber("seven", -1), 7.0);
    EXPECT_EQ(reader.params.GetNumber("unset", -1), 0.0);
    EXPECT_EQ(reader.params.GetNumber("missing", -1), -1.0);
}

TEST(LayoutParams, NumbersIgnoreACommaDecimalLocale)
{
    const char* found = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            found = name;
            break;
        }
    }
    if (found == nullptr)
        GTEST_SKIP() << "no comma-decimal locale installed";
    ExpectNumbersAsInTheCLocale(found);
    std::setlocale(LC_NUMERIC, "C");
}

TEST(LayoutParams, DefineConstantGoesToTheRoot)
{
    ScopeReader reader;
    reader.params.DefineConstant("gap", 12);
    int32_t number = 0;
    EXPECT_TRUE(reader.root.GetInt("gap", &number));
    EXPECT_EQ(number, 12);
    EXPECT_EQ(reader.scope.EntryCount(), 0u);
}

}  // namespace LayoutBuildTests

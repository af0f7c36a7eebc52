// The exception family, the throw helpers, the errno table and the reporter.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "framework/core/CException.h"
#include "framework/core/CReporter.h"
#include "framework/core/CService.h"

using namespace Tarvik;

namespace {

std::string Localized(const CString& text)
{
    CString s(text);
    s.Localize();
    return s.ToUTF8();
}

struct Shown {
    int beeps = 0;
    std::vector<std::string> alerts;  // "title|message|explanation|buttons icon modality"
};
Shown g_shown;

void Beep()
{
    ++g_shown.beeps;
}
void ShowAlert(const CString& title, const CString& message, const CString& explanation, int buttons, int icon,
               int modality)
{
    g_shown.alerts.push_back(Localized(title) + "|" + Localized(message) + "|" + Localized(explanation) + "|" +
                             std::to_string(buttons) + std::to_string(icon) + std::to_string(modality));
}
const CAlertHooks kHooks{&Beep, &ShowAlert};

class Reporter : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_shown = Shown();
        CReporter::SetAlertHooks(&kHooks);
    }
    void TearDown() override { CReporter::SetAlertHooks(nullptr); }
    CReporter& reporter() { return *CServiceT<CReporter>::Get(true); }
};

// Overrides only the text slots: the value forms must follow them.
class CustomError : public CException {
public:
    void GetTaskText(CString& out) const override { out = "task"; }
    void GetErrorText(CString& out) const override { out = "error"; }
};

}  // namespace

TEST(Exceptions, Texts)
{
    CAbort abort(true, false);
    EXPECT_EQ(Localized(abort.GetTask()), "The operation was not completed.");
    EXPECT_EQ(Localized(abort.GetError()), "The operation has been canceled.");
    EXPECT_TRUE(abort.IsSilent());
    EXPECT_FALSE(abort.WantsAlert());

    CError error("$$$/Test/Err=Bad \xFF thing", false, true);
    EXPECT_EQ(Localized(error.GetError()), "Bad ? thing");
    EXPECT_TRUE(error.GetTask().IsEmpty());
    error.SetTask(CString("doing"));
    CError copy(error);
    EXPECT_EQ(copy.GetTask().ToUTF8(), "doing");
    EXPECT_TRUE(CError().WantsAlert());
    EXPECT_FALSE(CError().IsSilent());

    CException base;
    EXPECT_EQ(Localized(base.GetTask()), "The operation could not be completed.");
    EXPECT_TRUE(base.GetError().IsEmpty());
    CustomError custom;
    EXPECT_EQ(custom.GetTask().ToUTF8(), "task");
    EXPECT_EQ(custom.GetError().ToUTF8(), "error");
}

TEST(Exceptions, SystemErrorTexts)
{
    EXPECT_EQ(Localized(CSystemError(0u).GetError()), "An unknown operating system error has occurred.");
    EXPECT_EQ(CSystemError(2u).GetError().ToUTF8(), "No such file or directory");
    EXPECT_EQ(CSystemError(38u).GetError().ToUTF8(), "Reached the end of the file.");
    EXPECT_EQ(CSystemError(MapErrno(EPIPE)).GetError().ToUTF8(), "Broken pipe");
    EXPECT_EQ(CSystemError(int32_t{-108}).GetCode(), 0xFFFFFF94u);
    EXPECT_EQ(CSystemError(int32_t{-108}).GetError().ToUTF8(), "System error 4294967188.");
}

TEST(Exceptions, ErrnoTable)
{
    struct Case {
        int err;
        uint32_t code;
    } cases[] = {
        {0, 0},        {ENOENT, 2},   {ENOTDIR, 3}, {ENAMETOOLONG, 206},         {EACCES, 5}, {EPERM, 5}, {EEXIST, 80},
        {ENOSPC, 112}, {EDQUOT, 112}, {ENOMEM, 14}, {EPIPE, 0x20000000u | EPIPE}};
    for (const Case& c : cases)
        EXPECT_EQ(MapErrno(c.err), c.code) << c.err;
}

TEST(Exceptions, ThrowHelpers)
{
    EXPECT_NO_THROW(ThrowSystemError(0));
    try {
        ThrowSystemError(267);
        FAIL();
    } catch (const CException& e) {
        EXPECT_EQ(dynamic_cast<const CSystemError&>(e).GetCode(), 267u);
    }
    errno = 0;
    try {
        ThrowIfFailed(false);
        FAIL();
    } catch (const CSystemError& e) {
        EXPECT_EQ(e.GetCode(), 0u);
        EXPECT_EQ(Localized(e.GetError()), "An unknown operating system error has occurred.");
    }
    errno = 0;
    try {
        ThrowIfNull(nullptr);
        FAIL();
    } catch (const CSystemError& e) {
        EXPECT_EQ(e.GetCode(), 14u);
    }
    errno = EACCES;
    try {
        ThrowIfNull(nullptr);
        FAIL();
    } catch (const CSystemError& e) {
        EXPECT_EQ(e.GetCode(), 5u);
    }
    errno = 0;
    EXPECT_NO_THROW(ThrowLastError());
    EXPECT_THROW(ThrowIfNoMemory(nullptr), CSystemError);
    try {
        ThrowCodeIfFailed(false, 0);
        FAIL();
    } catch (const CSystemError& e) {
        EXPECT_EQ(e.GetCode(), 0u);
    }
    int x = 0;
    EXPECT_NO_THROW(ThrowIfNull(&x));
}

TEST_F(Reporter, SilentAbortShowsNothing)
{
    reporter().Report(CAbort(true, true));
    EXPECT_EQ(g_shown.beeps, 0);
    EXPECT_TRUE(g_shown.alerts.empty());
}

TEST_F(Reporter, AbortWithoutAlertBeeps)
{
    reporter().Report(CAbort(false, false));
    EXPECT_EQ(g_shown.beeps, 1);
    EXPECT_TRUE(g_shown.alerts.empty());
}

TEST_F(Reporter, AbortWithAlert)
{
    reporter().Report(CAbort(false, true));
    ASSERT_EQ(g_shown.alerts.size(), 1u);
    EXPECT_EQ(g_shown.alerts[0], "Error|The operation was not completed.|The operation has been canceled.|042");
}

TEST_F(Reporter, ErrorTextAloneBecomesTheMessage)
{
    reporter().Report(
        CError("$$$/Tarvik/Container/Error/EndOfData=The end of data was reached while reading from a container.",
               false, true));
    ASSERT_EQ(g_shown.alerts.size(), 1u);
    EXPECT_EQ(g_shown.alerts[0], "Error|The end of data was reached while reading from a container.||042");
}

TEST_F(Reporter, EmptyErrorFallsBackToDefaultAndUnknownIsGeneric)
{
    reporter().Report(CError());
    reporter().ReportUnknown();
    ASSERT_EQ(g_shown.alerts.size(), 2u);
    EXPECT_EQ(g_shown.alerts[0], "Error|The operation could not be completed.||042");
    EXPECT_EQ(g_shown.alerts[1], "Error|The operation could not be completed.||042");
}

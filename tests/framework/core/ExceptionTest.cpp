// The exception family, the throw helpers, the errno table and the reporter.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/CException.h"
#include "framework/core/CReporter.h"
#include "framework/core/CService.h"
#include "framework/core/CStringTable.h"

using namespace Tarvik;

namespace {

std::string ExceptionLocalized(const CString& text)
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
    g_shown.alerts.push_back(ExceptionLocalized(title) + "|" + ExceptionLocalized(message) + "|" +
                             ExceptionLocalized(explanation) + "|" + std::to_string(buttons) + std::to_string(icon) +
                             std::to_string(modality));
}
const CAlertHooks kHooks{&Beep, &ShowAlert};

// The texts as written: the string table is made without the program's resources (which the
// framework's start installs when a test before ran it), and made again with them after.
class Reporter : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_shown = Shown();
        CReporter::SetAlertHooks(&kHooks);
        installed_ = CStringTable::SetResourceSource(nullptr);
        CServiceT<CStringTable>::Holder().Shutdown();
    }
    void TearDown() override
    {
        CReporter::SetAlertHooks(nullptr);
        CStringTable::SetResourceSource(installed_);
        CServiceT<CStringTable>::Holder().Shutdown();
    }

    CReporter& reporter() { return *CServiceT<CReporter>::Get(true); }

private:
    CStringTable::ResourceSource installed_ = nullptr;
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
    EXPECT_EQ(ExceptionLocalized(abort.GetTask()), "The operation was not completed.");
    EXPECT_EQ(ExceptionLocalized(abort.GetError()), "The operation has been canceled.");
    EXPECT_TRUE(abort.IsSilent());
    EXPECT_FALSE(abort.WantsAlert());

    CError error("$$$/Test/Err=Bad \xFF thing", false, true);
    EXPECT_EQ(ExceptionLocalized(error.GetError()), "Bad ? thing");
    EXPECT_TRUE(error.GetTask().IsEmpty());
    error.SetTask(CString("doing"));
    CError copy(error);
    EXPECT_EQ(copy.GetTask().ToUTF8(), "doing");
    EXPECT_TRUE(CError().WantsAlert());
    EXPECT_FALSE(CError().IsSilent());

    CException base;
    EXPECT_EQ(ExceptionLocalized(base.GetTask()), "The operation could not be completed.");
    EXPECT_TRUE(base.GetError().IsEmpty());
    CustomError custom;
    EXPECT_EQ(custom.GetTask().ToUTF8(), "task");
    EXPECT_EQ(custom.GetError().ToUTF8(), "error");
}

TEST(Exceptions, SystemErrorTexts)
{
    struct Case {
        CSystemError error;
        uint32_t code;
        std::string text;
    } cases[] = {
        {CSystemError(0u), 0u, "An unknown operating system error has occurred."},
        // Mapped errno values read as the C library words them.
        {CSystemError(2u), 2u, std::strerror(ENOENT)},
        {CSystemError(MapErrno(EPIPE)), MapErrno(EPIPE), std::strerror(EPIPE)},
        {CSystemError(38u), 38u, "Reached the end of the file."},
        // A code shared by several errno values reads as the first of them.
        {CSystemError(5u), 5u, std::strerror(EACCES)},
        {CSystemError(112u), 112u, std::strerror(ENOSPC)},
        {CSystemError(4u), 4u, std::strerror(EMFILE)},
        {CSystemError(21u), 21u, std::strerror(ENXIO)},
        {CSystemError(80u), 80u, std::strerror(EEXIST)},
        {CSystemError(1460u), 1460u, std::strerror(ETIMEDOUT)},
        {CSystemError(19u), 19u, std::strerror(EROFS)},
        // A negative code from another subsystem is kept bit for bit: 2^32 - 108.
        {CSystemError(int32_t{-108}), 4294967188u, "System error 4294967188."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.GetCode(), c.code);
        EXPECT_EQ(ExceptionLocalized(c.error.GetError()), c.text) << c.code;
    }
}

TEST(Exceptions, ErrnoTable)
{
    struct Case {
        int err;
        uint32_t code;
    };
    const Case cases[] = {
        {0, 0},           {ENOENT, 2},
        {ENOTDIR, 3},     {ENAMETOOLONG, 206},
        {EACCES, 5},      {EPERM, 5},
        {EISDIR, 5},      {EROFS, 19},
        {EEXIST, 80},     {ENOSPC, 112},
        {EDQUOT, 112},    {ENOMEM, 14},
        {EBADF, 6},       {EINVAL, 87},
        {ENOTEMPTY, 145}, {EBUSY, 32},
        {EMFILE, 4},      {ENFILE, 4},
        {EXDEV, 17},      {EFBIG, 223},
        {ENXIO, 21},      {ENODEV, 21},
        {EIO, 1117},      {ETIMEDOUT, 1460},
        {ELOOP, 1921},    {EPIPE, 0x20000000u | EPIPE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapErrno(c.err), c.code) << c.err;
}

TEST(Exceptions, ThrowHelpers)
{
    static int x = 0;
    constexpr int64_t kNoThrow = -1;
    struct Case {
        const char* call;
        int errnoBefore;
        void (*run)();
        int64_t code;  // of the CSystemError thrown, or kNoThrow
    } cases[] = {
        {"ThrowSystemError(0)", 0, [] { ThrowSystemError(0); }, kNoThrow},
        {"ThrowSystemError(267)", 0, [] { ThrowSystemError(267); }, 267},
        {"ThrowIfFailed(false), errno 0", 0, [] { ThrowIfFailed(false); }, 0},
        {"ThrowIfFailed(true)", EACCES, [] { ThrowIfFailed(true); }, kNoThrow},
        {"ThrowIfNull(nullptr), errno 0: out of memory", 0, [] { ThrowIfNull(nullptr); }, 14},
        {"ThrowIfNull(nullptr), errno EACCES", EACCES, [] { ThrowIfNull(nullptr); }, 5},
        {"ThrowIfNull(&x)", EACCES, [] { ThrowIfNull(&x); }, kNoThrow},
        {"ThrowLastError(), errno 0", 0, [] { ThrowLastError(); }, kNoThrow},
        {"ThrowLastError(), errno ENOENT", ENOENT, [] { ThrowLastError(); }, 2},
        {"ThrowIfNoMemory(nullptr)", EACCES, [] { ThrowIfNoMemory(nullptr); }, 14},
        {"ThrowCodeIfFailed(false, 0)", EACCES, [] { ThrowCodeIfFailed(false, 0); }, 0},
        {"ThrowCodeIfFailed(false, 87)", 0, [] { ThrowCodeIfFailed(false, 87); }, 87},
        {"ThrowCodeIfFailed(true, 87)", 0, [] { ThrowCodeIfFailed(true, 87); }, kNoThrow},
    };
    for (const Case& c : cases) {
        errno = c.errnoBefore;
        int64_t thrown = kNoThrow;
        try {
            c.run();
        } catch (const CSystemError& e) {
            thrown = e.GetCode();
        }
        EXPECT_EQ(thrown, c.code) << c.call;
    }
}

// Reports as the user sees them: how often the reporter beeps and the alerts it shows.
TEST_F(Reporter, WhatEachExceptionShows)
{
    struct Case {
        const char* what;
        void (*report)(CReporter&);
        int beeps;
        std::vector<std::string> alerts;
    } cases[] = {
        {"silent abort", [](CReporter& r) { r.Report(CAbort(true, true)); }, 0, {}},
        {"abort without alert", [](CReporter& r) { r.Report(CAbort(false, false)); }, 1, {}},
        {"abort with alert",
         [](CReporter& r) { r.Report(CAbort(false, true)); },
         0,
         {"Error|The operation was not completed.|The operation has been canceled.|042"}},
        {"error text alone becomes the message",
         [](CReporter& r) {
             r.Report(CError(
                 "$$$/Tarvik/Container/Error/EndOfData=The end of data was reached while reading from a container.",
                 false, true));
         },
         0,
         {"Error|The end of data was reached while reading from a container.||042"}},
        {"empty error",
         [](CReporter& r) { r.Report(CError()); },
         0,
         {"Error|The operation could not be completed.||042"}},
        {"unknown", [](CReporter& r) { r.ReportUnknown(); }, 0, {"Error|The operation could not be completed.||042"}},
    };
    for (const Case& c : cases) {
        g_shown = Shown();
        c.report(reporter());
        EXPECT_EQ(g_shown.beeps, c.beeps) << c.what;
        EXPECT_EQ(g_shown.alerts, c.alerts) << c.what;
    }
}

// The loop step and the application's main both stand on this: whatever escapes is reported.
TEST_F(Reporter, RunReportingExceptionsTranslatesWhatEscapes)
{
    struct Case {
        const char* what;
        void (*body)();
        bool returned;
        int beeps;
        std::vector<std::string> alerts;
    } cases[] = {
        {"nothing thrown", [] {}, true, 0, {}},
        {"framework error as it is",
         [] { throw CError("$$$/Test/Own=own text", false, true); },
         false,
         0,
         {"Error|own text||042"}},
        {"framework abort keeps its silence", [] { throw CAbort(true, true); }, false, 0, {}},
        {"framework error without alert", [] { throw CError("quiet", false, false); }, false, 1, {}},
        {"standard exception becomes an error with its text",
         [] { throw std::runtime_error("disk on fire"); },
         false,
         0,
         {"Error|disk on fire||042"}},
        {"anything else is a plain framework exception",
         [] { throw 7; },
         false,
         0,
         {"Error|The operation could not be completed.||042"}},
    };
    for (const Case& c : cases) {
        g_shown = Shown();
        EXPECT_EQ(RunReportingExceptions(c.body), c.returned) << c.what;
        EXPECT_EQ(g_shown.beeps, c.beeps) << c.what;
        EXPECT_EQ(g_shown.alerts, c.alerts) << c.what;
    }
}

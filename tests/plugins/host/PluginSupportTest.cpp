// The support library stand-in: file operations on real files, a scripted dialog against
// a dialog procedure written like a plug-in's, and descriptors written and read back.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugins/HeadlessDialogs.h"
#include "plugins/host/EditorHost.h"
#include "plugins/support/PluginSupport.h"
#include "tests/vantorcommon/TempFolder.h"

namespace {

namespace ps = PluginSupport;

// Below 251 the value equals the index, so in the 100-byte file a byte read back names the offset
// it came from: offset 90 holds 90.
uint8_t ByteAt(size_t i)
{
    return uint8_t(i % 251);
}

class SupportFileTest : public ::testing::Test {
protected:
    // A failed open leaves -1 in fd_. The test checks that itself, because a fatal gtest assertion
    // can't be used in a constructor.
    SupportFileTest()
    {
        std::string bytes;
        for (size_t i = 0; i < 100; ++i)
            bytes += char(ByteAt(i));
        fd_ = open(folder_.File("data.bin", bytes).c_str(), O_RDWR);
    }
    // The destructor body runs before the members are destroyed, so the descriptor is closed
    // before folder_ goes.
    ~SupportFileTest() override { close(fd_); }
    pluginhost_testing::TempFolder folder_;
    int fd_ = -1;
};

TEST_F(SupportFileTest, ReadsSeeksAndLengths)
{
    ASSERT_GE(fd_, 0);
    int32_t length = 0;
    ASSERT_EQ(ps::GetEOF(fd_, &length), 0);
    EXPECT_EQ(length, 100);
    std::vector<uint8_t> buffer(40);
    // The count goes in as the number of bytes wanted and comes out as the number moved, so it has
    // to be set again before each call.
    int32_t count = 40;
    ASSERT_EQ(ps::FSRead(fd_, &count, buffer.data()), 0);
    EXPECT_EQ(count, 40);
    EXPECT_EQ(buffer[39], ByteAt(39));
    // From 90 only ten of the 40 bytes asked for remain. The short read still delivers them, sets
    // count to 10 and reports the end of the file.
    ASSERT_EQ(ps::SetFPos(fd_, 0, 90), 0);
    count = 40;
    EXPECT_EQ(ps::FSRead(fd_, &count, buffer.data()), EP_END_OF_FILE);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(buffer[0], ByteAt(90));
    EXPECT_EQ(buffer[9], ByteAt(99));
    count = 1;
    EXPECT_EQ(ps::FSRead(fd_, &count, buffer.data()), EP_END_OF_FILE);
    EXPECT_EQ(count, 0);
    // The end itself, 100, is a valid position, as the later seek shows, but one past it is
    // refused. Mode 1 is refused even with offset 0, and so is a negative offset.
    EXPECT_EQ(ps::SetFPos(fd_, 0, 101), EP_END_OF_FILE);
    EXPECT_EQ(ps::SetFPos(fd_, 1, 0), EP_BAD_PARAMETERS);
    EXPECT_EQ(ps::SetFPos(fd_, 0, -1), EP_BAD_PARAMETERS);
    ASSERT_EQ(ps::SetFPos(fd_, 0, 100), 0);
    // Five leaves out the literal's closing zero byte. Writing at position 100 makes the file grow
    // to 105.
    count = 5;
    ASSERT_EQ(ps::FSWrite(fd_, &count, "abcde"), 0);
    ASSERT_EQ(ps::GetEOF(fd_, &length), 0);
    EXPECT_EQ(length, 105);
}

// A dialog procedure as a plug-in writes one: two exclusive radio items, a check item
// enabled only with the second, OK and Cancel end the dialog with their ids.
intptr_t OptionsProc(ps::DialogHandle dialog, uint32_t message, uintptr_t wParam, intptr_t)
{
    if (message == ps::kInitDialog) {
        ps::CheckRadioButton(dialog, 1000, 1001, 1000);
        // This matches the first radio item being checked at the start; the command branch below
        // keeps the two in step.
        ps::EnableDlgItem(dialog, 1002, false);
        return 1;
    }
    if (message != ps::kCommand)
        return 0;
    // The item id sits in the low 16 bits of wParam.
    const int id = int(wParam & 0xFFFF);
    if (id == 1000 || id == 1001) {
        ps::CheckRadioButton(dialog, 1000, 1001, id);
        // Going back to 1000 disables the check item again but leaves its check mark alone. A
        // click on 1002 itself has no branch here: the dialog run toggles it, which is how the
        // tests see it checked.
        ps::EnableDlgItem(dialog, 1002, id == 1001);
    } else if (id == ps::kOk || id == ps::kCancel) {
        ps::EndDialog(dialog, id);
    }
    return 1;
}

// Loads the stub plug-in and uses its entry point's address to tell the support library whose
// resource to search. The check is EXPECT_TRUE because the ASSERT macros only work in functions
// returning void; after a failure the caller gets the template as it was left.
ps::DialogTemplate StubDialog()
{
    EditorHost::Library stub(KV_STUB_PLUGIN, "StubMain");
    ps::DialogTemplate dialog;
    EXPECT_TRUE(ps::MakeDialogTemplate(reinterpret_cast<const void*>(stub.entry()), 16050, dialog));
    return dialog;
}

TEST(SupportDialogTest, TemplateComesFromThePluginsResource)
{
    const ps::DialogTemplate dialog = StubDialog();
    EXPECT_EQ(dialog.title, "Stub Options");
    // The outer parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ((std::pair{dialog.width, dialog.height}), (std::pair{200, 120}));
    // Fatal on a mismatch, since the lines below index item 4.
    ASSERT_EQ(dialog.items.size(), 5u);
    EXPECT_EQ(dialog.items[4].id, 1002);
    EXPECT_EQ(dialog.items[4].kind, "check");
    EXPECT_EQ(dialog.items[4].text, "Keep the mask");
    EditorHost::Library stub(KV_STUB_PLUGIN, "StubMain");
    ps::DialogTemplate missing;
    // The same plug-in has no dialog 16051. The texts after it fail in turn for an item without a
    // dialog line before it, an unknown item kind and a negative height.
    EXPECT_FALSE(ps::MakeDialogTemplate(reinterpret_cast<const void*>(stub.entry()), 16051, missing));
    EXPECT_FALSE(ps::ParseDialogTemplate("item 1 button 0 0 1 1 OK\n", missing));
    EXPECT_FALSE(ps::ParseDialogTemplate("dialog 10 10 T\nitem 1 slider 0 0 1 1 S\n", missing));
    EXPECT_FALSE(ps::ParseDialogTemplate("dialog 10 -1 T\n", missing));
}

TEST(SupportDialogTest, ScriptedClicksDriveTheDialogProcedure)
{
    const ps::DialogTemplate dialog = StubDialog();
    // The check item is disabled until the second radio item is chosen: its first click
    // is lost, its second counts.
    ps::DialogRun run = ps::RunDialog(dialog, OptionsProc, 0, {1002, 1001, 1002, ps::kOk});
    EXPECT_EQ(run.result, ps::kOk);
    EXPECT_FALSE(run.items[1000].checked);
    EXPECT_TRUE(run.items[1001].checked);
    EXPECT_TRUE(run.items[1002].checked);
    EXPECT_TRUE(run.items[1002].enabled);

    // Cancel ends the run, so the OK after it is never delivered. Each run sends the init message
    // again, which is why 1000 is checked and 1002 disabled despite the run before.
    run = ps::RunDialog(dialog, OptionsProc, 0, {ps::kCancel, ps::kOk});
    EXPECT_EQ(run.result, ps::kCancel);
    EXPECT_TRUE(run.items[1000].checked);
    EXPECT_FALSE(run.items[1002].enabled);

    // When the clicks run out before the procedure ends the dialog, the result is -1.
    EXPECT_EQ(ps::RunDialog(dialog, OptionsProc, 0, {1001}).result, -1);
}

// The platform choice of an options dialog: deep images may only be written as the second
// kind, so its first radio item is disabled and the second checked; OK reads the state back.
struct PlatformChoice {
    bool secondChecked = false;
    bool firstEnabled = false;
};
// The procedure can only return a message result, so what it reads at OK reaches the test through
// this global.
PlatformChoice g_choice;

// The last parameter carries the value given to RunDialog as its third argument. It is used only
// while handling the init message.
intptr_t PlatformProc(ps::DialogHandle dialog, uint32_t message, uintptr_t wParam, intptr_t depth)
{
    if (message == ps::kInitDialog) {
        ps::CheckDlgButton(dialog, depth > 8 ? 1001 : 1000, true);
        if (depth > 8)
            ps::EnableDlgItem(dialog, 1000, false);
        return 1;
    }
    const int id = int(wParam & 0xFFFF);
    if (message == ps::kCommand && (id == 1000 || id == 1001)) {
        ps::CheckDlgButton(dialog, id, true);
        // CheckDlgButton changes one item only, unlike CheckRadioButton, so the other radio item
        // has to be cleared by hand.
        ps::CheckDlgButton(dialog, id == 1000 ? 1001 : 1000, false);
    } else if (message == ps::kCommand && id == ps::kOk) {
        g_choice = {ps::IsDlgButtonChecked(dialog, 1001), ps::IsDlgItemEnabled(dialog, 1000)};
        ps::EndDialog(dialog, id);
    }
    return 1;
}

TEST(SupportDialogTest, ButtonStateIsReadBackByTheDialogProcedure)
{
    const ps::DialogTemplate dialog = StubDialog();
    // Depths 8 and 16 fall on either side of the procedure's "depth > 8" test. With 16 the click
    // on 1000 is dropped, so the second item stays checked.
    const struct {
        intptr_t depth;
        std::vector<int> clicks;
        bool secondChecked, firstEnabled;
    } cases[] = {
        {8, {ps::kOk}, false, true},  {8, {1001, ps::kOk}, true, true},   {8, {1001, 1000, ps::kOk}, false, true},
        {16, {ps::kOk}, true, false}, {16, {1000, ps::kOk}, true, false},  // a disabled item takes no click
    };
    for (const auto& c : cases) {
        // Reset for each case, so that a run that never reaches OK can't pass on the state of the
        // one before.
        g_choice = {};
        const ps::DialogRun run = ps::RunDialog(dialog, PlatformProc, c.depth, c.clicks);
        EXPECT_EQ(run.result, ps::kOk);
        // Depth and number of clicks together identify the failing case, as no two cases share
        // both.
        EXPECT_EQ(g_choice.secondChecked, c.secondChecked) << "depth " << c.depth << ", " << c.clicks.size();
        EXPECT_EQ(g_choice.firstEnabled, c.firstEnabled) << "depth " << c.depth << ", " << c.clicks.size();
        EXPECT_EQ(run.items.at(1001).checked, c.secondChecked);
    }
}

TEST(SupportDialogTest, DialogLibraryStartCanBeMadeToFail)
{
    ps::SetDialogStartFails(true);
    EXPECT_EQ(ps::InitializePISwiftpaneDialogs(nullptr), EP_HOST_LACKS_SERVICE);
    EXPECT_FALSE(ps::DialogsStarted());
    // The setting outlasts the call it made fail, so it must be turned off again before a start
    // can succeed, here and in later tests.
    ps::SetDialogStartFails(false);
    ASSERT_EQ(ps::InitializePISwiftpaneDialogs(nullptr), 0);
    EXPECT_TRUE(ps::DialogsStarted());
    ps::DeinitializePISwiftpaneDialogs(nullptr);
    EXPECT_FALSE(ps::DialogsStarted());
    EXPECT_EQ(ps::CenterWindow(nullptr, 259), EP_BAD_PARAMETERS);
}

// A host of the test's own that offers the headless dialog suite and counts its use.
struct ScriptHost {
    std::vector<int> clicks;
    // Index of the next click to hand out. It is not reset between dialogs, so an unfinished
    // script carries over.
    size_t next = 0;
    // What ScriptStart returns; anything but 0 makes the library's start fail.
    int16_t start = 0;
    // Acquires less releases; 0 at the end means the suite was given back.
    int acquired = 0;
};
// The suite's functions are plain function pointers without a context argument, so their state has
// to be global.
ScriptHost g_scriptHost;

int16_t ScriptStart()
{
    return g_scriptHost.start;
}

int32_t ScriptNextClick()
{
    // -1 tells the library that the script is used up.
    return g_scriptHost.next < g_scriptHost.clicks.size() ? g_scriptHost.clicks[g_scriptHost.next++] : -1;
}

const EPHeadlessDialogSuite kScriptSuite = {ScriptStart, ScriptNextClick};

HVError ScriptAcquire(const char* name, int32_t version, const void** table)
{
    const bool ours = std::strcmp(name, EP_HEADLESS_DIALOG_SUITE) == 0 && version == EP_HEADLESS_DIALOG_SUITE_VERSION;
    *table = ours ? &kScriptSuite : nullptr;
    // Adds 1 only for a suite really handed out; a refused request needs no release.
    g_scriptHost.acquired += ours;
    return ours ? HV_NO_ERROR : HV_ERR_SUITE_NOT_FOUND;
}

HVError ScriptRelease(const char*, int32_t)
{
    --g_scriptHost.acquired;
    return HV_NO_ERROR;
}

TEST(SupportDialogTest, HostScriptedClicksComeFirstAndCarryOver)
{
    const ps::DialogTemplate dialog = StubDialog();
    HVBasicSuite basic{};
    basic.AcquireSuite = ScriptAcquire;
    basic.ReleaseSuite = ScriptRelease;
    g_scriptHost = {{1001, ps::kCancel, 1001}, 0, 0, 0};
    ASSERT_EQ(ps::InitializePISwiftpaneDialogs(&basic), 0);
    // The script's Cancel ends the first dialog before the caller's OK; the rest of the
    // script goes to the next dialog, then the caller's clicks.
    ps::DialogRun run = ps::RunDialog(dialog, OptionsProc, 0, {ps::kOk});
    EXPECT_EQ(run.result, ps::kCancel);
    EXPECT_TRUE(run.items[1001].checked);
    // The script's remaining 1001 runs first and enables the check item, so the caller's 1002
    // counts. Without the carried-over click it would be lost.
    run = ps::RunDialog(dialog, OptionsProc, 0, {1002, ps::kOk});
    EXPECT_EQ(run.result, ps::kOk);
    EXPECT_TRUE(run.items[1002].checked);
    ps::DeinitializePISwiftpaneDialogs(&basic);
    EXPECT_EQ(g_scriptHost.acquired, 0);
    // Stopped, the library no longer asks the host.
    g_scriptHost = {{ps::kCancel}, 0, 0, 0};
    EXPECT_EQ(ps::RunDialog(dialog, OptionsProc, 0, {ps::kOk}).result, ps::kOk);

    // When the host's own start fails, its error is passed on and the suite already acquired is
    // released again.
    g_scriptHost.start = EP_HOST_LACKS_SERVICE;
    EXPECT_EQ(ps::InitializePISwiftpaneDialogs(&basic), EP_HOST_LACKS_SERVICE);
    EXPECT_FALSE(ps::DialogsStarted());
    EXPECT_EQ(g_scriptHost.acquired, 0);
}

// Handles of the test's own: a master pointer in front of malloc'd memory.
struct TestHandle {
    // Must stay the first member: code that takes a handle reads the block's address by
    // dereferencing the handle itself.
    void* master;
    int32_t size;
};
EPHandle TestNew(int32_t size)
{
    auto* h = new TestHandle{std::calloc(1, size_t(size)), size};
    return reinterpret_cast<EPHandle>(h);
}
void TestDispose(EPHandle h)
{
    auto* t = reinterpret_cast<TestHandle*>(h);
    std::free(t->master);
    delete t;
}
int32_t TestSize(EPHandle h)
{
    return reinterpret_cast<TestHandle*>(h)->size;
}
void* TestLock(EPHandle h, uint8_t)
{
    return reinterpret_cast<TestHandle*>(h)->master;
}
void TestUnlock(EPHandle) {}

// The 7 matches the seven procedure slots that follow; two of them are left null.
const EPHandleProcs kTestHandles = {1, 7, nullptr, TestNew, TestDispose, TestSize, nullptr, TestLock, TestUnlock};

// The array reference accepts only literals of exactly four characters plus the closing zero, so
// shorter codes are padded, as in "rle ".
constexpr uint32_t Code(const char (&c)[5])
{
    return uint32_t(EP_CODE(c[0], c[1], c[2], c[3]));
}

TEST(SupportDescriptorTest, EnumeratedValuesRoundTrip)
{
    EPDescriptorParameters parameters{};
    const uint32_t written[][3] = {{Code("cmpr"), Code("cmpT"), Code("rle ")},
                                   {Code("fmt "), Code("fmtT"), Code("maya")},
                                   {Code("mask"), Code("bool"), 1}};
    // Starts at a value other than 0, so the check below proves that the call stored the
    // callback's result.
    int16_t result = -1;
    ASSERT_EQ(ps::UtilWriteDescriptors(
                  nullptr, &kTestHandles, &parameters,
                  [&](ps::DescriptorWriter* w) {
                      for (const auto& r : written) {
                          if (int16_t e = ps::PutEnumerated(w, r[0], r[1], r[2]))
                              return e;
                      }
                      // Both returns of the lambda must have the same type for it to be deduced,
                      // hence the cast.
                      return int16_t(0);
                  },
                  &result),
              0);
    EXPECT_EQ(result, 0);
    ASSERT_NE(parameters.descriptor, nullptr);
    std::vector<std::array<uint32_t, 3>> read;
    ASSERT_EQ(ps::UtilReadDescriptors(
                  nullptr, &kTestHandles, &parameters,
                  [&](ps::DescriptorReader* r) {
                      uint32_t key = 0, type = 0, value = 0;
                      int32_t flags = 0;
                      while (ps::GetKey(r, &key, &type, &flags)) {
                          if (int16_t e = ps::GetEnumerated(r, &value))
                              return e;
                          read.push_back({key, type, value});
                      }
                      return int16_t(0);
                  },
                  &result),
              0);
    ASSERT_EQ(read.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(read[i], (std::array<uint32_t, 3>{written[i][0], written[i][1], written[i][2]}));
    // The handle came from TestNew through the procedures passed in, and the test owns it once the
    // write returns.
    TestDispose(parameters.descriptor);
}

TEST(SupportDescriptorTest, DescriptorOfTheWrongSizeIsRefused)
{
    EPDescriptorParameters parameters{};
    // The callback returns 0, so the error can only come from the check of the handle's size.
    parameters.descriptor = TestNew(13);
    int16_t result = 0;
    EXPECT_EQ(ps::UtilReadDescriptors(
                  nullptr, &kTestHandles, &parameters, [](ps::DescriptorReader*) { return int16_t(0); }, &result),
              EP_BAD_PARAMETERS);
    TestDispose(parameters.descriptor);
}

}  // namespace

namespace {

int g_unlocks = 0;
void CountingUnlock(EPHandle)
{
    ++g_unlocks;
}
const EPHandleProcs kCountingHandles = {1,        7,       nullptr,  TestNew,       TestDispose,
                                        TestSize, nullptr, TestLock, CountingUnlock};

// Buffers of the test's own, numbered from 1; the last lock's move-high flag is kept.
std::vector<std::vector<uint8_t>> g_buffers;
int g_moveHigh = -1;
int16_t TestAllocate(int32_t size, EPBufferID* id)
{
    if (size < 0)
        return EP_BAD_PARAMETERS;
    // The id is the count after the insertion, so the first buffer gets 1 and lookups subtract
    // one.
    g_buffers.emplace_back(size_t(size), uint8_t(0));
    *id = EPBufferID(g_buffers.size());
    return 0;
}
void* TestLockBuffer(EPBufferID id, uint8_t moveHigh)
{
    g_moveHigh = moveHigh;
    return g_buffers.at(size_t(id - 1)).data();
}
void TestUnlockBuffer(EPBufferID) {}
void TestFreeBuffer(EPBufferID id)
{
    // The slot is emptied but not erased, so the ids of other buffers stay valid and a test can
    // see that the free arrived.
    g_buffers.at(size_t(id - 1)).clear();
}
int16_t Advance()
{
    return 0;
}

}  // namespace

TEST(SupportMemoryTest, HostHandlesComeFromTheRecordsProcedures)
{
    EXPECT_EQ(ps::HostNewHandle(nullptr, 8), nullptr);
    const EPHandleProcs noNew = {1, 7, nullptr, nullptr, TestDispose, TestSize, nullptr, TestLock, CountingUnlock};
    EXPECT_EQ(ps::HostNewHandle(&noNew, 8), nullptr);

    g_unlocks = 0;
    EPHandle h = ps::HostNewHandle(&kCountingHandles, 24);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(TestSize(h), 24);
    ps::HUnlock(h);
    ps::HUnlock(nullptr);  // no handle, no call
    EXPECT_EQ(g_unlocks, 1);
    TestDispose(h);
}

TEST(SupportMemoryTest, HostBuffersNeedAllFourProcedures)
{
    // Starts the numbering afresh, so that the first id is 1 and its buffer is g_buffers[0].
    g_buffers.clear();
    EPBufferProcs procs = {1, 4, TestAllocate, TestLockBuffer, TestUnlockBuffer, TestFreeBuffer, nullptr};
    EPBufferID id = 0;
    ASSERT_EQ(ps::HostAllocateBuffer(&procs, 64, &id), 0);
    EXPECT_EQ(id, 1);
    auto* p = static_cast<uint8_t*>(ps::HostLockBuffer(&procs, id, true));
    ASSERT_EQ(p, g_buffers[0].data());
    EXPECT_EQ(g_moveHigh, 1);
    p[63] = 9;
    EXPECT_NE(ps::HostLockBuffer(&procs, id, false), nullptr);
    EXPECT_EQ(g_moveHigh, 0);
    ps::HostFreeBuffer(&procs, id);
    EXPECT_TRUE(g_buffers[0].empty());

    // Fewer than four procedures, or one missing: the host lacks the service.
    EPBufferProcs three = procs;
    // All four pointers are still set here; the count alone makes the record insufficient.
    three.count = 3;
    EPBufferProcs noFree = procs;
    noFree.free = nullptr;
    const EPBufferProcs* const lackingProcs[] = {nullptr, &three, &noFree};
    for (const EPBufferProcs* lacking : lackingProcs) {
        EXPECT_EQ(ps::HostAllocateBuffer(lacking, 8, &id), EP_HOST_LACKS_SERVICE);
        EXPECT_EQ(ps::HostLockBuffer(lacking, 1, false), nullptr);
        ps::HostFreeBuffer(lacking, 1);
    }
    // Still just the first buffer: none of the refused allocations reached TestAllocate.
    EXPECT_EQ(g_buffers.size(), 1u);

    EXPECT_TRUE(ps::WarnHostAdvanceStateAvailable(&Advance));
    EXPECT_FALSE(ps::WarnHostAdvanceStateAvailable(nullptr));
}

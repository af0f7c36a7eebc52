// Keyboard messages: ids by window message, repeat counts and marks, and the key tests
// that controls and windows ask of a message.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "framework/process/Messages.h"
#include "framework/core/SystemHelpers.h"

namespace Tarvik {
namespace KeyboardMessageTests {

// Builds keyboard messages from window message numbers, a character or virtual key and an lParam,
// then compares their ids, repeat state, times and key tests with tables of expected results.
// KeyParam packs the lParam and Keys wraps modifier bits, so a table row can hold plain numbers.
// Where a test depends on modifiers, it assigns them after the message is constructed and before
// it asks, so that the row alone decides them. The loops stream the row's values into most checks,
// since one failing line stands for many rows.
constexpr uint32_t kKeyDown = 0x100, kKeyUp = 0x101, kChar = 0x102, kDeadChar = 0x103;
constexpr uint32_t kSysKeyDown = 0x104, kSysKeyUp = 0x105, kSysChar = 0x106, kSysDeadChar = 0x107;

// lParam of a key message: repeat count in the low word, scan code in bits 16-23.
intptr_t KeyParam(uint32_t repeat, uint32_t scan)
{
    // The mask stops a large count from spilling into the scan code: count 3 with scan 0x3E gives
    // 0x3E0003. The scan code is not masked, so a caller must pass at most 0xFF to stay within
    // bits 16-23.
    return static_cast<intptr_t>((repeat & 0xFFFF) | (scan << 16));
}

// Modifier keys are built from raw bits so that the tables can combine the constants with |.
CModifierKeys Keys(uint32_t bits)
{
    CModifierKeys keys;
    keys.bits = bits;
    return keys;
}

TEST(KeyboardMessage, IdsFollowTheWindowMessageNumber)
{
    // 0x0FF and 0x108 lie just below and just above the run of key messages from 0x100 to 0x107,
    // so they catch a range test that is off by one. A null name stands for an expected id of 0.
    const struct {
        uint32_t message;
        const char* name;
    } cases[] = {{kKeyDown, "Tarvik/Message/KeyDown"},
                 {kKeyUp, "Tarvik/Message/KeyUp"},
                 {kChar, "Tarvik/Message/KeyChar"},
                 {kDeadChar, "Tarvik/Message/KeyDeadChar"},
                 {kSysKeyDown, "Tarvik/Message/SysKeyDown"},
                 {kSysKeyUp, "Tarvik/Message/SysKeyUp"},
                 {kSysChar, "Tarvik/Message/SysKeyChar"},
                 {kSysDeadChar, "Tarvik/Message/SysKeyDeadChar"},
                 {0x0FF, nullptr},
                 {0x108, nullptr},
                 {0x200, nullptr}};
    for (const auto& c : cases) {
        CKeyboardMessage msg(c.message, 'A', KeyParam(1, 0x1E), false);
        // The expected id is looked up by name instead of being written as a number, so the test
        // ties message to name and holds whatever number the name was given.
        EXPECT_EQ(msg.GetID(), c.name != nullptr ? RegisteredNameID(c.name) : 0u) << std::hex << c.message;
        EXPECT_EQ(msg.sender, nullptr);
    }
}

TEST(KeyboardMessage, RepeatCountAndMark)
{
    // Up messages count once whatever lParam says; the others take its low word, and a
    // count of 2 or more marks the message repeated as the caller's flag does.
    const struct {
        uint32_t message;
        uint32_t lowWord;
        bool repeatedArg;
        uint32_t count;
        bool repeated;
    } cases[] = {
        {kKeyDown, 1, false, 1, false},   {kKeyDown, 2, false, 2, true},
        {kKeyDown, 1, true, 1, true},     {kKeyDown, 0xFFFF, false, 0xFFFF, true},
        {kKeyUp, 5, false, 1, false},     {kKeyUp, 1, true, 1, true},
        {kChar, 3, false, 3, true},       {kDeadChar, 2, false, 2, true},
        {kSysKeyDown, 4, false, 4, true}, {kSysKeyUp, 4, false, 1, false},
        {kSysChar, 1, false, 1, false},   {kSysDeadChar, 7, false, 7, true},
        {0x0FF, 9, false, 1, false},
    };
    // A key down with low word 2 counts 2 and is repeated although the flag is false. A key up
    // with low word 5 counts 1 and is not repeated, yet a key up with the flag set is repeated at
    // count 1. 0x0FF is no key message and counts 1 although its low word is 9.
    for (const auto& c : cases) {
        CKeyboardMessage msg(c.message, 'Q', KeyParam(c.lowWord, 0x10), c.repeatedArg);
        EXPECT_EQ(msg.repeatCount, c.count) << std::hex << c.message << " " << c.lowWord;
        EXPECT_EQ(msg.IsRepeated(), c.repeated) << std::hex << c.message << " " << c.lowWord;
        // Comparing the masked flags with 1 also pins the mark to the lowest bit of keyFlags;
        // moving kRepeated to another bit would fail here even if IsRepeated still agreed.
        EXPECT_EQ(msg.keyFlags & CKeyboardMessage::kRepeated, c.repeated ? 1u : 0u);
    }
}

TEST(KeyboardMessage, TimeIsNowOrTheWindowMessagesOwn)
{
    // The message reads the clock itself, so its exact time can't be known. Two readings around
    // the constructor bound it, and both bounds are inclusive because the clock may not advance
    // between the calls.
    double before = GetTickSeconds();
    CKeyboardMessage now(kKeyDown, 'A', KeyParam(1, 0x1E), false);
    double after = GetTickSeconds();
    EXPECT_GE(now.time, before);
    EXPECT_LE(now.time, after);

    platform::ui::Msg raw;
    raw.message = kSysKeyDown;
    raw.wParam = 0x73;
    raw.lParam = KeyParam(3, 0x3E);
    // The window message counts milliseconds while the framework's time is in seconds, so 123456
    // becomes 123.456. This constructor takes the recorded time, not the current one.
    raw.time = 123456;
    CKeyboardMessage fromRecord(raw, false);
    EXPECT_DOUBLE_EQ(fromRecord.time, 123.456);
    EXPECT_EQ(fromRecord.GetID(), RegisteredNameID("Tarvik/Message/SysKeyDown"));
    EXPECT_EQ(fromRecord.key.virtualKey, 0x73u);
    EXPECT_EQ(fromRecord.repeatCount, 3u);
    EXPECT_TRUE(fromRecord.IsRepeated());

    // Clone hands over a new object that the caller must delete, hence the unique_ptr. The cast
    // shows that the copy is a full keyboard message and not just its base, and the assertion
    // stops the test before a null pointer is read.
    std::unique_ptr<CMessage> copy(fromRecord.Clone());
    auto* key = dynamic_cast<CKeyboardMessage*>(copy.get());
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->windowMessage, raw.message);
    EXPECT_EQ(key->lParam, raw.lParam);
    EXPECT_EQ(key->repeatCount, 3u);
    EXPECT_EQ(key->keyFlags, fromRecord.keyFlags);
    EXPECT_DOUBLE_EQ(key->time, 123.456);
}

TEST(KeyboardMessage, IsKeyDownComparesTheVirtualKeyOfTheFrameworkCode)
{
    // Framework codes 103 (F4), 10 (A) and 99 (Escape) are the Windows keys 0x73, 0x41
    // and 0x1B.
    const struct {
        uint32_t message;
        uint32_t virtualKey;
        uint32_t keyCode;
        bool expected;
    } cases[] = {{kKeyDown, 0x73, 103, true},   {kSysKeyDown, 0x73, 103, true}, {kKeyUp, 0x73, 103, false},
                 {kSysKeyUp, 0x73, 103, false}, {kKeyDown, 0x72, 103, false},   {kKeyDown, 0x41, 10, true},
                 {kKeyDown, 0x42, 10, false},   {kKeyDown, 0x1B, 99, true},     {kChar, 0x1B, 99, false}};
    // The right number alone is not enough: kKeyUp with 0x73 and kChar with 0x1B both carry the
    // key asked for and still fail, because a press means kKeyDown or kSysKeyDown.
    for (const auto& c : cases) {
        CKeyboardMessage msg(c.message, c.virtualKey, KeyParam(1, 0), false);
        EXPECT_EQ(msg.IsKeyDown(c.keyCode), c.expected) << std::hex << c.message << " " << c.virtualKey;
    }
}

// Held and wanted modifiers must be equal once the command and caps lock bits are left out of
// both, so an extra Shift or Option fails just as a missing Control does. A repeated message is
// refused unless the caller allows repeats.
TEST(KeyboardMessage, IsKeyDownWithComparesOptionControlShiftOnly)
{
    constexpr uint32_t kCmd = CModifierKeys::kCommand, kCtl = CModifierKeys::kControl;
    constexpr uint32_t kShf = CModifierKeys::kShift, kOpt = CModifierKeys::kOption;
    const struct {
        uint32_t held;
        uint32_t wanted;
        uint32_t lowWord;
        bool allowRepeat;
        bool expected;
    } cases[] = {
        {kCmd | kCtl, kCtl, 1, false, true},            // Ctrl as the keyboard reports it
        {kCtl, kCtl, 1, false, true},                   // without the command bit
        {kCtl, kCmd | kCtl, 1, false, true},            // the wanted command bit is not compared either
        {kCmd | kCtl | kShf, kCtl, 1, false, false},    // Shift also held
        {kCmd, kCtl, 1, false, false},                  // command alone is not control
        {kCmd | kCtl | kOpt, kCtl, 1, false, false},    // Alt also held
        {kCmd | kCtl, kCtl, 2, false, false},           // a repeat
        {kCmd | kCtl, kCtl, 2, true, true},             // a repeat that is allowed
        {CModifierKeys::kCapsLock, 0, 1, false, true},  // caps lock takes no part
    };
    for (const auto& c : cases) {
        // Framework code 28 stands for virtual key 0x53. A low word of 2 is what makes the message
        // a repeat here, since the constructor's own flag stays false.
        CKeyboardMessage msg(kKeyDown, 0x53, KeyParam(c.lowWord, 0x1F), false);  // S
        msg.modifiers = Keys(c.held);
        EXPECT_EQ(msg.IsKeyDownWith(28, Keys(c.wanted), c.allowRepeat), c.expected)
            << "held " << c.held << " wanted " << c.wanted << " repeat " << c.lowWord;
    }
    // Another key with the right modifiers is no match.
    CKeyboardMessage other(kKeyDown, 0x54, KeyParam(1, 0x14), false);
    // Held and wanted are the same as in the first row, so the different virtual key is the sole
    // reason for the refusal.
    other.modifiers = Keys(kCmd | kCtl);
    EXPECT_FALSE(other.IsKeyDownWith(28, Keys(kCtl), false));
}

// Return and Ctrl+M both type character 13, and Escape and Ctrl+[ both type 27, so the scan code
// has to decide: 13 with scan 0x1C is Return, 13 with scan 0x32 is not. In these rows only kChar
// messages pass any of the tests; the same character in a system or dead character message fails.
TEST(KeyboardMessage, CharacterTests)
{
    // Scan codes: 0x1C Return, 0x32 M, 0x2E C, 0x01 Escape, 0x1A '['.
    const struct {
        uint32_t message;
        uint32_t character;
        uint32_t scan;
        bool keyCharA, returnChar, escapeChar;
    } cases[] = {
        {kChar, 'a', 0x1E, true, false, false},      {kSysChar, 'a', 0x1E, false, false, false},
        {kDeadChar, 'a', 0x1E, false, false, false}, {kKeyDown, 'A', 0x1E, false, false, false},
        {kChar, 13, 0x1C, false, true, false},       {kChar, 13, 0x32, false, false, false},  // Ctrl+M
        {kSysChar, 13, 0x1C, false, false, false},   {kChar, 3, 0x1C, false, true, false},
        {kChar, 3, 0x2E, false, false, false},                                                // Ctrl+C
        {kChar, 27, 0x01, false, false, true},       {kChar, 27, 0x1A, false, false, false},  // Ctrl+[
        {kDeadChar, 27, 0x01, false, false, false},
    };
    for (const auto& c : cases) {
        CKeyboardMessage msg(c.message, c.character, KeyParam(1, c.scan), false);
        EXPECT_EQ(msg.IsKeyChar('a'), c.keyCharA) << std::hex << c.message << " " << c.character << " " << c.scan;
        EXPECT_EQ(msg.IsReturnChar(), c.returnChar) << std::hex << c.message << " " << c.character << " " << c.scan;
        EXPECT_EQ(msg.IsEscapeChar(), c.escapeChar) << std::hex << c.message << " " << c.character << " " << c.scan;
    }
}

// Case is folded for ASCII letters alone. 'A' and 'a' differ by 0x20, but so do '[' (0x5B) and '{'
// (0x7B), so clearing that bit blindly would match wrong pairs. Characters and system characters
// can match, dead characters and key downs can't. Command or Control held prevents a match, while
// Shift and Option do not.
TEST(KeyboardMessage, MatchesHotKey)
{
    constexpr uint32_t kCmd = CModifierKeys::kCommand, kCtl = CModifierKeys::kControl;
    const struct {
        uint32_t message;
        uint32_t typed;
        uint32_t held;
        uint32_t hotKey;
        bool expected;
    } cases[] = {
        {kChar, 'a', 0, 'A', true},
        {kChar, 'A', 0, 'a', true},
        {kSysChar, 'x', CModifierKeys::kOption, 'X', true},  // Alt+X
        {kChar, 'a', CModifierKeys::kShift, 'a', true},
        {kChar, 'a', 0, 'b', false},
        {kDeadChar, 'a', 0, 'a', false},
        {kSysDeadChar, 'a', 0, 'a', false},
        {kKeyDown, 'A', 0, 'A', false},
        {kChar, 'a', kCmd | kCtl, 'a', false},
        {kChar, 'a', kCtl, 'a', false},
        {kChar, 'a', kCmd, 'a', false},
        {kChar, '[', 0, '{', false},    // only letters fold
        {kChar, '@', 0, '`', false},    // 0x40 and 0x60 are no letters
        {kChar, 0xE9, 0, 0xC9, false},  // nor are letters beyond ASCII
        {kChar, '5', 0, '5', true},
    };
    for (const auto& c : cases) {
        // The scan code is 0 in each row, so the answer rests on the message, the character and
        // the modifiers.
        CKeyboardMessage msg(c.message, c.typed, KeyParam(1, 0), false);
        msg.modifiers = Keys(c.held);
        EXPECT_EQ(msg.MatchesHotKey(c.hotKey), c.expected)
            << std::hex << c.message << " typed " << c.typed << " held " << c.held << " hot " << c.hotKey;
    }
}

}  // namespace KeyboardMessageTests
}  // namespace Tarvik

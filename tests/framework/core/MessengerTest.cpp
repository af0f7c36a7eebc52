// Messenger target chain, routing, message records and the name registry.
#include <memory>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "framework/process/CMessenger.h"
#include "framework/process/Messages.h"
#include "framework/process/Registries.h"

namespace Tarvik {
namespace {

// A messenger that records its hooks and may refuse to resign.
class Node : public CMessenger {
public:
    explicit Node(CMessenger* supervisor = nullptr, bool live = true)
    {
        SetSupervisor(supervisor);
        if (live) {
            SetEnabled(true);
            SetActive(true);
        }
    }
    // The supervisor must not keep a pointer to a dead child. It has to be alive here itself, so
    // tests declare supervisors before their children, and locals are destroyed in reverse order.
    ~Node() override
    {
        if (GetSupervisor() != nullptr)
            GetSupervisor()->ForgetTargetChild(this);
    }
    bool CanResignTarget(bool force) override { return force || !refuse; }
    // Counts each visit before answering, so a command that merely passes through on its way up is
    // counted too.
    bool HandleCommand(CCommandMessage& msg) override
    {
        commands++;
        return msg.GetID() == handles;
    }
    // The comma counts the visit and then answers false, so values climb past this node.
    bool HandleValue(CValueMessage&) override { return values++, false; }
    bool HandleOther(CMessage&) override { return others++, takeOthers; }
    // A test can name the successor through preferred; otherwise the base class chooses.
    CMessenger* FindPreferredTarget() override
    {
        return preferred != nullptr ? preferred : CMessenger::FindPreferredTarget();
    }

    bool refuse = false;
    bool takeOthers = false;
    uint32_t handles = 0;
    int commands = 0, values = 0, others = 0;
    CMessenger* preferred = nullptr;
};

// Neither a command nor a value message, so it has to arrive at HandleOther.
class OtherMessage : public CMessage {
public:
    OtherMessage() : CMessage(nullptr, 77) {}
    CMessage* Clone() const override { return new OtherMessage(*this); }
};

TEST(MessengerTest, BecomeTargetMarksTheChain)
{
    Node root, mid(&root), leaf(&mid);
    // Becoming the target marks each supervisor up to the root, and each of them points to the
    // next node down: root to mid, mid to leaf. Only the last node is the target itself.
    ASSERT_TRUE(leaf.BecomeTarget(false));
    EXPECT_TRUE(leaf.IsTarget());
    EXPECT_EQ(CMessenger::GetTarget(), &leaf);
    EXPECT_TRUE(mid.IsOnTargetChain());
    EXPECT_TRUE(root.IsOnTargetChain());
    EXPECT_FALSE(mid.IsTarget());
    EXPECT_EQ(root.GetTargetChild(), &mid);
    EXPECT_EQ(mid.GetTargetChild(), &leaf);
}

TEST(MessengerTest, RefusalHoldsWithoutForceAndYieldsWithForce)
{
    Node root, a(&root), b(&root);
    ASSERT_TRUE(a.BecomeTarget(false));
    a.refuse = true;
    // A refused change must leave everything as it was: a stays the target and b isn't marked, not
    // even in part.
    EXPECT_FALSE(b.BecomeTarget(false));
    EXPECT_TRUE(a.IsTarget());
    EXPECT_FALSE(b.IsOnTargetChain());
    EXPECT_FALSE(CMessenger::TargetAllowsResign(false));
    EXPECT_TRUE(b.BecomeTarget(true));
    EXPECT_TRUE(b.IsTarget());
    EXPECT_FALSE(a.IsOnTargetChain());
}

TEST(MessengerTest, DisablingTheTargetMovesItToThePreferredTarget)
{
    Node root, a(&root), b(&root);
    root.preferred = &b;
    ASSERT_TRUE(a.BecomeTarget(false));
    // A disabled node can't keep the target. The choice goes to the supervisor's
    // FindPreferredTarget, which names b here. Deactivating further down has the same effect as
    // disabling.
    a.SetEnabled(false);
    EXPECT_TRUE(b.IsTarget());
    EXPECT_FALSE(a.IsOnTargetChain());
    // Without a preference the supervisor itself takes it.
    root.preferred = nullptr;
    b.SetActive(false);
    EXPECT_TRUE(root.IsTarget());
}

TEST(MessengerTest, DestroyingTheTargetClearsTheVariable)
{
    Node root;
    {
        // The inner scope destroys leaf while it is the target and root is still alive. Neither
        // root's child pointer nor the current target variable may go on naming it.
        Node leaf(&root);
        ASSERT_TRUE(leaf.BecomeTarget(false));
    }
    EXPECT_EQ(root.GetTargetChild(), nullptr);
    EXPECT_EQ(CMessenger::GetCurrentTargetVariable(), nullptr);
}

TEST(MessengerTest, MessagesClimbUntilHandledAndRouteByClass)
{
    Node root, leaf(&root);
    root.handles = 42;
    // The leaf is asked first and declines, since its own handles is 0; the message then climbs to
    // root, which takes 42. Both count one visit.
    CCommandMessage command(&leaf, 42);
    EXPECT_TRUE(leaf.HandleMessage(command));
    EXPECT_EQ(leaf.commands, 1);
    EXPECT_EQ(root.commands, 1);
    CValueMessage value(&leaf, 5, 9);
    EXPECT_FALSE(leaf.HandleMessage(value));
    // Nobody takes a value, so it visits both nodes and the climb ends in false.
    EXPECT_EQ(leaf.values + root.values, 2);
    OtherMessage other;
    root.takeOthers = true;
    EXPECT_TRUE(leaf.HandleMessage(other));
    EXPECT_EQ(leaf.others, 1);
    // Still 1 from the command above: the other two messages never went to HandleCommand.
    EXPECT_EQ(leaf.commands, 1);
}

TEST(MessengerTest, CloneCopiesAndClearsThePostedBit)
{
    CValueMessage value(nullptr, 3, 0xABCD);
    value.SetPosted(true);
    std::unique_ptr<CMessage> copy(value.Clone());
    auto* typed = dynamic_cast<CValueMessage*>(copy.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->value, 0xABCDu);
    EXPECT_EQ(typed->GetID(), 3u);
    // The source is posted, yet its clone is not: id and value are copied, but the posted bit
    // isn't.
    EXPECT_FALSE(typed->IsPosted());
}

// Literal numbers pin the ids, so a shift in the numbering shows up here. The relative checks pin
// the spans: each tab range holds 100 ids, so the last one of tabPane is tabPane + 99.
TEST(MessengerTest, StaticNamesHaveTheirFirstNumbers)
{
    EXPECT_EQ(ids::messageDisposePane, 0x10000u);
    EXPECT_EQ(ids::itemAppleItems, 0x8000u);
    EXPECT_EQ(ids::menuApple, 0x3E80u);
    EXPECT_EQ(ids::commandAbout, 0x8001u);
    EXPECT_EQ(ids::messageKeyDown, 0x10001u);
    EXPECT_EQ(ids::tabDock, ids::tabPane + 100);
    EXPECT_EQ(ids::tabStack, ids::tabDock + 100);
    EXPECT_EQ(ids::tabPaneLast, ids::tabPane + 99);
    EXPECT_EQ(ids::alertOkAlias[3], ids::alertOk);
    EXPECT_EQ(ids::alertOtherAlias[0], ids::alertOther);
}

// The ids are constants; the registry numbers the names when it is made. Both must agree, for
// every kind and at both ends of the list.
TEST(MessengerTest, TheRegistryAnswersEachFrameworkNameWithItsId)
{
    const std::pair<uint32_t, const char*> named[] = {
        {ids::menuApple, "tarvik/menu/apple"},
        {ids::menuHelp, "tarvik/menu/help"},
        {ids::commandPreferences, "tarvik/command/preferences"},
        {ids::messageMouseMoved, "Tarvik/Message/MouseMoved"},
        {ids::roleMDIPane, "Tarvik/MDIFrame/MDIPane"},
        {ids::alertDNSA, "Tarvik/Alert/DNSA"},
        {ids::defaultCancel, "tarvik/default/cancel"},
        {ids::tabPane, "tarvik/tab/pane"},
        {ids::tabStack, "tarvik/tab/stack"},
    };
    for (const auto& [id, name] : named) {
        uint32_t registered = 0;
        // Registering a name that is already known returns its number. The variable starts at 0,
        // so the answer has to come from the registry.
        RegisterMessageID(registered, name);
        EXPECT_EQ(registered, id) << name;
    }
    // A new name comes after every framework name: the range at the end keeps its span.
    uint32_t fresh = 0;
    RegisterMessageID(fresh, "test/messenger/after-the-framework");
    // tabStack begins the last range, which spans 100 ids. The check allows larger numbers because
    // other tests in the same process may have registered names before this one.
    EXPECT_GE(fresh, ids::tabStack + 100);
}

TEST(MessengerTest, RegistrationKeepsTheFirstNumberOfAName)
{
    uint32_t a = 0, b = 0, c = 0;
    RegisterCommandID(a, "tarvik/command/undo");
    RegisterCommandID(b, "tarvik/command/undo");
    // Known names are shared between the kinds: asking for a message id under a command's name
    // gives the command's number, not a new one.
    RegisterMessageID(c, "tarvik/command/undo");
    EXPECT_EQ(a, ids::commandUndo);
    EXPECT_EQ(b, a);
    EXPECT_EQ(c, a);
    // Starting from 5 shows that an empty name writes 0 and doesn't leave the variable alone.
    uint32_t none = 5;
    RegisterMessageID(none, "");
    EXPECT_EQ(none, 0u);
    RegisterMessageID(none, nullptr);
    EXPECT_EQ(none, 0u);
}

TEST(MessengerTest, RangesMoveTheMessageCounterBySpan)
{
    // If the first name gets n, the block starts at n + 1 and the next name gets n + 101.
    // Registering the block again keeps its start and adds the offset, giving n + 8. The checks
    // need these calls to follow one another, with no other new message name between them.
    uint32_t first = 0, range = 0, after = 0, again = 0;
    RegisterMessageID(first, "test/range/before");
    RegisterMessageIDRange(range, "test/range/block", 100, 0);
    RegisterMessageID(after, "test/range/after");
    RegisterMessageIDRange(again, "test/range/block", 100, 7);
    EXPECT_EQ(range, first + 1);
    EXPECT_EQ(after, range + 100);
    EXPECT_EQ(again, range + 7);
}

TEST(MessengerTest, BuildersAreFoundByClassName)
{
    CViewBuilderBase* slider = CViewBuilderBase::Find("CKovraSlider");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetKind(), CViewBuilderBase::kPane);
    EXPECT_EQ(CViewBuilderBase::Find("CDialog")->GetKind(), CViewBuilderBase::kWindow);
    EXPECT_EQ(CViewBuilderBase::Find("CNoSuchPane"), nullptr);
}

struct KeyCase {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    bool isReturn, isEscape, isDigit, isControl;
};

TEST(MessengerTest, KeyCodesFromWindowMessages)
{
    // Scan codes are shifted to bits 16-23, where an lParam carries them. They are what separates
    // Return from Ctrl+M, as both give character 13.
    const intptr_t scanM = 0x32 << 16, scanEnter = 0x1C << 16, scanC = 0x2E << 16, scanBracket = 0x1A << 16,
                   scanEsc = 0x01 << 16, scan5 = 0x06 << 16;
    const KeyCase cases[] = {
        {0x102, 13, scanEnter, true, false, false, true},     // Return
        {0x102, 13, scanM, false, false, false, true},        // Ctrl+M
        {0x102, 3, scanEnter, true, false, false, true},      // Enter key giving 3
        {0x102, 3, scanC, false, false, false, true},         // Ctrl+C
        {0x102, 27, scanEsc, false, true, false, true},       // Escape
        {0x102, 27, scanBracket, false, false, false, true},  // Ctrl+[
        {0x102, '5', scan5, false, false, true, false},
        {0x100, 0x0D, 0, true, false, false, true},  // key down of Return
        {0x200, 13, 0, false, false, false, true},   // not a key message
    };
    // IsControlCharacter looks at the value alone, so 13 counts even for message 0x200, where
    // IsReturn is false. For a key down the number is a virtual key, and Return is recognised
    // there without a scan code.
    for (const KeyCase& c : cases) {
        CKeyCode key(c.message, c.wParam, c.lParam);
        SCOPED_TRACE(testing::Message() << "message " << c.message << " wParam " << c.wParam);
        EXPECT_EQ(key.IsReturn(), c.isReturn);
        EXPECT_EQ(key.IsEscape(), c.isEscape);
        EXPECT_EQ(key.IsDigit(), c.isDigit);
        EXPECT_EQ(key.IsControlCharacter(), c.isControl);
    }
    // (character, printable): 32 to 126 and everything above 127.
    const std::pair<uint32_t, bool> printable[] = {{31, false},  {32, true},  {126, true},
                                                   {127, false}, {128, true}, {0x20AC, true}};
    for (const auto& [character, expected] : printable)
        EXPECT_EQ(CKeyCode(0x102, character, 0).IsPrintable(), expected) << character;
    // Virtual keys 116, 37 and 38 are F5, left and up. The last one comes from a key up, so the
    // arrow tests are not limited to presses.
    CKeyCode f5(0x100, 116, 0), left(0x100, 37, 0), up(0x101, 38, 0);
    EXPECT_TRUE(f5.IsFunctionKey());
    EXPECT_TRUE(left.IsHorizontalArrow());
    EXPECT_FALSE(left.IsVerticalArrow());
    EXPECT_TRUE(up.IsVerticalArrow());
}

// The count starts at 1 for the test's own hold. Release doesn't delete at zero, so the object can
// live on the stack.
struct DropData : CDropData {
    int refs = 1;
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
};

TEST(MessengerTest, DropsChooseTheirAction)
{
    // Effects are copy 1, move 2 and link 4. Without keys a move is chosen if it is allowed,
    // otherwise the copy; Control asks for a copy, and Control with Shift for a link.
    struct Case {
        uint32_t keys, allowed, effect;
    } cases[] = {
        {0, CDrop::kEffectMove | CDrop::kEffectCopy, 2},
        {CDrop::kKeyShift, CDrop::kEffectMove | CDrop::kEffectCopy, 2},
        {CDrop::kKeyControl, CDrop::kEffectMove | CDrop::kEffectCopy, 1},
        {CDrop::kKeyControl | CDrop::kKeyShift, CDrop::kEffectMove | CDrop::kEffectCopy | CDrop::kEffectLink, 4},
        {0, CDrop::kEffectCopy, 1},
    };
    for (const Case& c : cases) {
        DropData data;
        {
            // The inner scope ends the drop while data is still alive, so both its hold (2
            // references) and the release in its destructor (back to 1) can be seen.
            CDrop drop(&data, c.keys, 1, 2, c.allowed);
            EXPECT_EQ(data.refs, 2);
            drop.ChooseAction(0);
            EXPECT_EQ(drop.GetDropEffect(), c.effect) << "keys " << c.keys << " allowed " << c.allowed;
        }
        EXPECT_EQ(data.refs, 1);
    }
    DropData data;
    CDrop drop(&data, CDrop::kKeyShift, 0, 0, CDrop::kEffectCopy);
    drop.SetAction(7);  // stored as given, whatever the allowed effects
    EXPECT_EQ(drop.chosenAction, 7u);
}

TEST(MessengerTest, ValueMessagesCarryAWordAndThreeValues)
{
    enum Shade : uint32_t { kOff = 0, kOn = 1, kMixed = 2 };
    // After sender, id and word come the new, the old and the start value. All three differ, so a
    // mix-up between them would show.
    const CValMsg<Shade> shade(nullptr, 9, 2, kMixed, kOn, kOff);
    std::unique_ptr<CMessage> copy(shade.Clone());
    // The cast succeeds only if the clone has the same value type, so it proves that Clone keeps
    // the template's argument.
    auto* same = dynamic_cast<CValMsg<Shade>*>(copy.get());
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->GetID(), 9u);
    EXPECT_EQ(same->GetWord(), 2u);
    EXPECT_EQ(same->newValue, kMixed);
    EXPECT_EQ(same->oldValue, kOn);
    EXPECT_EQ(same->startValue, kOff);
    // 1.5, -2 and 0.25 are exact in binary, so plain equality is a fair test.
    const CValMsg<CNumber> number(nullptr, 4, 6, CNumber{1.5}, CNumber{-2}, CNumber{0.25});
    EXPECT_EQ(number.GetWord(), 6u);
    EXPECT_EQ(number.newValue.value, 1.5);
    EXPECT_EQ(number.oldValue.value, -2);
    EXPECT_EQ(number.startValue.value, 0.25);
}

TEST(MessengerTest, DecimalPointsFollowTheLocale)
{
    // The separator is shared state that outlives the test, so it is kept here and set again at
    // the end.
    const uint32_t saved = GetDecimalSeparator();
    for (uint32_t separator : {uint32_t{'.'}, uint32_t{','}}) {
        SetLocaleCharacters(separator, separator == ',' ? '.' : ',');
        // (character, is a decimal point): '.' always, the locale's separator too.
        const std::pair<uint32_t, bool> cases[] = {{'.', true}, {',', separator == ','}, {'5', false}, {0, false}};
        for (const auto& [character, expected] : cases) {
            CKeyCode key(0x102, character, 0);
            EXPECT_EQ(key.IsDecimalPoint(), expected) << "separator " << separator << " character " << character;
        }
    }
    SetLocaleCharacters(saved, saved == ',' ? '.' : ',');
}

TEST(MessengerTest, CharacterMessagesAreTheFourCharacterKinds)
{
    // WM_CHAR, WM_DEADCHAR, WM_SYSCHAR, WM_SYSDEADCHAR are character messages; key downs and ups are not.
    const std::pair<uint32_t, bool> cases[] = {{0x102, true},  {0x103, true},  {0x106, true},  {0x107, true},
                                               {0x100, false}, {0x101, false}, {0x104, false}, {0x105, false}};
    for (const auto& [message, character] : cases) {
        CKeyboardMessage msg(message, 13, 0x1C << 16, false);
        EXPECT_EQ(msg.IsCharacter(), character) << message;
        // On a message IsReturn also needs a character message: a key down carrying 13 answers
        // false here, although CKeyCode accepts that same key down as Return.
        EXPECT_EQ(msg.IsReturn(), character) << message;  // Return typed as Return
    }
    CKeyboardMessage ctrlM(0x102, 13, 0x32 << 16, false);
    EXPECT_TRUE(ctrlM.IsCharacter());
    EXPECT_FALSE(ctrlM.IsReturn());
}

// Records the calls to SetChecked in order; the other two are accepted and dropped.
struct CheckRecorder : CMenuItemTarget {
    void SetEnabled(bool, uint32_t, uint32_t) override {}
    void SetChecked(bool checked, uint32_t word1, uint32_t word2) override { calls.push_back({checked, word1, word2}); }
    void SetItemText(const CString&, uint32_t, uint32_t) override {}
    struct Call {
        bool checked;
        uint32_t word1, word2;
    };
    std::vector<Call> calls;
};

TEST(MessengerTest, MenuMessagesCheckTheirItemWithBothWords)
{
    CheckRecorder target;
    // The words 0x11 and 0x22 belong to the message and are handed to the target with each call,
    // in the same order.
    CMenuMessage msg(nullptr, 5, &target, 0x11, 0x22);
    msg.SetChecked(true);
    msg.SetChecked(false);
    // Stops the test if a call is missing, before the vector is indexed.
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_TRUE(target.calls[0].checked);
    EXPECT_FALSE(target.calls[1].checked);
    EXPECT_EQ(target.calls[1].word1, 0x11u);
    EXPECT_EQ(target.calls[1].word2, 0x22u);
    CMenuMessage noItem(nullptr, 5, nullptr, 1, 2);
    noItem.SetChecked(true);  // no item to inform: nothing happens
}

// A fixed id lets the test see that the choice asked the item for it.
struct ChosenItem : CMenuItem {
    uint32_t GetID() const override { return 0x8123; }
};

TEST(MessengerTest, MenuChoicesRecordTheItemAndTheirFlags)
{
    ChosenItem item;
    const struct {
        bool flag0, flag1;
        uint32_t flags;
    } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 2}, {true, true, 3}};
    // The first flag becomes bit 0 and the second bit 1, so false and true give 2, and both give
    // 3.
    for (const auto& c : cases) {
        const double before = GetTickSeconds();
        const CMenuChoice choice(&item, c.flag0, c.flag1);
        EXPECT_EQ(choice.item, &item);
        EXPECT_EQ(choice.itemID, 0x8123u);
        EXPECT_EQ(choice.flags, c.flags);
        EXPECT_GE(choice.time, before);
        EXPECT_LE(choice.time, GetTickSeconds());
    }
    // Without an item the recorded id is 0, and the null pointer isn't followed.
    EXPECT_EQ(CMenuChoice(nullptr, true, false).itemID, 0u);
}

TEST(MessengerTest, MessagesWithoutASenderKeepTheirModifiersAndTime)
{
    CModifierKeys keys;
    keys.bits = CModifierKeys::kShift | CModifierKeys::kOption;
    // This base constructor takes modifiers, time and id but no sender, so the message can't
    // borrow anything from one: sender must be null and the three given values must come back
    // unchanged.
    struct Plain : CMessage {
        Plain(CModifierKeys keys, double time, uint32_t id) : CMessage(keys, time, id) {}
        CMessage* Clone() const override { return new Plain(*this); }
    };
    const Plain msg(keys, 12.5, 0x10007);
    EXPECT_EQ(msg.sender, nullptr);
    EXPECT_EQ(msg.modifiers.bits, keys.bits);
    EXPECT_EQ(msg.time, 12.5);
    EXPECT_EQ(msg.GetID(), 0x10007u);
}

}  // namespace
}  // namespace Tarvik

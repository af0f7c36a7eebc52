/*
 * Builds the messages of the messenger tree, decodes key records, settles drop actions and hands
 * out the numbers of names. A key window message becomes a CKeyboardMessage, whose id comes from
 * KeyMessageID and so from the same name registry that the Register functions use. That registry
 * is made on first use and filled with the framework's names before it answers anyone. One map
 * serves all kinds of names, while messages, commands and menus count from separate starting
 * numbers.
 */
#include "framework/process/Messages.h"

#include <cstring>

#include "framework/core/CStringMap.h"
#include "framework/process/Registries.h"
#include "platform/ui/Ui.h"

namespace Tarvik {

double GetTickSeconds()
{
    // Dividing by a double keeps the milliseconds: 1234 ticks give 1.234 seconds.
    return platform::ui::GetTickCount() / 1000.0;
}

double GetDoubleClickSeconds()
{
    return platform::ui::GetDoubleClickTime() / 1000.0;
}

CMessage::CMessage(CMessenger* sender, uint32_t id) : sender(sender), modifiers(), time(GetTickSeconds()), id(id) {}
CMessage::CMessage(CModifierKeys modifiers, double time, uint32_t id)
    : sender(nullptr), modifiers(modifiers), time(time), id(id)
{
}
CMessage::CMessage(CMessenger* sender, CModifierKeys modifiers, double time, uint32_t id)
    : sender(sender), modifiers(modifiers), time(time), id(id)
{
}
// The derived classes' copy constructors are defaulted and come through here, so a Clone starts
// out unposted even when its original is posted.
CMessage::CMessage(const CMessage& other)
    : sender(other.sender), modifiers(other.modifiers), time(other.time), id(other.id), flags(other.flags & ~kPosted)
{
}
CMessage::~CMessage() = default;
CCommandMessage::~CCommandMessage() = default;
CValueMessage::~CValueMessage() = default;
CScrollMessage::~CScrollMessage() = default;
CKeyboardMessage::~CKeyboardMessage() = default;
CMenuMessage::~CMenuMessage() = default;
CMenuItemTarget::~CMenuItemTarget() = default;
CMenuItem::~CMenuItem() = default;
CDropData::~CDropData() = default;

// ---- key records -----------------------------------------------------------

CKeyCode::CKeyCode(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // The message numbers are the eight that KeyMessageID names. Key-down and key-up messages
    // carry the virtual key in wParam, and the character is looked up from it; character messages
    // carry the character, and the key is looked up. Other messages leave both fields 0.
    switch (message) {
        case 0x100:
        case 0x101:
        case 0x104:
        case 0x105:
            virtualKey = static_cast<uint32_t>(wParam);
            character = platform::ui::MapVirtualKey(virtualKey, 2);
            break;
        case 0x102:
        case 0x103:
        case 0x106:
        case 0x107:
            character = static_cast<uint32_t>(wParam);
            // Bits 16 to 23 of lParam identify the key: 0x001C0001 gives 0x1C. IsReturn and
            // IsEscape need this key to tell Return from Ctrl+M, which yields the same character
            // 13.
            virtualKey = platform::ui::MapVirtualKey((static_cast<uintptr_t>(lParam) >> 16) & 0xFF, 1);
            break;
        default: break;
    }
}

bool CKeyCode::IsDecimalPoint() const
{
    return character == '.' || character == GetDecimalSeparator();
}

namespace {

// Turns 0x100 to 0x107 into a registered message id, and other values into 0. For example 0x104
// has index 4, "Tarvik/Message/SysKeyDown", which is 0x10005.
uint32_t KeyMessageID(uint32_t message)
{
    static uint32_t ids[8];
    static const char* const kNames[8] = {"Tarvik/Message/KeyDown",    "Tarvik/Message/KeyUp",
                                          "Tarvik/Message/KeyChar",    "Tarvik/Message/KeyDeadChar",
                                          "Tarvik/Message/SysKeyDown", "Tarvik/Message/SysKeyUp",
                                          "Tarvik/Message/SysKeyChar", "Tarvik/Message/SysKeyDeadChar"};
    if (message < 0x100 || message > 0x107)
        return 0;
    uint32_t i = message - 0x100;
    // A 0 means not asked for yet; registered message ids start at 0x10000, so it cannot be a real
    // one.
    if (ids[i] == 0)
        RegisterMessageID(ids[i], kNames[i]);
    return ids[i];
}

uint32_t KeyRepeatCount(uint32_t message, intptr_t lParam)
{
    // Up messages always count once; the others carry the system's count.
    if (message == 0x101 || message == 0x105 || message < 0x100 || message > 0x107)
        return 1;
    // The low 16 bits hold the count: 0x00140003 gives 3.
    return static_cast<uint32_t>(lParam) & 0xFFFF;
}

bool IsHotKeyLetter(uint32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

uint32_t FoldHotKeyLetter(uint32_t c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

}  // namespace

// The repeat flag is set when the caller says the key was already down or when one message stands
// for two or more presses. It reads repeatCount, so that member must stay declared before
// keyFlags.
CKeyboardMessage::CKeyboardMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, bool repeated)
    : CMessage(CModifierKeys::GetCurrent(true), GetTickSeconds(), KeyMessageID(message)), windowMessage(message),
      wParam(wParam), lParam(lParam), key(message, wParam, lParam), repeatCount(KeyRepeatCount(message, lParam)),
      keyFlags(repeated || repeatCount >= 2 ? uint32_t(kRepeated) : 0u)
{
}

CKeyboardMessage::CKeyboardMessage(const platform::ui::Msg& msg, bool repeated)
    : CKeyboardMessage(msg.message, msg.wParam, msg.lParam, repeated)
{
    // Replaces the current time stamped by the other constructor; 2500 milliseconds become 2.5.
    time = msg.time / 1000.0;
}

bool CKeyboardMessage::IsCharacter() const
{
    return windowMessage == 0x102 || windowMessage == 0x103 || windowMessage == 0x106 || windowMessage == 0x107;
}

bool CKeyboardMessage::IsKeyChar(uint32_t character) const
{
    // Only the plain character kind matches; dead and system characters have other ids.
    return id == KeyMessageID(0x102) && key.character == character;
}

bool CKeyboardMessage::IsKeyDown(uint32_t keyCode) const
{
    return (id == KeyMessageID(0x100) || id == KeyMessageID(0x104)) && key.virtualKey == KeyCodeToVirtualKey(keyCode);
}

bool CKeyboardMessage::IsKeyDownWith(uint32_t keyCode, const CModifierKeys& wanted, bool allowRepeat) const
{
    if (IsRepeated() && !allowRepeat)
        return false;
    return IsKeyDown(keyCode) && modifiers.SameOptionControlShift(wanted);
}

bool CKeyboardMessage::IsReturnChar() const
{
    return id == KeyMessageID(0x102) && key.IsReturn();
}

bool CKeyboardMessage::IsEscapeChar() const
{
    return id == KeyMessageID(0x102) && key.IsEscape();
}

bool CKeyboardMessage::MatchesHotKey(uint32_t character) const
{
    if (id != KeyMessageID(0x102) && id != KeyMessageID(0x106))
        return false;
    // Option is not tested, so a character typed with Alt held can still match.
    if (modifiers.bits & (CModifierKeys::kCommand | CModifierKeys::kControl))
        return false;
    // Case is folded only when both are letters: 'S' matches 's', while '1' matches only '1'.
    if (IsHotKeyLetter(character) && IsHotKeyLetter(key.character))
        return FoldHotKeyLetter(character) == FoldHotKeyLetter(key.character);
    return character == key.character;
}

void CMenuMessage::SetEnabled(bool enabled)
{
    // A message without an item ignores the call. The two words go back to the item unchanged with
    // each update.
    if (item != nullptr)
        item->SetEnabled(enabled, word1, word2);
}
void CMenuMessage::SetChecked(bool checked)
{
    if (item != nullptr)
        item->SetChecked(checked, word1, word2);
}
void CMenuMessage::SetItemText(const CString& text)
{
    if (item != nullptr)
        item->SetItemText(text, word1, word2);
}

// The id is read once here, so itemID is 0 for a null item. The booleans false and true give flags
// 2.
CMenuChoice::CMenuChoice(CMenuItem* item, bool flag0, bool flag1)
    : item(item), itemID(item != nullptr ? item->GetID() : 0), modifiers(CModifierKeys::GetCurrent(false)),
      time(GetTickSeconds()), flags((flag0 ? 1u : 0u) | (flag1 ? 2u : 0u))
{
}

// ---- drops -----------------------------------------------------------------

CDrag* CDrop::s_currentDrag = nullptr;

CDrop::CDrop(CDropData* data, uint32_t keyState, int32_t x, int32_t y, uint32_t allowedEffects)
    : source(s_currentDrag), x(x), y(y), time(GetTickSeconds()), data(data), keyState(keyState), dropX(x), dropY(y),
      allowedEffects(allowedEffects)
{
    // Paired with the Release in the destructor; copying is deleted, so the reference is given
    // back once.
    if (data != nullptr)
        data->AddRef();
    // Control sets two modifiers, so a keyState of 0x0C yields command, control and shift.
    if (keyState & kKeyControl)
        modifiers.bits |= CModifierKeys::kCommand | CModifierKeys::kControl;
    if (keyState & kKeyAlt)
        modifiers.bits |= CModifierKeys::kOption;
    if (keyState & kKeyShift)
        modifiers.bits |= CModifierKeys::kShift;
}

CDrop::~CDrop()
{
    if (data != nullptr)
        data->Release();
}

// The three tests run in order and a later one overrides an earlier one. With all effects allowed
// and nothing wanted, no keys give kMove, control gives kCopy, and control with shift gives kLink.
// With only copy and link allowed, no keys give kCopy. A wanted action stays when no key overrides
// it.
uint32_t CDrop::ChooseAction(uint32_t wanted)
{
    bool shift = (keyState & kKeyShift) != 0;
    bool control = (keyState & kKeyControl) != 0;
    uint32_t action = wanted;
    if ((allowedEffects & kEffectMove) && (wanted == kNone || shift))
        action = kMove;
    if ((allowedEffects & kEffectCopy) && (control || action == kNone))
        action = kCopy;
    if ((allowedEffects & kEffectLink) && ((control && shift) || action == kNone))
        action = kLink;
    chosenAction = action;
    return action;
}

// The action numbers are not the effect bits: kMove is 1 but kEffectMove is 2, and kCopy is 2 but
// kEffectCopy is 1.
uint32_t CDrop::GetDropEffect() const
{
    switch (chosenAction) {
        case kMove: return kEffectMove;
        case kCopy: return kEffectCopy;
        case kLink: return kEffectLink;
        default: return 0;
    }
}

// ---- name registry ---------------------------------------------------------

namespace {

struct IDRegistry {
    CStringMap names{1021};
    uint32_t nextMessage = kFirstMessageID;
    uint32_t nextCommand = kFirstCommandID;
    uint32_t nextMenu = kFirstMenuID;
};

// With the counter at 0x10100, a new name with span 10 and offset 3 gets 0x10103, and the counter
// moves to 0x1010A. The same name asked with offset 5 later gets 0x10105, whatever span is passed.
// A null or empty name gets 0 and uses no number.
uint32_t RegisterIn(IDRegistry& registry, uint32_t& counter, const char* name, uint32_t span, uint32_t offset)
{
    if (name == nullptr || *name == 0)
        return 0;
    uint32_t stored = 0;
    if (registry.names.Find(name, stored))
        return stored + offset;
    uint32_t id = counter + offset;
    // The map keeps the start of the span, not the id, so that each later caller can add its own
    // offset.
    registry.names.Insert(name, counter, false);
    counter += span;
    return id;
}

// Made on first use and kept for the whole process; the framework's names go in first, so that
// they take the numbers the framework's ids hold.
IDRegistry& Registry()
{
    // Calls RegisterIn directly, because Register would enter Registry again while this static is
    // still being initialised.
    static IDRegistry* registry = [] {
        auto* made = new IDRegistry;
        for (const FrameworkName& named : FrameworkNames()) {
            switch (named.kind) {
                case FrameworkName::kMenu: (void)RegisterIn(*made, made->nextMenu, named.name, 1, 0); break;
                case FrameworkName::kCommand: (void)RegisterIn(*made, made->nextCommand, named.name, 1, 0); break;
                case FrameworkName::kMessage: (void)RegisterIn(*made, made->nextMessage, named.name, 1, 0); break;
                // Ranges draw on the message counter too, so ids inside a range cannot meet a
                // message id.
                case FrameworkName::kRange:
                    (void)RegisterIn(*made, made->nextMessage, named.name, kFrameworkRangeSpan, 0);
                    break;
            }
        }
        return made;
    }();
    return *registry;
}

// Takes the counter as a member pointer because the registry, and with it the counter, may not
// exist until Registry has run.
uint32_t Register(uint32_t IDRegistry::*counter, const char* name, uint32_t span, uint32_t offset)
{
    IDRegistry& registry = Registry();
    return RegisterIn(registry, registry.*counter, name, span, offset);
}

}  // namespace

void RegisterMessageID(uint32_t& id, const char* name)
{
    id = Register(&IDRegistry::nextMessage, name, 1, 0);
}
void RegisterMessageIDRange(uint32_t& id, const char* name, uint32_t span, uint32_t offset)
{
    id = Register(&IDRegistry::nextMessage, name, span, offset);
}
void RegisterCommandID(uint32_t& id, const char* name)
{
    id = Register(&IDRegistry::nextCommand, name, 1, 0);
}
void RegisterMenuID(uint32_t& id, const char* name)
{
    id = Register(&IDRegistry::nextMenu, name, 1, 0);
}

uint32_t RegisteredNameID(const char* name)
{
    uint32_t id = 0;
    RegisterMessageID(id, name);
    return id;
}

}  // namespace Tarvik

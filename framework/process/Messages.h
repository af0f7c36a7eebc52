// Messages that travel up the messenger tree, key records, menu choices, drops,
// and the registry that gives message, command and menu names their numbers.
#pragma once

#include <cstdint>

#include "framework/core/SystemHelpers.h"
#include "platform/ui/MessageQueue.h"

namespace Tarvik {

class CMessenger;

// The window system's tick count in seconds, so that message times, event times and
// timers share one clock (which tests may replace).
double GetTickSeconds();
// The window system's double-click time in seconds.
double GetDoubleClickSeconds();

class CMessage {
public:
    CMessage(CMessenger* sender, uint32_t id);
    CMessage(CModifierKeys modifiers, double time, uint32_t id);
    CMessage(CMessenger* sender, CModifierKeys modifiers, double time, uint32_t id);
    // Copies everything but the posted bit.
    CMessage(const CMessage& other);
    CMessage& operator=(const CMessage&) = delete;
    virtual ~CMessage();
    virtual CMessage* Clone() const = 0;

    enum : uint32_t { kPosted = 0x1 };
    void SetPosted(bool posted) { flags = posted ? (flags | kPosted) : (flags & ~kPosted); }
    bool IsPosted() const { return (flags & kPosted) != 0; }
    uint32_t GetID() const { return id; }

    CMessenger* sender;
    CModifierKeys modifiers;
    double time;
    uint32_t id;
    uint32_t flags = 0;
};

class CCommandMessage : public CMessage {
public:
    CCommandMessage(CMessenger* sender, uint32_t id) : CMessage(sender, id) {}
    CCommandMessage(const CCommandMessage&) = default;
    ~CCommandMessage() override;
    CMessage* Clone() const override { return new CCommandMessage(*this); }
};

class CValueMessage : public CMessage {
public:
    CValueMessage(CMessenger* sender, uint32_t id, uint32_t value) : CMessage(sender, id), value(value) {}
    CValueMessage(CMessenger* sender, CModifierKeys modifiers, double time, uint32_t id, uint32_t value)
        : CMessage(sender, modifiers, time, id), value(value)
    {
    }
    CValueMessage(const CValueMessage&) = default;
    ~CValueMessage() override;
    CMessage* Clone() const override { return new CValueMessage(*this); }

    uint32_t value;
};

// A control's number value; the slider and number messages carry three of them.
struct CNumber {
    double value = 0;
    bool operator==(const CNumber&) const = default;
};

// A registered 32-bit id, as a group pane reports the choice of its radio buttons.
struct CObjID {
    uint32_t id = 0;
    bool operator==(const CObjID&) const = default;
};

// A value message of a control: the value word says what happened (1 editing began,
// 2 changed, 3 stepped, 4 committed, 5 tracking began, 6 changed while tracking, 7
// tracking ended), and the three values are the new one, the one before the change and
// the one at the start of the gesture.
template <typename T>
class CValMsg : public CValueMessage {
public:
    enum : uint32_t {
        kEditBegin = 1,
        kChanged = 2,
        kStepped = 3,
        kCommitted = 4,
        kTrackBegin = 5,
        kTracking = 6,
        kTrackEnd = 7,
    };

    CValMsg(CMessenger* sender, uint32_t id, uint32_t word, T newValue, T oldValue, T startValue)
        : CValueMessage(sender, id, word), newValue(newValue), oldValue(oldValue), startValue(startValue)
    {
    }
    CValMsg(CMessenger* sender, CModifierKeys modifiers, double time, uint32_t id, uint32_t word, T newValue,
            T oldValue, T startValue)
        : CValueMessage(sender, modifiers, time, id, word), newValue(newValue), oldValue(oldValue),
          startValue(startValue)
    {
    }
    CValMsg(const CValMsg&) = default;
    CMessage* Clone() const override { return new CValMsg(*this); }
    uint32_t GetWord() const { return value; }

    T newValue;
    T oldValue;
    T startValue;
};

struct CScrollPoint {
    int32_t x = 0, y = 0;
};

class CScrollMessage : public CMessage {
public:
    CScrollMessage(CMessenger* sender, uint32_t id, CScrollPoint a, CScrollPoint b, CScrollPoint c, CScrollPoint d)
        : CMessage(sender, id), points{a, b, c, d}
    {
    }
    CScrollMessage(const CScrollMessage&) = default;
    ~CScrollMessage() override;
    CMessage* Clone() const override { return new CScrollMessage(*this); }

    CScrollPoint points[4];
};

// The key record of a keyboard window message.
class CKeyCode {
public:
    CKeyCode() = default;
    CKeyCode(uint32_t message, uintptr_t wParam, intptr_t lParam);

    bool IsFunctionKey() const { return virtualKey >= 112 && virtualKey <= 123; }
    bool IsHorizontalArrow() const { return virtualKey == 37 || virtualKey == 39; }
    bool IsVerticalArrow() const { return virtualKey == 38 || virtualKey == 40; }
    bool IsControlCharacter() const { return character < 32 || character == 127; }
    bool IsDigit() const { return character >= '0' && character <= '9'; }
    bool IsPrintable() const { return (character >= 32 && character <= 126) || character > 127; }
    bool IsDecimalPoint() const;
    // Return typed as Ctrl+M, or Ctrl+C, is not a return.
    bool IsReturn() const { return (character == 13 && virtualKey != 77) || (character == 3 && virtualKey != 67); }
    bool IsEscape() const { return character == 27 && virtualKey != 219; }

    uint32_t virtualKey = 0;
    uint32_t character = 0;
};

// A message built from a key window message. It carries no sender; the window
// counts repeats itself, so a message knows whether its key was already down.
class CKeyboardMessage : public CMessage {
public:
    enum : uint32_t { kRepeated = 0x1 };

    // Stamped with the current time.
    CKeyboardMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, bool repeated);
    // Stamped with the window message's own time.
    CKeyboardMessage(const platform::ui::Msg& msg, bool repeated);
    CKeyboardMessage(const CKeyboardMessage&) = default;
    ~CKeyboardMessage() override;
    CMessage* Clone() const override { return new CKeyboardMessage(*this); }

    bool IsCharacter() const;
    // Any character kind whose key record is Return.
    bool IsReturn() const { return IsCharacter() && key.IsReturn(); }
    bool IsRepeated() const { return (keyFlags & kRepeated) != 0; }
    bool IsKeyChar(uint32_t character) const;
    // keyCode is a framework key code (KeyCodeToVirtualKey).
    bool IsKeyDown(uint32_t keyCode) const;
    // The command modifier is not compared: Ctrl sets it along with control.
    bool IsKeyDownWith(uint32_t keyCode, const CModifierKeys& wanted, bool allowRepeat) const;
    bool IsReturnChar() const;
    bool IsEscapeChar() const;
    // Letters match in either case; a held command or control key never matches.
    bool MatchesHotKey(uint32_t character) const;

    uint32_t windowMessage;
    uintptr_t wParam;
    intptr_t lParam;
    CKeyCode key;
    uint32_t repeatCount;
    uint32_t keyFlags;
};

// What a menu item that takes status updates offers the menu-update message.
class CMenuItemTarget {
public:
    virtual ~CMenuItemTarget();
    virtual void SetEnabled(bool enabled, uint32_t word1, uint32_t word2) = 0;
    virtual void SetChecked(bool checked, uint32_t word1, uint32_t word2) = 0;
    virtual void SetItemText(const CString& text, uint32_t word1, uint32_t word2) = 0;
};

class CMenuMessage : public CMessage {
public:
    CMenuMessage(CMessenger* sender, uint32_t id, CMenuItemTarget* item, uint32_t word1, uint32_t word2)
        : CMessage(sender, id), item(item), word1(word1), word2(word2)
    {
    }
    CMenuMessage(const CMenuMessage&) = default;
    ~CMenuMessage() override;
    CMessage* Clone() const override { return new CMenuMessage(*this); }

    void SetEnabled(bool enabled);
    void SetChecked(bool checked);
    void SetItemText(const CString& text);

    CMenuItemTarget* item;
    uint32_t word1;
    uint32_t word2;
};

// The record a window hands to the menu item that was chosen.
class CMenuItem {
public:
    virtual ~CMenuItem();
    virtual uint32_t GetID() const = 0;
};

struct CMenuChoice {
    CMenuChoice(CMenuItem* item, bool flag0, bool flag1);

    CMenuItem* item;
    uint32_t itemID;
    CModifierKeys modifiers;
    double time;
    uint32_t flags;  // bit 0, bit 1: the constructor's two booleans
};

// The data object of a drop, reference-counted by its owner.
class CDropData {
public:
    virtual ~CDropData();
    virtual void AddRef() = 0;
    virtual void Release() = 0;
};

class CDrag;

class CDrop {
public:
    enum Action : uint32_t { kNone = 0, kMove = 1, kCopy = 2, kLink = 3 };
    enum : uint32_t { kEffectCopy = 1, kEffectMove = 2, kEffectLink = 4 };
    enum : uint32_t { kKeyShift = 0x04, kKeyControl = 0x08, kKeyAlt = 0x20 };

    CDrop(CDropData* data, uint32_t keyState, int32_t x, int32_t y, uint32_t allowedEffects);
    CDrop(const CDrop&) = delete;
    CDrop& operator=(const CDrop&) = delete;
    virtual ~CDrop();
    virtual void SetAction(uint32_t action) { chosenAction = action; }
    virtual uint32_t ChooseAction(uint32_t wanted);

    uint32_t GetDropEffect() const;

    // The framework drag in progress; the view layer sets it.
    static CDrag* s_currentDrag;

    CDrag* source;
    int32_t x, y;
    CModifierKeys modifiers;
    double time;
    uint32_t chosenAction = kNone;
    CDropData* data;
    uint32_t keyState;
    int32_t dropX, dropY;
    uint32_t allowedEffects;
};

// Name registry: the first message id is 0x10000, the first command id 0x8000 and
// the first menu id 16000. A name keeps its first number whatever kind asks again.
void RegisterMessageID(uint32_t& id, const char* name);
void RegisterMessageIDRange(uint32_t& id, const char* name, uint32_t span, uint32_t offset);
void RegisterCommandID(uint32_t& id, const char* name);
void RegisterMenuID(uint32_t& id, const char* name);
// Another layer's name for the plain message registration.
uint32_t RegisteredNameID(const char* name);
// Whether an id lies in a block of ids, both ends included.
inline bool IsIdInRange(uint32_t id, uint32_t first, uint32_t last)
{
    return first <= id && id <= last;
}

}  // namespace Tarvik

// Window classes, window creation, window longs, texts and owning process.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "platform/ui/TestHooks.h"
#include "platform/ui/WindowManager.h"

namespace platform::ui {

using namespace detail;

namespace {

// Keeps the process's window classes in one table keyed by UTF-8 name and builds window records
// from them. Registration checks and stores a class; CreateWindowEx finds it, has MakeRecord fill
// and link a record under StateLock(), then releases the lock and sends the creation messages. The
// record takes its own copy of the class's procedure, style and word count. The getters and
// setters look the window up again under the same lock on each call, while setting text goes
// through a message to the window's procedure. A class has to be registered before a window can
// name it.
struct WindowClass {
    WindowProc proc = nullptr;
    uint32_t style = 0;
    size_t words = 0;  // pointer-size words of window extra bytes
    void* instance = nullptr;
    uint16_t atom = 0;
    // Old-style registrations predate kMsgNcCreate: their procedures never see it.
    bool legacy = false;
};

// Old-style registrations keep eight words, as their windows always had.
constexpr size_t kLegacyWords = 8;
// Applies to class and window extra bytes separately; with 8-byte words, 4096 bytes make 512
// words.
constexpr int32_t kMaxExtraBytes = 4096;

// Built on first use, so it does not depend on the order in which static objects are initialised.
// Callers hold StateLock() while they use the table or an iterator into it.
std::map<std::string, WindowClass>& Classes()
{
    static std::map<std::string, WindowClass> classes;
    return classes;
}

// Changed only under StateLock(), in AddClass.
uint16_t g_nextAtom = 0xC000;

}  // namespace

// Unpaired surrogates become U+FFFD.
std::string detail::Utf8Of(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // A high surrogate counts as a pair only when a low one follows. D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600, and the ++i in the sum consumes the low half so that the
        // loop does not meet it again.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // U+00E9 becomes C3 A9: the top bits go in the lead byte, the low six in the
            // continuation byte.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

// Malformed sequences become U+FFFD, one per bad byte.
std::u16string Utf16Of(const std::string& text)
{
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<uint8_t>(text[i]);
        // n is the number of continuation bytes the lead byte announces. 9 marks a byte that
        // cannot start a sequence, such as a stray 0x80 to 0xBF.
        size_t n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 9;
        uint32_t c = n == 0 ? b : n == 1 ? (b & 0x1F) : n == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = n != 9;
        for (size_t k = 1; ok && k <= n; ++k) {
            // The length test comes first, so a sequence cut off by the end of the text is
            // malformed and nothing past the end is read.
            if (i + k >= text.size() || (static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        }
        // The smallest code point that needs each length; a lower value is an overlong form. C0 80
        // decodes to 0, which is below 0x80, and is refused.
        static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // !ok has to be tested first: with n at 9, kMin[n] would read past the table.
        if (!ok || c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            out += u'\uFFFD';
            // Only one byte is skipped, and decoding starts again at the next. E2 82 followed by
            // 'A' gives U+FFFD twice and then 'A', so the good character is kept.
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and the lower
            // ten, 0x200, give DE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += n + 1;
    }
    return out;
}

// Takes StateLock() itself, so callers must not hold it. A name already in the table keeps its old
// entry, and the answer is 0, which is no class's atom.
uint16_t AddClass(const std::string& name, const WindowClass& windowClass)
{
    std::lock_guard<std::mutex> hold(StateLock());
    auto [it, added] = Classes().emplace(name, windowClass);
    if (!added)
        return 0;
    // The counter stays at 0xFFFF rather than wrapping to 0, which would read as failure. Classes
    // added from then on share that atom; lookups here go by name.
    it->second.atom = g_nextAtom == 0xFFFF ? 0xFFFF : g_nextAtom++;
    return it->second.atom;
}

// The window's place at creation: the given point and size, for a top-level
// window a default point when asked for.
Rect InitialRect(const CreateStruct& cs)
{
    int32_t x = cs.x == kCwUseDefault ? 0 : cs.x;
    // A default x sets y to 0 as well, whatever y holds: x kCwUseDefault with y 50 gives (0, 0). A
    // default y alone leaves x as given.
    int32_t y = cs.x == kCwUseDefault || cs.y == kCwUseDefault ? 0 : cs.y;
    // A default or negative size becomes 0, so the rectangle is empty instead of inverted: x 10
    // with cx -5 gives left and right both 10.
    int32_t cx = std::max(cs.cx == kCwUseDefault ? 0 : cs.cx, 0);
    int32_t cy = std::max(cs.cy == kCwUseDefault ? 0 : cs.cy, 0);
    return Rect{x, y, x + cx, y + cy};
}

// Runs under the caller's StateLock() and sends no messages. The record belongs to its handle from
// AllocateHandle on, and FreeTree deletes it when the window is destroyed.
HWND MakeRecord(const WindowClass& windowClass, const std::string& className, const CreateStruct& cs)
{
    auto* window = new Window;
    window->className = className;
    window->proc = windowClass.proc;
    // Stays the class's procedure when SetWindowLongPtr replaces proc; InvokeProc logs a message
    // only when it reaches this one.
    window->classProc = windowClass.proc;
    window->threadId = CurrentThreadId();
    window->rect = InitialRect(cs);
    window->normalRect = window->rect;
    window->words.assign(windowClass.words, 0);
    // Visibility, minimising and maximising are kept in separate fields, and CreateWindowEx
    // applies these bits through ShowWindow once the window is accepted.
    window->style = cs.style & ~(kWsVisible | kWsMinimize | kWsMaximize);
    window->exStyle = cs.exStyle;
    window->classStyle = windowClass.style;
    window->enabled = (cs.style & kWsDisabled) == 0;
    Window* parent = WindowOf(cs.parent);
    if ((cs.style & kWsChild) != 0 && parent != nullptr) {
        window->parent = cs.parent;
        // For a child, the menu argument carries its id instead of a menu handle.
        window->id = cs.menu;
        window->uiState = parent->uiState;  // keyboard cues: a child starts as its parent
    } else {
        // Keeps the rule that kWsChild means parent is set; the linking below follows parent
        // without a null test.
        window->style &= ~kWsChild;
        // The owner of a top-level window is the parent's top-level window.
        HWND owner = cs.parent;
        // Climbs from a child to the first window that is not one: given a button inside a dialog,
        // the dialog becomes the owner.
        for (Window* o = parent; o != nullptr && (o->style & kWsChild) != 0; o = WindowOf(owner))
            owner = o->parent;
        window->owner = WindowOf(owner) != nullptr ? owner : nullptr;
        // ---- menus: a top-level window's menu argument is its menu bar ----
        Handle menu = reinterpret_cast<Handle>(cs.menu);
        // A value that names no menu is dropped, so the record never holds an arbitrary number as
        // its menu.
        window->menu = LookupHandle(menu, HandleKind::kMenu) != nullptr ? menu : nullptr;
    }
    HWND handle = AllocateHandle(HandleKind::kWindow, window);
    if ((window->style & kWsChild) != 0) {
        // The list runs front first, so a new child starts behind its siblings.
        WindowOf(window->parent)->children.push_back(handle);
    } else {
        // In front of its band: topmost windows, else the first window not topmost.
        auto& order = TopLevelOrder();
        bool topmost = (window->exStyle & kWsExTopmost) != 0 ||
                       (window->owner != nullptr && (WindowOf(window->owner)->exStyle & kWsExTopmost) != 0);
        // An owned window inherits topmost from its owner. The bit must be stored, because the
        // search below tells the two bands apart by it.
        if (topmost)
            window->exStyle |= kWsExTopmost;
        // With topmost T1, T2 ahead of A, B, a new ordinary window goes before A and a new topmost
        // one before T1. If all are topmost, an ordinary window goes to the end.
        auto at = topmost ? order.begin() : std::find_if(order.begin(), order.end(), [](HWND h) {
            return (WindowOf(h)->exStyle & kWsExTopmost) == 0;
        });
        order.insert(at, handle);
    }
    return handle;
}

}  // namespace

// The class gets style 0 and a null instance, so UnregisterClass must be given null to remove it.
// An empty name, a null procedure and a taken name all answer false.
bool RegisterWindowClass(const std::string& name, WindowProc proc)
{
    if (name.empty() || proc == nullptr)
        return false;
    WindowClass windowClass;
    windowClass.proc = proc;
    windowClass.words = kLegacyWords;
    windowClass.legacy = true;
    return AddClass(name, windowClass) != 0;
}

// Extra bytes round up to whole words: with 8-byte words, 4 bytes give (4 + 7) / 8 = 1 word and 12
// give 2.
uint16_t RegisterClassEx(const WindowClassEx& windowClass)
{
    // Negative sizes must be refused before the cast to size_t below, which would turn them into
    // huge word counts.
    if (windowClass.className.empty() || windowClass.proc == nullptr || windowClass.windowExtra < 0 ||
        windowClass.windowExtra > kMaxExtraBytes || windowClass.classExtra < 0 ||
        windowClass.classExtra > kMaxExtraBytes) {
        errno = EINVAL;
        return 0;
    }
    WindowClass record;
    record.proc = windowClass.proc;
    record.style = windowClass.style;
    // Extra bytes hold pointers here, so a 4-byte request still gets a whole word.
    record.words = (static_cast<size_t>(windowClass.windowExtra) + sizeof(uintptr_t) - 1) / sizeof(uintptr_t);
    record.instance = windowClass.instance;
    std::string name = Utf8Of(windowClass.className);
    uint16_t atom = AddClass(name, record);
    if (atom == 0) {
        errno = EEXIST;
        return 0;
    }
    // The class was registered just above, so it is known.
    (void)SetClassPaintStyle(name, windowClass.style, windowClass.background);
    return atom;
}

// Refuses an unknown name, a different instance, or a class that still has windows, including
// those being destroyed whose handle is not yet freed. The lock spans the scan and the erase, so
// no window of the class can appear in between.
bool UnregisterClass(const std::u16string& className, void* instance)
{
    std::lock_guard<std::mutex> hold(StateLock());
    auto it = Classes().find(Utf8Of(className));
    if (it == Classes().end() || it->second.instance != instance)
        return false;
    std::string name = it->first;
    for (Handle h : HandlesOfKind(HandleKind::kWindow))
        if (WindowOf(h)->className == name)
            return false;
    Classes().erase(it);
    return true;
}

// Reads the copy the window took at creation, so the class table is not consulted.
uint32_t GetClassStyle(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    return w != nullptr ? w->classStyle : 0;
}

HWND CreateWindowEx(uint32_t exStyle, const std::u16string& className, const std::u16string& windowName, uint32_t style,
                    int32_t x, int32_t y, int32_t width, int32_t height, HWND parent, uintptr_t menu, void* instance,
                    void* createParams)
{
    // ---- system classes: registered before the first window is made ----
    RegisterSystemClasses();
    std::string name = Utf8Of(className);
    // The order follows the struct, with height before width and y before x. The name pointers
    // borrow the caller's strings, so a procedure must not keep them after creation.
    CreateStruct cs{createParams,       instance,          menu,   parent, height, width, y, x, style,
                    windowName.c_str(), className.c_str(), exStyle};
    HWND handle = nullptr;
    bool legacy = false;
    {
        // Finding the class, checking the parent and linking the record form one step under the
        // lock. It ends before any message is sent, because procedures call functions that take
        // this non-recursive mutex themselves.
        std::lock_guard<std::mutex> hold(StateLock());
        auto it = Classes().find(name);
        if (it == Classes().end())
            return nullptr;
        if ((style & kWsChild) != 0 && WindowOf(parent) == nullptr)
            return nullptr;
        handle = MakeRecord(it->second, name, cs);
        // Copied out because the iterator may be used only under the lock.
        legacy = it->second.legacy;
    }
    CurrentQueue();
    bool made = false;
    // The chain stops at the first refusal: a window that answers 0 to kMsgNcCreate gets no
    // kMsgCreate, yet DestroyWindow still sends it kMsgDestroy and kMsgNcDestroy.
    try {
        made = (legacy || SendMessage(handle, kMsgNcCreate, 0, reinterpret_cast<LPARAM>(&cs)) != 0) &&
               SendMessage(handle, kMsgCreate, 0, reinterpret_cast<LPARAM>(&cs)) != -1;
    } catch (...) {
        // A procedure that throws while its window is made leaves no half-made window.
        // Destroys a window of ours; one already gone needs nothing more.
        (void)DestroyWindow(handle);
        throw;
    }
    if (!made) {
        // Destroys a window of ours; one already gone needs nothing more.
        (void)DestroyWindow(handle);
        return nullptr;
    }
    // Runs only after the procedure accepted the window. Maximising wins when both state bits are
    // set.
    if ((style & kWsMaximize) != 0)
        ShowWindow(handle, kSwShowMaximized);
    else if ((style & kWsMinimize) != 0)
        ShowWindow(handle, (style & kWsVisible) != 0 ? kSwShowMinNoActive : kSwMinimize);
    // Skipped when one of the calls above has already shown the window.
    if ((style & kWsVisible) != 0 && !IsWindowVisible(handle))
        ShowWindow(handle, kSwShow);
    return handle;
}

// Turns edges into a size: (10, 20, 110, 70) becomes a 100 by 50 window at (10, 20). Without
// kWsVisible in the style, creation does not show it. A valid UTF-8 name survives the trip through
// UTF-16 unchanged, so it matches the registered key.
HWND CreateWindow(const std::string& className, HWND parent, const Rect& rect)
{
    return CreateWindowEx(0, Utf16Of(className), u"", kWsPopup, rect.left, rect.top, rect.right - rect.left,
                          rect.bottom - rect.top, parent, 0, nullptr, nullptr);
}

// Negative indices select fields and the rest are byte offsets into the extra words. 0 stands for
// a missing window or a bad index but can also be a stored value.
intptr_t GetWindowLongPtr(HWND window, int index)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    if (w == nullptr)
        return 0;
    switch (index) {
        case kGwlpWndProc: return reinterpret_cast<intptr_t>(w->proc);
        case kGwlpHwndParent: return reinterpret_cast<intptr_t>((w->style & kWsChild) != 0 ? w->parent : w->owner);
        case kGwlpId: return static_cast<intptr_t>(w->id);
        // The live state is merged in from the fields, so the answer follows later showing,
        // minimising and maximising.
        case kGwlStyle:
            return static_cast<intptr_t>(
                w->style | (w->visible ? uint32_t{kWsVisible} : 0u) | (w->enabled ? 0u : uint32_t{kWsDisabled}) |
                (w->iconic ? uint32_t{kWsMinimize} : 0u) | (w->zoomed ? uint32_t{kWsMaximize} : 0u));
        case kGwlExStyle: return static_cast<intptr_t>(w->exStyle);
        case kGwlpUserData: return w->userData;
        default: break;
    }
    // With eight 8-byte words, index 8 reads word 1, 60 is refused as misaligned and 64 as past
    // the end. The sign is tested first because the remainder is computed unsigned.
    if (index < 0 || index % sizeof(uintptr_t) != 0 ||
        static_cast<size_t>(index) / sizeof(uintptr_t) >= w->words.size())
        return 0;
    return static_cast<intptr_t>(w->words[index / sizeof(uintptr_t)]);
}

// Style changes take visibility, state and enabling from the window's own calls,
// not from the word: only the other bits are stored.
intptr_t SetWindowLongPtr(HWND window, int index, intptr_t value)
{
    // Read before locking, because GetWindowLongPtr takes the same non-recursive mutex. The window
    // is then looked up again, as it may have gone in between.
    intptr_t old = GetWindowLongPtr(window, index);
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    if (w == nullptr)
        return 0;
    constexpr uint32_t kStateBits = kWsVisible | kWsDisabled | kWsMinimize | kWsMaximize | kWsChild;
    switch (index) {
        // The old procedure is returned so that the new one can pass messages on to it through
        // CallWindowProc.
        case kGwlpWndProc: w->proc = reinterpret_cast<WindowProc>(value); return old;
        case kGwlpId: w->id = static_cast<uintptr_t>(value); return old;
        // kWsChild keeps its current value, since it has to agree with the list the window is
        // linked in. Writing kWsVisible | kWsCaption stores only kWsCaption and shows nothing.
        case kGwlStyle: w->style = (w->style & kWsChild) | (static_cast<uint32_t>(value) & ~kStateBits); return old;
        case kGwlExStyle: w->exStyle = static_cast<uint32_t>(value); return old;
        case kGwlpUserData: w->userData = value; return old;
        default: break;
    }
    if (index < 0 || index % sizeof(uintptr_t) != 0 ||
        static_cast<size_t>(index) / sizeof(uintptr_t) >= w->words.size())
        return 0;
    w->words[index / sizeof(uintptr_t)] = static_cast<uintptr_t>(value);
    return old;
}

// Counts UTF-16 units without the terminator, so a surrogate pair counts as 2.
int32_t GetWindowTextLengthW(HWND window)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    return w != nullptr ? static_cast<int32_t>(w->text.size()) : 0;
}

// Reads the record directly and sends no kMsgGetText. A missing window leaves an empty, terminated
// string in the buffer.
int32_t GetWindowTextW(HWND window, char16_t* buffer, int32_t capacity)
{
    if (buffer == nullptr || capacity <= 0)
        return 0;
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    // One unit is reserved for the terminator: capacity 5 and a text of 10 units copy 4.
    size_t n = w != nullptr ? std::min(w->text.size(), static_cast<size_t>(capacity - 1)) : 0;
    if (n != 0)
        std::copy_n(w->text.data(), n, buffer);
    buffer[n] = 0;
    return static_cast<int32_t>(n);
}

// Holds no lock while sending, since the procedure may call back into this code. The message
// carries a pointer into the caller's string, so a receiver has to copy the text.
bool SetWindowTextW(HWND window, const std::u16string& text)
{
    if (!IsWindow(window))
        return false;
    return SendMessage(window, kMsgSetText, 0, reinterpret_cast<LPARAM>(text.c_str())) != 0;
}

// Cuts only between whole characters, so the copy stays valid UTF-8.
int32_t GetWindowTextA(HWND window, char* buffer, int32_t capacity)
{
    if (buffer == nullptr || capacity <= 0)
        return 0;
    std::string text;
    {
        // Only the conversion needs the lock; the cutting below works on a private copy.
        std::lock_guard<std::mutex> hold(StateLock());
        if (Window* w = WindowOf(window))
            text = Utf8Of(w->text);
    }
    size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
    // Steps back while the first byte left out is a continuation byte. For 61 C3 A9 and capacity
    // 3, n starts at 2, finds A9 and drops to 1, so only "a" is copied. A text that fits whole
    // skips the loop.
    while (n > 0 && n < text.size() && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80)
        --n;
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    return static_cast<int32_t>(n);
}

bool SetWindowTextA(HWND window, const std::string& text)
{
    return SetWindowTextW(window, Utf16Of(text));
}

// processId may be null. A missing window gives 0 for both ids; a foreign one reports getpid() + 1
// but keeps its real thread id.
uint64_t GetWindowThreadProcessId(HWND window, uint32_t* processId)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    if (processId != nullptr)
        *processId = w == nullptr ? 0 : static_cast<uint32_t>(getpid()) + (w->foreign ? 1 : 0);
    return w != nullptr ? w->threadId : 0;
}

namespace test {

void SetWindowForeign(HWND window, bool foreign)
{
    std::lock_guard<std::mutex> hold(StateLock());
    if (Window* w = WindowOf(window))
        w->foreign = foreign;
}

}  // namespace test

// Text from UTF-8 callers (the A forms).
std::u16string detail::Utf16OfText(const std::string& text)
{
    // Gives other files access to the converter, which is local to this one.
    return Utf16Of(text);
}

}  // namespace platform::ui

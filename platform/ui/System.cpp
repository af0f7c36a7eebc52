// Input state, message boxes and preference files.
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <deque>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>
#include <mutex>

#include "platform/os/SpecialFolders.h"
#include "platform/ui/HandleTable.h"
#include "platform/ui/State.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/WindowManager.h"

namespace platform::ui {
namespace {

// Keeps in memory what a desktop user would supply, and stores preferences as files. Pointer state
// sits in atomics, and key mapping is computed from fixed tables. The message box calls build a
// record and hand it to one routine, which disables windows, picks an answer from the script, the
// queue or the default button, restores the windows and logs the record. The script, queue, box
// log and beeps share one lock. Preference calls turn a key and a name into a path under the
// application data folder, refusing unsuitable parts before they touch the disk.
std::atomic<int32_t> g_cursorX{0}, g_cursorY{0};
std::atomic<bool> g_swapped{false};

}  // namespace

Point GetCursorPos()
{
    return Point{g_cursorX.load(), g_cursorY.load()};
}

bool AreMouseButtonsSwapped()
{
    return g_swapped.load();
}

uint32_t GetDoubleClickTime()
{
    return 500;
}

namespace {

// Scan codes of the first set on a US layout, to virtual keys.
uint32_t ScanCodeToVirtualKey(uint32_t scan)
{
    static const char kRow1[] = "1234567890";  // 0x02-0x0B
    static const char kRow2[] = "QWERTYUIOP";  // 0x10-0x19
    static const char kRow3[] = "ASDFGHJKL";   // 0x1E-0x26
    static const char kRow4[] = "ZXCVBNM";     // 0x2C-0x32
    // Digits and letters have virtual keys equal to their ASCII codes, so the character in the row
    // is the answer. Scan 0x0B gives index 9 of the first row, which is '0'.
    if (scan >= 0x02 && scan <= 0x0B)
        return kRow1[scan - 0x02];
    if (scan >= 0x10 && scan <= 0x19)
        return kRow2[scan - 0x10];
    if (scan >= 0x1E && scan <= 0x26)
        return kRow3[scan - 0x1E];
    if (scan >= 0x2C && scan <= 0x32)
        return kRow4[scan - 0x2C];
    switch (scan) {
        case 0x01: return kVkEscape;
        case 0x0E: return kVkBack;
        case 0x0F: return kVkTab;
        case 0x1A: return kVkOem4;
        case 0x1C: return kVkReturn;
        case 0x1D: return kVkControl;
        case 0x2A: return kVkShift;
        case 0x38: return kVkMenu;
        case 0x39: return kVkSpace;
        default: return 0;
    }
}

uint32_t VirtualKeyToCharacter(uint32_t vk)
{
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return vk;
    // The number pad keys run in order from 0x60, so 0x65 becomes '0' + 5, which is '5'.
    if (vk >= 0x60 && vk <= 0x69)
        return '0' + (vk - 0x60);
    switch (vk) {
        case kVkBack:
        case kVkTab:
        case kVkReturn:
        case kVkEscape:
        case kVkSpace: return vk;
        case kVkOem4: return '[';
        default: return 0;
    }
}

}  // namespace

// Type 1 maps a scan code to a virtual key and type 2 a virtual key to an unshifted character. An
// unmapped code and any other type both answer 0.
uint32_t MapVirtualKey(uint32_t code, uint32_t type)
{
    if (type == 1)
        return ScanCodeToVirtualKey(code);
    if (type == 2)
        return VirtualKeyToCharacter(code);
    return 0;
}

namespace test {

void SetCursorPos(Point point)
{
    g_cursorX.store(point.x);
    g_cursorY.store(point.y);
}

}  // namespace test

// ---- message boxes ---------------------------------------------------------

namespace {

std::mutex g_boxLock;  // guards the four below
std::vector<LoggedBox> g_boxes;
std::deque<int> g_boxAnswers;
// Owned here and replaced only under the lock; null when no script is set.
test::MessageBoxScript* g_boxScript = nullptr;
std::vector<uint32_t> g_beeps;

std::vector<int> ButtonsOf(uint32_t type)
{
    // The low four bits choose the button set, and an unlisted value gets a lone OK. The order
    // matters, because the default button is found by its position.
    switch (type & 0xF) {
        case kMbOkCancel: return {kIdOk, kIdCancel};
        case kMbAbortRetryIgnore: return {kIdAbort, kIdRetry, kIdIgnore};
        case kMbYesNoCancel: return {kIdYes, kIdNo, kIdCancel};
        case kMbYesNo: return {kIdYes, kIdNo};
        case kMbRetryCancel: return {kIdRetry, kIdCancel};
        case kMbCancelTryContinue: return {kIdCancel, kIdTryAgain, kIdContinue};
        default: return {kIdOk};
    }
}

int DefaultAnswerOf(uint32_t type)
{
    std::vector<int> buttons = ButtonsOf(type);
    // Bits 8 to 11 hold the default button's index. With kMbYesNo, index 1 gives kIdNo, while
    // index 2 is past the two buttons and falls back to kIdYes.
    size_t index = (type >> 8) & 0xF;
    return index < buttons.size() ? buttons[index] : buttons[0];
}

bool CollectWindow(HWND window, LPARAM list)
{
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    // True keeps the enumeration going, so the list receives every window it visits.
    return true;
}

// The windows a box disables while it is up, in the state it found them.
std::vector<HWND> DisableForBox(HWND owner, uint32_t type)
{
    std::vector<HWND> candidates, disabled;
    if (owner != nullptr) {
        if (HWND root = GetAncestor(owner, kGaRoot))
            candidates.push_back(root);
    } else if ((type & kMbTaskModal) != 0) {
        // The walk collects what it finds; an empty list is its answer.
        (void)EnumThreadWindows(CurrentThreadId(), &CollectWindow, reinterpret_cast<LPARAM>(&candidates));
    }
    for (HWND w : candidates) {
        // A window that was already disabled stays off the list, so closing the box does not
        // enable it.
        if (!IsWindowEnabled(w))
            continue;
        EnableWindow(w, false);
        disabled.push_back(w);
    }
    return disabled;
}

// The windows come back, and the focus to where it was, as when the box's own
// window closes.
void EnableAfterBox(const std::vector<HWND>& disabled, HWND focus)
{
    // A script may have destroyed some of these windows while the box was up, so each handle is
    // checked first.
    for (HWND w : disabled)
        if (IsWindow(w))
            EnableWindow(w, true);
    // Focus is put back only when no window has it, so a focus set while the box was up is kept.
    if (focus != nullptr && IsWindow(focus) && GetFocus() == nullptr)
        SetFocus(focus);
}

int ScriptedAnswer(const LoggedBox& box)
{
    // The script is copied under the lock and run after its release. It can therefore queue
    // answers, replace itself or show another box, all of which take this same non-recursive
    // mutex.
    test::MessageBoxScript script;
    {
        std::lock_guard<std::mutex> hold(g_boxLock);
        if (g_boxScript != nullptr)
            script = *g_boxScript;
    }
    return script ? script(box) : 0;
}

int QueuedAnswer()
{
    std::lock_guard<std::mutex> hold(g_boxLock);
    if (g_boxAnswers.empty())
        return 0;
    int answer = g_boxAnswers.front();
    g_boxAnswers.pop_front();
    return answer;
}

int ShowBox(LoggedBox box)
{
    // Read before any window is disabled, so it records the focus as it was when the box opened.
    HWND focus = GetFocus();
    std::vector<HWND> disabled = DisableForBox(box.owner, box.type);
    int answer = ScriptedAnswer(box);
    // Zero means no answer at each stage. A script's nonzero answer leaves the queue untouched,
    // while a queued 0 is used up and the default button decides.
    if (answer == 0)
        answer = QueuedAnswer();
    if (answer == 0)
        answer = DefaultAnswerOf(box.type);
    EnableAfterBox(disabled, focus);
    box.answer = answer;
    std::fprintf(stderr, "[message box] %s: %s -> %d\n", detail::Utf8Of(box.caption).c_str(),
                 detail::Utf8Of(box.text).c_str(), answer);
    std::lock_guard<std::mutex> hold(g_boxLock);
    // Logged once answered, so a box shown from within the script comes before the outer one in
    // the log.
    g_boxes.push_back(std::move(box));
    return answer;
}

LoggedBox WideBox(HWND owner, const char16_t* text, const char16_t* caption, uint32_t type)
{
    LoggedBox box;
    box.owner = owner;
    box.text = text != nullptr ? text : u"";
    // Only a null caption becomes "Error"; an empty one stays empty.
    box.caption = caption != nullptr ? caption : u"Error";
    box.type = type;
    return box;
}

LoggedBox AnsiBox(HWND owner, const char* text, const char* caption, uint32_t type)
{
    LoggedBox box;
    box.owner = owner;
    box.text = detail::Utf16OfText(text != nullptr ? text : "");
    box.caption = caption != nullptr ? detail::Utf16OfText(caption) : u"Error";
    box.type = type;
    box.ansi = true;
    return box;
}

}  // namespace

int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, uint32_t type)
{
    return ShowBox(WideBox(owner, text.c_str(), caption.c_str(), type));
}

int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, uint32_t type)
{
    return ShowBox(WideBox(owner, text, caption, type));
}

int MessageBoxA(HWND owner, const char* text, const char* caption, uint32_t type)
{
    return ShowBox(AnsiBox(owner, text, caption, type));
}

int MessageBoxExW(HWND owner, const char16_t* text, const char16_t* caption, uint32_t type, uint16_t language)
{
    LoggedBox box = WideBox(owner, text, caption, type);
    box.language = language;
    return ShowBox(std::move(box));
}

int MessageBoxExA(HWND owner, const char* text, const char* caption, uint32_t type, uint16_t language)
{
    LoggedBox box = AnsiBox(owner, text, caption, type);
    box.language = language;
    return ShowBox(std::move(box));
}

void MessageBeep(uint32_t type)
{
    std::lock_guard<std::mutex> hold(g_boxLock);
    g_beeps.push_back(type);
}

std::vector<LoggedBox> TakeMessageBoxLog()
{
    std::lock_guard<std::mutex> hold(g_boxLock);
    return std::exchange(g_boxes, {});
}

std::vector<uint32_t> TakeBeeps()
{
    std::lock_guard<std::mutex> hold(g_boxLock);
    return std::exchange(g_beeps, {});
}

// Counting also empties the beep log, so a second call straight after answers 0 unless another
// beep came in.
uint32_t TakeBeepCount()
{
    return static_cast<uint32_t>(TakeBeeps().size());
}

namespace test {

void QueueMessageBoxAnswer(int answer)
{
    std::lock_guard<std::mutex> hold(g_boxLock);
    g_boxAnswers.push_back(answer);
}

void SetMessageBoxScript(MessageBoxScript script)
{
    // An empty function is stored as a null pointer, which ScriptedAnswer reads as no script.
    auto* fresh = script ? new MessageBoxScript(std::move(script)) : nullptr;
    std::lock_guard<std::mutex> hold(g_boxLock);
    delete std::exchange(g_boxScript, fresh);
}

void ResetMessageBoxes()
{
    // Must come before the lock is taken here, since SetMessageBoxScript locks the same mutex and
    // would otherwise deadlock.
    SetMessageBoxScript(nullptr);
    std::lock_guard<std::mutex> hold(g_boxLock);
    g_boxes.clear();
    g_boxAnswers.clear();
    g_beeps.clear();
}

}  // namespace test

// ---- preferences -----------------------------------------------------------

namespace {

bool SafePart(const std::string& part)
{
    return !part.empty() && part != "." && part != "..";
}

// The folder of a key; empty when the key has a part that could leave the root.
std::string KeyFolder(const std::string& key)
{
    std::string root;
    if (platform::os::GetApplicationDataFolder(root) != 0)
        return {};
    std::string path = root + "/kalvenor-preferences";
    std::string part;
    // Runs one step past the end, where a made-up '/' closes the last part. Both slashes separate,
    // so "a\b" ends in "/a/b". An empty key, a doubled separator or one at either end makes an
    // empty part and is refused.
    for (size_t i = 0; i <= key.size(); ++i) {
        char c = i < key.size() ? key[i] : '/';
        if (c != '/' && c != '\\') {
            part += c;
            continue;
        }
        if (!SafePart(part))
            return {};
        path += "/" + part;
        part.clear();
    }
    return path;
}

std::string ValuePath(const std::string& key, const std::string& name)
{
    std::string folder = KeyFolder(key);
    if (folder.empty())
        return {};
    // The unnamed value is the key's default value.
    std::string file = name.empty() ? std::string("@default") : name;
    // A name must be a single file name, so separators are refused here, although a key may
    // contain them.
    if (!SafePart(file) || file.find('/') != std::string::npos || file.find('\\') != std::string::npos)
        return {};
    return folder + "/" + file;
}

bool MakeFolders(const std::string& path)
{
    // Makes each parent before its child: "/a/b" gives "/a", then "/a/b". Starting at 1 skips the
    // empty prefix before the leading slash.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        std::string prefix = path.substr(0, i);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST is also reported for a plain file of that name, so the final path is checked to be a
    // folder.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool ReadPreferenceValue(const std::string& key, const std::string& name, std::vector<uint8_t>& out)
{
    // Cleared first, so a refused key or a value that cannot be opened leaves no old bytes behind.
    // An empty file succeeds with no bytes.
    out.clear();
    std::string path = ValuePath(key, name);
    if (path.empty())
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool CreatePreferenceKey(const std::string& key)
{
    std::string folder = KeyFolder(key);
    return !folder.empty() && MakeFolders(folder);
}

bool WritePreferenceValue(const std::string& key, const std::string& name, const std::vector<uint8_t>& data)
{
    std::string path = ValuePath(key, name);
    // The path is checked first, so a refused name creates no folders.
    if (path.empty() || !CreatePreferenceKey(key))
        return false;
    // The bytes go to a neighbouring file that is renamed over the value once written. A failed
    // write leaves the old value in place, and the inner block closes the stream before the
    // rename.
    std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        if (!out.flush())
            return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace platform::ui

// A recording window procedure for tests: logs each message with its key
// parameters (pointer parameters are logged as 0), lets a test answer chosen
// messages itself, and passes everything else to DefWindowProc.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "platform/ui/Ui.h"

namespace platform::ui::testing_log {

// One process-wide log serves all windows of the class, so its entries, filter and answer carry
// over from test to test until they are cleared or replaced. Proc records a message before it
// offers it to the answer function, so an answered message still appears in the log. The filter
// limits only what is recorded: a message it leaves out can still be answered.
struct Logged {
    HWND window = nullptr;
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool operator==(const Logged&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Logged& m)
{
    // The hex setting stays on the stream, so std::dec must come before wParam; otherwise a wParam
    // of 16 would print as 10.
    return out << "{" << m.window << " 0x" << std::hex << m.message << std::dec << " " << m.wParam << " " << m.lParam
               << "}";
}

using Answer = std::function<std::optional<LRESULT>(HWND, uint32_t, WPARAM, LPARAM)>;

class MessageLog {
public:
    static MessageLog& Get()
    {
        static MessageLog log;
        return log;
    }
    // Registers the class once; its windows log into this log.
    static const std::u16string& ClassName()
    {
        static const std::u16string name = u"KvLoggedWindow";
        // The static's initializer runs on the first call only, so asking for the name is what
        // registers the class before CreateWindowEx needs it.
        static const bool registered = [&] {
            WindowClassEx wc;
            wc.style = kCsOwnDc | kCsHRedraw | kCsVRedraw;
            wc.proc = &Proc;
            wc.windowExtra = 4;
            wc.className = name;
            return RegisterClassEx(wc) != 0;
        }();
        (void)registered;
        return name;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(lock_);
        entries_.clear();
    }
    std::vector<Logged> Take()
    {
        std::lock_guard<std::mutex> hold(lock_);
        // The exchange leaves an empty list behind, so the next Take returns only what arrived in
        // between.
        return std::exchange(entries_, {});
    }
    // Only these messages are logged (empty: all).
    void Only(std::vector<uint32_t> messages) { only_ = std::move(messages); }
    void SetAnswer(Answer answer) { answer_ = std::move(answer); }

private:
    static bool IsPointerParam(uint32_t message)
    {
        switch (message) {
            case kMsgNcCreate:
            case kMsgCreate:
            case kMsgWindowPosChanging:
            case kMsgWindowPosChanged:
            case kMsgGetMinMaxInfo:
            case kMsgSizing:
            case kMsgMoving:
            case kMsgSetText:
            case kMsgGetText: return true;
            default: return false;
        }
    }
    static LRESULT Proc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
    {
        MessageLog& log = Get();
        bool wanted = log.only_.empty();
        for (uint32_t m : log.only_)
            wanted = wanted || m == message;
        if (wanted) {
            std::lock_guard<std::mutex> hold(log.lock_);
            // An address differs between runs and may be dead when the log is read, so 0 keeps
            // entries comparable with ==.
            log.entries_.push_back({window, message, wParam, IsPointerParam(message) ? 0 : lParam});
        }
        // The lock is already released here, so an answer may call Take or send to a logged
        // window, which enters Proc again; std::mutex cannot be locked twice by one thread.
        if (log.answer_)
            if (std::optional<LRESULT> answer = log.answer_(window, message, wParam, lParam))
                return *answer;
        return DefWindowProc(window, message, wParam, lParam);
    }

    std::mutex lock_;
    std::vector<Logged> entries_;
    std::vector<uint32_t> only_;
    Answer answer_;
};

}  // namespace platform::ui::testing_log

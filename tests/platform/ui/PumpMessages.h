// Runs what the calling thread's queue holds, as a program's message loop would. The bound
// makes a window that keeps posting to itself fail its test instead of hanging it.
#pragma once

#include "platform/ui/Ui.h"

namespace kvtest {

enum class Keys { AsPosted, Translated };

inline void PumpMessages(Keys keys)
{
    platform::ui::Msg msg;
    for (int i = 0; i < 10000 && platform::ui::PeekMessage(msg, nullptr, 0, 0, platform::ui::kPeekRemove); ++i) {
        if (keys == Keys::Translated)
            platform::ui::TranslateMessage(msg);
        platform::ui::DispatchMessage(msg);
    }
}

}  // namespace kvtest

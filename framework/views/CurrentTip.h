// The process's current tool tip and help tip. At most one tool tip shows at a time;
// moving to another tool soon after a visible tip went away shows the next one at
// once. Help texts go to the process's help-text display. Main thread only.
#pragma once

#include "platform/ui/MessageQueue.h"
#include "platform/ui/ToolTips.h"

namespace Tarvik {

class CTip;
class CWindow;

// Hides the current tip and shows the new one (none when tips are disabled).
void SetCurrentTip(CTip* tip);
void ClearCurrentTip();
void SetCurrentHelpTip(CTip* tip);
void ClearHelpText();
// Gives a window message to the current tip; a key or mouse-button message then
// dismisses it.
void RelayToCurrentTip(const platform::ui::Msg& msg);
// The tool-tip control's request for the current tip's text.
void FillCurrentTipText(CWindow& window, platform::ui::ToolTipDispInfo& info);

// While disabled, no tip shows; the current one goes with the next SetCurrentTip.
void SetTipsDisabled(bool disabled);
bool AreTipsDisabled();

CTip* GetCurrentTip();
CTip* GetCurrentHelpTip();
// A tip being destroyed stops being current.
void ForgetTip(const CTip* tip);
// Stops the tip timer and forgets when a visible tip was last hidden.
void ResetTipTimer();

}  // namespace Tarvik

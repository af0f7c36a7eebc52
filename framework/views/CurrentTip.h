// The process's current tool tip and help tip. Showing them (the tooltip window and
// the help-text display) belongs to the tips layer; until it lands these operations
// only record what they are given, so that views can already choose their tips.
// Main thread only.
#pragma once

namespace Tarvik {

class CTip;

void SetCurrentTip(CTip* tip);
void ClearCurrentTip();
void SetCurrentHelpTip(CTip* tip);
void ClearHelpText();

CTip* GetCurrentTip();
CTip* GetCurrentHelpTip();
// A tip being destroyed stops being current.
void ForgetTip(const CTip* tip);

}  // namespace Tarvik

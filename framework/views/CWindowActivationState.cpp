/*
 * Keeps a window's activation flags in one masked word and remembers what a modal or suspending
 * window changed, so that only that is undone.
 */
#include "framework/views/CWindowActivationState.h"

namespace Tarvik {

void CWindowActivationState::Set(uint32_t bits, bool on)
{
    bits &= kBits;
    bits_ = on ? (bits_ | bits) : (bits_ & ~bits);
}

void CWindowActivationState::BeginDisablingOwner(bool disabledIt)
{
    Set(kDisabledOwner, disabledIt);
    Set(kOwnerDisabling, true);
}

bool CWindowActivationState::EndDisablingOwner()
{
    // Must be read first, since the next line clears both bits.
    const bool disabledIt = Has(kDisabledOwner);
    Set(kOwnerDisabling | kDisabledOwner, false);
    return disabledIt;
}

bool CWindowActivationState::HideOnSuspend(bool shown)
{
    const bool hide = IsFloating() && shown;
    Set(kHiddenBySuspend, hide);
    return hide;
}

}  // namespace Tarvik

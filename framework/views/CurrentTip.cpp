#include "framework/views/CurrentTip.h"

namespace Tarvik {

namespace {

struct CurrentTips {
    CTip* tip = nullptr;
    CTip* helpTip = nullptr;
};

CurrentTips& Current()
{
    static CurrentTips current;
    return current;
}

}  // namespace

void SetCurrentTip(CTip* tip)
{
    Current().tip = tip;
}

void ClearCurrentTip()
{
    Current().tip = nullptr;
}

void SetCurrentHelpTip(CTip* tip)
{
    Current().helpTip = tip;
}

void ClearHelpText()
{
    Current().helpTip = nullptr;
}

CTip* GetCurrentTip()
{
    return Current().tip;
}

CTip* GetCurrentHelpTip()
{
    return Current().helpTip;
}

void ForgetTip(const CTip* tip)
{
    CurrentTips& current = Current();
    if (current.tip == tip)
        current.tip = nullptr;
    if (current.helpTip == tip)
        current.helpTip = nullptr;
}

}  // namespace Tarvik

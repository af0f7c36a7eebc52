#include "framework/views/CViewParams.h"

namespace Tarvik {

CViewParams::CViewParams() = default;
CViewParams::~CViewParams() = default;

void CViewParams::Reset()
{
    placement = kPlace_None;
    horizontal = vertical = childHorizontal = childVertical = kAlign_None;
    for (int32_t* number :
         {&width,         &height,  &left,        &top,          &right,       &bottom,     &leftOffset,
          &topOffset,     &margin,  &marginWidth, &marginHeight, &marginLeft,  &marginTop,  &marginRight,
          &marginBottom,  &outset,  &outsetWidth, &outsetHeight, &outsetLeft,  &outsetTop,  &outsetRight,
          &outsetBottom,  &cushion, &cushionX,    &cushionY,     &cushionLeft, &cushionTop, &cushionRight,
          &cushionBottom, &spacing, &inset,       &topInset})
        *number = kUnset;
    alwaysL2R = false;
}

// Lookups answer nothing until the generator is in place.
bool CViewParams::FindBool(const char* /*key*/, bool& /*out*/) const
{
    return false;
}
bool CViewParams::GetBool(const char* /*key*/, bool fallback) const
{
    return fallback;
}
bool CViewParams::FindInt(const char* /*key*/, int32_t& /*out*/) const
{
    return false;
}
int32_t CViewParams::GetInt(const char* /*key*/, int32_t fallback) const
{
    return fallback;
}
bool CViewParams::FindString(const char* /*key*/, CString& /*out*/) const
{
    return false;
}
CString CViewParams::GetString(const char* /*key*/, const CString& fallback) const
{
    return fallback;
}
bool CViewParams::FindIcon(const char* /*key*/, CPictureSet& /*out*/) const
{
    return false;
}
CPictureSet CViewParams::GetIcon(const char* /*key*/) const
{
    return CPictureSet();
}
bool CViewParams::GetID(const char* /*key*/, uint32_t& /*out*/) const
{
    return false;
}
uint32_t CViewParams::GetIDOr(const char* /*key*/, uint32_t fallback) const
{
    return fallback;
}
bool CViewParams::FindNumber(const char* /*key*/, double& /*out*/) const
{
    return false;
}
double CViewParams::GetNumber(const char* /*key*/, double fallback) const
{
    return fallback;
}
void CViewParams::DefineConstant(const char* /*name*/, int32_t /*number*/) {}
void* CViewParams::GenerateFromText(const char* /*text*/)
{
    return nullptr;
}
void* CViewParams::GenerateFromBlock(const void* /*data*/, uint32_t /*size*/)
{
    return nullptr;
}
void* CViewParams::GenerateFromResourceID(int32_t /*id*/)
{
    return nullptr;
}
void* CViewParams::GenerateFromResourceName(const CString& /*name*/)
{
    return nullptr;
}
void CViewParams::BuildInto(CWindow& /*window*/, const char* /*text*/) {}
void CViewParams::BuildInto(CWindow& /*window*/, const void* /*data*/, uint32_t /*size*/) {}
void CViewParams::BuildIntoFromResourceID(CWindow& /*window*/, int32_t /*id*/) {}
void CViewParams::BuildIntoFromResourceName(CWindow& /*window*/, const CString& /*name*/) {}

}  // namespace Tarvik

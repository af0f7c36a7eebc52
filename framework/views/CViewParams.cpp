/*
 * Turns layout texts into views and answers lookups of the values those texts name. Every Generate
 * call ends in GenerateFromText, which sets up a generator and a root scope, defines the constants
 * and then has the text parsed, solved and built. While that runs, the Find and Get methods read
 * the generator's current scope; with no generator they fail or give the fallback. The BuildInto
 * calls wrap the same path, setting the owner and target window before it and clearing them
 * afterwards, even when the build throws.
 */
#include "framework/views/CViewParams.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "framework/core/CBlock.h"
#include "framework/process/Framework.h"
#include "framework/process/Messages.h"
#include "framework/views/CExpressionScope.h"
#include "framework/views/CSelkGenerator.h"
#include "framework/views/CViewBuilder.h"
#include "framework/views/CViewProxy.h"
#include "framework/views/CWindow.h"
#include "framework/views/ViewReaders.h"
#include "rtl/Dextrel.h"

namespace Tarvik {

CViewParams::CViewParams() = default;
CViewParams::~CViewParams()
{
    // Normally null by now, since GenerateFromText frees its generator itself; deleting null does
    // nothing.
    delete generator;
}

void CViewParams::Reset()
{
    placement = kPlace_None;
    horizontal = vertical = childHorizontal = childVertical = kAlign_None;
    // These numbers reset to kUnset and not to 0, because 0 is a value that a layout can really
    // give.
    for (int32_t* number :
         {&width,         &height,  &left,        &top,          &right,       &bottom,     &leftOffset,
          &topOffset,     &margin,  &marginWidth, &marginHeight, &marginLeft,  &marginTop,  &marginRight,
          &marginBottom,  &outset,  &outsetWidth, &outsetHeight, &outsetLeft,  &outsetTop,  &outsetRight,
          &outsetBottom,  &cushion, &cushionX,    &cushionY,     &cushionLeft, &cushionTop, &cushionRight,
          &cushionBottom, &spacing, &inset,       &topInset})
        *number = kUnset;
    alwaysL2R = false;
}

namespace {

const CExpressionScope* ParamsScope(const CSelkGenerator* generator)
{
    return generator != nullptr ? generator->CurrentScope() : nullptr;
}

// Readers that tell a number from a text look at the whole value.
const CExpressionScope::Entry* ParamsValue(const CSelkGenerator* generator, const char* key)
{
    const CExpressionScope* scope = ParamsScope(generator);
    return scope != nullptr ? scope->Find(key, std::strlen(key)) : nullptr;
}

// Text to number the way the C library reads it (leading blanks, an optional sign, the
// longest number that fits, else 0), but always with '.' as the decimal point, whatever
// the process's locale.
double ParamsTextToDouble(const char* text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    // The sign is handled here because from_chars accepts no leading plus. A second sign is
    // refused below, since from_chars would take a minus: "+-5" gives 0, not -5.
    bool negative = *text == '-';
    if (*text == '+' || *text == '-')
        ++text;
    if (*text == '+' || *text == '-')
        return 0.0;
    double value = 0.0;
    std::from_chars_result result = std::from_chars(text, text + std::strlen(text), value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone here; answer as the C library does.
        bool tiny = false;
        // The sign of the exponent tells the two cases apart: "1e-999" becomes 0 and "1e999"
        // becomes HUGE_VAL. A leading minus is put back at the end.
        for (const char* c = text; c != result.ptr; ++c)
            if (*c == 'e' || *c == 'E')
                tiny = c[1] == '-';
        value = tiny ? 0.0 : HUGE_VAL;
    } else if (result.ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

}  // namespace

bool CViewParams::FindBool(const char* key, bool& out) const
{
    const CExpressionScope* scope = ParamsScope(generator);
    return scope != nullptr && scope->GetBool(key, &out);
}

bool CViewParams::GetBool(const char* key, bool fallback) const
{
    bool value = false;
    return FindBool(key, value) ? value : fallback;
}

bool CViewParams::FindInt(const char* key, int32_t& out) const
{
    const CExpressionScope* scope = ParamsScope(generator);
    return scope != nullptr && scope->GetInt(key, &out);
}

int32_t CViewParams::GetInt(const char* key, int32_t fallback) const
{
    int32_t value = 0;
    return FindInt(key, value) ? value : fallback;
}

bool CViewParams::FindString(const char* key, CString& out) const
{
    const CExpressionScope* scope = ParamsScope(generator);
    const char* text = nullptr;
    // An empty text counts as not found and leaves out unchanged, so GetString then gives its
    // fallback.
    if (scope == nullptr || !scope->GetString(key, &text) || text == nullptr || *text == 0)
        return false;
    out.SetASCII(text, 0, static_cast<uint32_t>(std::strlen(text)));
    return true;
}

CString CViewParams::GetString(const char* key, const CString& fallback) const
{
    CString value;
    return FindString(key, value) ? value : fallback;
}

bool CViewParams::FindIcon(const char* key, CPictureSet& out) const
{
    const CExpressionScope::Entry* entry = ParamsValue(generator, key);
    if (entry == nullptr)
        return false;
    // A text wins over a number and is loaded by name. An unset number clears the icon but still
    // counts as found, so the caller can tell it from a missing key.
    if (*entry->value.text != 0) {
        CPictureSet set;
        set.LoadByName(entry->value.text);
        out = set;
    } else if (IsUnset(entry->value.number)) {
        out.Clear();
    } else {
        CPictureSet set;
        // Only the low 16 bits are used as the id: 65537 loads picture 1.
        set.LoadByID(static_cast<uint16_t>(entry->value.number & 0xFFFF));
        out = set;
    }
    return true;
}

CPictureSet CViewParams::GetIcon(const char* key) const
{
    CPictureSet set;
    if (!FindIcon(key, set))
        return CPictureSet();
    return set;
}

bool CViewParams::GetID(const char* key, uint32_t& out) const
{
    const CExpressionScope::Entry* entry = ParamsValue(generator, key);
    if (entry == nullptr)
        return false;
    if (*entry->value.text != 0)
        out = RegisteredNameID(entry->value.text);
    else
        out = IsUnset(entry->value.number) ? 0u : static_cast<uint32_t>(entry->value.number);
    return true;
}

uint32_t CViewParams::GetIDOr(const char* key, uint32_t fallback) const
{
    uint32_t id = 0;
    return GetID(key, id) ? id : fallback;
}

bool CViewParams::FindNumber(const char* key, double& out) const
{
    const CExpressionScope::Entry* entry = ParamsValue(generator, key);
    if (entry == nullptr)
        return false;
    // The text "2.5" gives 2.5. An unset number gives 0 and counts as found, so GetNumber uses its
    // fallback only when the key is missing.
    if (*entry->value.text != 0)
        out = ParamsTextToDouble(entry->value.text);
    else
        out = IsUnset(entry->value.number) ? 0.0 : static_cast<double>(entry->value.number);
    return true;
}

double CViewParams::GetNumber(const char* key, double fallback) const
{
    double value = 0.0;
    return FindNumber(key, value) ? value : fallback;
}

void CViewParams::DefineConstant(const char* name, int32_t number)
{
    // Without a build in progress the call does nothing and reports nothing.
    if (generator != nullptr && generator->RootScope() != nullptr)
        generator->RootScope()->DefineInt(name, number);
}

CView* CViewParams::GenerateFromText(const char* text)
{
    // Frees what an earlier build may have left, even when there is no text to build.
    delete generator;
    if (text == nullptr)
        return nullptr;
    ForceLinkViewBuilders();
    // Both are freed however the build ends; the generator leaves these params as it goes.
    auto owned = std::make_unique<CSelkGenerator>(*this, RTL_IsRTL() != 0);
    // Declared after the generator it points to, so it is destroyed first, also when parsing
    // throws.
    CSwiftpaneScope root(nullptr, owned.get());
    root.DefineStandardConstants(true);
    // Must come before the calls that define names through these params, because DefineConstant
    // ignores every name while there is no root scope.
    owned->SetRootScope(&root);
    DefineLayoutVocabulary(*this);
    CViewBuilderBase::DefineAllBuilderConstants(*this);
    CView* result = ParseDefinition(&root, text).As<CView>();
    if (createdWindow != nullptr)
        (void)static_cast<CWindowPort*>(createdWindow)->PrepareDC();
    return result;
}

CView* CViewParams::GenerateFromBlock(const void* data, uint32_t size)
{
    // Larger texts are refused by the parser anyway; refusing them here saves the copy.
    if (data == nullptr || size > kMaxDefinitionBytes)
        return nullptr;
    // The block need not end in a zero, so it is copied to get one. A zero byte inside the block
    // ends the text there.
    std::string text(static_cast<const char*>(data), size);
    return GenerateFromText(text.c_str());
}

namespace {

constexpr char kLayoutResourceType[] = "SLKf";

}  // namespace

CView* CViewParams::GenerateFromResourceID(int32_t id)
{
    CResourceModule resources{GetResourceModule(), false};
    CMemoryBlock block;
    // The id is cut to 16 bits. A resource that cannot be loaded gives null, the same answer as a
    // missing text.
    if (!resources.LoadByID(block, kLayoutResourceType, static_cast<uint16_t>(id), false))
        return nullptr;
    return GenerateFromBlock(block.GetData(), block.GetSize());
}

CView* CViewParams::GenerateFromResourceName(const CString& name)
{
    CResourceModule resources{GetResourceModule(), false};
    CMemoryBlock block;
    if (!resources.LoadByName(block, kLayoutResourceType, name.ToUTF8().c_str(), false))
        return nullptr;
    return GenerateFromBlock(block.GetData(), block.GetSize());
}

void CViewParams::BuildIntoWith(CWindow& window, const std::function<CView*()>& generate)
{
    // Run before the build, so nothing from an earlier one remains, and after it on both ways out,
    // so the record does not keep pointing at a window it does not own.
    const auto clear = [this] {
        owner = nullptr;
        targetWindow = createdWindow = nullptr;
        currentContainer = nullptr;
    };
    clear();
    owner = window.GetOwner();
    targetWindow = &window;
    CView* result = nullptr;
    try {
        result = generate();
    } catch (...) {
        clear();
        throw;
    }
    clear();
    if (result == &window) {
        window.RestorePlacement();
        window.Dispose();
    } else {
        // A result other than the window is not handed to the caller, so it is freed here; a null
        // result is harmless.
        delete result;
    }
}

void CViewParams::BuildInto(CWindow& window, const char* text)
{
    // The lambda captures by reference, which holds because BuildIntoWith calls it before
    // returning.
    BuildIntoWith(window, [&] { return GenerateFromText(text); });
}

void CViewParams::BuildInto(CWindow& window, const void* data, uint32_t size)
{
    BuildIntoWith(window, [&] { return GenerateFromBlock(data, size); });
}

void CViewParams::BuildIntoFromResourceID(CWindow& window, int32_t id)
{
    BuildIntoWith(window, [&] { return GenerateFromResourceID(id); });
}

void CViewParams::BuildIntoFromResourceName(CWindow& window, const CString& name)
{
    BuildIntoWith(window, [&] { return GenerateFromResourceName(name); });
}

}  // namespace Tarvik

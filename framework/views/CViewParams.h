// The record handed to every builder and property reader while one layout text becomes views:
// the layout attributes of the view being made, in the builders' own coding, and lookups of any
// named value of that view through the build's current scope.
//
// One record lives for one window build; the windows it names are references, never owned.
#pragma once

#include <cstdint>
#include <functional>

#include "framework/core/CString.h"
#include "framework/graphics/CPicture.h"
#include "framework/views/LayoutNumbers.h"

namespace Tarvik {

class CExecutable;
class CSelkGenerator;
class CView;
class CWindow;

class CViewParams {
public:
    static constexpr int32_t kUnset = kUnsetNumber;

    // Placement and alignment in the builders' coding.
    enum Placement : int32_t { kPlace_None = 0, kPlace_Column = 1, kPlace_Row = 2, kPlace_Offscreen = 3 };
    enum Alignment : int32_t {
        kAlign_None = 0,
        kAlign_Start = 1,  // left or top
        kAlign_End = 2,    // right or bottom
        kAlign_Center = 3,
        kAlign_Fill = 4,
        kAlign_Proportional = 5,
    };

    CViewParams();
    CViewParams(const CViewParams&) = delete;
    CViewParams& operator=(const CViewParams&) = delete;
    // Destroys a generator an interrupted build left behind.
    ~CViewParams();

    // Layout attributes back to their reset values; the build references are kept.
    void Reset();

    // Lookups of the current view's named values; without a generator or scope all fail.
    bool FindBool(const char* key, bool& out) const;
    bool GetBool(const char* key, bool fallback) const;
    bool FindInt(const char* key, int32_t& out) const;
    int32_t GetInt(const char* key, int32_t fallback) const;
    // Found only when the text is not empty; taken as 7-bit text.
    bool FindString(const char* key, CString& out) const;
    CString GetString(const char* key, const CString& fallback) const;
    bool FindIcon(const char* key, CPictureSet& out) const;
    CPictureSet GetIcon(const char* key) const;
    // A text names a registered id; a number is taken as it is, unset counting as 0.
    bool GetID(const char* key, uint32_t& out) const;
    uint32_t GetIDOr(const char* key, uint32_t fallback) const;
    bool FindNumber(const char* key, double& out) const;
    double GetNumber(const char* key, double fallback) const;
    // Defines the name in the build's root scope.
    void DefineConstant(const char* name, int32_t number);

    // Building from a layout: the object made for the top view, or null.
    CView* GenerateFromText(const char* text);
    CView* GenerateFromBlock(const void* data, uint32_t size);
    CView* GenerateFromResourceID(int32_t id);
    CView* GenerateFromResourceName(const CString& name);
    // Building a layout into an existing window.
    void BuildInto(CWindow& window, const char* text);
    void BuildInto(CWindow& window, const void* data, uint32_t size);
    void BuildIntoFromResourceID(CWindow& window, int32_t id);
    void BuildIntoFromResourceName(CWindow& window, const CString& name);

private:
    // Runs one Generate operation with the window as its target.
    void BuildIntoWith(CWindow& window, const std::function<CView*()>& generate);

public:
    // Layout attributes (reset values: codes 0, numbers unset, alwaysL2R false).
    int32_t placement = kPlace_None;
    int32_t horizontal = kAlign_None;
    int32_t vertical = kAlign_None;
    int32_t childHorizontal = kAlign_None;
    int32_t childVertical = kAlign_None;
    int32_t width = kUnset;
    int32_t height = kUnset;
    int32_t left = kUnset;
    int32_t top = kUnset;
    int32_t right = kUnset;
    int32_t bottom = kUnset;
    int32_t leftOffset = kUnset;
    int32_t topOffset = kUnset;
    int32_t margin = kUnset;
    int32_t marginWidth = kUnset;
    int32_t marginHeight = kUnset;
    int32_t marginLeft = kUnset;
    int32_t marginTop = kUnset;
    int32_t marginRight = kUnset;
    int32_t marginBottom = kUnset;
    int32_t outset = kUnset;
    int32_t outsetWidth = kUnset;
    int32_t outsetHeight = kUnset;
    int32_t outsetLeft = kUnset;
    int32_t outsetTop = kUnset;
    int32_t outsetRight = kUnset;
    int32_t outsetBottom = kUnset;
    int32_t cushion = kUnset;
    int32_t cushionX = kUnset;
    int32_t cushionY = kUnset;
    int32_t cushionLeft = kUnset;
    int32_t cushionTop = kUnset;
    int32_t cushionRight = kUnset;
    int32_t cushionBottom = kUnset;
    int32_t spacing = kUnset;
    int32_t inset = kUnset;
    int32_t topInset = kUnset;
    bool alwaysL2R = false;

    // The build in progress.
    CSelkGenerator* generator = nullptr;  // owned
    CExecutable* owner = nullptr;         // handed to a window builder's Create
    CWindow* targetWindow = nullptr;      // the existing window being built, or null
    CWindow* createdWindow = nullptr;     // made or configured by the build
    CView* currentContainer = nullptr;    // handed to pane builders' Measure
};

}  // namespace Tarvik

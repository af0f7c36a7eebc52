// The stand-in for one view while a layout text is processed: what the text says about it,
// and the box the solver gives it. Proxies own their children and their view scope.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/views/CExpressionScope.h"
#include "framework/views/CGenerator.h"

namespace Tarvik {

// Alignment codes of the language (0 is each axis's default).
enum LayoutAlign : int32_t {
    kAlignDefault = 0,
    kAlignFill = 1,
    kAlignCenter = 2,
    kAlignProportional = 3,
    kAlignLeadingEdge = 4,
    kAlignTrailingEdge = 5,
};

enum LayoutPlacement : int32_t {
    kPlaceColumn = 0,
    kPlaceRow = 1,
    kPlaceOffscreen = 2,
};

struct CViewProxy {
    std::vector<std::unique_ptr<CViewProxy>> children;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t inset = 0;
    int32_t outset = 0;
    int32_t leftOutset = 0;
    int32_t topOutset = 0;
    int32_t rightOutset = 0;
    int32_t bottomOutset = 0;
    int32_t labelWidth = 0;
    int32_t topInset = 0;
    int32_t horizontal = 0;
    int32_t vertical = 0;
    bool alwaysLeftToRight = false;
    int32_t spacing = 0;
    std::string className;
    std::unique_ptr<CExpressionScope> scope;
    int32_t marginLeft = 0;
    int32_t marginTop = 0;
    int32_t marginRight = 0;
    int32_t marginBottom = 0;
    int32_t leftOffset = 0;
    int32_t topOffset = 0;
    int32_t childHorizontal = 0;
    int32_t childVertical = 0;
    int32_t placement = kPlaceColumn;
    bool hasLabelWidth = false;
    bool reverse = false;
    CViewProxy* parent = nullptr;
    bool offscreen = false;
    bool rightToLeft = false;
    int32_t defaultHorizontal = 0;
    int32_t defaultVertical = 0;
    int32_t sumChildWidths = 0;
    int32_t sumChildHeights = 0;
};

// Texts longer than this are refused before anything is read.
inline constexpr size_t kMaxDefinitionBytes = size_t{1} << 20;

// Steps that the views of one text may take to be made (their lookups and the copies of the
// values visible to them); a text that would take more is refused, so that many names times
// many views cannot run away.
inline constexpr uint64_t kMaxLayoutWork = uint64_t{1} << 22;

// Reads the text in the top scope into its one top view, unsolved.
std::unique_ptr<CViewProxy> ReadDefinition(CSwiftpaneScope* top, const char* text);

// Parses the text in the top scope, solves it and has the views made; answers the generator's
// stored result, else the object made for the top view. Broken texts throw LayoutError
// (each also a std::logic_error).
CLayoutObject ParseDefinition(CSwiftpaneScope* top, const char* text);

// Measures, places and creates the views of the tree (the proxies are left solved).
CLayoutObject Solve(CGenerator* generator, CViewProxy* top);

}  // namespace Tarvik

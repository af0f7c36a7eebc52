/*
 * Expands the resource table into the factory and accessor bodies of CDrawTools, looks fonts up by
 * kind, and prepares the reusable offscreen images. A Get function returns its cached object or
 * calls the matching virtual Make, whose table recipe selects one of the KV_TOOL_ macros; those
 * that build an ink, pen, region, picture or set go through the small helpers below. Recipes that
 * start from another resource fetch it through that resource's own Get, so one request can fill
 * several caches. Callers borrow the pointers, which the service object owns until it is
 * destroyed. The scratch images follow a separate path: one function creates, reuses or enlarges
 * an image and then sets its origin and clip for the requested rectangle.
 */
#include "framework/graphics/CDrawTools.h"

#include <algorithm>

#include "framework/core/CTheme.h"
#include "platform/ui/Ui.h"

namespace Tarvik {

namespace {

// One flag for the whole program, not one per CDrawTools. It is read at the moment a themed
// factory runs, so a picture set that is already cached keeps the variant it was made with.
bool drawToolsThemedForTesting = false;

// The unnamed first parameter of this and the following helpers is a type tag. The macros pass a
// null T*, and overload resolution picks the ink or the pen version from its static type; the
// pointer is not read. One recipe can thus serve both kinds: FROM_VALUE(0, 0) in an Ink entry
// lands here, while FROM_VALUE(0, 1, -1, 0) in a Pen entry lands in the overload below. The
// returned object belongs to the caller, which is the factory and then the cache.
CInk* ToolFromColor(CInk*, const CColor& color, int32_t mode)
{
    return new CInk(CInk::CInkFromColor(color, mode));
}
// A pen needs width and height ahead of the mode. An ink entry written with pen arguments, or the
// reverse, matches no overload and stops the build. Swapping two of the numbers does not, because
// the three share one type.
CPen* ToolFromColor(CPen*, const CColor& color, int32_t width, int32_t height, int32_t mode)
{
    return new CPen(CPen::CPenFromColor(color, width, height, mode));
}
// The form without a colour. The table uses it for InvertInk and InvertPen, both with mode 2,
// where the colour-based entries pass mode 0.
CInk* ToolWithMode(CInk*, int32_t mode)
{
    return new CInk(CInk::CInkWithMode(mode));
}
// The mode comes last here too, so WITH_MODE(1, 1, 2) means width 1, height 1, mode 2.
CPen* ToolWithMode(CPen*, int32_t width, int32_t height, int32_t mode)
{
    return new CPen(CPen::CPenWithMode(width, height, mode));
}
// The two 32-bit halves are passed on in the order in which the table gives them.
CInk* ToolFromPattern(CInk*, uint32_t pattern0, uint32_t pattern1, int32_t mode)
{
    return new CInk(CInk::CInkFromPattern(pattern0, pattern1, mode));
}
// Takes the same two pattern words as the ink version, followed by the pen's size and mode: the
// InvertCheckerPen entry ends in 1, 1, 2 for width, height and mode.
CPen* ToolFromPattern(CPen*, uint32_t pattern0, uint32_t pattern1, int32_t width, int32_t height, int32_t mode)
{
    return new CPen(CPen::CPenFromPattern(pattern0, pattern1, width, height, mode));
}
// The pattern is a reference to an object that stays in its own cache, so this helper must not
// delete it.
CInk* ToolFromBitmap(CInk*, const CBitmapPattern& pattern, int32_t mode)
{
    return new CInk(CInk::CInkFromBitmapPattern(pattern, mode));
}
// Both pattern pens, 66 and 67, pass width 1, height -1 and mode 0 after the pattern, the same
// triple as the pens made from a colour.
CPen* ToolFromBitmap(CPen*, const CBitmapPattern& pattern, int32_t width, int32_t height, int32_t mode)
{
    return new CPen(CPen::CPenFromBitmapPattern(pattern, width, height, mode));
}
// Chosen for entries of kind Picture. The name is a string literal from the table and so outlives
// the call.
CPicture* ToolNamed(CPicture*, const char* name)
{
    return new CPicture(CPicture::CPictureFromName(name));
}
// Chosen for entries of kind Set. The same NAMED recipe with the same sort of file name therefore
// yields a CPictureSet or a CPicture depending solely on the kind column, so changing that column
// changes the class that loads the image.
CPictureSet* ToolNamed(CPictureSet*, const char* name)
{
    return new CPictureSet(CPictureSet::CPictureSetNamed(name));
}
// No type tag is needed, because the result is a region whatever the entry. In the table, shape
// kind 0 goes with the Left entries, 1 with Up, 2 with Right and 3 with Down; sizes run from 3 to
// 6.
CRegion* ToolShape(int32_t x, int32_t y, int32_t size, int32_t kind)
{
    // Held by a unique_ptr while the shape is set, so that an exception from SetToShape frees the
    // region; release then passes ownership to the caller.
    auto region = std::make_unique<CRegion>();
    region->SetToShape(platform::ui::Point{x, y}, size, kind);
    return region.release();
}
// Four of the five numbers form the rectangle and the last selects the corner. The single user,
// entry 113, passes an 18 by 18 square at the origin and corner 2.
CRegion* ToolCorner(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t corner)
{
    // Guarded in the same way as in ToolShape: the region is freed if setting it throws.
    auto region = std::make_unique<CRegion>();
    region->SetToCornerTriangle(platform::ui::Rect{left, top, right, bottom}, corner);
    return region.release();
}

// This pair lets GetFontByKind write the same return statement for every resource in the table. A
// CFont* matches this overload exactly and passes through.
CFont* DrawToolAsFont(CFont* font)
{
    return font;
}
// A pointer to another kind of resource converts to const void* and ends here, so its case label
// still compiles with a CFont* result. GetFontByKind does not reach such a case at run time, since
// the numbers it looks up belong to fonts.
CFont* DrawToolAsFont(const void*)
{
    return nullptr;
}

}  // namespace

// How each factory makes its value; T is the resource's kind.
#define KV_TOOL_SYS(index) new CColor(CColor::FromCOLORREF(platform::ui::GetSysColor(index)))
// Hands the number to CColor as it stands, without the FromCOLORREF conversion that system colours
// go through. BlackColor is the one entry that uses it.
#define KV_TOOL_CONST(value)                                                                                           \
    new CColor                                                                                                         \
    {                                                                                                                  \
        value                                                                                                          \
    }
// The macro expands inside a member function, so accessor() is a call on the same object and makes
// the source colour first if necessary. The new colour is a separate object: AltBlackColor takes
// the value BlackColor has at that moment and is cached under its own number.
#define KV_TOOL_COPY(accessor) new CColor(*accessor())
// T is the alias declared in the generated Make function; for the two pattern entries that use
// this recipe it is CBitmapPattern.
#define KV_TOOL_EMPTY() new T()
// The first argument becomes a colour and the remaining ones go on unchanged, which is how an ink
// entry can supply one further number and a pen entry three.
#define KV_TOOL_FROM_VALUE(value, ...) ToolFromColor(static_cast<T*>(nullptr), CColor{value}, __VA_ARGS__)
// Differs from FROM_VALUE in taking its colour from a cached resource. Making FaceInk, for
// example, first runs GetFaceColor, so afterwards both 25 and 1 are cached.
#define KV_TOOL_FROM_COLOR(accessor, ...) ToolFromColor(static_cast<T*>(nullptr), *accessor(), __VA_ARGS__)
// The argument count has to suit the kind column: one number for an ink, three for a pen.
#define KV_TOOL_WITH_MODE(...) ToolWithMode(static_cast<T*>(nullptr), __VA_ARGS__)
// Hands on two pattern words followed by the mode for an ink, or by width, height and mode for a
// pen.
#define KV_TOOL_FROM_PATTERN(...) ToolFromPattern(static_cast<T*>(nullptr), __VA_ARGS__)
// The accessor must name a Pattern resource. PatternInkA and PatternPenA both go through
// GetPatternBitmapA, so they start from the same cached object.
#define KV_TOOL_FROM_BITMAP(accessor, ...) ToolFromBitmap(static_cast<T*>(nullptr), *accessor(), __VA_ARGS__)
// Copy-constructs a T from another cached resource, which therefore has to be of the same kind.
// Such entries can be chained: SelectedTabInk asks for BackgroundInk, that for FaceInk, and that
// for FaceColor, so a first GetSelectedTabInk fills the caches 1, 25, 39 and 44 in that order.
#define KV_TOOL_SHARE(accessor) new T(*accessor())
// The result becomes the return value of Make, so the cache takes it over and deletes it at the
// end.
#define KV_TOOL_STANDARD(kind) MakeStandardFont(kind)
// The first two numbers are the position: MediumUpArrowRegionShifted differs from
// MediumUpArrowRegion only by a y of 1 instead of 0.
#define KV_TOOL_SHAPE(x, y, size, kind) ToolShape(x, y, size, kind)
// The order is left, top, right, bottom, so the third and fourth numbers are edges and not a width
// and height.
#define KV_TOOL_CORNER(left, top, right, bottom, corner) ToolCorner(left, top, right, bottom, corner)
// The kind column supplies T, and with it the choice between a picture and a picture set.
#define KV_TOOL_NAMED(name) ToolNamed(static_cast<T*>(nullptr), name)
// The || binds tighter than the ?:, so the themed name is taken when either condition holds. The
// test flag can therefore force the themed variant on but cannot force it off while visual styles
// are active. The choice is made once, when the factory runs.
#define KV_TOOL_THEMED(plain, themed)                                                                                  \
    ToolNamed(static_cast<T*>(nullptr), IsAppThemed() || drawToolsThemedForTesting ? themed : plain)
// A default-constructed set with no file name behind it. The accessor still returns an object
// rather than null, so users of the two PopoutRight entries need no special case.
#define KV_TOOL_NONE() new T()

// A factory's value is stored as made; a value stored meanwhile by re-entry is replaced. T is
// the tool's type for the forms that take it from the table's kind; the other forms leave it unused.
#define KV_DRAW_TOOL_DEFINE(number, name, kind, how)                                                                   \
    CDrawTool##kind* CDrawTools::Make##name()                                                                          \
    {                                                                                                                  \
        using T [[maybe_unused]] = CDrawTool##kind;                                                                    \
        return KV_TOOL_##how;                                                                                          \
    }                                                                                                                  \
    CDrawTool##kind* CDrawTools::Get##name()                                                                           \
    {                                                                                                                  \
        if (cache##number##_ == nullptr) {                                                                             \
            std::unique_ptr<CDrawTool##kind> made(Make##name());                                                       \
            cache##number##_ = std::move(made);                                                                        \
        }                                                                                                              \
        return cache##number##_.get();                                                                                 \
    }
// Defines a Make and a Get for each of the 236 entries. The cache is filled after Make returns, so
// a recipe that led back to its own Get would recurse without end; the table avoids this by having
// derived entries refer to lower numbers, and new entries or overridden factories must keep to
// that. If a factory throws, the cache stays empty and the next Get tries again. A null result is
// not remembered either: the next Get calls Make once more.
KV_DRAW_TOOLS(KV_DRAW_TOOL_DEFINE)
#undef KV_DRAW_TOOL_DEFINE

CDrawTools::~CDrawTools()
{
    // The images first; the resources then go from the last to the first with the members.
    scratchA_.reset();
    // Resetting an image that was not requested is harmless, as its pointer is still null. The
    // explicit resets keep the images ahead of the cached resources even if the member order in
    // the class changes.
    scratchB_.reset();
    // With the last image gone, the destructor body is done and the cached resources follow as
    // members.
    scratchC_.reset();
}

// Looks at the cache without calling Get, so asking does not create anything. It also shows the
// resources made along the way: on a fresh object with the standard factories, GetAltShadowInk
// leaves 43, 14 and 6 cached.
bool CDrawTools::IsCached(int32_t number) const
{
    // The table supplies one case label per entry, so a number used twice would be a duplicate
    // label and fail to compile. Numbers outside 1 to 236 reach the default and count as not
    // cached.
    switch (number) {
#define KV_DRAW_TOOL_CACHED(n, name, kind, how)                                                                        \
    case n: return cache##n##_ != nullptr;
        KV_DRAW_TOOLS(KV_DRAW_TOOL_CACHED)
#undef KV_DRAW_TOOL_CACHED
        default: return false;
    }
}

// Call it before the first request for resources 146 and 147, the two with a themed variant. The
// caches are not cleared here, and the setting stays in force for later CDrawTools objects until
// it is changed back.
void CDrawTools::SetThemedForTesting(bool themed)
{
    drawToolsThemedForTesting = themed;
}

// Static, so callers need no service pointer of their own. The font belongs to the service and
// must not be deleted by the caller.
CFont* CDrawTools::GetFontByKind(int32_t kind)
{
    // When no service is available the result is null, so even the fallback to the system font
    // depends on this lookup succeeding.
    CDrawTools* tools = CServiceT<CDrawTools>::Get(true);
    if (tools == nullptr)
        return nullptr;
    // Checked before the addition below, so an extreme kind cannot overflow it. Kind 0 would map
    // to number 79, the system font itself, which is also what this branch returns.
    if (kind < 1 || kind > 21)
        return tools->GetSystemFont();
    // Resource 79 + kind holds the font of that kind.
    switch (kind + 79) {
// Kind 1 becomes number 80, ApplicationFont, and kind 21 becomes 100, UIMicroBoldItalicFont. The
// mapping relies on numbers 80 to 100 staying an unbroken run of fonts in the order of the kinds;
// renumbering the table would make a kind return a different font, or null where the number
// belongs to another type. Only the selected case runs its Get, so the other resources are not
// made.
#define KV_DRAW_TOOL_FONT(n, name, kind, how)                                                                          \
    case n: return DrawToolAsFont(tools->Get##name());
        // The default label below is not reached for kinds 1 to 21, which have a case each; it
        // gives the function a result on that path as well.
        KV_DRAW_TOOLS(KV_DRAW_TOOL_FONT)
#undef KV_DRAW_TOOL_FONT
        default: return tools->GetSystemFont();
    }
}

// Finds or makes an image at least as large as the rectangle plus 4 pixels each way, and no
// smaller than 128 by 128. For {10, 20, 310, 60} the width is 300 + 4 = 304 and the height is 40 +
// 4 = 44, raised to 128. The minimum and the rule of not shrinking spare small or varying requests
// a new bitmap each time. An empty or inverted rectangle also yields 128 by 128, so the
// conversions to unsigned below start from positive numbers.
CImage* CDrawTools::PrepareScratch(std::unique_ptr<CImage>& image, int32_t paletteKind, int32_t depth, const Rect& rect)
{
    // In 64 bits: a hostile layout's rect cannot overflow the size or ask past the cap.
    const int64_t width = std::max<int64_t>(int64_t{rect.right} - rect.left + 4, 128);
    // Widening one operand before the subtraction makes the whole expression 64-bit; a plain
    // int32_t difference could overflow for edges far apart.
    const int64_t height = std::max<int64_t>(int64_t{rect.bottom} - rect.top + 4, 128);
    // Estimates the storage for the cap: 4 bytes a pixel for the 32-bit images and 1 for the 8-bit
    // one. Row padding is not counted.
    const uint64_t bytesPerPixel = depth > 8 ? 4 : 1;
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * bytesPerPixel > platform::gdi::kMaxSurfaceBytes)
        return nullptr;
    // The image's pixels cover only the neighbourhood of the rectangle, so its corner becomes the
    // origin and callers can go on drawing in the coordinates the rectangle is given in.
    const platform::ui::Point origin{rect.left, rect.top};
    // First use of this slot, or a retry after a failed creation.
    if (image == nullptr) {
        // If the constructor throws, the assignment does not happen and the slot stays null, so a
        // later call starts afresh.
        image = std::make_unique<CImage>(paletteKind, depth, static_cast<int32_t>(width), static_cast<int32_t>(height));
        // A new image needs the origin set separately, since its constructor is given only a size.
        image->SetOrigin(origin);
    } else {
        // Measures the pixmap the image has now, which can be larger than the last rectangle
        // because of the margin, the minimum or an earlier request.
        Rect bounds;
        image->GetPixmapBounds(bounds);
        // Taken as a difference of edges, since the bounds need not start at 0.
        const int64_t currentWidth = int64_t{bounds.right} - bounds.left;
        // The height is measured in the same way, again in 64 bits to match the values it is
        // compared with.
        const int64_t currentHeight = int64_t{bounds.bottom} - bounds.top;
        // Both dimensions must fit. A 500 by 128 image serves a request for 304 by 128 but not one
        // for 200 by 300.
        if (currentWidth >= width && currentHeight >= height) {
            // The usual path for repeated drawing: no bitmap is remade, the image is just moved to
            // the new rectangle.
            image->SetOrigin(origin);
        } else {
            // Takes the larger value in each dimension, so an image grows but does not shrink. A
            // 500 by 128 image asked for 200 by 300 becomes 500 by 300, and alternating wide and
            // tall requests soon settle on one size.
            const int64_t w = std::max(width, currentWidth), h = std::max(height, currentHeight);
            // The cap has to be tested again, because the combined size can exceed both the old
            // and the requested one: 10000 by 128 and 128 by 10000 need 5,120,000 bytes each at 4
            // bytes a pixel, but together they give 10000 by 10000, or 400,000,000 bytes.
            // Returning here leaves the existing image with its former size, origin and clip.
            if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * bytesPerPixel > platform::gdi::kMaxSurfaceBytes)
                return nullptr;
            // The new bounds start at the rectangle's corner, so this branch passes the position
            // along with the size and does not call SetOrigin.
            image->SetPixmapBounds(
                Rect{rect.left, rect.top, static_cast<int32_t>(rect.left + w), static_cast<int32_t>(rect.top + h)});
        }
    }
    // The image is usually larger than the rectangle, so the clip keeps drawing inside the
    // requested part. It is set on each successful path and replaces the clip left by the previous
    // user of the image.
    image->SetClip(CRegion(rect));
    // The slot keeps ownership. The next request for the same slot returns this same object with
    // another origin and clip, so a caller must finish with it first. This function does not clear
    // the pixels itself, so callers should not count on a blank image.
    return image.get();
}

// Palette kind 0 at 32 bits, counted at 4 bytes a pixel against the cap.
CImage* CDrawTools::GetScratchImageA(const Rect& rect)
{
    return PrepareScratch(scratchA_, 0, 32, rect);
}

// Palette kind 2 at 8 bits: a grey ramp of 256 entries, the largest palette an image port can
// make. At 1 byte a pixel, the cap admits four times the area of the other two images.
CImage* CDrawTools::GetScratchImageB(const Rect& rect)
{
    return PrepareScratch(scratchB_, 2, 8, rect);
}

// Has the same format as image A but a slot of its own, so a caller can hold both at once, for
// instance to combine one with the other.
CImage* CDrawTools::GetScratchImageC(const Rect& rect)
{
    return PrepareScratch(scratchC_, 0, 32, rect);
}

}  // namespace Tarvik

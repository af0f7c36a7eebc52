// Layout definitions: statements and view statements read into a tree of proxies. Failed
// statements leave the text where they began, so the caller sees the unread rest.
#include <cstring>

#include "framework/views/CGenerator.h"
#include "framework/views/LayoutError.h"
#include "framework/views/CViewProxy.h"
#include "framework/views/LayoutLexer.h"

namespace Tarvik {

namespace {

using ProxyList = std::vector<std::unique_ptr<CViewProxy>>;

// CopyIntoViewScope copies these 24 names and two flags, which are the 26 lookups that Charge
// counts; a name added here changes that number too. ReadAttributes also reads label_width, which
// is not copied from here.
constexpr const char* kCopiedNumbers[] = {
    "width",       "height",           "inset",          "top_inset",     "outset",       "top_outset",
    "left_outset", "bottom_outset",    "right_outset",   "horizontal",    "vertical",     "spacing",
    "placement",   "child_horizontal", "child_vertical", "margin",        "margin_width", "margin_height",
    "margin_top",  "margin_left",      "margin_right",   "margin_bottom", "left_offset",  "top_offset"};

// An unset number counts as not given.
int32_t ReadNumber(const CExpressionScope& scope, const char* key, int32_t fallback)
{
    // The number is tested for unset after GetInt has succeeded, as it has no value before that.
    // An argument such as width: (w) with w undefined stores an unset number and so gives the
    // fallback.
    int32_t number;
    if (!scope.GetInt(key, &number) || IsUnset(number))
        return fallback;
    return number;
}

bool ReadFlag(const CExpressionScope& scope, const char* key)
{
    bool flag = false;
    return scope.GetBool(key, &flag) && flag;
}

// Fills the view's scope before the generator's DefineView sees it. Flags are stored as 1 or 0.
void CopyIntoViewScope(const CExpressionScope& arguments, CViewProxy& proxy)
{
    CExpressionScope& view = *proxy.scope;
    for (const char* flag : {"alwaysL2R", "reverse"}) {
        bool value;
        if (arguments.GetBool(flag, &value))
            view.DefineInt(flag, value ? 1 : 0);
    }
    for (const char* key : kCopiedNumbers) {
        int32_t number;
        if (arguments.GetInt(key, &number))
            view.DefineInt(key, number);
    }
    // The parent's child alignment is a default: a horizontal given in the arguments is already
    // defined here and keeps its value, even when it is 0.
    if (proxy.defaultHorizontal != 0 && !view.IsDefined("horizontal"))
        view.DefineInt("horizontal", proxy.defaultHorizontal);
    if (proxy.defaultVertical != 0 && !view.IsDefined("vertical"))
        view.DefineInt("vertical", proxy.defaultVertical);
}

// Runs after DefineView, so it reads what the generator left in the view scope as well as the
// copied arguments.
void ReadAttributes(const CExpressionScope& arguments, CViewProxy& proxy)
{
    const CExpressionScope& view = *proxy.scope;
    proxy.width = ReadNumber(view, "width", 0);
    proxy.height = ReadNumber(view, "height", 0);
    proxy.inset = ReadNumber(view, "inset", 0);
    proxy.outset = ReadNumber(view, "outset", 0);
    // Each side falls back to the common outset, so that one has to be read first. top_inset
    // further down falls back to 0, not to inset.
    proxy.leftOutset = ReadNumber(view, "left_outset", proxy.outset);
    proxy.topOutset = ReadNumber(view, "top_outset", proxy.outset);
    proxy.rightOutset = ReadNumber(view, "right_outset", proxy.outset);
    proxy.bottomOutset = ReadNumber(view, "bottom_outset", proxy.outset);
    proxy.hasLabelWidth = view.IsDefined("label_width");
    proxy.labelWidth = ReadNumber(view, "label_width", 0);
    proxy.topInset = ReadNumber(view, "top_inset", 0);
    proxy.horizontal = ReadNumber(view, "horizontal", 0);
    proxy.vertical = ReadNumber(view, "vertical", 0);
    proxy.alwaysLeftToRight = ReadFlag(view, "alwaysL2R");
    // gSpace is not among the copied names, so it is looked up through the arguments and the
    // scopes around them.
    proxy.spacing = ReadNumber(view, "spacing", ReadNumber(arguments, "gSpace", 0));
    // The more specific name wins: margin 4 with margin_width 10 gives 10 on the left and right
    // and 4 at the top and bottom.
    int32_t margin = ReadNumber(view, "margin", 0);
    int32_t marginWidth = ReadNumber(view, "margin_width", margin);
    int32_t marginHeight = ReadNumber(view, "margin_height", margin);
    proxy.marginLeft = ReadNumber(view, "margin_left", marginWidth);
    proxy.marginRight = ReadNumber(view, "margin_right", marginWidth);
    proxy.marginTop = ReadNumber(view, "margin_top", marginHeight);
    proxy.marginBottom = ReadNumber(view, "margin_bottom", marginHeight);
    proxy.leftOffset = ReadNumber(view, "left_offset", 0);
    proxy.topOffset = ReadNumber(view, "top_offset", 0);
    proxy.placement = ReadNumber(view, "placement", kPlaceColumn);
    // This becomes the default horizontal alignment of the view's children, so it has to be set
    // before their block is read.
    proxy.childHorizontal = ReadNumber(view, "child_horizontal", proxy.placement == kPlaceOffscreen ? kAlignFill : 0);
    proxy.childVertical = ReadNumber(view, "child_vertical", 0);
    proxy.reverse = ReadFlag(view, "reverse");
}

// Reads one definition by recursive descent. The nesting depth and the work total belong to the
// reader, so the work limit covers the whole text and not a single view.
class DefinitionReader {
public:
    DefinitionReader(CGenerator& generator, const CExpressionScope* root) : generator_(generator), root_(root) {}

    // Zero or more statements; stops at the first text that is not one.
    void StatementList(const char*& cursor, CSwiftpaneScope& scope, CViewProxy* parent, ProxyList* views)
    {
        for (;;) {
            const char* p = cursor;
            if (!Statement(p, scope, parent, views))
                return;
            cursor = p;
        }
    }

private:
    bool Statement(const char*& cursor, CSwiftpaneScope& scope, CViewProxy* parent, ProxyList* views)
    {
        // The alternatives are tried in turn from the same place, which works because each one
        // leaves the cursor alone when it fails.
        return scope.ParseStep(cursor) || scope.ParseAlignCenters(cursor) || scope.ParseAssignment(cursor) ||
               View(cursor, scope, parent, views);
    }

    bool View(const char*& cursor, CSwiftpaneScope& scope, CViewProxy* parent, ProxyList* views)
    {
        const char* p = cursor;
        const char* name;
        size_t length;
        if (!LayoutLexer::ReadIdentifier(p, &name, &length) || !LayoutLexer::Match(p, "("))
            return false;
        // The arguments live in a scope of their own below the enclosing one, and that scope is
        // gone when this call returns.
        CExpressionScope arguments(&scope);
        // An empty list is tested first because ParseArgumentList needs at least one argument.
        if (!LayoutLexer::Match(p, ")") && (!arguments.ParseArgumentList(p) || !LayoutLexer::Match(p, ")")))
            return false;
        // Charged before MakeProxy does the copying, so a costly text stops before that work is
        // done.
        Charge(arguments);
        std::unique_ptr<CViewProxy> view = MakeProxy(std::string(name, length), arguments, parent);
        // The proxy is complete before its block is read, since the children take their defaults
        // and offscreen state from it. The later move passes on ownership without moving the
        // proxy, so their parent pointers stay valid.
        if (!LayoutLexer::Match(p, ";") && !Block(p, scope, view.get()))
            return false;
        views->push_back(std::move(view));
        cursor = p;
        return true;
    }

    bool Block(const char*& cursor, CSwiftpaneScope& scope, CViewProxy* view)
    {
        // Too deep a block fails like any text that is not a view, and ReadDefinition then reports
        // it as trailing text.
        if (depth_ >= CExpressionScope::kMaxNesting || !LayoutLexer::Match(cursor, "{"))
            return false;
        ++depth_;
        // The block's scope hangs below the enclosing scope and not below the view's arguments, so
        // children do not see those arguments.
        CSwiftpaneScope block(&scope, nullptr);
        StatementList(cursor, block, view, &view->children);
        --depth_;
        return LayoutLexer::Match(cursor, "}");
    }

    // A view's 26 attribute lookups probe every scope of its chain, about one step per bucket
    // chain entry; the generator copies every value below the root into the view scope, and
    // each copy walks a chain of that scope.
    void Charge(const CExpressionScope& arguments)
    {
        // With three arguments directly below the root, and fewer entries than kBucketCount in
        // both scopes, copied is 3 and probes is 26 + 26, so the view costs 55.
        uint64_t copied = 0;
        uint64_t probes = 0;
        for (const CExpressionScope* scope = &arguments; scope; scope = scope->Parent()) {
            uint64_t entries = scope->EntryCount();
            if (scope != root_)
                copied += entries;
            probes += 26 * (entries / CExpressionScope::kBucketCount + 1);
        }
        work_ += copied * (1 + copied / CExpressionScope::kBucketCount) + probes;
        if (work_ > kMaxLayoutWork)
            ThrowLayoutError(LayoutErrorKind::WorkLimitExceeded);
    }

    std::unique_ptr<CViewProxy> MakeProxy(std::string className, CExpressionScope& arguments, CViewProxy* parent)
    {
        int32_t placement;
        bool placedOffscreen = arguments.GetInt("placement", &placement) && placement == kPlaceOffscreen;
        auto proxy = std::make_unique<CViewProxy>();
        proxy->parent = parent;
        proxy->defaultHorizontal = parent ? parent->childHorizontal : 0;
        proxy->defaultVertical = parent ? parent->childVertical : 0;
        // A view inside an offscreen view counts as offscreen whatever its own placement says.
        proxy->offscreen = (parent && parent->offscreen) || placedOffscreen;
        proxy->className = std::move(className);
        // The view's scope has no parent, so it does not depend on the argument scope, which ends
        // before the proxy does.
        proxy->scope = std::make_unique<CExpressionScope>(nullptr, &generator_.Arena());
        CopyIntoViewScope(arguments, *proxy);
        generator_.DefineView(proxy->className.c_str(), &arguments, proxy->scope.get());
        ReadAttributes(arguments, *proxy);
        return proxy;
    }

    CGenerator& generator_;
    const CExpressionScope* root_;
    int depth_ = 0;
    uint64_t work_ = 0;
};

}  // namespace

std::unique_ptr<CViewProxy> ReadDefinition(CSwiftpaneScope* top, const char* text)
{
    if (!top || !text)
        ThrowLayoutError(LayoutErrorKind::NullDefinition);
    // Counting stops one byte past the limit, so an overlong text is not scanned to its end; a
    // text of exactly kMaxDefinitionBytes passes.
    if (strnlen(text, kMaxDefinitionBytes + 1) > kMaxDefinitionBytes)
        ThrowLayoutError(LayoutErrorKind::DefinitionTooLong);
    DefinitionReader reader(*top->Generator(), top);
    ProxyList views;
    const char* cursor = text;
    // Top-level definitions go straight into the caller's scope and stay there after this returns.
    reader.StatementList(cursor, *top, nullptr, &views);
    LayoutLexer::SkipSpace(cursor);
    // StatementList stops silently at text it cannot read, so a syntax error in any block comes to
    // light here.
    if (*cursor != 0)
        ThrowLayoutError(LayoutErrorKind::TrailingText);
    // A text of assignments alone parses to its end and still fails here, with no view at all.
    if (views.size() != 1)
        ThrowLayoutError(LayoutErrorKind::NotOneTopView);
    return std::move(views.front());
}

CLayoutObject ParseDefinition(CSwiftpaneScope* top, const char* text)
{
    // Owns the proxy tree until Solve has finished; the tree is destroyed on return.
    std::unique_ptr<CViewProxy> view = ReadDefinition(top, text);
    return Solve(top->Generator(), view.get());
}

}  // namespace Tarvik

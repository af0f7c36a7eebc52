// What the layout engine needs from the side that turns views into objects: it is told when
// each view is declared and when it is to be made. Objects are opaque to the engine.
#pragma once

#include "framework/views/CSelkProperty.h"
#include "framework/views/CStringArena.h"

namespace Tarvik {

class CExpressionScope;

class CGenerator {
public:
    CGenerator() = default;
    CGenerator(const CGenerator&) = delete;
    CGenerator& operator=(const CGenerator&) = delete;
    virtual ~CGenerator() = default;

    // Called once per view while the text is read; may add values to the view scope.
    virtual void DefineView(const char* className, CExpressionScope* argumentScope, CExpressionScope* viewScope) = 0;
    // Called per view after solving, parent first; answers the object that parents the children.
    virtual void* CreateView(const char* className, CExpressionScope* viewScope, void* parentObject) = 0;

    // An object stored here is the build's result in place of the top view's object.
    void* Result() const { return result_; }
    void SetResult(void* result) { result_ = result; }
    // Shared by the view scopes of one build, so their texts outlive the parsing scopes.
    CStringArena& Arena() { return arena_; }
    bool IsRightToLeft() const { return rightToLeft_; }
    void SetRightToLeft(bool rightToLeft) { rightToLeft_ = rightToLeft; }

    // Copies into the view scope every value visible from the argument scope below the root,
    // outermost scope first; codes that carry both a number and a text are left out.
    void CopyVisibleValues(const CExpressionScope& argumentScope, const CExpressionScope* root,
                           CExpressionScope* viewScope);

private:
    // Kept between copies so that its storage is reused rather than allocated per view.
    CSelkVariablePropertyList copies_;
    void* result_ = nullptr;
    CStringArena arena_;
    bool rightToLeft_ = false;
};

}  // namespace Tarvik

// What the layout engine needs from the side that turns views into objects: it is told when
// each view is declared and when it is to be made. Objects are opaque to the engine.
#pragma once

#include <typeinfo>

#include "framework/views/CSelkProperty.h"
#include "framework/views/CStringArena.h"

namespace Tarvik {

class CExpressionScope;

// An object a generator made. The engine only hands it on; whoever made it takes it back as
// the type it was made as, and asking for any other type answers none, so a generator never
// reads another's object as its own.
class CLayoutObject {
public:
    CLayoutObject() = default;
    template <class T>
    static CLayoutObject Of(T* object)
    {
        return object != nullptr ? CLayoutObject(object, &typeid(T)) : CLayoutObject();
    }

    template <class T>
    T* As() const
    {
        return type_ != nullptr && *type_ == typeid(T) ? static_cast<T*>(const_cast<void*>(object_)) : nullptr;
    }
    explicit operator bool() const { return object_ != nullptr; }

private:
    CLayoutObject(const void* object, const std::type_info* type) : object_(object), type_(type) {}

    const void* object_ = nullptr;
    const std::type_info* type_ = nullptr;
};

class CGenerator {
public:
    CGenerator() = default;
    CGenerator(const CGenerator&) = delete;
    CGenerator& operator=(const CGenerator&) = delete;
    virtual ~CGenerator() = default;

    // Called once per view while the text is read; may add values to the view scope.
    virtual void DefineView(const char* className, CExpressionScope* argumentScope, CExpressionScope* viewScope) = 0;
    // Called per view after solving, parent first; answers the object that parents the children.
    virtual CLayoutObject CreateView(const char* className, CExpressionScope* viewScope,
                                     CLayoutObject parentObject) = 0;

    // An object stored here is the build's result in place of the top view's object.
    CLayoutObject Result() const { return result_; }
    void SetResult(CLayoutObject result) { result_ = result; }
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
    CLayoutObject result_;
    CStringArena arena_;
    bool rightToLeft_ = false;
};

}  // namespace Tarvik

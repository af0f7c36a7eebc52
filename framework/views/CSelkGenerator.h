// Turns the views of one layout text into framework objects through the builder registry: it
// reads each view's attributes into the build's CViewParams, lets the class's builder adjust
// them, writes them back for the solver, and later has the builder make or configure the view.
//
// While a builder or reader runs, the parameters' getters look names up in the current scope.
// Tests may point a CViewParams at any scope: make a generator for the params (it installs
// itself as their generator and removes itself when destroyed), then SetCurrentScope.
#pragma once

#include "framework/views/CGenerator.h"

namespace Tarvik {

class CExpressionScope;
class CSwiftpaneScope;
class CViewParams;

class CSelkGenerator : public CGenerator {
public:
    CSelkGenerator(CViewParams& params, bool rightToLeft);
    ~CSelkGenerator() override;

    void DefineView(const char* className, CExpressionScope* argumentScope, CExpressionScope* viewScope) override;
    // Objects made here are CView pointers; a window is answered as its CView.
    CLayoutObject CreateView(const char* className, CExpressionScope* viewScope, CLayoutObject parentObject) override;

    CViewParams& Params() const { return params_; }
    // Not owned: the build that made the root scope destroys it.
    CSwiftpaneScope* RootScope() const { return rootScope_; }
    void SetRootScope(CSwiftpaneScope* scope) { rootScope_ = scope; }
    CExpressionScope* CurrentScope() const { return currentScope_; }
    void SetCurrentScope(CExpressionScope* scope) { currentScope_ = scope; }
    CExpressionScope* ViewScope() const { return viewScope_; }
    void SetViewScope(CExpressionScope* scope) { viewScope_ = scope; }

    // The parameters' layout attributes from the scope (reset first), and back into a scope,
    // each in the other side's coding.
    void ReadAttributes(const CExpressionScope& scope);
    void WriteAttributes(CExpressionScope& scope) const;

    // Layout language codes to the builders' and back; unknown codes become 0.
    static int32_t PlacementFromLayout(int32_t code);
    static int32_t PlacementToLayout(int32_t code);
    static int32_t AlignmentFromLayout(int32_t code);
    static int32_t AlignmentToLayout(int32_t code);

private:
    CViewParams& params_;
    CSwiftpaneScope* rootScope_ = nullptr;
    CExpressionScope* currentScope_ = nullptr;
    CExpressionScope* viewScope_ = nullptr;
};

}  // namespace Tarvik

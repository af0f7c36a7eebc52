/*
 * Flattens a chain of scopes into one view scope: it collects the scopes from the argument scope
 * up to but not including the root, lists each as properties and defines the integers and texts
 * again in the target.
 */
#include "framework/views/CGenerator.h"

#include <vector>

#include "framework/views/CExpressionScope.h"
#include "framework/views/CSelkProperty.h"

namespace Tarvik {

void CGenerator::CopyVisibleValues(const CExpressionScope& argumentScope, const CExpressionScope* root,
                                   CExpressionScope* viewScope)
{
    std::vector<const CExpressionScope*> chain;
    for (const CExpressionScope* scope = &argumentScope; scope && scope != root; scope = scope->Parent())
        chain.push_back(scope);
    // Runs from the outermost scope inwards so that inner values overwrite outer ones: with x = 1
    // outside and x = 2 inside, the view scope ends with 2.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        CSelkVariablePropertyList& values = copies_;
        values.Clear();
        (*it)->ToPropertyList(&values);
        for (int32_t i = 0; i < values.Count(); ++i) {
            const CSelkVariableProperty& value = values.At(i);
            int32_t type = *value.GetType();
            if (type == CSelkProperty::kTypeInteger)
                viewScope->DefineInt(value.GetName()->c_str(), *value.GetInteger());
            else if (type == CSelkProperty::kTypeText)
                viewScope->DefineString(value.GetName()->c_str(), value.GetText()->c_str());
        }
    }
}

}  // namespace Tarvik

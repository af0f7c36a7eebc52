#pragma once
// The page that the display-list tests and the suites' test plug-in record: checked by
// rendering it through the parser support suite beside cairo drawing it directly.

namespace pluginhost_testing {

void ExpectPageAsCairoDrawsIt(void* displayList);

}  // namespace pluginhost_testing

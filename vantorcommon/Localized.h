#pragma once
// Texts given by a localization key ("$$$/...=English text").

#include "framework/core/CString.h"

namespace VantorCommon {

// The key's text in the user's language.
Tarvik::CString Localized(const char* key);

}  // namespace VantorCommon

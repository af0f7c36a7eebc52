/*
 * Copies the key into a string, which then localizes itself in place.
 */
#include "vantorcommon/Localized.h"

namespace VantorCommon {

Tarvik::CString Localized(const char* key)
{
    Tarvik::CString text(key);
    text.Localize();
    return text;
}

}  // namespace VantorCommon

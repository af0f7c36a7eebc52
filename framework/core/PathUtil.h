// Helpers shared by the file classes: path text, localised names, errno throws.
#pragma once

#include <string>

#include "framework/core/CString.h"

namespace Tarvik::pathutil {

inline std::string Utf8(const CString& s)
{
    return s.ToUTF8();
}
CString FromUtf8(const std::string& s);
CString Localized(const CString& text);
// folder + name, with a "/" between them when the folder lacks one.
std::string Join(const CString& folder, const CString& name);
std::string WithSeparator(std::string path);
// Throws CSystemError with the mapped errno unless err is 0.
void ThrowErrno(int err);
// Makes every missing folder of an absolute path; answers 0 or errno.
[[nodiscard]] int MakeFolders(const std::string& path);
// 0 missing, 1 file, 2 folder.
int EntryKind(const std::string& path);

}  // namespace Tarvik::pathutil

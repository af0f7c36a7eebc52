// Folders with a fixed role on Linux. Each answers 0 or errno; paths carry no trailing "/".
#pragma once

#include <string>

namespace platform::os {

[[nodiscard]] int GetProgramFolder(std::string& out);          // folder of /proc/self/exe
[[nodiscard]] int GetApplicationDataFolder(std::string& out);  // $XDG_CONFIG_HOME, else $HOME/.config
[[nodiscard]] int GetTemporaryFolder(std::string& out);        // $TMPDIR when absolute, else /tmp

}  // namespace platform::os

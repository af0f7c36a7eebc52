#pragma once
// Special and product folders by identifier, cached per identifier where finding
// them took work.
//
//   2, 11, 23   the folder that holds the program (of /proc/self/exe)
//   24          the maker's folder "Kovra" among the common program files
//   36          the common program files: $KALVENOR_COMMON_FILES, else <install prefix>/lib
//   37          the desktop: no desktop of all users exists here, so the user's own, as
//               `xdg-user-dir DESKTOP` finds it (XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop)
//   38          the user's application data ($XDG_CONFIG_HOME, else ~/.config)
//   39          data shared by all users: the first absolute entry of $XDG_DATA_DIRS, else /usr/share
//   42          "Plug-Ins/Lx4/File Formats" inside the maker's folder
//   'desk'      the root folder
//   'docs'      the user's documents folder (~/Documents), made when missing
//
// Answers 0 when the out file spec was filled or left as it was (identifiers
// not in the table, and 37 and 39 when the folder does not exist), 2 when the folder could not be found. The out file spec
// receives its answer through ZFileSpec::Assign, so callers start from an empty one.
//
// Threading: the cache is not locked; folders are asked for during start-up.

#include <cstdint>

#include "vantorcommon/ZFileSpec.h"

[[nodiscard]] int32_t FindFolder(uint32_t id, ZFileSpec& out, uint32_t reserved1 = 0, uint32_t reserved2 = 0);

// Tests only: empties the cache.
void ClearFolderCacheForTesting();

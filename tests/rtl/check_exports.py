#!/usr/bin/env python3
"""Checks the right-to-left library's file: its dynamic symbols are exactly the 21 C names, it
needs the shared window system and drawing layer, and it holds no copy of either (no function
of theirs is defined inside it).

Usage: check_exports.py LIBRARY
"""
import re
import subprocess
import sys

NAMES = {
    "RTL_CreateMenu", "RTL_CreatePopupMenu", "RTL_CreateWindowExA", "RTL_CreateWindowExW", "RTL_DrawTextA",
    "RTL_DrawTextExA", "RTL_DrawTextExW", "RTL_DrawTextW", "RTL_ExtTextOutA", "RTL_ExtTextOutW", "RTL_Init",
    "RTL_IsRTL", "RTL_MessageBoxA", "RTL_MessageBoxExA", "RTL_MessageBoxExW", "RTL_MessageBoxW", "RTL_SetHandle",
    "RTL_TextOutA", "RTL_TextOutW", "RTL_UIScript", "RTL_UIScript_Init",
}


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def main(library):
    failures = []
    exported = set()
    for line in run("nm", "-D", "--defined-only", library).splitlines():
        parts = line.split()
        if len(parts) >= 3:
            exported.add(parts[2].split("@")[0])
    if exported != NAMES:
        failures.append("exports: missing %s, extra %s" % (sorted(NAMES - exported), sorted(exported - NAMES)))

    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run("readelf", "-d", library))
    for want in ("libplatform_ui.so", "libplatform_gdi.so"):
        if want not in needed:
            failures.append("%s is not NEEDED (NEEDED: %s)" % (want, ", ".join(needed)))

    for line in run("nm", "-C", "--defined-only", library).splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[1] in "TtWw" and re.match(r"platform::(ui|gdi)::", parts[2]):
            failures.append("window-system function defined inside: " + parts[2])

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

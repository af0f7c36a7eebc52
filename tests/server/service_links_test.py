#!/usr/bin/env python3
"""The service executable links no window system and no drawing layer.

The service draws nothing and has no windows: neither libplatform_ui.so nor libplatform_gdi.so (nor
the native controls or the right-to-left library over them) may be among the shared objects the dynamic loader maps for
it. A dependency that comes back through a library's link list fails here.
"""

import argparse
import subprocess
import sys
import unittest

REFUSED = ("libplatform_ui.so", "libplatform_gdi.so", "libplatform_controls.so", "libDextrel.so")
EXE = None


def mapped_libraries(exe):
    """Names of every shared object ldd lists for exe, its dependencies' included."""
    out = subprocess.run(["ldd", exe], check=True, capture_output=True, text=True).stdout
    return [line.split()[0] for line in out.splitlines() if line.strip()]


class ServiceLinksTest(unittest.TestCase):
    def test_no_window_system_or_drawing_layer(self):
        names = mapped_libraries(EXE)
        self.assertTrue(any(n.startswith("libc.so") for n in names), names)  # ldd did read it
        self.assertEqual([n for n in names if n.startswith(REFUSED)], [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    args, rest = parser.parse_known_args()
    EXE = args.exe
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)

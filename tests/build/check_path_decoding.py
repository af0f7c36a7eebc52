#!/usr/bin/env python3
"""Checks that a request's path reaches the file system as the bytes sent.

A path arrives as a string whose bytes that were not UTF-8 are escapes; UTF8() in server/Delegate.cpp
turns it into those bytes and PathName() there turns bytes back into such a string. Any other decoding
of a path's bytes is lenient (an overlong "/" becomes "/", a lead byte swallows what follows, a bad
byte becomes U+FFFD) and leads to another file. So outside server/Delegate.cpp, no server source may
hand a path, file or link to the foundation's UTF-8 decoders or to the path helpers that use them.

Usage: check_path_decoding.py [SOURCE_ROOT]; prints one line per finding, exit status 1 when any.
"""

import os
import re
import sys

# The one place that converts between a request's string and its bytes.
CONVERTER = "server/Delegate.cpp"
# Decoders of UTF-8 that do not keep every byte, and the path helpers built on them.
LENIENT = re.compile(r"\b(MakeFromUTF8|MakeFromCString|MakeStringUTF8|CreateStringUTF8|FullPathName|"
                     r"PathCanonicalize)\s*\(([^;]*)")
PATH_WORDS = re.compile(r"path|file|link", re.IGNORECASE)


def findings(root):
    out = []
    base = os.path.join(root, "server")
    for folder, _, names in os.walk(base):
        for name in sorted(names):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            if relative == CONVERTER:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    for match in LENIENT.finditer(line):
                        if PATH_WORDS.search(match.group(2)):
                            out.append("%s:%d: %s decodes a path leniently; take its bytes (UTF8) or "
                                       "PathName" % (relative, number, match.group(1)))
    return out


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    lines = findings(root)
    for line in lines:
        print(line)
    return 1 if lines else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

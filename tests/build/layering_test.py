"""The tree keeps its layering; the check itself catches each kind of upward use in a small tree."""

import os
import tempfile
import textwrap
import unittest

import check_layers

SOURCE_ROOT = os.environ.get("KV_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))

TOP_LISTS = "set(KV_LIBRARY_DIRS\n  " + " ".join(d for tier in check_layers.TIERS for d in tier) + ")\n"

# A tree that keeps the rules: foundation over platform/os, thumbmeta over both, a test over all.
CLEAN_TREE = {
    "CMakeLists.txt": TOP_LISTS,
    "platform/os/CMakeLists.txt": "kv_glob_library(TARGET platform_os LIBS ${CMAKE_DL_LIBS})\n",
    "platform/os/File.h": "#pragma once\n#include <cstdio>\n",
    "foundation/CMakeLists.txt": "# links below\nkv_glob_library(TARGET qmfoundation\n  DIRS base\n  LIBS platform_os)\n",
    "foundation/base/Value.h": '#pragma once\n#include "platform/os/File.h"\n',
    "foundation/base/Value.cpp": '#include "foundation/base/Value.h"\n#include "Local.h"\n',
    "foundation/base/Local.h": "#pragma once\n",
    "thumbmeta/CMakeLists.txt": (
        "add_library(thumbmeta STATIC Thumb.cpp)\n"
        'target_link_libraries(thumbmeta PUBLIC "$<LINK_LIBRARY:WHOLE_ARCHIVE,qmfoundation>")\n'
    ),
    "thumbmeta/formats/Thumb.cpp": '#include "foundation/base/Value.h"\n',
    "server/CMakeLists.txt": "add_library(qmvantor STATIC S.cpp)\n",
    "server/Names.h": "#pragma once\n",
    "tests/foundation/value_test.cpp": '#include "server/Names.h"\n#include "foundation/base/Value.h"\n',
    "build-asan/gen/Stray.cpp": '#include "server/Names.h"\n',
}

# (what breaks, files changed or added, text the report must hold)
BROKEN_TREES = [
    (
        "a lower layer includes a higher one",
        {"foundation/base/Value.cpp": '#include "server/Names.h"\n'},
        "foundation/base/Value.cpp:1: foundation includes server/Names.h",
    ),
    (
        "an include with spaces inside the directive",
        {"platform/os/File.cpp": '// first\n  #  include "foundation/base/Value.h"\n'},
        "platform/os/File.cpp:2: platform/os includes foundation/base/Value.h",
    ),
    (
        "a peer in the same tier",
        {"platform/color/Color.cpp": '#include "platform/ipc/Socket.h"\n', "platform/ipc/Socket.h": ""},
        "platform/color includes platform/ipc/Socket.h",
    ),
    (
        "an upward include by relative path",
        {"foundation/base/Up.cpp": '#include "../../thumbmeta/formats/Thumb.h"\n', "thumbmeta/formats/Thumb.h": ""},
        "foundation includes thumbmeta/formats/Thumb.h",
    ),
    (
        "production code includes test code",
        {"server/S.cpp": '#include "tests/foundation/Helper.h"\n', "tests/foundation/Helper.h": ""},
        "server/S.cpp:1: includes test code tests/foundation/Helper.h",
    ),
    (
        "a source folder with no tier",
        {"widgets/W.cpp": "int w;\n"},
        "widgets/W.cpp: folder has no place in the layer table",
    ),
    (
        "a library links a higher one through kv_glob_library",
        {"platform/os/CMakeLists.txt": "kv_glob_library(TARGET platform_os LIBS qmfoundation)\n"},
        "platform/os/CMakeLists.txt: links qmfoundation from foundation",
    ),
    (
        "a library links a higher one through target_link_libraries",
        {"foundation/CMakeLists.txt": "kv_glob_library(TARGET qmfoundation)\ntarget_link_libraries(qmfoundation PRIVATE\n  thumbmeta)\n"},
        "foundation/CMakeLists.txt: links thumbmeta from thumbmeta",
    ),
    (
        "a library links a peer in the same tier",
        {
            "platform/ipc/CMakeLists.txt": "kv_glob_library(TARGET platform_ipc)\n",
            "platform/color/CMakeLists.txt": "kv_glob_library(TARGET platform_color LIBS PkgConfig::LCMS2 platform_ipc)\n",
        },
        "platform/color/CMakeLists.txt: links platform_ipc from platform/ipc",
    ),
    (
        "a library links a higher one inside a generator expression",
        {"jpeg/CMakeLists.txt": 'add_library(pvjpeg INTERFACE)\ntarget_link_libraries(pvjpeg INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,qmvantor>")\n'},
        "jpeg/CMakeLists.txt: links qmvantor from server",
    ),
    (
        "a folder whose targets the check cannot see",
        {"server/CMakeLists.txt": "include(Server.cmake)\n"},
        "server/CMakeLists.txt: defines no target",
    ),
    (
        "the top list out of order",
        {"CMakeLists.txt": TOP_LISTS.replace("foundation framework/core", "framework/core foundation")},
        "KV_LIBRARY_DIRS lists framework/core before foundation",
    ),
]


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(textwrap.dedent(text))


class RealTree(unittest.TestCase):
    def test_no_upward_include_or_link(self):
        problems = check_layers.all_violations(os.path.abspath(SOURCE_ROOT))
        self.assertEqual(problems, [], "\n" + "\n".join(problems))


class Checker(unittest.TestCase):
    def test_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, CLEAN_TREE)
            self.assertEqual(check_layers.all_violations(root), [])

    def test_each_break_is_reported(self):
        for what, changes, expected in BROKEN_TREES:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                write_tree(root, {**CLEAN_TREE, **changes})
                problems = check_layers.all_violations(root)
                self.assertTrue(any(expected in p for p in problems), f"{expected!r} not in {problems}")


if __name__ == "__main__":
    unittest.main()

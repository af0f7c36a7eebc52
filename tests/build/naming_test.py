"""The naming check passes a tree that keeps the conventions and catches each kind of violation."""

import importlib.util
import os
import tempfile
import unittest

SOURCE_ROOT = os.environ.get("KV_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
_spec = importlib.util.spec_from_file_location(
    "check_naming", os.path.join(SOURCE_ROOT, "scripts", "check-naming.py")
)
check_naming = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_naming)

CLEAN_TREE = {
    "server/Session.h": (
        "#pragma once\n"
        "// m_count and fCount were the old styles.\n"
        "class Session {\n"
        "    int count_ = 0;\n"
        '    const char* name_ = "m_name fName";\n'
        "    char quote_ = 'f';\n"
        "};\n"
    ),
    "server/Session.cpp": '#include "server/Session.h"\n/* int m_old;\n   int fOld; */\n',
    "platform/resources/tools/kvrespack.cpp": "int main() { return 0; }\n",
    "server/notes.txt": "m_ anything\n",  # not a source
}

# (what breaks, files changed or added, text the report must hold)
BROKEN_TREES = [
    ("an m_ member", {"server/Session.h": "class S {\n    int m_count;\n};\n"}, "server/Session.h:2: prefixed member name m_count"),
    ("an f member", {"foundation/Value.h": "struct V { bool fReady; };\n"}, "foundation/Value.h:1: prefixed member name fReady"),
    ("a snake_case file", {"server/session_store.cpp": "\n"}, "server/session_store.cpp: file name is not CamelCase"),
    ("an underscore in a CamelCase name", {"platform/File_Util.h": "\n"}, "platform/File_Util.h: file name is not CamelCase"),
    ("a program name outside tools/", {"server/kvserve.cpp": "\n"}, "server/kvserve.cpp: file name is not CamelCase"),
    ("a snake_case test in a converted test folder", {"tests/server/session_test.cpp": "\n"},
     "tests/server/session_test.cpp: file name is not CamelCase"),
]


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


class NamingCheck(unittest.TestCase):
    def run_check(self, files):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, files)
            problems = []
            for path in check_naming.tracked_sources(root):
                problems.extend(check_naming.check_file(root, path))
            return problems, check_naming.main(["check-naming.py", root])

    def test_clean_tree_passes(self):
        problems, status = self.run_check(CLEAN_TREE)
        self.assertEqual(problems, [])
        self.assertEqual(status, 0)

    def test_each_violation_is_reported(self):
        for what, changes, expected in BROKEN_TREES:
            with self.subTest(what):
                problems, status = self.run_check({**CLEAN_TREE, **changes})
                self.assertEqual(status, 1)
                self.assertTrue(any(p.startswith(expected) for p in problems), problems)


if __name__ == "__main__":
    unittest.main()

"""No server source decodes a request's path leniently outside the one place that converts; the
check itself catches each form in a small tree."""

import os
import shutil
import tempfile
import unittest

import check_path_decoding

SOURCE_ROOT = os.environ.get("KV_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))

CLEAN = {
    "server/Delegate.cpp": "IQMString* PathName(const std::string& path) { return IQMString::MakeFromUTF8(path.c_str()); }\n",
    "server/Kinds.cpp": "IQMString* Kind() { return IQMString::MakeFromUTF8(format->GetKindName().c_str()); }\n",
    "server/Open.cpp": "Document document(UTF8(filePath));\n",
    "foundation/system/Env.cpp": "return MakeStringUTF8(Canonical(path));\n",
}

# (the planted line, the finding's beginning)
PLANTED = [
    ("return PdfPageThumbnail(IQMString::MakeFromUTF8(path.c_str()), size);\n", "server/S.cpp:1: MakeFromUTF8"),
    ("return system::FullPathName(filePath)->UTF8String();\n", "server/S.cpp:1: FullPathName"),
    ("auto* name = impl::MakeStringUTF8(link);\n", "server/S.cpp:1: MakeStringUTF8"),
    ("x = IQMString::MakeFromCString(Path().c_str(), enc);\n", "server/S.cpp:1: MakeFromCString"),
]


class PathDecodingTest(unittest.TestCase):
    def tree(self, files):
        root = tempfile.mkdtemp(prefix="path-decoding-")
        self.addCleanup(shutil.rmtree, root)
        for name, text in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        return root

    def test_the_source_tree_decodes_no_path_leniently(self):
        self.assertEqual(check_path_decoding.findings(SOURCE_ROOT), [])

    def test_a_clean_tree_passes(self):
        self.assertEqual(check_path_decoding.findings(self.tree(CLEAN)), [])

    def test_each_lenient_decoding_of_a_path_is_found(self):
        for line, finding in PLANTED:
            with self.subTest(line=line):
                found = check_path_decoding.findings(self.tree(dict(CLEAN, **{"server/S.cpp": line})))
                self.assertEqual(len(found), 1, found)
                self.assertTrue(found[0].startswith(finding), found)


if __name__ == "__main__":
    unittest.main()

"""The tree keeps its layering; the check itself catches each kind of upward use in a small tree."""

import json
import os
import shlex
import shutil
import subprocess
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
    "platform/pdf/drawing/Engine.h": "#pragma once\n",
    "platform/pdf/structure/Links.cpp": '#include "platform/pdf/drawing/Engine.h"\n#include "../worker/Wire.h"\n',
    "platform/pdf/worker/Wire.h": '#pragma once\n#include "platform/os/File.h"\n',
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
        "a lower room of the PDF library includes a higher one",
        {
            "platform/pdf/drawing/Engine.cpp": '#include "platform/pdf/workerhost/PageWorker.h"\n',
            "platform/pdf/workerhost/PageWorker.h": "#pragma once\n",
        },
        "platform/pdf/drawing/Engine.cpp:1: platform/pdf/drawing includes platform/pdf/workerhost/PageWorker.h "
        "from platform/pdf/workerhost, which is not below it",
    ),
    (
        "the PDF worker process includes its host's side by relative path",
        {
            "platform/pdf/worker/Loop.cpp": '#include "../workerhost/PageWorker.h"\n',
            "platform/pdf/workerhost/PageWorker.h": "#pragma once\n",
        },
        "platform/pdf/worker includes platform/pdf/workerhost/PageWorker.h from platform/pdf/workerhost",
    ),
    (
        "a PDF source outside the library's rooms",
        {"platform/pdf/Loose.cpp": "int loose;\n"},
        "platform/pdf/Loose.cpp: file has no place among the rooms of platform/pdf",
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
    (
        "the pane base includes a control",
        {"framework/panes/CPane.cpp": '#include "framework/controls/CButton.h"\n', "framework/controls/CButton.h": ""},
        "framework/panes/CPane.cpp:1: framework/panes includes framework/controls/CButton.h from framework/controls",
    ),
    (
        "a control includes a composite container",
        {"framework/controls/CButton.h": '#include "framework/containers/CScroller.h"\n', "framework/containers/CScroller.h": ""},
        "framework/controls/CButton.h:1: framework/controls includes framework/containers/CScroller.h",
    ),
    (
        "the pane library links the controls",
        {
            "framework/panes/CMakeLists.txt": "kv_glob_library(TARGET tarvik_panes LIBS tarvik_controls)\n",
            "framework/controls/CMakeLists.txt": "kv_glob_library(TARGET tarvik_controls LIBS tarvik_panes)\n",
        },
        "framework/panes/CMakeLists.txt: links tarvik_controls from framework/controls",
    ),
    (
        "a module loader's header above the platform layer",
        {"thumbmeta/formats/Thumb.cpp": '#include "foundation/base/Value.h"\n#include <dlfcn.h>\n'},
        "thumbmeta/formats/Thumb.cpp:2: thumbmeta/formats includes the system header <dlfcn.h>",
    ),
    (
        "the thumbnail library's core includes one of its formats",
        {"thumbmeta/Core.cpp": '#include "foundation/base/Value.h"\n#include "formats/Thumb.h"\n', "thumbmeta/formats/Thumb.h": ""},
        "thumbmeta/Core.cpp:2: thumbmeta includes thumbmeta/formats/Thumb.h from thumbmeta/formats",
    ),
    (
        "the thumbnail library's core links its formats",
        {
            "thumbmeta/CMakeLists.txt": "kv_glob_library(TARGET thumbmeta FLAT LIBS qmfoundation thumbmeta_formats)\n",
            "thumbmeta/formats/CMakeLists.txt": "kv_glob_library(TARGET thumbmeta_formats LIBS thumbmeta)\n",
        },
        "thumbmeta/CMakeLists.txt: links thumbmeta_formats from thumbmeta/formats",
    ),
    (
        "a header from the sys/ tree above the platform layer",
        {"server/S.h": "#pragma once\n#  include <sys/wait.h>\n"},
        "server/S.h:2: server includes the system header <sys/wait.h>",
    ),
    (
        "the C++ name of the signal header",
        {"server/Main.cpp": "#include <csignal>\n"},
        "server/Main.cpp:1: server includes the system header <csignal>",
    ),
    (
        "the drawing layer includes a private header of the window system",
        {"platform/gdi/Paint.cpp": '#include "platform/ui/DrawingInterface.h"\n#include "platform/ui/State.h"\n'},
        "platform/gdi/Paint.cpp:2: platform/gdi includes platform/ui/State.h, a private header of platform/ui",
    ),
    (
        "the drawing layer names the window system's detail namespace",
        {"platform/gdi/Dc.cpp": "void Lock()\n{\n    platform::ui::detail::StateLock();\n}\n"},
        "platform/gdi/Dc.cpp:3: platform/gdi names ui::detail, the private namespace of platform/ui",
    ),
    (
        "a higher layer includes the drawing layer's private header",
        {"framework/core/CPixmap.cpp": '#include "platform/gdi/Objects.h"\n'},
        "framework/core/CPixmap.cpp:1: framework/core includes platform/gdi/Objects.h, a private header of platform/gdi",
    ),
    (
        "the drawing layer includes a native control, which stands above it",
        {"platform/gdi/Text.cpp": '#include "platform/controls/Edit.h"\n', "platform/controls/Edit.h": ""},
        "platform/gdi/Text.cpp:1: platform/gdi includes platform/controls/Edit.h from platform/controls, which is not below it",
    ),
    (
        "a higher layer names the native controls' procedures",
        {"framework/controls/CEditString.cpp": "auto p = &platform::ui::native::EditWindowProc;\n"},
        "framework/controls/CEditString.cpp:1: framework/controls names ui::native, the private namespace of platform/controls",
    ),
    (
        "production code includes the window system's test hooks",
        {"framework/views/CWindow.cpp": '#include "platform/ui/TestHooks.h"\n', "platform/ui/TestHooks.h": ""},
        "framework/views/CWindow.cpp:1: framework/views includes platform/ui/TestHooks.h, the test hooks of platform/ui",
    ),
    (
        "the framework's core includes more of the window system than its geometry",
        {
            "framework/core/CPixmap.h": '#include "platform/ui/Geometry.h"\n#include "platform/ui/Ui.h"\n',
            "platform/ui/Geometry.h": "",
            "platform/ui/Ui.h": "",
        },
        "framework/core/CPixmap.h:2: framework/core includes platform/ui/Ui.h; of platform/ui it may use only platform/ui/Geometry.h",
    ),
    (
        "a system header the foundation is not allowed",
        {"foundation/base/Spawn.cpp": "#include <unistd.h>\n#include <spawn.h>\n"},
        "foundation/base/Spawn.cpp:2: foundation includes the system header <spawn.h>",
    ),
]

# System headers that each layer may include: the platform layer every one, the foundation its
# own short list, the layers above none; standard and intrinsic headers stay open to all.
ALLOWED_INCLUDES = [
    ("platform/os/Process.cpp", "spawn.h"),
    ("platform/ipc/Socket.cpp", "sys/socket.h"),
    ("foundation/base/Alloc.cpp", "sys/mman.h"),
    ("foundation/net/Tcp.cpp", "netinet/tcp.h"),
    ("thumbmeta/formats/Sse.cpp", "emmintrin.h"),
    ("server/Text.cpp", "cstring"),
    ("framework/core/Codes.cpp", "iconv.h"),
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

    def test_allowed_system_headers_pass(self):
        for path, header in ALLOWED_INCLUDES:
            with self.subTest(path), tempfile.TemporaryDirectory() as root:
                write_tree(root, {**CLEAN_TREE, path: f"#include <{header}>\n"})
                self.assertEqual(check_layers.all_violations(root), [])


# The window system's and the drawing layer's own sources use their private parts; the drawing
# layer uses the window system through its drawing interface; tests use anything. The window
# system defines its test hooks, tests use them, and the framework's core takes its geometry.
OWN_PRIVATE_PARTS = {
    "platform/ui/Geometry.h": "#pragma once\n",
    "platform/ui/TestHooks.h": '#pragma once\n#include "platform/ui/Geometry.h"\n',
    "platform/ui/InputDriver.cpp": '#include "platform/ui/TestHooks.h"\n',
    "framework/core/CPixmap.h": '#pragma once\n#include "platform/ui/Geometry.h"\n',
    "tests/platform/ui/UiTest.cpp": '#include "platform/ui/TestHooks.h"\n',
    "platform/ui/State.h": "#pragma once\nnamespace platform::ui::detail {\n}\n",
    "platform/ui/DrawingInterface.h": '#pragma once\n#include "platform/ui/State.h"\n',
    "platform/ui/Windows.cpp": '#include "platform/ui/State.h"\nvoid F() { platform::ui::detail::StateLock(); }\n',
    "platform/gdi/Objects.h": "#pragma once\nnamespace platform::gdi::detail {\n}\n",
    "platform/gdi/Dc.cpp": '#include "platform/gdi/Objects.h"\n#include "platform/ui/DrawingInterface.h"\n'
    "void G() { platform::ui::drawing::StateLock(); platform::gdi::detail::Lookup(); }\n",
    "tests/platform/gdi/PaintTest.cpp": '#include "platform/ui/State.h"\nauto h = platform::ui::detail::StateLock;\n',
}


class PrivateParts(unittest.TestCase):
    def test_own_private_parts_and_the_drawing_interface_pass(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {**CLEAN_TREE, **OWN_PRIVATE_PARTS})
            self.assertEqual(check_layers.all_violations(root), [])

    def test_detail_use_planted_in_the_real_drawing_layer_is_reported(self):
        source_root = os.path.abspath(SOURCE_ROOT)
        with tempfile.TemporaryDirectory() as root:
            for folder in ("platform/ui", "platform/gdi"):
                shutil.copytree(os.path.join(source_root, folder), os.path.join(root, folder))
            self.assertEqual(check_layers.private_part_violations(root), [], "the copy is clean before the plant")
            victim = os.path.join(root, "platform/gdi/InstallDrawing.cpp")
            with open(victim, encoding="utf-8") as f:
                text = f.read()
            planted = text.replace("ui::drawing::MarkDrawingLayerInstalled", "ui::detail::MarkDrawingLayerInstalled")
            self.assertNotEqual(planted, text, "the installation calls the window system through its interface")
            with open(victim, "w", encoding="utf-8") as f:
                f.write('#include "platform/ui/HandleTable.h"\n' + planted)
            problems = "\n".join(check_layers.private_part_violations(root))
            self.assertIn(
                "platform/gdi/InstallDrawing.cpp:1: platform/gdi includes platform/ui/HandleTable.h, a private header of platform/ui",
                problems,
            )
            self.assertIn("platform/gdi names ui::detail, the private namespace of platform/ui", problems)


class PlantedInTheRealTree(unittest.TestCase):
    """A system include planted in a copy of the thumbnail library's real sources fails the check."""

    def test_planted_include_in_thumbmeta_is_reported(self):
        source_root = os.path.abspath(SOURCE_ROOT)
        with tempfile.TemporaryDirectory() as root:
            shutil.copytree(os.path.join(source_root, "thumbmeta"), os.path.join(root, "thumbmeta"))
            self.assertEqual(check_layers.include_violations(root), [], "the copy is clean before the plant")
            victim = sorted(p for p in check_layers.source_files(root) if p.endswith(".cpp"))[0]
            with open(os.path.join(root, victim), encoding="utf-8") as f:
                text = f.read()
            with open(os.path.join(root, victim), "w", encoding="utf-8") as f:
                f.write("#include <dlfcn.h>\n" + text)
            problems = check_layers.include_violations(root)
            self.assertIn(f"{victim}:1: thumbmeta includes the system header <dlfcn.h>", "\n".join(problems))

    def test_format_include_planted_in_the_core_is_reported(self):
        source_root = os.path.abspath(SOURCE_ROOT)
        with tempfile.TemporaryDirectory() as root:
            shutil.copytree(os.path.join(source_root, "thumbmeta"), os.path.join(root, "thumbmeta"))
            sources = sorted(check_layers.source_files(root))
            core = [p for p in sources if p.count("/") == 1 and p.endswith(".cpp")]
            formats = [p for p in sources if p.startswith("thumbmeta/formats/") and p.endswith(".h")]
            self.assertTrue(core and formats, "the copy has a core and formats")
            self.assertEqual(check_layers.include_violations(root), [], "the copy is clean before the plant")
            victim, header = core[0], formats[0]
            with open(os.path.join(root, victim), encoding="utf-8") as f:
                text = f.read()
            with open(os.path.join(root, victim), "w", encoding="utf-8") as f:
                f.write(f'#include "{header}"\n' + text)
            problems = check_layers.include_violations(root)
            self.assertIn(f"{victim}:1: thumbmeta includes {header} from thumbmeta/formats", "\n".join(problems))


# A status ignored, and the same status dropped on purpose; compiled with the flags of the
# thumbnail library's own sources.
IGNORED_STATUS = '#include "platform/os/File.h"\nvoid Drop() { platform::os::DeleteFile("/nonexistent"); }\n'
DROPPED_STATUS = '#include "platform/os/File.h"\nvoid Drop() { (void)platform::os::DeleteFile("/nonexistent"); }\n'
# Any warning, not only an ignored status, stops the build of our own sources.
UNUSED_LOCAL = "int Warn() { int unused = 0; return 1; }\n"
# The window system's and the drawing layer's statuses, each ignored once.
UI_STATUSES = ("platform::ui::DestroyWindow(nullptr)", "platform::gdi::DeleteObject(nullptr)",
               "platform::gdi::FillRect(nullptr, {}, nullptr)", "platform::gdi::SelectClipRgn(nullptr, nullptr)")


def library_compile_command(binary_dir):
    """The compiler and options of one C++ source of the thumbnail library, from the build's database."""
    with open(os.path.join(binary_dir, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    roots = (os.path.abspath(binary_dir), os.path.abspath(SOURCE_ROOT))

    def in_library(entry):
        file = os.path.abspath(os.path.join(entry["directory"], entry["file"]))
        return file.endswith((".cpp", ".cxx")) and any(
            os.path.relpath(file, root).startswith("thumbmeta" + os.sep) for root in roots
        )

    entry = next(e for e in entries if in_library(e))
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    kept, skip = [], False
    for word in words:
        if skip:
            skip = False
        elif word in ("-o", "-c", "-MT", "-MF"):
            skip = True
        elif word != "-MD":
            kept.append(word)
    return kept[:-1] if kept and kept[-1] == entry["file"] else kept, entry["directory"]


@unittest.skipUnless(os.environ.get("KV_BINARY_DIR"), "needs the build folder (run through ctest)")
class IgnoredStatus(unittest.TestCase):
    def compile(self, text):
        command, directory = library_compile_command(os.environ["KV_BINARY_DIR"])
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "planted.cpp")
            with open(source, "w", encoding="utf-8") as f:
                f.write(text)
            return subprocess.run(
                command + ["-fsyntax-only", source], cwd=directory, capture_output=True, text=True, timeout=120
            )

    def test_an_ignored_status_does_not_compile(self):
        result = self.compile(IGNORED_STATUS)
        self.assertNotEqual(result.returncode, 0, result.stderr)
        self.assertIn("ignoring return value", result.stderr)

    def test_a_status_dropped_on_purpose_compiles(self):
        result = self.compile(DROPPED_STATUS)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_ignored_window_and_drawing_statuses_do_not_compile(self):
        calls = "".join(f"    {call};\n" for call in UI_STATUSES)
        result = self.compile('#include "platform/gdi/Gdi.h"\n#include "platform/ui/Windows.h"\nvoid Drop()\n{\n' + calls + "}\n")
        self.assertNotEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.count("ignoring return value"), len(UI_STATUSES), result.stderr)
        dropped = "".join(f"    (void){call};\n" for call in UI_STATUSES)
        result = self.compile('#include "platform/gdi/Gdi.h"\n#include "platform/ui/Windows.h"\nvoid Drop()\n{\n' + dropped + "}\n")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_warning_does_not_compile(self):
        result = self.compile(UNUSED_LOCAL)
        self.assertNotEqual(result.returncode, 0, result.stderr)
        self.assertIn("-Werror=unused-variable", result.stderr)


if __name__ == "__main__":
    unittest.main()

    def test_back_include_planted_in_the_real_pdf_library_is_reported(self):
        source_root = os.path.abspath(SOURCE_ROOT)
        with tempfile.TemporaryDirectory() as root:
            shutil.copytree(os.path.join(source_root, "platform/pdf"), os.path.join(root, "platform/pdf"))
            self.assertEqual(check_layers.include_violations(root), [], "the copy is clean before the plant")
            plants = [
                ("platform/pdf/drawing/PdfEngine.cpp", "platform/pdf/workerhost/PageWorker.h", "platform/pdf/drawing"),
                ("platform/pdf/worker/PageWorkerProcess.cpp", "platform/pdf/workerhost/PageWorker.h", "platform/pdf/worker"),
                ("platform/pdf/workerhost/PageWorker.cpp", "platform/pdf/structure/PdfLinks.h", "platform/pdf/workerhost"),
            ]
            for victim, header, _ in plants:
                with open(os.path.join(root, victim), encoding="utf-8") as f:
                    text = f.read()
                with open(os.path.join(root, victim), "w", encoding="utf-8") as f:
                    f.write(f'#include "{header}"\n' + text)
            problems = "\n".join(check_layers.include_violations(root))
            for victim, header, room in plants:
                self.assertIn(f"{victim}:1: {room} includes {header} from", problems)
